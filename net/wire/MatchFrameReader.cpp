#include "net/wire/MatchFrameReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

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

// Storage kept for reuse at most. The reader moves on from shared storage at each read, so
// two let a burst alternate between storage the reader fills and storage still being taken.
constexpr std::size_t kKeptSpares = 2;

}  // namespace

// The lock orders the last holder's reads of a given-back storage before the reader's next
// writes into it, whichever threads they run on.
struct MatchFrameReader::Spares {
    struct Spare {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity;
    };
    std::mutex lock;
    std::vector<Spare> kept;
};

// Deleter of the reader's storage: gives it back instead of freeing it while there is room.
struct MatchFrameReader::GiveBack {
    std::shared_ptr<Spares> spares;
    std::size_t capacity;
    void operator()(char* bytes) const;
};

void MatchFrameReader::GiveBack::operator()(char* bytes) const {
    std::unique_ptr<char[]> owned(bytes);
    std::lock_guard<std::mutex> lock(spares->lock);
    if (spares->kept.size() < kKeptSpares) {
        spares->kept.push_back({std::move(owned), capacity});
    }
}

std::shared_ptr<char[]> MatchFrameReader::storage(std::size_t& capacity) {
    if (!m_spares) {
        m_spares = std::make_shared<Spares>();
    }
    std::unique_ptr<char[]> bytes;
    {
        std::lock_guard<std::mutex> lock(m_spares->lock);
        std::vector<Spares::Spare>& kept = m_spares->kept;
        // The reader never asks for less than it has, so a spare too small now stays so.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [capacity](const Spares::Spare& spare) {
                                      return spare.capacity < capacity;
                                  }),
                   kept.end());
        if (!kept.empty()) {
            bytes = std::move(kept.back().bytes);
            capacity = kept.back().capacity;
            kept.pop_back();
        }
    }
    if (!bytes) {
        bytes.reset(new char[capacity]);
    }
    return std::shared_ptr<char[]>(bytes.release(), GiveBack{m_spares, capacity});
}

std::size_t MatchFrameReader::spareStorage() const {
    if (!m_spares) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_spares->lock);
    return m_spares->kept.size();
}

void MatchFrameReader::makeRoom(std::size_t room) {
    if (m_begin == m_end && !m_shared) {
        m_begin = m_end = 0;
    }
    if (m_capacity - m_end >= room) {
        return;
    }
    const std::size_t unread = m_end - m_begin;
    if (!m_shared && m_capacity - unread >= room) {
        // Move the unread part (at most one partial message) to the front.
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, unread);
    } else {
        std::size_t capacity = std::max(m_capacity, unread + room);
        std::shared_ptr<char[]> fresh = storage(capacity);
        if (unread > 0) {
            std::memcpy(fresh.get(), m_buffer.get() + m_begin, unread);
        }
        m_buffer = std::move(fresh);
        m_capacity = capacity;
        m_shared = false;
    }
    m_begin = 0;
    m_end = unread;
}

std::shared_ptr<const char[]> MatchFrameReader::sharedBuffer() {
    m_shared = true;
    return m_buffer;
}

void MatchFrameReader::feed(const char* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    makeRoom(length);
    std::memcpy(m_buffer.get() + m_end, data, length);
    m_end += length;
}

char* MatchFrameReader::prepare(std::size_t& capacity) {
    makeRoom(kReadChunk);
    capacity = m_capacity - m_end;
    return m_buffer.get() + m_end;
}

void MatchFrameReader::commit(std::size_t length) {
    m_end += length;
    if (m_end > m_capacity) {
        m_end = m_capacity;
    }
}

std::size_t MatchFrameReader::nextAll(std::vector<std::string_view>& bodies) {
    const std::size_t before = bodies.size();
    for (;;) {
        if (!m_failed && m_end - m_begin >= kLookAhead) {
            // Pointers in locals, so the loop carries nothing through memory; the place of the
            // next header is the only thing each frame waits on.
            const char* const base = m_buffer.get();
            const char* const end = base + m_end;
            const char* const last = end - kLookAhead;  // the last place with a full look-ahead
            const char* frame = base + m_begin;
            for (;;) {
                const char* next = nullptr;
                if (!wholeFrame(frame, end, next)) {
                    break;
                }
                bodies.emplace_back(frame + kHeaderBytes,
                                    static_cast<std::size_t>(next - frame) - kHeaderBytes);
                frame = next;
                if (frame > last) {
                    break;
                }
            }
            m_begin = static_cast<std::size_t>(frame - base);
        }
        // An empty frame, a frame not yet whole, a bad header or the last few bytes.
        std::string_view body;
        if (nextSlow(body) != Result::Message) {
            return bodies.size() - before;
        }
        bodies.push_back(body);
    }
}

MatchFrameReader::Result MatchFrameReader::nextSlow(std::string_view& body) {
    static_assert(kHeaderBytes == MatchFrame::kHeaderSize, "one header size");
    if (m_failed) {
        return Result::Error;
    }
    for (;;) {
        const std::size_t available = m_end - m_begin;
        if (available < MatchFrame::kHeaderSize) {
            return Result::NeedMore;
        }
        const char* header = m_buffer.get() + m_begin;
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
