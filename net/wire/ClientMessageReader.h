#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class DES;

/// Cuts a client-to-server stream (concatenated upper-case hex of DES-ECB cipher text) into
/// message bodies, for the match server.
///
/// Each message is body + "*", zero-filled to a whole 8-byte block. The hex carries no
/// separator, so a message ends with the block whose plain text holds the terminating "*"
/// followed only by zero bytes. A "*" inside a quoted value ('...', where "\" escapes the
/// next character) does not end the message, so player texts cannot split one. As in the
/// match server's body reader, an unescaped quote inside a value ends it only when a
/// separator (",", "}", "]" or ":", after spaces) follows.
///
/// Errors are permanent (the stream cannot be resynchronised): a character that is not a
/// hex digit, a zero byte or extra text after the terminator, or a message longer than the
/// bound without a terminator.
///
/// Not thread-safe; one reader per stream.
class ClientMessageReader {
public:
    enum class Result { Ok, Error };

    /// Deciphers one 8-byte block, its first byte the most significant.
    using BlockDecipher = std::function<uint64_t(uint64_t)>;
    /// Takes one completed body; the text is valid only during the call.
    using BodySink = std::function<void(std::string_view)>;

    static constexpr std::size_t kDefaultMaxMessage = 16 * 1024;

    /// Uses a DES key schedule; `des` must outlive the reader.
    explicit ClientMessageReader(const DES& des, std::size_t maxMessage = kDefaultMaxMessage);
    explicit ClientMessageReader(BlockDecipher decipher, std::size_t maxMessage = kDefaultMaxMessage);

    /// Consumes received bytes and appends every completed body (without "*") to `messages`,
    /// in order. Returns Error once the stream is bad; bodies completed before the fault are
    /// still appended.
    Result feed(const char* data, std::size_t length, std::vector<std::string>& messages);
    /// As above, handing each body to `sink` without copying it.
    Result feed(const char* data, std::size_t length, const BodySink& sink);

    bool failed() const { return m_failed; }
    const std::string& error() const { return m_error; }

private:
    Result fail(std::string why);
    Result takeBlock(const unsigned char* plain, const BodySink& sink);

    // The key schedule is called directly when there is one: this runs once per 8 bytes.
    const DES* m_des = nullptr;
    BlockDecipher m_decipher;
    std::size_t m_maxMessage;
    uint64_t m_block = 0;
    std::size_t m_hexCount = 0;  // hex digits of m_block so far
    std::string m_current;
    bool m_inQuote = false;
    bool m_closing = false;  // in a value, after a quote that may end it
    bool m_escaped = false;
    bool m_failed = false;
    std::string m_error;
};
