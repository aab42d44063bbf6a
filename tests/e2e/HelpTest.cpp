// Every program answers --help and -h at once with its options and an example, and starts
// nothing: no window, no server, no scenario.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/E2eProcess.h"

namespace {

// Three programs times two flags give six runs, each checked for exit status 0, a usage line, an
// example and its own option list.
TEST(HelpTest, EachProgramDescribesItsOptionsAndExits) {
    struct Case {
        const char* program;
        std::vector<const char*> mentions;
    };
    // Each entry is matched as a plain substring, so order and layout are free; "(default: 18080"
    // leaves its bracket open so that more text may follow the number.
    const std::vector<Case> cases = {
        {"verseduel", {"--window", "--headless", "--data-dir", "--content-overrides", "--settings"}},
        {"verseduel-sim", {"SCENARIO", "--timeout", "(default: 10)", "--data-dir", "--content-overrides"}},
        {"verseduel-server",
         {"--host", "--http-port", "(default: 18080", "--quiz-port", "--fly-port", "--data-dir", "--res-dir",
          "--poetry-dir", "--bot-wait", "--http-threads", "--wechat-dev"}},
    };
    // Program names are appended directly, so this path has to end in a slash.
    const std::string bin = e2e::binDir();
    // The process id keeps test programs running side by side from sharing a log; the six runs
    // here reuse it in turn.
    const std::string log = std::filesystem::temp_directory_path() / ("vd-help-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(c.program) + " " + flag);
            ASSERT_TRUE(std::filesystem::exists(bin + c.program)) << "build " << c.program << " first";
            e2e::Child child;
            ASSERT_TRUE(child.start({bin + c.program, flag}, log));
            // Waiting first means the output read next is complete.
            EXPECT_EQ(child.wait(5000), 0);
            const std::string text = child.output();
            EXPECT_NE(text.find("usage: " + std::string(c.program)), std::string::npos) << text;
            EXPECT_NE(text.find("example:"), std::string::npos) << text;
            // EXPECT rather than ASSERT, so one run reports every missing option.
            for (const char* option : c.mentions) EXPECT_NE(text.find(option), std::string::npos) << option;
        }
    }
    std::remove(log.c_str());
}

}  // namespace
