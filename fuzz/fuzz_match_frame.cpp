// Feeds arbitrary bytes to both match stream readers and every framed body to the message
// reader. The first byte picks the chunk size, so reassembly across chunks is exercised too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/MatchMessageReader.h"
#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    // A second reader takes every whole body at once; it must see exactly what `next` gives.
    MatchFrameReader frames;
    MatchFrameReader batched;
    std::vector<std::string_view> batch;
    for (std::size_t pos = 0; pos < length && !frames.failed(); pos += chunk) {
        const std::size_t take = std::min(chunk, length - pos);
        if (pos / chunk % 2 == 0) {
            frames.feed(bytes + pos, take);
        } else {
            std::size_t room = 0;
            char* into = frames.prepare(room);
            std::copy(bytes + pos, bytes + pos + take, into);
            frames.commit(take);
        }
        batched.feed(bytes + pos, take);
        batch.clear();
        batched.nextAll(batch);
        std::size_t index = 0;
        std::string_view body;
        while (frames.next(body) == MatchFrameReader::Result::Message) {
            if (index >= batch.size() || batch[index] != body) {
                __builtin_trap();
            }
            ++index;
            // A fresh copy with nothing after it, so reading past the length is caught.
            const std::vector<char> exact(body.begin(), body.end());
            MatchMessage message;
            MatchMessageReader::read(exact.data(), exact.size(), message);
        }
        if (index != batch.size() || frames.failed() != batched.failed() ||
            frames.buffered() != batched.buffered()) {
            __builtin_trap();
        }
    }
    // The whole input as one body as well: most inputs never form a valid frame.
    MatchMessage message;
    MatchMessageReader::read(bytes, length, message);

    static const DES des("Vd26Poem");
    ClientMessageReader client(des, 4096);
    std::vector<std::string> messages;
    for (std::size_t pos = 0; pos < length; pos += chunk) {
        if (client.feed(bytes + pos, std::min(chunk, length - pos), messages) ==
            ClientMessageReader::Result::Error) {
            break;
        }
    }
    return 0;
}
