/*
 * Finds the handler for a request by path and by the type named in its body, and runs it as a
 * database job. The asynchronous form does the work: it parses the body, looks up the handler,
 * then submits a job whose first half runs the handler and whose second half finishes the reply
 * after the outcome of the write is known. The blocking form only wraps it and waits. Bad bodies
 * and unknown types are answered before a job exists. The handler map is read without a lock, so
 * registration has to be over before requests arrive.
 */
#include "server/Router.h"

#include <exception>
#include <future>
#include <memory>

#include <rapidjson/document.h>

#include "server/Accounts.h"
#include "server/Json.h"
#include "server/ServerLog.h"

namespace {

// Gives the reply's top-level state as text, or "" when there is none or it is neither text nor a
// boolean. For {"state":"ok","n":1} the lead is 9 characters, the closing quote is found at 12,
// and the two characters from 10 are returned.
std::string stateOf(const std::string& reply) {
    // Most replies lead with their state; reading it there spares parsing a long profile.
    static const std::string kLead = "{\"state\":";
    if (reply.compare(0, kLead.size(), kLead) == 0) {
        size_t at = kLead.size();
        if (reply.compare(at, 4, "true") == 0) return "true";
        if (reply.compare(at, 5, "false") == 0) return "false";
        size_t end = at < reply.size() && reply[at] == '"' ? reply.find('"', at + 1) : std::string::npos;
        // A backslash before the closing quote means an escape, so the raw characters are not the
        // value and the full parse below takes over. With no backslash, find gives npos, which is
        // larger than end.
        if (end != std::string::npos && reply.find('\\', at + 1) > end) return reply.substr(at + 1, end - at - 1);
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(reply.c_str(), reply.size());
    if (doc.HasParseError() || !doc.IsObject()) return {};
    auto it = doc.FindMember("state");
    if (it == doc.MemberEnd()) return {};
    if (it->value.IsString()) return it->value.GetString();
    if (it->value.IsBool()) return it->value.GetBool() ? "true" : "false";
    return {};
}

}  // namespace

Router::Router(Database& db, const ServerConfig& config) : m_db(db), m_config(config) {}

void Router::add(const std::string& path, const std::string& type, Handler handler) {
    // Registering the same pair again replaces the earlier handler.
    m_handlers[{path, type}] = std::move(handler);
}

bool Router::has(const std::string& path, const std::string& type) const {
    return m_handlers.count({path, type}) != 0;
}

bool Router::hasPath(const std::string& path) const {
    for (const auto& entry : m_handlers)
        if (entry.first.first == path) return true;
    return false;
}

void Router::forEachRoute(const std::function<void(const std::string&, const std::string&)>& f) const {
    for (const auto& entry : m_handlers) f(entry.first.first, entry.first.second);
}

RouterReply Router::dispatch(const std::string& path, const std::string& body, int64_t nowMillis) const {
    std::promise<RouterReply> promise;
    auto future = promise.get_future();
    // Capturing the promise by reference holds because get() below keeps this frame alive until
    // the callback has set the value.
    dispatchAsync(path, body, nowMillis, [&promise](RouterReply reply) { promise.set_value(std::move(reply)); });
    return future.get();
}

void Router::dispatchAsync(const std::string& path, const std::string& body, int64_t nowMillis,
                           std::function<void(RouterReply)> done) const {
    RouterReply reply;
    FormBody form;
    std::string error;
    if (!FormBody::parse(body, form, error)) {
        reply.status = 400;
        reply.body = jsonError(error);
        reply.state = "error";
        return done(std::move(reply));
    }
    // Set before the lookup so that an "unknown type" reply still carries its type, and before the
    // form is moved away.
    reply.type = form.type;
    auto it = m_handlers.find({path, form.type});
    if (it == m_handlers.end()) {
        reply.status = 400;
        reply.body = jsonError("unknown type");
        reply.state = "error";
        return done(std::move(reply));
    }
    // The handler may run more than once (see Database::Job): each run starts from the
    // parsed request alone.
    struct Pending {
        FormBody form;
        std::string path;
        int64_t nowMillis;
        const Handler* handler;
        RouterReply reply;
        std::function<void(RouterReply)> done;
    };
    // Both halves of the job share this state, since they may run after this call has returned.
    // The handler is a pointer into m_handlers: map nodes stay put when others are added, but the
    // Router must outlive the job.
    auto pending = std::make_shared<Pending>(
        Pending{std::move(form), path, nowMillis, &it->second, std::move(reply), std::move(done)});
    Database::Job job;
    job.run = [this, pending]() -> bool {
        RouterReply& out = pending->reply;
        const FormBody& request = pending->form;
        RequestContext ctx{m_db, m_config, request, pending->path, pending->nowMillis};
        try {
            out.body = (*pending->handler)(ctx);
        } catch (const std::exception& e) {
            // Handlers report refusals in their replies; an exception is a fault of ours.
            ServerLog::error("handler " + request.type + " threw: " + e.what());
            // Besides setting the reply's status, this makes the return below false, so what the
            // handler wrote before throwing is not kept.
            ctx.status = 500;
            out.body = jsonError("internal error");
        }
        out.status = ctx.status;
        // Only a log line that prints it pays for the lookup; the token itself is never logged.
        if (ServerLog::wantsRequestLines() && request.has("userid"))
            out.publicId = Accounts::publicIdForToken(m_db, request.get("userid"));
        return !ctx.rollback && ctx.status < 400;
    };
    job.settled = [pending](bool stored) {
        RouterReply& out = pending->reply;
        if (stored) {
            // Read here rather than in run, because a repeated run overwrites the body.
            out.state = stateOf(out.body);
        } else {
            // The handler's body may report a success that was never stored, so it is replaced
            // whole.
            out.status = 500;
            out.body = jsonError("database write failed");
            out.state = "error";
        }
        pending->done(std::move(out));
    };
    m_db.submit(std::move(job));
}
