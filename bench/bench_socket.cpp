// Receiving match frames from a socket: our buffered frame reader (with the queueing the
// receive thread does and the taking the main thread does) against a bare 64 KB read loop and
// against reading one byte per call.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/FrameReceiver.h"
#include "net/SocketMessage.h"
#include "net/SocketMessageQueue.h"
#include "net/wire/MatchFrame.h"

namespace {

constexpr int kMessages = 10000;

// A burst of 10 000 frames with bodies of the given size, shaped like a question message.
const std::string& burst(std::size_t bodySize) {
    static std::string cached;
    static std::size_t cachedSize = 0;
    if (cachedSize != bodySize) {
        std::string body = "{\"type\":\"nextpoetrys\",\"poetrys\":{\"title\":\"";
        body.resize(bodySize - 3, 'x');
        body += "\"}}";
        cached.clear();
        for (int i = 0; i < kMessages; ++i) {
            cached += MatchFrame::frame(body);
        }
        cachedSize = bodySize;
    }
    return cached;
}

struct Pair {
    int reader = -1;
    int writer = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            std::perror("socketpair");
            std::abort();
        }
        reader = fds[0];
        writer = fds[1];
    }
    ~Pair() {
        ::close(reader);
        ::close(writer);
    }
};

void writeAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::write(fd, data.data() + sent, data.size() - sent);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void BM_BareRead64K(benchmark::State& state) {
    const std::string& data = burst(static_cast<std::size_t>(state.range(0)));
    std::vector<char> buffer(64 * 1024);
    Pair pair;
    for (auto _ : state) {
        std::thread writer(writeAll, pair.writer, std::cref(data));
        std::size_t total = 0;
        while (total < data.size()) {
            const ssize_t n = ::read(pair.reader, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            total += static_cast<std::size_t>(n);
        }
        writer.join();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// What the receive thread does: one blocking read per buffer-full, every message already whole
// in the buffer queued under the queue lock, through the same calls. The consumer then takes
// each message out as the main thread's per-frame step does, touching its bytes and length.
void BM_FramedReceive(benchmark::State& state) {
    const std::string& data = burst(static_cast<std::size_t>(state.range(0)));
    Pair pair;
    std::mutex queueLock;
    SocketMessageQueue queue;
    SocketMessage message;
    std::vector<std::string_view> batch;
    uint64_t reads = 0;
    std::size_t taken = 0;
    std::size_t touched = 0;
    for (auto _ : state) {
        std::thread writer(writeAll, pair.writer, std::cref(data));
        FrameReceiver receiver(pair.reader);
        std::size_t got = 0;
        while (got < kMessages && receiver.receive(batch) == FrameReceiver::Status::Message) {
            got += batch.size();
            {
                std::lock_guard<std::mutex> lock(queueLock);
                receiver.queue(batch, batch.size(), queue);
            }
            while (queue.take(message)) {
                ++taken;
                touched += message.length() + static_cast<unsigned char>(message.data()[0]);
            }
        }
        writer.join();
        reads += receiver.reads();
        benchmark::DoNotOptimize(touched);
    }
    if (taken != state.iterations() * static_cast<std::size_t>(kMessages)) {
        state.SkipWithError("messages lost");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["recv_per_msg"] =
        static_cast<double>(reads) / static_cast<double>(state.iterations() * kMessages);
}

// The reader alone: bodies cut out of the buffer and handed over, no queue messages made.
void BM_FramingOnly(benchmark::State& state) {
    const std::string& data = burst(static_cast<std::size_t>(state.range(0)));
    Pair pair;
    std::vector<std::string_view> batch;
    uint64_t reads = 0;
    std::size_t last = 0;
    for (auto _ : state) {
        std::thread writer(writeAll, pair.writer, std::cref(data));
        FrameReceiver receiver(pair.reader);
        std::size_t got = 0;
        while (got < kMessages && receiver.receive(batch) == FrameReceiver::Status::Message) {
            got += batch.size();
            last = batch.back().size();
        }
        writer.join();
        reads += receiver.reads();
        benchmark::DoNotOptimize(last);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["recv_per_msg"] =
        static_cast<double>(reads) / static_cast<double>(state.iterations() * kMessages);
}

// The same work without the socket, so the cost of each step shows apart from the scheduling of
// two threads: the burst copied into the reader in pieces of its read size as a read would, then
// framed, then also queued and taken out.
enum class Steps { Copy, Frame, Queue };

void inMemory(benchmark::State& state, Steps steps) {
    const std::string& data = burst(static_cast<std::size_t>(state.range(0)));
    std::vector<char> plain(MatchFrameReader::kReadChunk);
    SocketMessageQueue queue;
    SocketMessage message;
    std::vector<std::string_view> batch;
    std::size_t taken = 0;
    std::size_t touched = 0;
    for (auto _ : state) {
        MatchFrameReader reader;
        for (std::size_t pos = 0; pos < data.size();) {
            std::size_t room = plain.size();
            char* into = steps == Steps::Copy ? plain.data() : reader.prepare(room);
            const std::size_t take = std::min({room, plain.size(), data.size() - pos});
            std::memcpy(into, data.data() + pos, take);
            pos += take;
            if (steps == Steps::Copy) {
                benchmark::DoNotOptimize(into);
                continue;
            }
            reader.commit(take);
            batch.clear();
            reader.nextAll(batch);
            touched += batch.size();
            if (steps == Steps::Queue && !batch.empty()) {
                queue.append(reader.sharedBuffer(), batch, batch.size());
                while (queue.take(message)) {
                    ++taken;
                    touched += message.length() + static_cast<unsigned char>(message.data()[0]);
                }
            }
        }
        benchmark::DoNotOptimize(touched);
    }
    if (steps == Steps::Queue && taken != state.iterations() * static_cast<std::size_t>(kMessages)) {
        state.SkipWithError("messages lost");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_InMemoryCopy(benchmark::State& state) { inMemory(state, Steps::Copy); }
void BM_InMemoryFrame(benchmark::State& state) { inMemory(state, Steps::Frame); }
void BM_InMemoryQueue(benchmark::State& state) { inMemory(state, Steps::Queue); }

// The byte-at-a-time loop: five calls for the header, one per body byte.
void BM_OneByteReads(benchmark::State& state) {
    const std::string& data = burst(static_cast<std::size_t>(state.range(0)));
    Pair pair;
    uint64_t reads = 0;
    for (auto _ : state) {
        std::thread writer(writeAll, pair.writer, std::cref(data));
        for (int m = 0; m < kMessages; ++m) {
            char header[5];
            for (char& c : header) {
                ++reads;
                if (::read(pair.reader, &c, 1) != 1) {
                    state.SkipWithError("short read");
                    break;
                }
            }
            const int length = std::atoi(std::string(header, 5).c_str());
            std::vector<char> body(static_cast<std::size_t>(length) + 1, '\0');
            for (int i = 0; i < length; ++i) {
                ++reads;
                if (::read(pair.reader, &body[static_cast<std::size_t>(i)], 1) != 1) {
                    break;
                }
            }
            benchmark::DoNotOptimize(body.data());
        }
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["recv_per_msg"] =
        static_cast<double>(reads) / static_cast<double>(state.iterations() * kMessages);
}

}  // namespace

BENCHMARK(BM_BareRead64K)->Arg(64)->Arg(400)->Arg(1000)->Arg(4000)->UseRealTime();
BENCHMARK(BM_FramedReceive)->Arg(64)->Arg(400)->Arg(1000)->Arg(4000)->UseRealTime();
BENCHMARK(BM_FramingOnly)->Arg(64)->Arg(400)->UseRealTime();
BENCHMARK(BM_InMemoryCopy)->Arg(64)->Arg(400);
BENCHMARK(BM_InMemoryFrame)->Arg(64)->Arg(400);
BENCHMARK(BM_InMemoryQueue)->Arg(64)->Arg(400);
BENCHMARK(BM_OneByteReads)->Arg(400)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
