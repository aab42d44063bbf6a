/*
 * Builds the process configuration in layers, where a later layer overwrites an earlier one.
 * Parsing starts from the struct's defaults, applies environment variables, then command-line
 * options, and only then loads the JSON files, because the options decide which files those are.
 * Settings and content texts are flattened into string maps, and the typed accessors convert them
 * when asked. Ports taken from the content texts come last and yield to ports given as options.
 * The first failure stops the work with a reason in `error`, leaving the configuration partly
 * filled.
 */
#include "server/ServerConfig.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>

#include <rapidjson/document.h>

namespace {

// Fails only when the file cannot be opened; an empty file gives empty text, which the JSON parse
// then rejects.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Reads a JSON object of settings/texts into a flat map of texts.
bool readJsonMap(const std::string& path, bool required, std::map<std::string, std::string>& out,
                 std::string& error) {
    std::string text;
    if (!readFile(path, text)) {
        // An absent optional file counts as success and leaves `out` as it was. One that exists
        // but does not parse is still an error.
        if (!required) return true;
        error = "cannot read " + path;
        return false;
    }
    rapidjson::Document doc;
    // The iterative parser keeps its own stack, so deeply nested input does not use up the call
    // stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        error = path + " is not a JSON object";
        return false;
    }
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        const auto& v = it->value;
        std::string value;
        // The explicit length keeps text that contains a NUL character whole. Below, doubles are
        // written with six decimals, so 0.5 becomes "0.500000"; nulls, arrays and objects are
        // skipped and leave any earlier value of the key in place.
        if (v.IsString()) value.assign(v.GetString(), v.GetStringLength());
        else if (v.IsInt64()) value = std::to_string(v.GetInt64());
        else if (v.IsDouble()) value = std::to_string(v.GetDouble());
        else if (v.IsBool()) value = v.GetBool() ? "true" : "false";
        else continue;
        // Overwriting is what merges files: reading a second file into the same map replaces the
        // keys it names and keeps the rest.
        out[it->name.GetString()] = value;
    }
    return true;
}

// Treats a variable that is set but empty as unset, so it cannot blank out a default.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Accepts a whole decimal number from 0 to 65535 and leaves `out` unchanged on failure. "80x"
// fails because parsing stops at the x, and a number too long for a long is clamped by strtol and
// then fails the range check.
bool parsePort(const std::string& text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

// The whole-number settings, with the range each accepts.
struct IntOption {
    const char* name;
    // A pointer to member, so one branch of the option parser can store into whichever field the
    // matching row names.
    int ServerConfig::*field;
    long min;
    long max;
};

// Adding a row is enough for the parser to accept a new option. Limits must fit in an int, as the
// parsed long is cast to one after the range check.
const IntOption kIntOptions[] = {
    {"--http-threads", &ServerConfig::httpThreads, 1, 256},
    {"--http-io-threads", &ServerConfig::httpIoThreads, 1, 64},
    {"--request-deadline-ms", &ServerConfig::requestDeadlineMs, 1, 600000},
    {"--keep-alive-idle-ms", &ServerConfig::keepAliveIdleMs, 1, 600000},
    {"--write-timeout-ms", &ServerConfig::writeTimeoutMs, 1, 600000},
    {"--max-connections", &ServerConfig::maxConnections, 1, 1000000},
    {"--max-connections-per-peer", &ServerConfig::maxConnectionsPerPeer, 1, 1000000},
    {"--rating-min-matches", &ServerConfig::ratingMinMatches, 0, 1000000},
    {"--daily-submissions", &ServerConfig::dailySubmissions, 0, 1000000},
    {"--daily-rewards", &ServerConfig::dailyRewards, 0, 1000000},
    {"--metrics-port", &ServerConfig::metricsPort, -1, 65535},
    {"--drain-seconds", &ServerConfig::drainSeconds, 0, 86400},
    {"--match-loops", &ServerConfig::matchLoops, 0, 256},
    {"--match-handshake-ms", &ServerConfig::matchHandshakeMs, 100, 600000},
    {"--match-max-per-peer", &ServerConfig::matchMaxPerPeer, 1, 1000000},
};

// The result points into the static table, or is null for a name that is not there, which lets the
// parser use it as a condition.
const IntOption* findIntOption(const std::string& name) {
    for (const auto& option : kIntOptions)
        if (name == option.name) return &option;
    return nullptr;
}

}  // namespace

// A key that is present with empty text returns that empty text, not the fallback.
std::string ServerConfig::contentValue(const std::string& key, const std::string& fallback) const {
    auto it = content.find(key);
    return it == content.end() ? fallback : it->second;
}

std::string ServerConfig::nodeName() const {
    if (!nodeId.empty()) return nodeId;
    char host[256] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so the name stays
    // terminated even if it is cut short.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "node");
    // The process id tells apart several processes on one host: "alpha" with pid 41 gives
    // "alpha-41".
    return std::string(host) + "-" + std::to_string(getpid());
}

long long ServerConfig::contentInt(const std::string& key, long long fallback) const {
    auto it = content.find(key);
    if (it == content.end()) return fallback;
    char* end = nullptr;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12 yuan" and "0.500000" stop early
    // and give the fallback.
    return (it->second.empty() || *end) ? fallback : v;
}

// Order is precedence here: the resource folder's file, then the named settings file, then the
// environment. The content texts follow the same pattern without an environment step.
bool loadServerResources(ServerConfig& config, std::string& error) {
    std::map<std::string, std::string> settings;
    if (!readJsonMap(config.resDir + "/settings.json", false, settings, error)) return false;
    // Optional in the folder, but required once named: a settings file that cannot be read stops
    // the start.
    if (!config.settingsFile.empty() && !readJsonMap(config.settingsFile, true, settings, error)) return false;
    if (auto v = env("VERSEDUEL_DES_KEY")) settings["DES_KEY"] = v;
    if (auto v = env("VERSEDUEL_WX_APPID")) settings["WX_APPID"] = v;
    if (auto v = env("VERSEDUEL_WX_SECRET")) settings["WX_SECRET"] = v;
    // Indexing inserts an empty entry for a missing key, so the map copied below holds these three
    // keys even when no source set them.
    config.desKey = settings["DES_KEY"];
    config.wxAppId = settings["WX_APPID"];
    config.wxSecret = settings["WX_SECRET"];
    config.settings = settings;

    if (!readJsonMap(config.resDir + "/Content.json", false, config.content, error)) return false;
    if (!config.contentOverridesFile.empty() && !readJsonMap(config.contentOverridesFile, true, config.content, error))
        return false;
    return true;
}

bool parseServerArgs(int argc, char** argv, ServerConfig& config, std::string& error) {
    if (auto v = env("VERSEDUEL_DATA_DIR")) config.dataDir = v;
    if (auto v = env("VERSEDUEL_DATABASE")) config.database = v;
    if (auto v = env("VERSEDUEL_RES_DIR")) config.resDir = v;
    if (auto v = env("VERSEDUEL_POETRY_DIR")) config.poetryDir = v;
    if (auto v = env("VERSEDUEL_SETTINGS")) config.settingsFile = v;
    if (auto v = env("VERSEDUEL_CONTENT_OVERRIDES")) config.contentOverridesFile = v;
    if (auto v = env("VERSEDUEL_REDIS")) config.redis = v;

    // These remember that a port came from the command line. The value alone cannot show it, since
    // an option may repeat the default.
    bool quizPortGiven = false;
    bool flyPortGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        // Splits at the first '=', so "--settings=a=b.json" gives the option "--settings" and the
        // value "a=b.json". Arguments without the leading dashes are not split.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        if (arg == "--wechat-dev") {
            config.wechatDev = true;
            continue;
        }
        // Fetches the current option's value, from after the '=' or from the following argument.
        // In the second case it advances `i`, so the loop does not read the value as an option;
        // call it once per option.
        auto next = [&](std::string& out) {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--host") {
            if (!next(config.host)) return false;
        } else if (arg == "--http-port" || arg == "--quiz-port" || arg == "--fly-port") {
            if (!next(v)) return false;
            // A reference to the chosen field, so parsePort writes straight into the configuration
            // and leaves the old port there when the text is bad.
            int& port = arg == "--http-port" ? config.httpPort : arg == "--quiz-port" ? config.quizPort : config.flyPort;
            quizPortGiven = quizPortGiven || arg == "--quiz-port";
            flyPortGiven = flyPortGiven || arg == "--fly-port";
            if (!parsePort(v, port)) {
                error = "bad port for " + arg + ": " + v;
                return false;
            }
        } else if (arg == "--log-format") {
            if (!next(config.logFormat)) return false;
            if (config.logFormat != "text" && config.logFormat != "json") {
                error = "bad --log-format: " + config.logFormat + " (text or json)";
                return false;
            }
        } else if (arg == "--role") {
            if (!next(v)) return false;
            if (v == "all") config.role = ServerRole::All;
            else if (v == "backend") config.role = ServerRole::Backend;
            else if (v == "match") config.role = ServerRole::Match;
            else {
                error = "bad --role: " + v + " (all, backend or match)";
                return false;
            }
        } else if (arg == "--redis") {
            if (!next(config.redis)) return false;
        } else if (arg == "--node-id") {
            if (!next(config.nodeId)) return false;
        } else if (arg == "--data-dir") {
            if (!next(config.dataDir)) return false;
        } else if (arg == "--database") {
            if (!next(config.database)) return false;
        } else if (arg == "--res-dir") {
            if (!next(config.resDir)) return false;
        } else if (arg == "--poetry-dir") {
            if (!next(config.poetryDir)) return false;
        } else if (arg == "--settings") {
            if (!next(config.settingsFile)) return false;
        } else if (arg == "--content-overrides") {
            if (!next(config.contentOverridesFile)) return false;
        } else if (arg == "--bot-wait") {
            if (!next(v)) return false;
            char* end = nullptr;
            double seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || seconds < 0) {
                error = "bad --bot-wait: " + v;
                return false;
            }
            config.botWaitSeconds = seconds;
        } else if (arg == "--sample-questions" || arg == "--dan") {
            if (!next(v)) return false;
            int n = 0;
            const int most = arg == "--dan" ? 9 : 10000;
            // The port parser serves as a plain number parser here; its ceiling of 65535 lies
            // above both limits, so `most` decides.
            if (!parsePort(v, n) || n < 1 || n > most) {
                error = "bad " + arg + ": " + v;
                return false;
            }
            (arg == "--dan" ? config.sampleDan : config.sampleQuestions) = n;
        } else if (const IntOption* option = findIntOption(arg)) {
            if (!next(v)) return false;
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // strtol clamps numbers that overflow a long, and the clamped value falls outside the
            // row's range, so they are refused too.
            if (v.empty() || *end || n < option->min || n > option->max) {
                error = "bad " + arg + ": " + v;
                return false;
            }
            config.*(option->field) = static_cast<int>(n);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // Must follow the loop: --res-dir, --settings and --content-overrides may appear anywhere
    // among the arguments.
    if (!loadServerResources(config, error)) return false;
    // Without an option the match listeners use the ports the client reads from its texts.
    for (auto [given, key, port] : {std::make_tuple(quizPortGiven, "SERVER_PORT_SC", &config.quizPort),
                                    std::make_tuple(flyPortGiven, "SERVER_PORT_FHL", &config.flyPort)}) {
        const std::string text = config.contentValue(key);
        // An option wins over the text, and a missing or empty text leaves the default port. A bad
        // text is not examined when the option was given.
        if (given || text.empty()) continue;
        if (!parsePort(text, *port)) {
            error = std::string("bad port in \"") + key + "\": " + text;
            return false;
        }
    }
    return true;
}
