#include "engine/platform/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/engine/platform/TempDir.h"

using vd::Clock;

namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        Clock::instance().useReal();
        ::tzset();  // back to the zone of the environment
    }
};

TEST_F(ClockTest, VirtualFramesAddUpWithoutDrift) {
    Clock& clock = Clock::instance();
    clock.useVirtual(1482735112000);
    // An hour of 60 fps frames must land on the exact millisecond.
    for (int i = 0; i < 60 * 3600; ++i) clock.advance(1.0 / 60.0);
    EXPECT_EQ(clock.nowMillis(), 1482735112000 + 3600 * 1000);
    EXPECT_EQ(clock.monotonicMillis(), 3600 * 1000);

    // Setting the wall time is a jump of the calendar, not of elapsed time.
    clock.setWallMillis(0);
    EXPECT_EQ(clock.nowMillis(), 0);
    EXPECT_EQ(clock.monotonicMillis(), 3600 * 1000);
    clock.advance(-5.0);
    EXPECT_EQ(clock.monotonicMillis(), 3600 * 1000);
}

TEST_F(ClockTest, LocalTimeFollowsTheProcessZone) {
    // China time: 1970-01-01 00:00 UTC is 08:00 there.
    ScopedEnv zone("TZ", "CST-8");
    ::tzset();
    Clock& clock = Clock::instance();
    clock.useVirtual(0);
    const std::tm t = clock.localTime();
    EXPECT_EQ(t.tm_year, 70);
    EXPECT_EQ(t.tm_hour, 8);
    EXPECT_EQ(t.tm_min, 0);
    clock.setWallMillis(1482735112000);  // 2016-12-26 14:51:52 in China
    const std::tm later = clock.localTime();
    EXPECT_EQ(later.tm_mday, 26);
    EXPECT_EQ(later.tm_hour, 14);
    EXPECT_EQ(later.tm_min, 51);
}

}  // namespace
