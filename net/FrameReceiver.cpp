#include "net/FrameReceiver.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "net/SocketMessageQueue.h"

namespace {

// Bodies read together that span this much share the receive buffer instead of a copy (the
// buffer comes back to the reader once they are all handled); fewer are copied out, so queued
// messages pin only a few times their own size.
constexpr std::size_t kShareBufferBytes = MatchFrameReader::kReadChunk / 4;

}  // namespace

FrameReceiver::Status FrameReceiver::receive(std::vector<std::string_view>& batch) {
    batch.clear();
    for (;;) {
        if (m_reader.nextAll(batch) > 0) {
            return Status::Message;
        }
        if (m_reader.failed()) {
            m_error = m_reader.error();
            return Status::Failed;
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

void FrameReceiver::queue(std::vector<std::string_view>& batch, std::size_t count,
                          SocketMessageQueue& out) {
    count = std::min(count, batch.size());
    if (count == 0) {
        batch.clear();
        return;
    }
    // The bodies lie in order in the buffer, so the stretch from the first to the end of the
    // last holds them all (with the headers between them).
    const char* first = batch[0].data();
    const char* end = batch[count - 1].data() + batch[count - 1].size();
    const auto span = static_cast<std::size_t>(end - first);
    if (span >= kShareBufferBytes) {
        out.append(m_reader.sharedBuffer(), batch, count);
        return;
    }
    std::shared_ptr<char[]> copy(new char[span]);
    std::memcpy(copy.get(), first, span);
    m_copied.clear();
    for (std::size_t i = 0; i < count; ++i) {
        m_copied.emplace_back(copy.get() + (batch[i].data() - first), batch[i].size());
    }
    batch.clear();
    out.append(std::move(copy), m_copied, count);
}
