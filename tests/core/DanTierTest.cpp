/*
 * Checks how a rank number becomes a name, a star count and image paths. The ranks come from
 * Content.json as text such as "name-stars", which DanTier takes apart. The first test walks the
 * shipped resources, the second swaps in a small folder with incomplete entries to see what is
 * returned when pieces are missing.
 */
#include <gtest/gtest.h>

#include "core/DanTier.h"
#include "core/StringFormat.h"
#include "tests/core/CoreTestEnv.h"

class DanTierTest : public CoreTest {};

TEST_F(DanTierTest, EveryDanOfTheResourcesHasNameStarsAndBadge) {
    for (int d = 1; d <= 9; ++d) {
        std::string dan = std::to_string(d);
        EXPECT_FALSE(DanTier::getDanName(dan).empty()) << dan;
        // The full entry holds both name and stars, so a name equal to it would mean that nothing
        // was split off.
        EXPECT_NE(DanTier::getDanName(dan), DanTier::getDan(dan)) << dan;
        EXPECT_GT(DanTier::getDanStars(dan), 0) << dan;
        std::string badge = StringFormat::getJsonString("danImg" + dan);
        EXPECT_FALSE(badge.empty()) << dan;
        EXPECT_EQ(DanTier::getDanImg(dan), "Images/UserDan/" + badge + ".png");
        EXPECT_EQ(DanTier::getResultDanImg(dan), "Images/UserDan/UserDanResult" + dan + ".png");
    }
}

TEST_F(DanTierTest, UnknownOrMalformedDansGiveNoNameAndNoStars) {
    ScratchDir dir;
    dir.write("Content.json", R"({"dan3":"举人-4","danImg3":"Badge3","dan5":"进士","dan6":"-"})");
    useResourceDir(dir.path());
    struct Case {
        const char* dan;
        const char* name;
        int stars;
        const char* badge;
    };
    // "举人-4" splits into a name and 4 stars. "进士" has no second piece, so it gives 0 stars, and
    // "-" gives no pieces at all and so an empty name. Without a badge entry the path is still
    // built, around an empty file name.
    const Case cases[] = {
        {"3", "举人", 4, "Images/UserDan/Badge3.png"},
        {"5", "进士", 0, "Images/UserDan/.png"},  // no star piece to index
        {"6", "", 0, "Images/UserDan/.png"},
        {"0", "", 0, "Images/UserDan/.png"},
        {"10", "", 0, "Images/UserDan/.png"},
        {"", "", 0, "Images/UserDan/.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DanTier::getDanName(c.dan), c.name) << c.dan;
        EXPECT_EQ(DanTier::getDanStars(c.dan), c.stars) << c.dan;
        EXPECT_EQ(DanTier::getDanImg(c.dan), c.badge) << c.dan;
    }
    // The result image is named after the rank number itself, without a lookup, so even a rank
    // with no entry gets a path.
    EXPECT_EQ(DanTier::getResultDanImg("10"), "Images/UserDan/UserDanResult10.png");
}
