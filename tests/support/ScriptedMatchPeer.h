#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/ClientMessageReader.h"
#include "net/wire/DES.h"

/// A match server stand-in for tests: listens on 127.0.0.1 (a free port), accepts one
/// client, sends framed or raw bytes and deciphers what the client sends with the
/// "DES_KEY" setting. Every wait is bounded. Test thread only.
class ScriptedMatchPeer {
public:
    /// A client body in the single-quoted form, read back into its members.
    struct Body {
        std::vector<std::string> keys;  // in the order sent
        std::map<std::string, std::string> values;
        std::vector<std::map<std::string, std::string>> props;
    };

    ScriptedMatchPeer();
    ~ScriptedMatchPeer();
    ScriptedMatchPeer(const ScriptedMatchPeer&) = delete;
    ScriptedMatchPeer& operator=(const ScriptedMatchPeer&) = delete;

    bool listening() const { return m_listener >= 0; }
    int port() const { return m_port; }

    /// Takes the next pending connection (closing a previous one).
    bool accept(int timeoutMs = 10000);
    /// True when a connection is pending or accepted within the time.
    bool hasPendingConnection(int timeoutMs);

    bool sendRaw(std::string_view bytes);
    /// Sends the five-digit header and the body.
    bool sendFrame(std::string_view body);
    /// Closes the accepted connection.
    void closeClient();

    /// The client's next message, deciphered, without its "*".
    std::optional<std::string> nextMessage(int timeoutMs = 10000);
    /// Raw bytes as they came, up to `count` of them.
    std::string readRaw(std::size_t count, int timeoutMs = 10000);
    /// True once the client has closed its side (everything it sent before is kept).
    bool waitForClientClose(int timeoutMs = 10000);
    /// Why the client's stream could not be deciphered, "" when it could.
    std::string streamError() const;

    /// Parses {type:'x','key':'value','props':[{...},...],...}; nullopt when malformed.
    static std::optional<Body> parseBody(const std::string& text);

private:
    // Reads what is available; false on close or error. Waits at most timeoutMs.
    bool pump(int timeoutMs);

    int m_listener = -1;
    int m_client = -1;
    int m_port = 0;
    bool m_clientClosed = false;
    DES m_des;
    std::unique_ptr<ClientMessageReader> m_reader;
    std::vector<std::string> m_messages;
    std::string m_raw;
    bool m_keepRaw = false;
};
