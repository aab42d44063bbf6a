#include "net/FrameReceiver.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

bool FrameReceiver::nextBuffered(std::string_view& body) {
    return m_reader.next(body) == MatchFrameReader::Result::Message;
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
