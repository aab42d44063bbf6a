#include <gtest/gtest.h>

#include "server/match/MatchDirectory.h"

namespace {

using Kind = MatchRoom::Kind;

// A waiting player is promised to one joiner only, the promise ends when the joiner
// arrives, and the two ports never meet.
TEST(MatchDirectory, AWaitingPlayerIsReservedForOneJoinerAtATime) {
    MatchDirectory d(3);
    EXPECT_EQ(d.offer(0, Kind::Quiz, 0), -1);  // nobody waits: the first waits at loop 0
    EXPECT_EQ(d.offer(2, Kind::Fly, 0), -1);   // another port: waits at loop 2
    EXPECT_EQ(d.offer(1, Kind::Quiz, 0), 0);   // goes to loop 0's waiting player
    EXPECT_EQ(d.offer(2, Kind::Quiz, 0), -1);  // that one is promised: wait at loop 2
    EXPECT_EQ(d.offer(1, Kind::Quiz, 0), 2);

    // The first joiner reaches loop 0 and pairs there; loop 0 waits for nobody now.
    d.arrived(0, Kind::Quiz, 0);
    EXPECT_EQ(d.offer(1, Kind::Quiz, 0), -1);

    // A joiner that finds its promised opponent gone waits where it arrived, and the
    // next one finds it there.
    d.arrived(2, Kind::Quiz, 1);
    d.publish(1, Kind::Quiz, 0);  // loop 1's waiting player got a bot meanwhile
    EXPECT_EQ(d.offer(0, Kind::Quiz, 0), 2);
    EXPECT_EQ(d.offer(0, Kind::Fly, 0), 2);
}

}  // namespace
