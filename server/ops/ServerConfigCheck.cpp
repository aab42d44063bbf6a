/*
 * Looks for trouble in a parsed configuration partly by trying things out: it binds and releases
 * the ports, opens an existing database, tests folder rights and pings Redis, beside plain range
 * and spelling checks on settings and texts. problems() runs the checks in turn, and each appends
 * its lines to one shared vector without stopping the others, so a single run reports everything
 * found. The checks share no other state.
 */
#include "server/ops/ServerConfigCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "server/Database.h"
#include "server/PoetryImporter.h"
#include "server/ServerConfig.h"
#include "server/redis/RedisConnection.h"

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Walks up one component at a time: with only /srv present, /srv/a/b becomes /srv/a and then /srv.
// A relative path that runs out of slashes, and an empty one, give the current folder.
std::string nearestExisting(std::string path) {
    while (!path.empty() && !exists(path)) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return ".";
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return path.empty() ? "." : path;
}

// Binds the port the way the listeners will (address reuse on), then lets it go.
std::string bindProblem(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return "";  // reported for --host
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    std::string problem;
    // With address reuse a bind may pass although another socket is bound to the port, so listen
    // is tried as well.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0)
        problem = std::strerror(errno);
    // The text was taken from errno before this call, which may change it.
    close(fd);
    return problem;
}

// The Content.json keys the server reads as whole numbers, with the range each accepts (the
// match timings as MatchSettings::fromConfig bounds them).
struct NumberKey {
    const char* key;
    long long min;
    long long max;
};
const NumberKey kNumberKeys[] = {
    {"SubjectCount", 1, 50},          {"AnswerSubTime", 2, 120},
    {"ShareAddMoney", 0, 1000000000}, {"TaskRefreshMoney", 0, 1000000000},
    {"GiftMoney", 0, 1000000000},     {"TaskCalTime", 1, 86400 * 30},
    {"FlyTurnTime", 3, 120},          {"FlyLineLimit", 2, 500},
};
const char* const kPricePrefix = "UnlockDanMoney";

// A key outside this list is reported by checkSettings, so a new setting has to be added here.
const char* const kSettingsKeys[] = {"DES_KEY", "WX_APPID", "WX_SECRET", "WX_API_BASE"};

// Accepts text that strtoll consumes to its end: "12" and "-3" pass, "12a" stops at the a and
// fails.
bool wholeNumber(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno, which a success leaves as it was, so it is cleared
    // first.
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

// Ports are tested in list order, and each is compared with those before it: quiz 9001 and fly
// 9001 give one line, under --fly-port. Port numbers alone are compared, not hosts.
void checkPorts(const ServerConfig& c, std::vector<std::string>& out) {
    in_addr probe{};
    if (inet_pton(AF_INET, c.host.c_str(), &probe) != 1)
        out.push_back("--host: not an IPv4 address: " + c.host);
    struct Port {
        const char* option;
        int port;
        std::string host;
    };
    // Only the listeners of the process's role are bound.
    std::vector<Port> ports;
    if (c.servesHttp()) ports.push_back({"--http-port", c.httpPort, c.host});
    if (c.servesMatches()) {
        ports.push_back({"--quiz-port", c.quizPort, c.host});
        ports.push_back({"--fly-port", c.flyPort, c.host});
    }
    if (c.metricsPort >= 0) ports.push_back({"--metrics-port", c.metricsPort, "127.0.0.1"});
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].port == 0) continue;  // a free one is picked
        bool repeated = false;
        for (size_t j = 0; j < i; ++j)
            if (ports[j].port == ports[i].port) {
                out.push_back(std::string(ports[i].option) + ": " + std::to_string(ports[i].port) +
                              " is also " + ports[j].option);
                repeated = true;
            }
        // A repeated port was already tested at its first mention, so it is not bound again.
        if (repeated) continue;
        const std::string problem = bindProblem(ports[i].host, ports[i].port);
        if (!problem.empty())
            out.push_back(std::string(ports[i].option) + ": cannot listen on " + ports[i].host +
                          ":" + std::to_string(ports[i].port) + ": " + problem);
    }
}

void checkSettings(const ServerConfig& c, std::vector<std::string>& out) {
    for (const auto& entry : c.settings) {
        bool known = false;
        for (const char* key : kSettingsKeys) known = known || entry.first == key;
        if (!known) out.push_back("settings: unknown key \"" + entry.first + "\"");
    }
    // The message about a wrong size gives the key's length, not its text.
    if (c.desKey.empty())
        out.push_back("settings: DES_KEY (the match cipher key) is missing");
    else if (c.desKey.size() != 8)
        out.push_back("settings: DES_KEY must be 8 characters, not " +
                      std::to_string(c.desKey.size()));
    if (c.wechatDev && (c.wxAppId.empty() || c.wxSecret.empty()))
        out.push_back("settings: --wechat-dev needs WX_APPID and WX_SECRET");
    // The key is optional. rfind with position 0 looks only at the start, so this is a prefix
    // test.
    auto base = c.settings.find("WX_API_BASE");
    if (base != c.settings.end() && base->second.rfind("http://", 0) != 0 &&
        base->second.rfind("https://", 0) != 0)
        out.push_back("settings: WX_API_BASE is not an http(s) address: " + base->second);
}

void checkContent(const ServerConfig& c, std::vector<std::string>& out) {
    // Absent keys pass. Both ends of the range are allowed: SubjectCount 50 passes, 60 is reported
    // as outside 1..50.
    auto check = [&](const std::string& key, long long min, long long max) {
        auto it = c.content.find(key);
        if (it == c.content.end()) return;
        long long v = 0;
        if (!wholeNumber(it->second, v))
            out.push_back("texts: \"" + key + "\" is not a whole number: " + it->second);
        else if (v < min || v > max)
            out.push_back("texts: \"" + key + "\" is " + it->second + ", outside " +
                          std::to_string(min) + ".." + std::to_string(max));
    };
    for (const NumberKey& k : kNumberKeys) check(k.key, k.min, k.max);
    for (const auto& entry : c.content)
        if (entry.first.rfind(kPricePrefix, 0) == 0) check(entry.first, 0, 1000000000);
}

void checkFiles(const ServerConfig& c, std::vector<std::string>& out) {
    if (!isDirectory(c.resDir)) out.push_back("--res-dir: no such folder: " + c.resDir);
    // The data folder is made when missing; the nearest folder that exists must take it.
    const std::string existing = nearestExisting(c.dataDir);
    const bool dataExists = exists(c.dataDir);
    if (dataExists && !isDirectory(c.dataDir)) {
        out.push_back("--data-dir: not a folder: " + c.dataDir);
    } else if (access(existing.c_str(), W_OK) != 0) {
        out.push_back("--data-dir: cannot write in " + existing);
    } else {
        // Reached only when the folder takes writes. With no file yet, or an empty path from
        // sqlitePath, there is nothing to open.
        const std::string file = Database::sqlitePath(c.databaseUrl());
        if (!file.empty() && exists(file)) {
            sqlite3* db = nullptr;
            // Without SQLITE_OPEN_CREATE the check cannot leave a new file behind. Opening alone
            // does not read the file; the query below makes SQLite read it, and a file that is not
            // a database fails there.
            int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            if (rc == SQLITE_OK)
                rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                                  nullptr);
            if (rc != SQLITE_OK)
                out.push_back("--data-dir: cannot open the database " + file + ": " +
                              (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
            // Needed after a failed open too, as SQLite usually hands back a handle then; closing
            // null does nothing.
            sqlite3_close(db);
        }
    }
    if (!PoetryImporter::hasSources(c.poetryDir))
        out.push_back("--poetry-dir: no question bank under " + c.poetryDir + "/dist");
}

// The match nodes' Redis: the address, and that it answers now (a node that started without
// it would pair nobody).
void checkRedis(const ServerConfig& c, std::vector<std::string>& out) {
    const std::string node = c.nodeName();
    const bool nodeOk = node.size() <= 64 &&
                        node.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                            std::string::npos;
    // The name tested comes from nodeName(), but a line is added only when nodeId is not empty.
    if (!c.nodeId.empty() && !nodeOk)
        out.push_back("--node-id: letters, digits, '.', '_' and '-' only, at most 64: " + c.nodeId);
    // Past this point the network is used, and only for a role that serves matches with Redis
    // configured.
    if (c.redis.empty() || !c.servesMatches()) return;
    RedisAddress address;
    std::string error;
    if (!RedisAddress::parse(c.redis, address, error)) {
        out.push_back("--redis: " + error);
        return;
    }
    RedisConnection redis;
    if (!redis.connect(address, 2000, error)) {
        out.push_back("--redis: " + error);
        return;
    }
    // A missing reply takes its reason from lastError(), an error reply from its own text; other
    // replies pass without being compared with PONG.
    const RedisReply pong = redis.command({"PING"});
    if (!pong || pong.isError())
        out.push_back("--redis: no answer from " + address.describe() + ": " +
                      (pong ? pong.text() : redis.lastError()));
}

}  // namespace

std::vector<std::string> ServerConfigCheck::problems(const ServerConfig& config) {
    std::vector<std::string> out;
    checkPorts(config, out);
    checkSettings(config, out);
    checkContent(config, out);
    checkFiles(config, out);
    checkRedis(config, out);
    // Equal limits pass; 20 per peer with 10 in total is reported.
    if (config.maxConnectionsPerPeer > config.maxConnections)
        out.push_back(
            "--max-connections-per-peer: " + std::to_string(config.maxConnectionsPerPeer) +
            " is above --max-connections " + std::to_string(config.maxConnections));
    return out;
}
