#include "net/wire/MatchFrameReader.h"

#include <cstdio>
#include <cstring>

#include "net/wire/MatchFrame.h"

namespace {

// Header bytes shown in a log line: printable ASCII as is, the rest as \xNN.
std::string printable(const char* data, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void MatchFrameReader::makeRoom(std::size_t room) {
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    }
    if (m_buffer.size() - m_end >= room) {
        return;
    }
    // Move the unread part to the front before growing: it is at most one partial message.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_buffer.size() - m_end < room) {
        m_buffer.resize(m_end + room);
    }
}

void MatchFrameReader::feed(const char* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    makeRoom(length);
    std::memcpy(m_buffer.data() + m_end, data, length);
    m_end += length;
}

char* MatchFrameReader::prepare(std::size_t& capacity) {
    makeRoom(kReadChunk);
    capacity = m_buffer.size() - m_end;
    return m_buffer.data() + m_end;
}

void MatchFrameReader::commit(std::size_t length) {
    m_end += length;
    if (m_end > m_buffer.size()) {
        m_end = m_buffer.size();
    }
}

MatchFrameReader::Result MatchFrameReader::next(std::string_view& body) {
    if (m_failed) {
        return Result::Error;
    }
    for (;;) {
        const std::size_t available = m_end - m_begin;
        if (available < MatchFrame::kHeaderSize) {
            return Result::NeedMore;
        }
        const char* header = m_buffer.data() + m_begin;
        std::size_t length = 0;
        for (std::size_t i = 0; i < MatchFrame::kHeaderSize; ++i) {
            if (header[i] < '0' || header[i] > '9') {
                m_failed = true;
                m_error = "bad match frame header \"" + printable(header, MatchFrame::kHeaderSize) +
                          "\"";
                return Result::Error;
            }
            length = length * 10 + static_cast<std::size_t>(header[i] - '0');
        }
        if (available < MatchFrame::kHeaderSize + length) {
            return Result::NeedMore;
        }
        m_begin += MatchFrame::kHeaderSize + length;
        if (length == 0) {
            continue;
        }
        body = std::string_view(header + MatchFrame::kHeaderSize, length);
        return Result::Message;
    }
}
