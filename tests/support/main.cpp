// The main of every test program: the environment tests expect, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include <unistd.h>

namespace {

// A suite whose set-up failed has its tests reported as skipped, which ctest counts as
// passing: end the program as failed before the first of them runs instead.
class SuiteSetUpGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed()) {
            std::cerr << "tests: the set-up of " << test.test_suite_name() << " failed" << std::endl;
            std::_Exit(1);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // China time without tzdata, and the source tree's resources, unless set already.
    setenv("TZ", "CST-8", 0);
    tzset();
    setenv("VERSEDUEL_RES_DIR", VD_SOURCE_DIR "/res", 0);
    // Fixtures are named from the source root, so a test program runs the same wherever
    // it is started (ctest starts it there; a developer may start it from build/bin).
    if (chdir(VD_SOURCE_DIR) != 0) {
        std::cerr << "tests: cannot enter the source folder " << VD_SOURCE_DIR << std::endl;
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpGuard);
    return RUN_ALL_TESTS();
}
