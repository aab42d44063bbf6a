#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/wire/DES.h"
#include "net/wire/MatchFrameReader.h"

// A raw client of the match server on 127.0.0.1: sends bodies the way the game does
// (hex of DES-ECB of body + "*") and reads the framed replies. Every wait is bounded.
class MatchTestClient {
public:
    MatchTestClient(int port, const std::string& key);
    ~MatchTestClient();

    bool connected() const { return m_fd >= 0; }
    void send(const std::string& body);
    void sendRaw(const std::string& bytes);

    /// The first message of `type`, earlier ones of other types kept for later calls; an
    /// empty document (not an object) on time-out.
    rapidjson::Document waitFor(const std::string& type, int timeoutMs = 10000);
    /// The next message, whatever its type; an empty document on time-out.
    rapidjson::Document next(int timeoutMs = 10000);
    /// True once the server has closed the connection (within the time-out).
    bool waitClosed(int timeoutMs = 10000);
    /// No message arrives within `ms`.
    bool quietFor(int ms);
    /// Types of the messages received and not taken yet.
    std::vector<std::string> pendingTypes() const;

    void close();
    int fd() const { return m_fd; }

private:
    bool readSome(int timeoutMs);
    rapidjson::Document readOne(int64_t endMs);

    int m_fd = -1;
    DES m_des;
    MatchFrameReader m_reader;
    bool m_eof = false;
    std::deque<rapidjson::Document> m_pending;
};

/// Text of a member, "" when absent or not a string.
std::string str(const rapidjson::Value& doc, const char* key);
bool isType(const rapidjson::Value& doc, const char* type);

/// Message bodies as the client writes them.
namespace body {
std::string join(const std::string& token, bool fly = false);
std::string endwifi(const std::string& token);
std::string next(int n);
std::string answer(int n, const std::string& ans, int ms);
std::string waymsg(const std::string& expression);
std::string resultend(const std::string& token);
std::string exitRoom(bool fly = false);
std::string exit();
}  // namespace body
