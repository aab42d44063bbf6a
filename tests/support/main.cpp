// The main of every test program: the environment tests expect, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    // China time without tzdata, and the source tree's resources, unless set already.
    setenv("TZ", "CST-8", 0);
    tzset();
    setenv("VERSEDUEL_RES_DIR", VD_SOURCE_DIR "/res", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
