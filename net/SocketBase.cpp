/*
 * Closes a descriptor under m_socketLock, so a caller must not already hold that mutex.
 */
#include "net/SocketBase.h"

#include <sys/socket.h>
#include <unistd.h>

void SocketBase::closeConnect(int descriptor) {
    if (descriptor <= 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_socketLock);
    ::shutdown(descriptor, SHUT_RDWR);
    ::close(descriptor);
}
