#include "net/FrameReceiver.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Bodies read together that reach this size share the receive buffer instead of a copy.
constexpr std::size_t kShareBufferBytes = MatchFrameReader::kReadChunk / 4;

}  // namespace

void FrameReceiver::toMessages(const std::vector<std::string_view>& bodies, std::size_t count,
                               std::deque<SocketMessage>& out) {
    count = std::min(count, bodies.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += bodies[i].size();
    }
    if (total >= kShareBufferBytes) {
        const std::shared_ptr<const char[]> block = m_reader.sharedBuffer();
        for (std::size_t i = 0; i < count; ++i) {
            out.emplace_back(SocketMessage::Kind::Data, block,
                             static_cast<std::size_t>(bodies[i].data() - block.get()),
                             bodies[i].size());
        }
        return;
    }
    if (count == 0) {
        return;
    }
    std::shared_ptr<char[]> copy(new char[total > 0 ? total : 1]);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(copy.get() + offset, bodies[i].data(), bodies[i].size());
        offset += bodies[i].size();
    }
    const std::shared_ptr<const char[]> block = std::move(copy);
    offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out.emplace_back(SocketMessage::Kind::Data, block, offset, bodies[i].size());
        offset += bodies[i].size();
    }
}

FrameReceiver::Status FrameReceiver::next(std::string_view& body) {
    for (;;) {
        switch (m_reader.next(body)) {
            case MatchFrameReader::Result::Message:
                return Status::Message;
            case MatchFrameReader::Result::Error:
                m_error = m_reader.error();
                return Status::Failed;
            case MatchFrameReader::Result::NeedMore:
                break;
        }
        std::size_t capacity = 0;
        char* room = m_reader.prepare(capacity);
        ssize_t n;
        do {
            ++m_reads;
            n = ::recv(m_descriptor, room, capacity, 0);
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            return Status::Closed;
        }
        if (n < 0) {
            char text[128];
            // The GNU form returns the text, which need not be in the buffer.
            m_error = std::string("read failed: ") + strerror_r(errno, text, sizeof text);
            return Status::Failed;
        }
        m_reader.commit(static_cast<std::size_t>(n));
    }
}
