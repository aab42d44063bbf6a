#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Cuts a server-to-client byte stream into message bodies. Feed it chunks of any size, then
/// call `next` until it asks for more. Empty frames ("00000") are skipped. A header that is
/// not five ASCII digits puts the reader into a permanent error state: the stream cannot be
/// resynchronised, so the connection should be dropped.
///
/// Not thread-safe; one reader per stream.
class MatchFrameReader {
public:
    enum class Result { Message, NeedMore, Error };

    /// Size of a direct read that `prepare` always makes room for: more than a local
    /// socket's send buffer holds by default (about 208 KB), so one read empties it and the
    /// sender can refill it while the bodies are being cut out; a 10 000-message burst of
    /// small messages then takes 3 to 4 reads instead of 11 or 12 with 64 KB.
    static constexpr std::size_t kReadChunk = 256 * 1024;

    /// Copies received bytes into the reader.
    void feed(const char* data, std::size_t length);

    /// Room for reading straight into the reader (saves a copy): returns a pointer to at
    /// least `kReadChunk` free bytes and stores the room in `capacity`; follow with `commit`.
    char* prepare(std::size_t& capacity);
    /// Marks `length` bytes after the pointer from `prepare` as received.
    void commit(std::size_t length);

    /// Takes the next whole body. On Message, `body` points into the reader and stays valid
    /// until the next call of `feed` or `prepare` (later calls of `next` do not move it).
    Result next(std::string_view& body) {
        const char* frame = m_buffer.get() + m_begin;
        const char* next = nullptr;
        if (m_end - m_begin >= kLookAhead && !m_failed &&
            wholeFrame(frame, m_buffer.get() + m_end, next)) {
            body = std::string_view(frame + kHeaderBytes,
                                    static_cast<std::size_t>(next - frame) - kHeaderBytes);
            m_begin = static_cast<std::size_t>(next - m_buffer.get());
            return Result::Message;
        }
        return nextSlow(body);
    }

    /// Appends every body `next` would hand out without asking for more (it stops before a
    /// bad header, which the following `next` reports); returns how many. Same validity.
    std::size_t nextAll(std::vector<std::string_view>& bodies);

    /// The storage the bodies from `next` point into. Holding it keeps those bodies valid
    /// after later calls: once it has been taken, the reader never writes over it again but
    /// moves on to other storage when it needs room. Storage whose last holder lets go (on any
    /// thread) comes back to the reader for a later read, so a steady stream of shared buffers
    /// allocates none after the first few.
    std::shared_ptr<const char[]> sharedBuffer();
    /// Storage given back and waiting to be reused.
    std::size_t spareStorage() const;

    bool failed() const { return m_failed; }
    /// What was wrong with the stream, for a log line; "" while not failed.
    const std::string& error() const { return m_error; }
    /// Bytes received but not yet handed out (part of the next message).
    std::size_t buffered() const { return m_end - m_begin; }

private:
    // The frame header: five decimal digits (MatchFrame::kHeaderSize).
    static constexpr std::size_t kHeaderBytes = 5;

    // Bytes the fast path reads at once: the header and what follows it.
    static constexpr std::size_t kLookAhead = 8;

    // The common case of a burst: a well-formed, non-empty frame at `frame` that is whole
    // before `end`, with at least kLookAhead bytes from `frame` to `end`. Gives where the frame
    // after it starts; false for anything else, which the slow path then handles. The digits
    // are checked all at once rather than with a branch each, and the length is a sum of
    // independent products rather than a digit-by-digit chain: the next header waits on it.
    static bool wholeFrame(const char* frame, const char* end, const char*& next) {
        uint64_t word;
        std::memcpy(&word, frame, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        // A digit is 0x30..0x39: high half 3, and still 3 after adding 6. A carry out of a
        // byte only comes from one that already fails the first test.
        constexpr uint64_t kHigh = 0xF0F0F0F0F0;
        constexpr uint64_t kThrees = 0x3030303030;
        constexpr uint64_t kSixes = 0x0606060606;
        const uint64_t wrong = ((word & kHigh) ^ kThrees) | (((word + kSixes) & kHigh) ^ kThrees);
        const auto* digit = reinterpret_cast<const unsigned char*>(frame);
        // The place of the next frame in three independent parts: the frame with the last
        // digit (ready first), the middle digits and the products of the first two. Left to
        // itself the compiler folds them into one chain that waits on the slowest product at
        // every step; the empty statement keeps the parts apart, so only two adds follow it.
        const uintptr_t start = reinterpret_cast<uintptr_t>(frame);
        uintptr_t low = start + (kHeaderBytes - uintptr_t{'0'} * 11111) + digit[4];
        uintptr_t middle = digit[3] * uintptr_t{10} + digit[2] * uintptr_t{100};
        uintptr_t high = digit[0] * uintptr_t{10000} + digit[1] * uintptr_t{1000};
#if defined(__GNUC__)
        __asm__("" : "+r"(low), "+r"(middle), "+r"(high));
#endif
        const uintptr_t after = (low + middle) + high;
        if (wrong != 0 || after == start + kHeaderBytes ||
            after > reinterpret_cast<uintptr_t>(end)) {
            return false;
        }
        next = reinterpret_cast<const char*>(after);
        return true;
    }
    Result nextSlow(std::string_view& body);
    void makeRoom(std::size_t room);

    // Storage given back by its last holder, for reuse, and the deleter that gives it back
    // (both defined in the .cpp file).
    struct Spares;
    struct GiveBack;
    // Storage of at least `capacity` bytes (which it then holds), given back when let go.
    std::shared_ptr<char[]> storage(std::size_t& capacity);

    std::shared_ptr<Spares> m_spares;  // made with the first storage
    std::shared_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    bool m_shared = false;  // someone else may still read m_buffer
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
    std::string m_error;
};
