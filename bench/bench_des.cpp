/*
 * Times DES encryption to hex three ways over the same text: through getDESString, through a DES
 * object built once, and through OpenSSL. The key comes from the app settings, so main adds the
 * resource search path before reading it. Before any timing, main compares getDESString with
 * OpenSSL at both benchmarked sizes and exits with 1 if they differ.
 */
#include <benchmark/benchmark.h>

// OpenSSL's low-level DES is deprecated in OpenSSL 3 but is the reference we race.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/AppConfig.h"
#include "core/StringFormat.h"
#include "engine/platform/FileUtils.h"
#include "net/wire/DES.h"

namespace {

// Appends whole pieces until the size is reached, then cuts to the exact byte count. At 1500 bytes
// the cut falls inside a multi-byte character, which is harmless to a cipher that sees only bytes.
std::string message(size_t size) {
    const std::string piece =
        "{type:'answer_request','otherans':'A','thisanswer':'春风又绿江南岸'},";
    std::string out;
    while (out.size() < size) {
        out += piece;
    }
    out.resize(size);
    return out;
}

// The same job as getDESString (zero-filled last block, ECB, upper-case hex) done with
// OpenSSL, the key schedule prepared once.
class OpenSslDesHex {
public:
    explicit OpenSslDesHex(const std::string& key) {
        // A key shorter than 8 bytes is padded with zeros and a longer one is cut to 8. The
        // unchecked call skips the parity and weak-key tests, so any bytes are accepted.
        DES_cblock block{};
        std::memcpy(block, key.data(), key.size() < 8 ? key.size() : 8);
        DES_set_key_unchecked(&block, &m_schedule);
    }
    std::string operator()(const std::string& text) const {
        static const char kHex[] = "0123456789ABCDEF";
        // Measures up to the first NUL, so bytes after an embedded NUL are not encrypted.
        size_t n = std::strlen(text.c_str());
        // Rounds up: 200 bytes make 25 blocks, 1500 make 188, and empty text makes none and
        // returns an empty string.
        size_t blocks = (n + 7) / 8;
        std::string hex(blocks * 16, '0');
        for (size_t b = 0; b < blocks; ++b) {
            DES_cblock in{};
            DES_cblock out;
            // The last block copies only what is left, 4 bytes at size 1500, and the rest stays
            // zero from the initializer.
            std::memcpy(in, text.data() + b * 8, n - b * 8 < 8 ? n - b * 8 : 8);
            DES_ecb_encrypt(&in, &out, &m_schedule, DES_ENCRYPT);
            for (int i = 0; i < 8; ++i) {
                hex[b * 16 + 2 * i] = kHex[out[i] >> 4];
                hex[b * 16 + 2 * i + 1] = kHex[out[i] & 15];
            }
        }
        return hex;
    }

private:
    mutable DES_key_schedule m_schedule;  // OpenSSL takes it non-const
};

#pragma GCC diagnostic pop

std::string desKey() { return AppConfig::getInstance()->getSetting("DES_KEY"); }

// Whatever getDESString does to obtain its key falls inside the timed loop, unlike in the two
// benchmarks below.
void BM_GetDESString(benchmark::State& state) {
    std::string text = message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringFormat::getDESString(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GetDESString)->Arg(200)->Arg(1500);

void BM_DesEncryptToHex(benchmark::State& state) {
    std::string text = message(static_cast<size_t>(state.range(0)));
    DES des(desKey());
    for (auto _ : state) {
        benchmark::DoNotOptimize(des.encryptToHex(text));
    }
    // Throughput counts input bytes, not the hex output, so the three results compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DesEncryptToHex)->Arg(200)->Arg(1500);

void BM_OpenSslDesEcbHex(benchmark::State& state) {
    std::string text = message(static_cast<size_t>(state.range(0)));
    OpenSslDesHex openssl(desKey());
    for (auto _ : state) {
        benchmark::DoNotOptimize(openssl(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslDesEcbHex)->Arg(200)->Arg(1500);

}  // namespace

int main(int argc, char** argv) {
    vd::FileUtils::getInstance()->addSearchPath("res");
    std::string key = desKey();
    if (key.empty()) {
        std::fprintf(stderr, "no DES_KEY setting: run with VERSEDUEL_RES_DIR pointing at res/\n");
        return 1;
    }
    OpenSslDesHex openssl(key);
    // 200 bytes fill whole blocks while 1500 leave a partial one, so the comparison covers the
    // zero fill too.
    for (size_t size : {200, 1500}) {
        std::string text = message(size);
        if (StringFormat::getDESString(text) != openssl(text)) {
            std::fprintf(stderr, "getDESString differs from OpenSSL for %zu bytes\n", size);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
