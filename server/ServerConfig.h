#pragma once

#include <map>
#include <string>

#include "server/FormBody.h"

// What one process serves: the HTTP backend and the match listeners (one machine), or one of
// the two (a deployment past one machine).
enum class ServerRole { All, Backend, Match };

// Everything the server process is started with: listeners, folders, the shared client
// settings (res/settings.json) and the client texts (res/Content.json) it reads prices from.
struct ServerConfig {
    std::string host = "127.0.0.1";
    int httpPort = 18080;
    int quizPort = 18090;
    int flyPort = 18091;
    std::string dataDir = "var";
    // Empty: the SQLite file under dataDir. Else a path, sqlite:PATH or postgresql://… (may
    // hold a password: never logged).
    std::string database;
    std::string resDir = "res";
    std::string poetryDir = "third_party/npm/node_modules/chinese-poetry";
    std::string settingsFile;
    std::string contentOverridesFile;
    // Secrets: never logged.
    std::string desKey;
    bool wechatDev = false;
    std::string wxAppId;
    std::string wxSecret;
    double botWaitSeconds = 3.0;
    // The HTTP front: handler workers, socket threads and the limits no peer can exhaust.
    int httpThreads = 2;  // handlers meet on one database connection: more only queue for its lock
    int httpIoThreads = 2;
    int requestDeadlineMs = 10000;   // first byte of a request to its whole body, never extended
    int keepAliveIdleMs = 5000;      // between two requests on one connection
    int writeTimeoutMs = 10000;      // for a reply to leave
    int maxConnections = 10000;
    int maxConnectionsPerPeer = 256;
    int maxHeaderBytes = 8192;
    int maxBodyBytes = static_cast<int>(FormBody::kMaxBytes);
    // What a player must have done before the library takes their word.
    int ratingMinMatches = 1;
    int dailySubmissions = 10;
    int dailyRewards = 10;
    // What an operator watches and how the process ends.
    int metricsPort = -1;            // the metrics page on 127.0.0.1; -1 is off, 0 picks a free port
    int drainSeconds = 120;          // on SIGTERM, how long running matches may take to end
    // The match listeners: event loops (0 is one per core), the time a connection has to
    // join or rejoin, and the open connections one address may hold.
    int matchLoops = 0;
    int matchHandshakeMs = 10000;
    int matchMaxPerPeer = 256;
    std::string logFormat = "text";  // "text" or "json" (one object a line)
    // Past one machine: which listeners this process runs, the Redis the match nodes pair
    // through (empty: pair in this process), and this node's name there (empty: host-pid).
    ServerRole role = ServerRole::All;
    std::string redis;
    std::string nodeId;
    // Keys of settings.json (the --settings file and environment merged in), as read.
    std::map<std::string, std::string> settings;
    // --sample-questions N --dan D: print N questions as a match deals them to dan D, then exit.
    int sampleQuestions = 0;
    int sampleDan = 1;
    // Keys of Content.json (overrides merged in) as text; numbers are written in decimal.
    std::map<std::string, std::string> content;

    /// --database, or the SQLite file under dataDir when it is not given.
    std::string databaseUrl() const { return database.empty() ? dataDir + "/verseduel.sqlite" : database; }

    bool servesHttp() const { return role != ServerRole::Match; }
    bool servesMatches() const { return role != ServerRole::Backend; }
    /// --node-id, or the host name and process id when it is not given.
    std::string nodeName() const;

    /// Text of a Content.json key, or `fallback` when the key is missing.
    std::string contentValue(const std::string& key, const std::string& fallback = "") const;
    /// Integer value of a Content.json key, or `fallback` when it is missing or not a number.
    long long contentInt(const std::string& key, long long fallback) const;
};

/// Reads the options and environment variables, then the settings and texts of resDir.
/// Returns false with a one-line reason on a bad option or an unreadable file.
bool parseServerArgs(int argc, char** argv, ServerConfig& config, std::string& error);

/// Loads res/settings.json (+ the --settings file, + environment) and res/Content.json
/// (+ the overrides file) into `config`. Missing res files are not an error.
bool loadServerResources(ServerConfig& config, std::string& error);
