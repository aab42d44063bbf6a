/*
 * Formats log lines as plain text or as one JSON object each and writes them to a standard stream.
 * Callers on different threads share one mutex for output and a few atomic switches for quiet
 * mode, format and destination. Each public call checks the switches, builds its whole line
 * without the lock, and passes it to a single writer. Quiet mode silences everything but errors.
 */
#include "server/ServerLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "server/JsonText.h"

namespace {
// Held for the printing and the flush, so lines from different threads do not mix.
std::mutex s_mutex;
std::atomic<bool> s_quiet{false};
std::atomic<ServerLog::Format> s_format{ServerLog::Format::Text};

bool json() { return s_format.load(std::memory_order_relaxed) == ServerLog::Format::Json; }

// UTC with milliseconds, the form log collectors read without a format string.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from the same reading, so they agree: 1500 ms gives second 1
    // and ".500".
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

// Leaves the object open: callers append their fields, each starting with a comma, and then the
// closing brace.
std::string jsonLead(const char* level) {
    return "{\"time\":\"" + timestamp() + "\",\"level\":\"" + level + "\"";
}

void write(std::FILE* to, const std::string& line) {
    std::lock_guard<std::mutex> lock(s_mutex);
    std::fprintf(to, "%s\n", line.c_str());
    // Flushed line by line, since stdout is normally block-buffered when it goes to a file or
    // pipe, and lines would show up late.
    std::fflush(to);
}

std::string asJson(const char* level, const std::string& line) {
    std::string out = jsonLead(level) + ",\"msg\":";
    // Escapes quotes and line breaks in the message, which keeps the object on one line.
    JsonText::appendString(out, line);
    return out + "}";
}

std::atomic<bool> s_infoToStderr{false};

std::FILE* infoStream() { return s_infoToStderr.load() ? stderr : stdout; }
}  // namespace

void ServerLog::info(const std::string& line) {
    if (s_quiet.load()) return;
    write(infoStream(), json() ? asJson("info", line) : line);
}

// Ignores quiet mode and the info destination: errors go to stderr in either format.
void ServerLog::error(const std::string& line) {
    write(stderr, json() ? asJson("error", line) : line);
}

// In the text form an empty type or state prints as "-" and an unknown player is left out. The
// JSON form keeps its keys fixed and writes null for an unknown player, so a reader finds the same
// fields on each line.
void ServerLog::request(const Request& r) {
    if (s_quiet.load()) return;
    if (!json()) {
        write(infoStream(), r.method + " " + r.path + " type=" + (r.type.empty() ? "-" : r.type) +
                          (r.publicId ? " player=" + std::to_string(r.publicId) : std::string()) +
                          " status=" + std::to_string(r.status) +
                          " state=" + (r.outcome.empty() ? "-" : r.outcome) +
                          " us=" + std::to_string(r.micros));
        return;
    }
    std::string out = jsonLead("info") + ",\"event\":\"request\",\"method\":";
    JsonText::appendString(out, r.method);
    out += ",\"path\":";
    JsonText::appendString(out, r.path);
    out += ",\"type\":";
    JsonText::appendString(out, r.type);
    out += ",\"player\":";
    if (r.publicId)
        JsonText::appendInteger(out, static_cast<long long>(r.publicId));
    else
        out += "null";
    out += ",\"status\":";
    JsonText::appendInteger(out, static_cast<long long>(r.status));
    out += ",\"outcome\":";
    JsonText::appendString(out, r.outcome);
    out += ",\"us\":";
    JsonText::appendInteger(out, static_cast<long long>(r.micros));
    write(infoStream(), out + "}");
}

void ServerLog::matchMessage(const MatchMessage& m) {
    if (s_quiet.load()) return;
    if (!json()) {
        // The type is the client's text: nothing in it may start a line of its own.
        std::string type = m.type;
        // The cast matters where char is signed: bytes of UTF-8 text would be negative, compare
        // below 0x20 and turn into '?'.
        for (char& c : type)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        write(infoStream(), "match " + m.game + " type=" + type +
                          (m.publicId ? " player=" + std::to_string(m.publicId) : std::string()) +
                          " outcome=" + m.outcome + " us=" + std::to_string(m.micros));
        return;
    }
    std::string out = jsonLead("info") + ",\"event\":\"match\",\"game\":";
    JsonText::appendString(out, m.game);
    out += ",\"type\":";
    JsonText::appendString(out, m.type);
    out += ",\"player\":";
    if (m.publicId)
        JsonText::appendInteger(out, static_cast<long long>(m.publicId));
    else
        out += "null";
    out += ",\"outcome\":";
    JsonText::appendString(out, m.outcome);
    out += ",\"us\":";
    JsonText::appendInteger(out, static_cast<long long>(m.micros));
    write(infoStream(), out + "}");
}

void ServerLog::setQuiet(bool quiet) { s_quiet.store(quiet); }

// Lets a caller skip work needed only for a request line, as the router does with its player
// lookup. The relaxed read may briefly lag a change, which costs at most a needless or missing
// lookup.
bool ServerLog::wantsRequestLines() { return !s_quiet.load(std::memory_order_relaxed); }

// Takes effect for lines built afterwards; each call reads the format anew.
void ServerLog::setFormat(Format format) { s_format.store(format); }
void ServerLog::setInfoToStderr(bool toStderr) { s_infoToStderr.store(toStderr); }
