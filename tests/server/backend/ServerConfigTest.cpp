/*
 * Feeds argument lists to the server's option parser and checks the configuration that comes out,
 * or that the list is refused. Each test is a table of cases, run with a new ServerConfig per row
 * so no value carries over. The port test also writes override files for the parser to read, and
 * the last test follows the parsed values one step further into MatchSettings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "server/ServerConfig.h"
#include "server/match/MatchSettings.h"

namespace {

// Builds the argv a real start would have, with the program name in slot 0. The pointers refer to
// the strings in args, which outlive the call; the casts are there because argv holds non-const
// char pointers.
bool parse(const std::vector<std::string>& args, ServerConfig& config, std::string& error) {
    std::vector<char*> argv{const_cast<char*>("verseduel-server")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    return parseServerArgs(static_cast<int>(argv.size()), argv.data(), config, error);
}

// The match listeners follow the ports the client reads unless an option says otherwise.
TEST(ServerConfigTest, MatchPortsComeFromTheClientTextsUnlessAnOptionSetsThem) {
    char pattern[] = "/tmp/vd-server-config-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string overrides = dir + "/overrides.json";
    std::ofstream(overrides) << "{\"SERVER_PORT_SC\":\"19190\",\"SERVER_PORT_FHL\":\"19191\"}";
    const std::string bad = dir + "/bad.json";
    // Valid JSON whose port is not a number, so the refusal comes from the value and not from the
    // file's syntax.
    std::ofstream(bad) << "{\"SERVER_PORT_SC\":\"port\"}";

    // The fourth row puts --fly-port before the overrides file and still gets 20001, with 19190
    // from the file for the other port: an option wins over the texts wherever it stands, and each
    // port is settled on its own.
    const struct {
        std::vector<std::string> args;
        bool ok;
        int quiz;
        int fly;
    } cases[] = {
        {{}, true, 18090, 18091},  // the shipped texts
        {{"--content-overrides", overrides}, true, 19190, 19191},
        {{"--content-overrides", overrides, "--quiz-port", "20000"}, true, 20000, 19191},
        {{"--fly-port=20001", "--content-overrides", overrides}, true, 19190, 20001},
        {{"--content-overrides", bad}, false, 0, 0},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        const bool ok = parse(c.args, config, error);
        // Reads two entries, so a row with options needs at least two arguments.
        SCOPED_TRACE(c.args.empty() ? std::string("no options") : c.args[0] + " " + c.args[1]);
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            // The message has to name the key at fault, not just say that the file is bad.
            EXPECT_NE(error.find("SERVER_PORT_SC"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(config.quizPort, c.quiz);
        EXPECT_EQ(config.flyPort, c.fly);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Covers both spellings, "--name value" and "--name=value", and both ends of the dan range: 9 is
// accepted, 0 and 10 are refused. A count must be a number above zero.
TEST(ServerConfigTest, SampleQuestionsTakesACountAndADan) {
    const struct {
        std::vector<std::string> args;
        bool ok;
        int count;
        int dan;
    } cases[] = {
        {{"--sample-questions", "200", "--dan", "1"}, true, 200, 1},
        {{"--sample-questions=5"}, true, 5, 1},  // dan 1 unless given
        {{"--sample-questions", "5", "--dan", "9"}, true, 5, 9},
        {{"--sample-questions", "5", "--dan", "10"}, false, 0, 0},
        {{"--sample-questions", "5", "--dan", "0"}, false, 0, 0},
        {{"--sample-questions", "many"}, false, 0, 0},
        {{"--sample-questions", "0"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        const bool ok = parse(c.args, config, error);
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(ok, c.ok) << error;
        // The zeros in a refused row are fillers, since the configuration is not looked at after a
        // refusal.
        if (!ok) continue;
        EXPECT_EQ(config.sampleQuestions, c.count);
        EXPECT_EQ(config.sampleDan, c.dan);
    }
}

// The match listeners' loops, handshake deadline and per-address cap reach the match server.
TEST(ServerConfigTest, MatchListenerLimitsComeFromTheirOptions) {
    // The first row pins the defaults: 0 loops, 10000 ms and 256 connections per address. Loops
    // may thus be 0 but not -1, while the deadline and the cap are refused at 0.
    const struct {
        std::vector<std::string> args;
        bool ok;
        int loops;
        int64_t handshakeMs;
        size_t perPeer;
    } cases[] = {
        {{}, true, 0, 10000, 256},
        {{"--match-loops", "3", "--match-handshake-ms", "500", "--match-max-per-peer", "7"}, true, 3, 500, 7},
        {{"--match-handshake-ms", "0"}, false, 0, 0, 0},
        {{"--match-max-per-peer", "0"}, false, 0, 0, 0},
        {{"--match-loops", "-1"}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        const bool ok = parse(c.args, config, error);
        SCOPED_TRACE(c.args.empty() ? std::string("no options") : c.args[0] + " " + c.args[1]);
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) continue;
        // Compares what the match server is given, not the parsed fields, so a value that is
        // parsed but not passed on fails here.
        const MatchSettings settings = MatchSettings::fromConfig(config);
        EXPECT_EQ(settings.loops, c.loops);
        EXPECT_EQ(settings.handshakeMs, c.handshakeMs);
        EXPECT_EQ(settings.maxPerAddress, c.perPeer);
    }
}

}  // namespace
