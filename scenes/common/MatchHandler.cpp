/*
 * Wraps a screen's callback in a connection handler that checks the owner first, then parses the
 * bytes, and passes on only what the reader accepts.
 */
#include "scenes/common/MatchHandler.h"

#include "net/MatchMessage.h"
#include "net/MatchMessageReader.h"
#include "net/SocketClient.h"

void MatchHandler::install(std::weak_ptr<void> owner, OnRecv onRecv) {
    SocketClient::construct()->setMessageHandler(
        [owner = std::move(owner), onRecv = std::move(onRecv)](const char* bytes, std::size_t length) {
            // Held for the whole call: the handler may remove its own screen.
            const std::shared_ptr<void> alive = owner.lock();
            if (!alive) return;
            MatchMessage message;
            if (!MatchMessageReader::read(bytes, length, message)) return;
            // The message is a local, so onRecv must copy whatever it keeps.
            onRecv(message);
        });
}
