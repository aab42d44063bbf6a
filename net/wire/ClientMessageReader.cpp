#include "net/wire/ClientMessageReader.h"

#include <utility>

#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"

namespace {

// Digit values by byte, -1 for anything else: one lookup per received byte.
struct HexTable {
    int8_t value[256];
};

constexpr HexTable makeHexTable() {
    HexTable t{};
    for (int c = 0; c < 256; ++c) {
        t.value[c] = -1;
    }
    for (int c = 0; c < 10; ++c) {
        t.value['0' + c] = static_cast<int8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        t.value['A' + c] = static_cast<int8_t>(10 + c);
        t.value['a' + c] = static_cast<int8_t>(10 + c);
    }
    return t;
}

constexpr HexTable kHex = makeHexTable();

int hexValue(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

}  // namespace

ClientMessageReader::ClientMessageReader(const DES& des, std::size_t maxMessage)
    : m_des(&des), m_maxMessage(maxMessage) {}

ClientMessageReader::ClientMessageReader(BlockDecipher decipher, std::size_t maxMessage)
    : m_decipher(std::move(decipher)), m_maxMessage(maxMessage) {}

ClientMessageReader::Result ClientMessageReader::fail(std::string why) {
    m_failed = true;
    m_error = std::move(why);
    m_current.clear();
    return Result::Error;
}

ClientMessageReader::Result ClientMessageReader::feed(const char* data, std::size_t length,
                                                      std::vector<std::string>& messages) {
    return feed(data, length, [&messages](std::string_view body) { messages.emplace_back(body); });
}

ClientMessageReader::Result ClientMessageReader::feed(const char* data, std::size_t length, const BodySink& sink) {
    if (m_failed) {
        return Result::Error;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const int value = hexValue(data[i]);
        if (value < 0) {
            return fail("match message is not hex text");
        }
        m_block = m_block << 4 | static_cast<uint64_t>(value);
        if (++m_hexCount < 16) {
            continue;
        }
        const uint64_t decoded = m_des ? m_des->decryptBlock(m_block) : m_decipher(m_block);
        m_block = 0;
        m_hexCount = 0;
        unsigned char plain[8];
        for (int b = 0; b < 8; ++b) {
            plain[b] = static_cast<unsigned char>(decoded >> (56 - 8 * b));
        }
        if (takeBlock(plain, sink) == Result::Error) {
            return Result::Error;
        }
    }
    return Result::Ok;
}

ClientMessageReader::Result ClientMessageReader::takeBlock(const unsigned char* plain, const BodySink& sink) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<char>(plain[i]);
        if (c == '\0') {
            return fail("match message holds a zero byte before its end");
        }
        if (m_escaped) {
            m_escaped = false;
        } else {
            // A quote inside a value ends it only when a separator follows (after spaces), as
            // the server's body reader decides; a client that does not escape a quote in a
            // nickname then keeps its "*" terminator. A "*" right after such a quote is text:
            // every object body ends with "}", never with a quote.
            if (m_closing && c != ' ') {
                m_closing = false;
                if (c == ',' || c == '}' || c == ']' || c == ':') {
                    m_inQuote = false;
                }
            }
            if (m_inQuote) {
                if (m_closing) {
                    // Spaces after the quote: still undecided.
                } else if (c == '\\') {
                    m_escaped = true;
                } else if (c == '\'') {
                    m_closing = true;
                }
            } else if (c == '\'') {
                m_inQuote = true;
            } else if (c == MatchFrame::kTerminator) {
                // The sender zero-fills the block after the terminator; anything else means
                // the stream is not what a client sends.
                for (int rest = i + 1; rest < 8; ++rest) {
                    if (plain[rest] != 0) {
                        return fail("match message has text after its end");
                    }
                }
                // The body is lent, not moved: the buffer keeps its room for the next one.
                sink(m_current);
                m_current.clear();
                return Result::Ok;
            }
        }
        m_current += c;
        if (m_current.size() > m_maxMessage) {
            return fail("match message longer than " + std::to_string(m_maxMessage) +
                        " bytes without an end");
        }
    }
    return Result::Ok;
}
