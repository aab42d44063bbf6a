/*
 * Plays through an OAuth login: authorize finds or creates a user and gives out a code,
 * accessToken trades the code for an access and a refresh token, refresh trades a refresh token
 * for a new pair, and auth and userinfo check an access token against its openid. Users live in
 * the database, while codes and tokens sit in three maps under m_mutex, so a restart ends the
 * logins but keeps the openids. Times are in milliseconds of the injected clock.
 */
#include "server/WeChatDev.h"

#include "server/Accounts.h"
#include "server/Database.h"
#include "server/Json.h"
#include "server/ServerConfig.h"
#include "util/Utf8.h"

namespace {

std::string param(const std::map<std::string, std::string>& q, const char* name) {
    auto it = q.find(name);
    return it == q.end() ? std::string() : it->second;
}

// Compares secrets without an early exit, so timing tells nothing about a prefix.
bool sameSecret(const std::string& given, const std::string& expected) {
    // An unset expected secret matches nothing, not even an empty one.
    if (expected.empty()) return false;
    // Seeding with the lengths makes a longer secret with the right start fail: 4 against 3
    // characters begins at 4 ^ 3 = 7, and later ORs cannot clear it. The loop runs over the
    // expected length, reading 0 past the end of the given one.
    size_t diff = given.size() ^ expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return diff == 0;
}

std::string wxError(int code, const std::string& msg) {
    JsonObjectBuilder o;
    o.setNumber("errcode", code).set("errmsg", msg);
    return o.toString();
}

template <class M>
void dropExpired(M& map, int64_t now) {
    // erase returns the next iterator, so the loop never steps from a removed entry. An entry that
    // expires exactly now is already dead, as in the lookups below.
    for (auto it = map.begin(); it != map.end();) it = it->second.expires <= now ? map.erase(it) : std::next(it);
}

}  // namespace

WeChatDev::WeChatDev(Database& db, const ServerConfig& config, std::function<int64_t()> clock)
    : m_db(db), m_config(config), m_clock(std::move(clock)) {}

bool WeChatDev::appOk(const std::map<std::string, std::string>& q, bool needSecret) const {
    // With no app id configured, each call that asks this is refused.
    if (m_config.wxAppId.empty() || param(q, "appid") != m_config.wxAppId) return false;
    return !needSecret || sameSecret(param(q, "secret"), m_config.wxSecret);
}

std::string WeChatDev::handle(const std::string& path, const std::map<std::string, std::string>& query, int& status) {
    // Protocol errors mostly keep 200 and are told by errcode in the body; only authorize and the
    // unknown path below change the status.
    status = 200;
    if (path == "/dev/authorize") return authorize(query, status);
    if (path == "/sns/oauth2/access_token") return accessToken(query, status);
    if (path == "/sns/oauth2/refresh_token") return refresh(query, status);
    if (path == "/sns/auth") return auth(query, status);
    if (path == "/sns/userinfo") return userinfo(query, status);
    status = 404;
    return wxError(404, "not found");
}

std::string WeChatDev::authorize(const std::map<std::string, std::string>& q, int& status) {
    if (!appOk(q, false)) return wxError(40013, "invalid appid");
    std::string name = param(q, "name").empty() ? "player" : param(q, "name");
    std::string nickname = param(q, "nickname").empty() ? name : param(q, "nickname");
    // Only "2" and "0" are taken as given; a missing or other value becomes 1.
    int sex = param(q, "sex") == "2" ? 2 : param(q, "sex") == "0" ? 0 : 1;
    // The name is limited in bytes, so 64 allows 21 characters of three bytes each.
    if (name.size() > 64 || vd::utf8::length(nickname) > 32) {
        status = 400;
        return wxError(40003, "name too long");
    }
    const int64_t now = m_clock();
    std::string openid;
    {
        Database::Tx tx(m_db);
        Statement find(m_db, "SELECT openid FROM wechat_users WHERE name = ?");
        find.bind(1, name);
        // A known name keeps its openid and its stored nickname and sex; the values in the query
        // count only when the row is created.
        if (find.step()) {
            openid = find.columnText(0);
        } else {
            openid = "o" + Accounts::newToken().substr(0, 27);
            Statement ins(m_db, "INSERT INTO wechat_users(openid, name, nickname, sex, created_at) VALUES(?, ?, ?, ?, ?)");
            ins.bind(1, openid).bind(2, name).bind(3, nickname).bind(4, static_cast<int64_t>(sex)).bind(5, now);
            if (!ins.run()) {
                status = 500;
                return wxError(-1, "system error");
            }
        }
        if (!tx.commit()) {
            status = 500;
            return wxError(-1, "system error");
        }
    }
    std::string code = Accounts::newToken();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sweeping on each new code keeps codes that were never redeemed from piling up.
    dropExpired(m_codes, now);
    m_codes[code] = Token{openid, now + kCodeLifeMs};
    JsonObjectBuilder o;
    o.set("code", code);
    return o.toString();
}

// The caller must hold m_mutex: the maps are written here without locking, and the mutex is not
// recursive, so taking it again would hang.
std::string WeChatDev::issueTokens(const std::string& openid, int64_t now) {
    std::string access = Accounts::newToken();
    std::string refreshToken = Accounts::newToken();
    m_access[access] = Token{openid, now + kAccessLifeMs};
    m_refresh[refreshToken] = Token{openid, now + kRefreshLifeMs};
    JsonObjectBuilder o;
    // The lifetime is kept in milliseconds but sent in seconds: 7200000 / 1000 = 7200.
    o.set("access_token", access).setNumber("expires_in", kAccessLifeMs / 1000).set("refresh_token", refreshToken);
    o.set("openid", openid).set("scope", "snsapi_userinfo");
    return o.toString();
}

std::string WeChatDev::accessToken(const std::map<std::string, std::string>& q, int&) {
    if (!appOk(q, true)) return wxError(40125, "invalid appsecret");
    if (param(q, "grant_type") != "authorization_code") return wxError(40002, "invalid grant_type");
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_codes.find(param(q, "code"));
    if (it == m_codes.end() || it->second.expires <= now) {
        if (it != m_codes.end()) m_codes.erase(it);
        return wxError(40029, "invalid code");
    }
    // Copied before the erase, which destroys the entry it is read from.
    std::string openid = it->second.openid;
    m_codes.erase(it);  // single use
    dropExpired(m_access, now);
    dropExpired(m_refresh, now);
    return issueTokens(openid, now);
}

std::string WeChatDev::refresh(const std::map<std::string, std::string>& q, int&) {
    if (!appOk(q, false)) return wxError(40013, "invalid appid");
    if (param(q, "grant_type") != "refresh_token") return wxError(40002, "invalid grant_type");
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_refresh.find(param(q, "refresh_token"));
    if (it == m_refresh.end() || it->second.expires <= now) return wxError(40030, "invalid refresh_token");
    std::string openid = it->second.openid;
    // A refresh token works once, as the reply carries a new one. Access tokens issued earlier
    // stay valid until they expire.
    m_refresh.erase(it);
    return issueTokens(openid, now);
}

std::string WeChatDev::auth(const std::map<std::string, std::string>& q, int&) {
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_access.find(param(q, "access_token"));
    // An expired token answers "invalid openid", which sends the client to the refresh path.
    if (it == m_access.end() || it->second.openid != param(q, "openid") || it->second.expires <= now)
        return wxError(40003, "invalid openid");
    return wxError(0, "ok");
}

std::string WeChatDev::userinfo(const std::map<std::string, std::string>& q, int&) {
    std::string openid;
    {
        // The inner block releases m_mutex before the Statement takes the database lock, so the
        // two are not held together here.
        const int64_t now = m_clock();
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_access.find(param(q, "access_token"));
        if (it == m_access.end() || it->second.expires <= now) return wxError(40001, "invalid credential");
        if (it->second.openid != param(q, "openid")) return wxError(40003, "invalid openid");
        openid = it->second.openid;
    }
    Statement st(m_db, "SELECT nickname, sex FROM wechat_users WHERE openid = ?");
    st.bind(1, openid);
    // A live token whose user row is gone gets the same answer as a wrong openid.
    if (!st.step()) return wxError(40003, "invalid openid");
    JsonObjectBuilder o;
    o.set("openid", openid).set("nickname", st.columnText(0)).setNumber("sex", st.columnInt(1));
    o.set("province", "").set("city", "").set("country", "CN").set("headimgurl", "");
    // Fields the query does not supply are sent with fixed values, and unionid repeats the openid.
    o.set("privilege", JsonArrayBuilder()).set("unionid", openid);
    return o.toString();
}
