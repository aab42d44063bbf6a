#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class Database;
struct ServerConfig;

// The development stand-in for the WeChat open-platform OAuth service (on only with
// --wechat-dev). A desktop host asks GET /wechat/dev/authorize for a code instead of the
// phone's WeChat app; the four /wechat/sns/... paths then answer like the real service.
// Codes are single-use and short-lived; tokens live in memory only.
class WeChatDev {
public:
    static constexpr int64_t kCodeLifeMs = 5 * 60 * 1000;
    static constexpr int64_t kAccessLifeMs = 2 * 3600 * 1000;
    static constexpr int64_t kRefreshLifeMs = 30LL * 24 * 3600 * 1000;

    WeChatDev(Database& db, const ServerConfig& config, std::function<int64_t()> clock);

    /// Answers a GET under /wechat: `path` without the prefix (e.g. "/sns/auth"). Sets
    /// `status` and returns the JSON body. Safe from any thread.
    std::string handle(const std::string& path, const std::map<std::string, std::string>& query, int& status);

private:
    struct Token {
        std::string openid;
        int64_t expires = 0;
    };
    std::string authorize(const std::map<std::string, std::string>& q, int& status);
    std::string accessToken(const std::map<std::string, std::string>& q, int& status);
    std::string refresh(const std::map<std::string, std::string>& q, int& status);
    std::string auth(const std::map<std::string, std::string>& q, int& status);
    std::string userinfo(const std::map<std::string, std::string>& q, int& status);
    bool appOk(const std::map<std::string, std::string>& q, bool needSecret) const;
    std::string issueTokens(const std::string& openid, int64_t now);

    Database& m_db;
    const ServerConfig& m_config;
    std::function<int64_t()> m_clock;
    std::mutex m_mutex;
    std::map<std::string, Token> m_codes, m_access, m_refresh;
};
