/*
 * Plays the server end of a match connection over a real loopback socket. Construction opens the
 * listener, accept() takes a client and starts it with fresh stream state, and pump() is the one
 * place that reads from it. The waiting methods call pump() in a loop until their condition holds,
 * the client closes or the deadline passes. Bytes normally go through the deciphering reader into
 * a message queue; while readRaw() runs they stay undeciphered in a separate buffer. An
 * independent parser turns a message's text into its members.
 */
#include "tests/support/ScriptedMatchPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

#include "core/AppConfig.h"
#include "net/wire/MatchFrame.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as "wait for ever". Fractions are dropped,
// so 0.9 ms left already counts as none.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A hang-up or socket error also makes poll() return a positive count, so a closed client
    // reads as ready here and the following recv() reports the close.
    return r > 0;
}

// A small reader of the client's single-quoted object form.
class BodyParser {
public:
    explicit BodyParser(const std::string& text) : m_text(text) {}

    // Text left over after the closing brace makes the whole body malformed. For
    // {type:'x',props:[{id:'1'}]} the result has keys type and props, values type=x, and one props
    // entry with id=1.
    std::optional<ScriptedMatchPeer::Body> parse() {
        ScriptedMatchPeer::Body body;
        if (!object(body.keys, body.values, &body.props) || m_pos != m_text.size()) {
            return std::nullopt;
        }
        return body;
    }

private:
    bool eat(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool quoted(std::string& out) {
        if (!eat('\'')) {
            return false;
        }
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '\'') {
                return true;
            }
            // A backslash makes the next character literal: \' gives a quote that does not end the
            // string, and \n gives the letter n. A backslash at the very end of the text is
            // malformed.
            if (c == '\\') {
                if (m_pos == m_text.size()) {
                    return false;
                }
                c = m_text[m_pos++];
            }
            out += c;
        }
        return false;
    }

    bool key(std::string& out) {
        if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
            return quoted(out);
        }
        // Unquoted names are letters, digits and underscores. At least one is needed, which is why
        // {} and a trailing comma are rejected.
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                         m_text[m_pos] == '_')) {
            out += m_text[m_pos++];
        }
        return !out.empty();
    }

    bool object(std::vector<std::string>& keys, std::map<std::string, std::string>& values,
                std::vector<std::map<std::string, std::string>>* props) {
        if (!eat('{')) {
            return false;
        }
        do {
            std::string name;
            if (!key(name) || !eat(':')) {
                return false;
            }
            // The name is recorded before its value is read, so lists appear in keys too, though
            // not in values. A repeated name is listed twice, while values keeps the last one.
            keys.push_back(name);
            if (eat('[')) {
                // Items are parsed with a null props, which limits nesting to one level: a list
                // inside an item fails here.
                if (props == nullptr) {
                    return false;
                }
                if (!eat(']')) {
                    do {
                        std::vector<std::string> itemKeys;
                        std::map<std::string, std::string> item;
                        if (!object(itemKeys, item, nullptr)) {
                            return false;
                        }
                        // The items of a list under whatever name land in the same props vector;
                        // the name itself is not checked.
                        props->push_back(item);
                    } while (eat(','));
                    if (!eat(']')) {
                        return false;
                    }
                }
            } else {
                std::string value;
                if (!quoted(value)) {
                    return false;
                }
                values[name] = value;
            }
        } while (eat(','));
        return eat('}');
    }

    // Held by reference, so the text must outlive the parser; parseBody() uses a temporary parser
    // within one expression.
    const std::string& m_text;
    std::size_t m_pos = 0;
};

}  // namespace

// The cipher is declared before the reader in the class, so it is already built when the reader
// receives it. If the socket cannot be set up, the constructor returns quietly and listening() is
// false; tests should ask it first.
ScriptedMatchPeer::ScriptedMatchPeer()
    : m_des(AppConfig::getInstance()->getSetting("DES_KEY")),
      m_reader(std::make_unique<ClientMessageReader>(m_des)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        return;
    }
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below reads back which one it was,
    // for port().
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
}

ScriptedMatchPeer::~ScriptedMatchPeer() {
    closeClient();
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

bool ScriptedMatchPeer::hasPendingConnection(int timeoutMs) {
    return m_listener >= 0 && waitReadable(m_listener, timeoutMs);
}

// The previous client is closed first, even if no new one then arrives in time.
bool ScriptedMatchPeer::accept(int timeoutMs) {
    closeClient();
    if (!hasPendingConnection(timeoutMs)) {
        return false;
    }
    m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_client < 0) {
        return false;
    }
    const int yes = 1;
    // Each send becomes its own segment, so tests can split messages where they want.
    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    m_clientClosed = false;
    // A new reader together with emptied buffers keeps half a message, or an error, of the
    // previous client out of this connection.
    m_reader = std::make_unique<ClientMessageReader>(m_des);
    m_messages.clear();
    m_raw.clear();
    return true;
}

// send() may take just part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed client into a false result instead of a SIGPIPE that would end the
// test program. Empty input tells whether a client is connected.
bool ScriptedMatchPeer::sendRaw(std::string_view bytes) {
    std::size_t sent = 0;
    while (m_client >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return m_client >= 0;
}

bool ScriptedMatchPeer::sendFrame(std::string_view body) {
    std::string framed;
    return MatchFrame::frame(body, framed) && sendRaw(framed);
}

void ScriptedMatchPeer::closeClient() {
    if (m_client >= 0) {
        ::close(m_client);
        m_client = -1;
    }
}

// False also covers a plain timeout, so callers look at m_clientClosed to tell a silent client
// from a gone one.
bool ScriptedMatchPeer::pump(int timeoutMs) {
    if (m_client < 0 || m_clientClosed || !waitReadable(m_client, timeoutMs)) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::recv(m_client, buffer, sizeof buffer, 0);
    if (n <= 0) {
        m_clientClosed = true;
        return false;
    }
    m_raw.append(buffer, static_cast<std::size_t>(n));
    if (!m_keepRaw) {
        m_reader->feed(buffer, static_cast<std::size_t>(n), m_messages);
        m_raw.clear();
    }
    return true;
}

std::optional<std::string> ScriptedMatchPeer::nextMessage(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_messages.empty()) {
        // A failed pump() ends the loop only when the client is gone or the time is up. A timeout
        // of 0 still looks once for bytes that are already there.
        if (!pump(remainingMs(deadline)) && (m_clientClosed || remainingMs(deadline) == 0)) {
            break;
        }
    }
    if (m_messages.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(m_messages.front());
    m_messages.erase(m_messages.begin());
    return message;
}

std::string ScriptedMatchPeer::readRaw(std::size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Makes pump() keep the bytes as they came instead of feeding them to the reader. It must be
    // reset before returning, or later messages would never be deciphered.
    m_keepRaw = true;
    while (m_raw.size() < count) {
        if (!pump(remainingMs(deadline)) && (m_clientClosed || remainingMs(deadline) == 0)) {
            break;
        }
    }
    m_keepRaw = false;
    std::string out = m_raw.substr(0, count);
    m_raw.erase(0, out.size());
    return out;
}

// Keeps reading while it waits, since the close shows up only after the bytes sent before it.
// Messages completed on the way stay queued for nextMessage().
bool ScriptedMatchPeer::waitForClientClose(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_clientClosed && m_client >= 0) {
        if (!pump(remainingMs(deadline)) && !m_clientClosed && remainingMs(deadline) == 0) {
            break;
        }
    }
    return m_clientClosed;
}

std::string ScriptedMatchPeer::streamError() const { return m_reader->error(); }

std::optional<ScriptedMatchPeer::Body> ScriptedMatchPeer::parseBody(const std::string& text) {
    return BodyParser(text).parse();
}
