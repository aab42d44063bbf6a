#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "server/Database.h"
#include "server/FormBody.h"
#include "server/ServerConfig.h"

// What a handler sees. Each request runs inside one database transaction, committed when
// the handler returns unless it sets `rollback` (or `status` to 400 or more). Its reply goes
// out only once that commit is on disk.
struct RequestContext {
    Database& db;
    const ServerConfig& config;
    const FormBody& body;
    std::string path;
    int64_t nowMillis;
    int status = 200;
    bool rollback = false;
};

using Handler = std::function<std::string(RequestContext&)>;

struct RouterReply {
    int status = 200;
    std::string body;
    std::string type;   // for the log line; "" when the body did not parse
    std::string state;  // the reply's "state" text when it has one
    int64_t publicId = 0;  // the asking player's, for the log line; 0 when unknown or not looked up
};

// Maps (path, type) to handlers. Register everything before the server starts; dispatch is
// then safe from any number of threads.
class Router {
public:
    Router(Database& db, const ServerConfig& config);

    void add(const std::string& path, const std::string& type, Handler handler);
    bool has(const std::string& path, const std::string& type) const;
    bool hasPath(const std::string& path) const;
    /// Calls `f(path, type)` for every registered handler.
    void forEachRoute(const std::function<void(const std::string& path, const std::string& type)>& f) const;

    /// Parses the body and runs its handler. Unknown type or bad body gives HTTP 400 with
    /// {"state":"error","msg":...} and no database change. Waits until the reply is durable.
    RouterReply dispatch(const std::string& path, const std::string& body, int64_t nowMillis) const;
    /// The same without waiting: `done` gets the reply once the commit that holds the
    /// request is durable (a 500 when that commit failed), on this or the database thread.
    void dispatchAsync(const std::string& path, const std::string& body, int64_t nowMillis,
                       std::function<void(RouterReply)> done) const;

private:
    Database& m_db;
    const ServerConfig& m_config;
    std::map<std::pair<std::string, std::string>, Handler> m_handlers;
};
