/*
 * Starts a whole backend on free ports, scrapes its metrics page over HTTP and checks how the
 * numbers move. MetricsPage::parse reads the page line by line into samples and types and stops
 * with an error at the first breach of the format; every scrape goes through it, so each also
 * checks the page's form. The scripted test takes one page before the match and one after the
 * purchases and compares the differences. A second test feeds the parser small broken pages to
 * show that it does refuse them.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "server/match/MatchSettings.h"
#include "tests/server/match/MatchTestClient.h"

// The operator's page of a whole server (HTTP, match listeners, metrics port) read with a
// strict reader of the Prometheus text format, before and after a scripted match and a purchase.
namespace {

// Samples by "name{labels as sent}"; parse() fails on anything the format does not allow.
struct MetricsPage {
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;  // family -> type

    // A missing series gives NaN, which equals nothing: a comparison with 0 fails instead of
    // passing by accident, and a waitUntil on the value goes on waiting.
    double at(const std::string& key) const {
        auto it = samples.find(key);
        return it == samples.end() ? NAN : it->second;
    }

    static bool parse(const std::string& text, MetricsPage& page, std::string& error);
};

bool parseValue(const std::string& text, double& out) {
    if (text == "+Inf" || text == "Inf") return out = INFINITY, true;
    if (text == "-Inf") return out = -INFINITY, true;
    if (text == "NaN") return out = NAN, true;
    static const std::regex kNumber(R"([-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?)");
    // The pattern is checked first because strtod alone is too lenient: it would read "0x10" as 16
    // and take the 1 out of "1abc".
    if (!std::regex_match(text, kNumber)) return false;
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

// The family a sample name belongs to under the declared types (a histogram's three suffixes).
std::string familyOf(const std::string& name, const std::map<std::string, std::string>& types,
                     std::string& suffix) {
    // A suffix is cut off only if the rest was declared a histogram. With "# TYPE h histogram",
    // h_count belongs to h with suffix _count, while a counter that is itself named x_count stays
    // its own family.
    for (const char* s : {"_bucket", "_sum", "_count"}) {
        const std::string sfx = s;
        if (name.size() > sfx.size() &&
            name.compare(name.size() - sfx.size(), sfx.size(), sfx) == 0) {
            const std::string base = name.substr(0, name.size() - sfx.size());
            auto it = types.find(base);
            if (it != types.end() && it->second == "histogram") return suffix = sfx, base;
        }
    }
    suffix.clear();
    return name;
}

bool MetricsPage::parse(const std::string& text, MetricsPage& page, std::string& error) {
    static const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
    static const std::regex kType(
        "# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)");
    static const std::regex kHelp("# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*)( .*)?");
    // Inside a value a backslash may only precede a backslash, a quote or n. The final quote is
    // written with a backslash because a bare one after the parenthesis would end the raw string.
    static const std::regex kLabel(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)\")");
    if (text.empty() || text.back() != '\n')
        return error = "the page does not end with a newline", false;
    std::set<std::string> helped, closed;
    std::string current;  // the family whose samples are being read
    std::map<std::string, std::vector<std::pair<double, double>>> buckets;  // series -> (le, count)
    std::map<std::string, double> counts;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = "line " + std::to_string(n) + " '" + line + "': ";
        std::smatch m;
        if (line.empty()) return error = where + "empty line", false;
        if (line[0] == '#') {
            if (std::regex_match(line, m, kType)) {
                const std::string family = m[1];
                // A TYPE line opens the block of its family and ends the one before. A family can
                // be opened only once, so its samples cannot be spread over the page.
                if (page.types.count(family) || closed.count(family))
                    return error = where + "second TYPE", false;
                if (!current.empty()) closed.insert(current);
                page.types[family] = m[2];
                current = family;
            } else if (std::regex_match(line, m, kHelp)) {
                if (!helped.insert(m[1]).second) return error = where + "second HELP", false;
            } else if (line.rfind("# HELP", 0) == 0 || line.rfind("# TYPE", 0) == 0) {
                return error = where + "malformed HELP or TYPE", false;
            }
            // Other lines that start with # are plain comments and are passed over.
            continue;
        }
        // name, optional {labels}, a space, the value, an optional timestamp.
        size_t at = line.find_first_of("{ ");
        if (at == std::string::npos) return error = where + "no value", false;
        const std::string name = line.substr(0, at);
        if (!std::regex_match(name, kName)) return error = where + "bad name", false;
        std::map<std::string, std::string> labels;
        std::string labelText;
        if (line[at] == '{') {
            // The labels end at the first brace followed by a space. After that, at points to this
            // space, just as it does for a sample without labels, and the value is read from there
            // in both cases.
            const size_t close = line.find("} ", at);
            if (close == std::string::npos) return error = where + "unclosed labels", false;
            labelText = line.substr(at + 1, close - at - 1);
            std::string rest = labelText;
            while (!rest.empty()) {
                // regex_search may match further on, so the position check insists that the label
                // starts right where the previous one and its comma ended. In {x=1} nothing
                // matches, as the value has no quotes.
                if (!std::regex_search(rest, m, kLabel) || m.position(0) != 0)
                    return error = where + "bad label at '" + rest + "'", false;
                if (!labels.emplace(m[1], m[2]).second)
                    return error = where + "repeated label", false;
                rest = rest.substr(static_cast<size_t>(m.length(0)));
                if (!rest.empty()) {
                    if (rest[0] != ',') return error = where + "labels not comma-separated", false;
                    rest = rest.substr(1);
                    if (rest.empty()) return error = where + "trailing comma", false;
                }
            }
            at = close + 1;
        }
        std::istringstream fields(line.substr(at + 1));
        std::string value, stamp, extra;
        // More than two fields after the name leave text in extra and are refused. A missing value
        // leaves value empty, which parseValue() rejects.
        fields >> value >> stamp >> extra;
        double v = 0;
        if (line[at] != ' ' || !parseValue(value, v) || !extra.empty() ||
            (!stamp.empty() && stamp.find_first_not_of("-0123456789") != std::string::npos))
            return error = where + "bad value", false;
        std::string suffix;
        const std::string family = familyOf(name, page.types, suffix);
        // Before the first TYPE line current is empty and equals no family, so an undeclared
        // sample fails here too. With a and then b declared, a sample of a is refused because b's
        // block is open.
        if (family != current)
            return error = where + "sample outside its family's block (or before its TYPE)", false;
        const std::string& type = page.types[family];
        // Written as a negation so that NaN, for which v >= 0 is false, is refused as well.
        if (type == "counter" && !(v >= 0)) return error = where + "negative counter", false;
        if (type == "histogram" && suffix.empty())
            return error = where + "histogram sample without a suffix", false;
        double bound = 0;
        if (suffix == "_bucket") {
            auto le = labels.find("le");
            if (le == labels.end() || !parseValue(le->second, bound))
                return error = where + "bucket without le", false;
            // Without le the buckets of one histogram get the same series key as their _sum and
            // _count: h_bucket{path="/x",le="1"} and h_count{path="/x"} both become "h|path=/x".
            // The map sorts the labels, so their order on the line does not matter here.
            labels.erase(le);
        }
        std::string series = family;
        for (const auto& [k, val] : labels) series += "|" + k + "=" + val;
        if (suffix == "_bucket") buckets[series].emplace_back(bound, v);
        if (suffix == "_count") counts[series] = v;
        // Uses the label text just as sent, so at() finds a series only if the caller writes its
        // labels in the server's order.
        const std::string key = name + (labelText.empty() ? "" : "{" + labelText + "}");
        if (!page.samples.emplace(key, v).second) return error = where + "repeated series", false;
    }
    for (const auto& [series, list] : buckets) {
        // Bounds must rise strictly, while counts may stay level but not fall, since each bucket
        // includes the smaller ones. Counts of 2 at le="1" and 1 at +Inf are refused.
        for (size_t i = 1; i < list.size(); ++i)
            if (!(list[i].first > list[i - 1].first) || list[i].second < list[i - 1].second)
                return error = series + ": buckets not ascending and cumulative", false;
        if (list.empty() || !std::isinf(list.back().first))
            return error = series + ": no +Inf bucket", false;
        // The +Inf bucket takes in every observation, so it must be last and equal _count. A
        // histogram series with buckets but no _count is refused too.
        auto c = counts.find(series);
        if (c == counts.end() || c->second != list.back().second)
            return error = series + ": _count is not +Inf", false;
    }
    return true;
}

// Given both to the server's config and to each MatchTestClient; with different keys neither side
// could read the other.
constexpr const char* kKey = "Tk83Qz5w";

class MetricsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerLog::setQuiet(true);
        // A writable array, not a pointer to a literal, because mkdtemp puts the chosen name in
        // place of the X characters.
        char tmpl[] = "/tmp/vd-metrics-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ServerConfig config;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // numbers are asked from the server after start().
        config.httpPort = config.quizPort = config.flyPort = 0;
        config.metricsPort = 0;
        config.dataDir = m_dir;
        // A relative path: the test has to run from the root of the source tree.
        config.poetryDir = "tests/server/backend/fixtures/poetry";
        config.desKey = kKey;
        MatchSettings timings;
        timings.leadInMs = 3000;
        timings.countdownMs = 4000;
        timings.graceMs = 2000;
        timings.loops = 2;
        m_server = std::make_unique<BackendServer>(config);
        // The server's match clock reads m_now, which stays at 1000000 for the whole test. It is
        // atomic because server threads may call the lambda while the test runs.
        m_server->setMatchTimings(timings, [this] { return m_now.load(); });
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
        ASSERT_GT(m_server->metricsPort(), 0);
        m_http = std::make_unique<httplib::Client>("127.0.0.1", m_server->httpPort());
        m_http->set_read_timeout(5, 0);
    }

    void TearDown() override {
        m_http.reset();
        // The server goes before its data directory is removed and while m_now still exists. Left
        // to the destructor, m_now would go first, being declared after m_server, and the clock
        // lambda would read a dead member.
        m_server.reset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    MetricsPage scrape() {
        httplib::Client client("127.0.0.1", m_server->metricsPort());
        client.set_read_timeout(5, 0);
        auto res = client.Get("/metrics");
        MetricsPage page;
        if (!res) {
            // ASSERT macros need a void function, so this records the failure and returns an empty
            // page, on which every lookup gives NaN.
            ADD_FAILURE() << "no metrics page";
            return page;
        }
        EXPECT_EQ(res->status, 200);
        // Only the start of the header is compared, which leaves room for a charset after the
        // version.
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
        std::string error;
        EXPECT_TRUE(MetricsPage::parse(res->body, page, error)) << error;
        return page;
    }

    std::string login(const std::string& device) {
        auto res = m_http->Post(
            "/login", "type=login&openid=" + device + "&nickname=m&sex=1&headimgurl=&logTime1",
            "text/plain");
        rapidjson::Document doc;
        if (res) doc.Parse(res->body.c_str());
        return doc.IsObject() && doc.HasMember("useridshare") ? doc["useridshare"].GetString() : "";
    }

    std::string buy(const std::string& token, int number) {
        auto res = m_http->Post("/buy",
                                "type=addProToUser&userid=" + token + "&propid=31&number=" +
                                    std::to_string(number) + "&moneytype=2&logTime1",
                                "text/plain");
        rapidjson::Document doc;
        if (res) doc.Parse(res->body.c_str());
        return doc.IsObject() && doc.HasMember("state") && doc["state"].IsString()
                   ? doc["state"].GetString()
                   : "";
    }

    static bool waitUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && !done())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The condition runs once more after the loop, so it has to stay true once reached. A page
        // that it stores, as playing and after do below, comes from this last call.
        return done();
    }

    std::string m_dir;
    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<httplib::Client> m_http;
    std::atomic<int64_t> m_now{1000000};
};

TEST_F(MetricsPageTest, CountersMoveWithAScriptedMatchAndAPurchase) {
    const std::string ta = login("metrics-a"), tb = login("metrics-b");
    ASSERT_FALSE(ta.empty());
    ASSERT_FALSE(tb.empty());
    const MetricsPage before = scrape();
    EXPECT_EQ(before.types.at("verseduel_http_request_seconds"), "histogram");
    EXPECT_EQ(before.types.at("verseduel_matches_started_total"), "counter");
    EXPECT_GT(before.at("verseduel_process_resident_bytes"), 1e6);

    MatchTestClient a(m_server->quizPort(), kKey), b(m_server->quizPort(), kKey);
    a.send(body::join(ta));
    // B joins only once A is seen waiting. That fixes the roles: B, the second to come, gets
    // "join" and A is told of it with "join_B".
    ASSERT_TRUE(
        waitUntil([&] { return scrape().at("verseduel_match_waiting{game=\"quiz\"}") == 1; }));
    b.send(body::join(tb));
    ASSERT_TRUE(isType(b.waitFor("join"), "join"));
    ASSERT_TRUE(isType(a.waitFor("join_B"), "join_B"));
    // A loop publishes its counts after the turn's replies are out: wait for them.
    MetricsPage playing;
    EXPECT_TRUE(waitUntil([&] { return (playing = scrape()).at("verseduel_match_running") == 1; }));
    EXPECT_EQ(playing.at("verseduel_match_connections{game=\"quiz\"}"), 2);
    EXPECT_EQ(playing.at("verseduel_match_running"), 1);
    EXPECT_EQ(playing.at("verseduel_match_rooms{game=\"quiz\"}"), 1);

    a.send(body::next(0));
    b.send(body::next(0));
    rapidjson::Document q = a.waitFor("nextpoetrys");
    ASSERT_TRUE(b.waitFor("nextpoetrys").IsObject());
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(q.IsObject()) << "question " << n;
        // Both players send the right text from A's copy of the question, with different answer
        // times, and each then waits for the opponent's answer_result.
        const std::string yes = q["poetrys"]["answer_yes"].GetString();
        a.send(body::answer(n, yes, 0));
        b.send(body::answer(n, yes, 2000));
        ASSERT_TRUE(a.waitFor("answer_result").IsObject());
        ASSERT_TRUE(b.waitFor("answer_result").IsObject());
        // Five questions make the match, so no sixth is asked for.
        if (n == 5) break;
        a.send(body::next(n));
        b.send(body::next(n));
        q = a.waitFor("nextpoetrys");
        ASSERT_TRUE(b.waitFor("nextpoetrys").IsObject());
    }
    a.send(body::resultend(ta));
    ASSERT_TRUE(isType(a.waitFor("resulte"), "resulte"));

    EXPECT_EQ(buy(ta, 1), "success");
    // A refused purchase is still a request: the two calls to buy() raise the request count by 2
    // and the refusal count by 1.
    EXPECT_EQ(buy(tb, 99), "money_error");  // refused: far more than a new player has

    MetricsPage after;
    EXPECT_TRUE(waitUntil([&] { return (after = scrape()).at("verseduel_match_running") == 0; }));
    // A labelled series may first appear with its first event, so one missing before counts as 0:
    // two purchases on a new series give 2 - 0 = 2. One missing afterwards gives NaN and fails the
    // check, even where the expected difference is 0.
    auto delta = [&](const std::string& key) {
        return after.at(key) - (before.samples.count(key) ? before.at(key) : 0);
    };
    EXPECT_EQ(delta("verseduel_matches_started_total{game=\"quiz\"}"), 1);
    EXPECT_EQ(delta("verseduel_matches_finished_total{game=\"quiz\"}"), 1);
    EXPECT_EQ(delta("verseduel_bot_matches_total{game=\"quiz\"}"), 0);
    const std::string buyType = "{path=\"/buy\",type=\"addProToUser\"}";
    EXPECT_EQ(delta("verseduel_http_requests_total" + buyType), 2);
    EXPECT_EQ(delta("verseduel_http_request_seconds_count" + buyType), 2);
    EXPECT_GT(delta("verseduel_http_request_seconds_sum" + buyType), 0);
    EXPECT_EQ(delta("verseduel_http_refusals_total{type=\"addProToUser\",reason=\"money_error\"}"),
              1);
    // The series must not exist at all, as a successful purchase is no refusal. Comparing with 0
    // would fail on the NaN that at() returns.
    EXPECT_TRUE(std::isnan(
        after.at("verseduel_http_refusals_total{type=\"addProToUser\",reason=\"success\"}")));
    // The purchase that went through was made durable by a group commit with a request in it.
    EXPECT_GE(delta("verseduel_db_commit_batch_requests_count"), 1);
    EXPECT_GE(delta("verseduel_db_commit_seconds_count"), 1);
}

// The reader above must refuse what the format does not allow, or the test proves nothing.
TEST(MetricsPageReaderTest, RefusesPagesOutsideTheFormat) {
    const struct {
        const char* name;
        const char* page;
    } cases[] = {
        {"no newline at the end", "# TYPE a counter\na 1"},
        {"sample before its TYPE", "a 1\n# TYPE a counter\n"},
        {"unquoted label", "# TYPE a counter\na{x=1} 1\n"},
        {"bad escape in a label", "# TYPE a counter\na{x=\"\\t\"} 1\n"},
        {"not a number", "# TYPE a gauge\na one\n"},
        {"repeated series", "# TYPE a gauge\na 1\na 2\n"},
        {"family split in two", "# TYPE a gauge\n# TYPE b gauge\nb 1\na 1\n"},
        {"buckets not cumulative",
         "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_sum 1\nh_count 1\n"},
        {"count differs from +Inf",
         "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_sum 1\nh_count 3\n"},
        {"negative counter", "# TYPE a counter\na -1\n"},
    };
    // Each page breaks one rule and is otherwise kept small. Only the refusal is checked, not the
    // error text.
    for (const auto& c : cases) {
        MetricsPage page;
        std::string error;
        EXPECT_FALSE(MetricsPage::parse(c.page, page, error)) << c.name;
    }
    MetricsPage page;
    std::string error;
    // The counterpart: a page that uses escapes in help and label text, an empty label value and a
    // timestamp must pass, or a parser that refuses everything would satisfy the loop above.
    EXPECT_TRUE(MetricsPage::parse(
        "# HELP a A \\\\ help.\n# TYPE a counter\na{x=\"q\\\"\\n\",y=\"\"} 3 1700000000\n", page,
        error))
        << error;
}

}  // namespace
