// The main of every test program: the environment tests expect, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include <unistd.h>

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
    return RUN_ALL_TESTS();
}
