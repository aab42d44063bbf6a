// The scenario runner as QA people and the end-to-end tests use it: the built
// verseduel-sim program run on small scenarios against the login screen, which needs no
// server.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "engine/render/Frame.h"
#include "tests/e2e/E2eProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Gives each test its own temporary folder for the scenario, the log, the program's data and the
// pictures, so runs do not see one another's files.
class ScenarioRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sim = e2e::binDir() + "verseduel-sim";
        ASSERT_TRUE(std::filesystem::exists(m_sim)) << "build verseduel-sim first";
        // A writable array, because mkdtemp() replaces the X characters in place. If it fails,
        // m_dir stays empty and TearDown() removes nothing.
        char pattern[] = "/tmp/vd-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = std::string(pattern) + "/";
    }

    void TearDown() override {
        // With an error code remove_all() does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }

    // Runs the scenario text (bounded in time); its exit status, and its output in `output`.
    int play(const std::string& scenario, std::string& output) {
        const std::string file = m_dir + "scenario.txt";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the program starts.
        std::ofstream(file) << scenario;
        e2e::Child child;
        const std::string log = m_dir + "sim.log";
        if (!child.start({m_sim, "--timeout", "0.5", "--data-dir", m_dir + "data", file}, log))
            return -2;
        const int status = child.wait(60000);
        output = e2e::readFile(log);
        return status;
    }

    std::string m_sim;
    std::string m_dir;
};

// Runs one failing line per case, covering missing widgets, wrong text, an unknown command and bad
// arguments. The short --timeout passed by play() keeps the expectations that must fail from
// waiting long.
TEST_F(ScenarioRunnerTest, FailedExpectationStopsTheRunWithTheLineAndTheReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"expect-visible btnNoSuchWidget", "\"btnNoSuchWidget\" did not become visible"},
        {"expect-text btnLogin2 Sign in", "\"btnLogin2\" shows \"\", expected \"Sign in\""},
        {"tap btnNoSuchWidget", "no visible widget named \"btnNoSuchWidget\""},
        {"expect-toast never shown", "no toast \"never shown\""},
        {"frobnicate now", "unknown command \"frobnicate\""},
        {"answer", "no question to answer (no question on screen)"},
        {"answer-until", "expected: answer-until NAME [SECONDS]"},
        {"fly-until btnConfirm", "expected: fly-until NAME[,NAME...] SECONDS [LINE...]"},
        {"fly-until TextFlyLine3,btnConfirm 0.3 花落知多少", "\"TextFlyLine3,btnConfirm\" did not show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string after = m_dir + "after.png";
        std::string output;
        const int status =
            play(std::string("# the login screen\nexpect-visible btnVisitorLogin\n") + c.line +
                     "\nsnapshot " + after + "\n",
                 output);
        EXPECT_EQ(status, 1) << output;
        EXPECT_THAT(output, HasSubstr("verseduel-sim: FAILED " + m_dir +
                                      "scenario.txt:3: " + c.line + ": " + c.reason));
        EXPECT_THAT(output, Not(HasSubstr("scenario passed")));
        // Nothing after the failed line runs.
        EXPECT_FALSE(std::filesystem::exists(after));
    }
}

TEST_F(ScenarioRunnerTest, SnapshotWritesTheScreenAsA640By1136Png) {
    // The shots folder does not exist yet, so the program has to create it.
    const std::string shot = m_dir + "shots/login.png";
    std::string output;
    const int status =
        play("expect-visible btnVisitorLogin\nwait 0.1\nsnapshot " + shot + "\n", output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_THAT(output, HasSubstr("verseduel-sim: scenario passed"));

    std::ifstream file(shot, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof signature);
    // Compares the eight signature bytes directly, so the file is shown to be a PNG without
    // relying on loadPng().
    EXPECT_EQ(std::string(signature, sizeof signature), std::string("\x89PNG\r\n\x1a\n", 8));
    const vd::Frame frame = vd::Frame::loadPng(shot);
    ASSERT_EQ(frame.width(), 640);
    ASSERT_EQ(frame.height(), 1136);
    // The login screen is drawn, not an empty frame: the picture is not one colour.
    const vd::Rgba corner = frame.pixel(0, 0);
    bool varied = false;
    // Every seventh pixel both ways is enough: at most 163 rows of 92 samples, ending at the first
    // that differs from the corner.
    for (int y = 0; y < frame.height() && !varied; y += 7) {
        for (int x = 0; x < frame.width() && !varied; x += 7) {
            const vd::Rgba p = frame.pixel(x, y);
            varied = p.r != corner.r || p.g != corner.g || p.b != corner.b;
        }
    }
    EXPECT_TRUE(varied);
}

}  // namespace
