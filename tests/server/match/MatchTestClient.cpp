/*
 * Talks to the match server over one blocking TCP socket, in the order a test dictates. Outgoing
 * bodies are enciphered and written whole; incoming bytes go from readSome() into m_reader, and
 * readOne() takes them out as one parsed document at a time. Messages that a wait was not looking
 * for are parked in m_pending, which next() and waitFor() search before they read the socket, so
 * none is lost and arrival order is kept.
 */
#include "tests/server/match/MatchTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "net/wire/MatchFrame.h"

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MatchTestClient::MatchTestClient(int port, const std::string& key) : m_des(key) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // A failed connect leaves m_fd at -1, which connected() reports and which makes sendRaw() do
    // nothing.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

MatchTestClient::~MatchTestClient() { close(); }

void MatchTestClient::close() {
    if (m_fd >= 0) ::close(m_fd);
    // The destructor calls close() again after an explicit one; without the reset it could close a
    // descriptor number reused elsewhere in the process.
    m_fd = -1;
}

void MatchTestClient::send(const std::string& b) { sendRaw(MatchFrame::encipherClientMessage(b, m_des)); }

void MatchTestClient::sendRaw(const std::string& bytes) {
    size_t off = 0;
    while (m_fd >= 0 && off < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return instead of a SIGPIPE that would kill the test
        // program.
        ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

bool MatchTestClient::readSome(int timeoutMs) {
    if (m_fd < 0 || m_eof) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_reader.feed(buf, static_cast<size_t>(n));
    return true;
}

rapidjson::Document MatchTestClient::readOne(int64_t endMs) {
    for (;;) {
        std::string_view b;
        // Buffered frames come before the deadline and end-of-stream checks, so messages received
        // ahead of a close are still delivered. Parse copies the text, so the document does not
        // depend on the view.
        if (m_reader.next(b) == MatchFrameReader::Result::Message) {
            rapidjson::Document d;
            d.Parse(b.data(), b.size());
            return d;
        }
        const int64_t left = endMs - nowMs();
        if (left <= 0 || m_eof) return rapidjson::Document();
        readSome(static_cast<int>(left));
    }
}

rapidjson::Document MatchTestClient::next(int timeoutMs) {
    if (!m_pending.empty()) {
        rapidjson::Document d = std::move(m_pending.front());
        m_pending.pop_front();
        return d;
    }
    return readOne(nowMs() + timeoutMs);
}

rapidjson::Document MatchTestClient::waitFor(const std::string& type, int timeoutMs) {
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (str(*it, "type") == type) {
            rapidjson::Document d = std::move(*it);
            m_pending.erase(it);
            return d;
        }
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        // One deadline covers the whole wait; messages of other types do not extend it.
        rapidjson::Document d = readOne(end);
        if (!d.IsObject() || str(d, "type") == type) return d;
        m_pending.push_back(std::move(d));
    }
}

bool MatchTestClient::waitClosed(int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    // Reading on is the only way to see the close. What arrives before it is kept, so a test can
    // still ask for it afterwards.
    while (!m_eof && nowMs() < end) {
        rapidjson::Document d = readOne(end);
        if (d.IsObject()) m_pending.push_back(std::move(d));
    }
    return m_eof;
}

std::vector<std::string> MatchTestClient::pendingTypes() const {
    std::vector<std::string> out;
    for (const auto& d : m_pending) out.push_back(str(d, "type"));
    return out;
}

bool MatchTestClient::quietFor(int ms) {
    rapidjson::Document d = readOne(nowMs() + ms);
    // A connection closed meanwhile also counts as quiet. Messages already in m_pending are not
    // considered.
    if (!d.IsObject()) return true;
    m_pending.push_back(std::move(d));
    return false;
}

std::string str(const rapidjson::Value& doc, const char* key) {
    if (!doc.IsObject()) return "";
    // FindMember rather than operator[], which asserts in RapidJSON when the member is absent.
    auto it = doc.FindMember(key);
    return it != doc.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

bool isType(const rapidjson::Value& doc, const char* type) { return str(doc, "type") == type; }

namespace body {

std::string join(const std::string& token, bool fly) {
    return std::string("{type:'") + (fly ? "join_request_fly" : "join_request") +
           "','oflag':'0','headimgurl':'','props':[],'skill':'0-0-0-0','nickname':'n','userid':'" + token +
           "','lv':'1','dan':'9','star':'0','money':'999999','exp':'0','sex':'1'}";
}

std::string endwifi(const std::string& token) {
    return "{'type':'endwifi','userid':'" + token +
           "','headimgurl':'','props':[],'skill':'0-0-0-0','nickname':'n','lv':'1','dan':'1','star':'0','money':'0',"
           "'exp':'0','sex':'1'}";
}

std::string next(int n) { return "{type:'nextpoetrys','subjectcount':'" + std::to_string(n) + "'}"; }

std::string answer(int n, const std::string& ans, int ms) {
    // answerY is 'isok' for wrong answers too; the verdict has to come from the server's own check
    // of the text.
    return "{type:'answer_request','otherans':'" + ans + "','answerY':'isok','subjectcount':'" + std::to_string(n) +
           "','time':'" + std::to_string(ms) + "','thisanswer':'" + ans + "'}";
}

std::string waymsg(const std::string& e) { return "{type:'waymsg','expression':'" + e + "'}"; }
std::string resultend(const std::string& token) { return "{'type':'resultend','userid':'" + token + "'}"; }
std::string exitRoom(bool fly) {
    return fly ? "{'type':'exitroom_request_fly'}" : "{'type':'exitroom_request'}";
}
std::string exit() { return "{'type':'exit'}"; }

}  // namespace body
