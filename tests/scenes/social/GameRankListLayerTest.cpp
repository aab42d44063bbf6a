/*
 * Follows the rank list pop-up from its first request to the drawn rows. A test opens the pop-up,
 * answers with JSON put together by row and reply, and advances time. The list holds back its rows
 * until the avatars it is fetching have arrived or a time limit has passed. The tests then pick
 * nodes out of the scroll view by name, sorted from the top, and compare their positions, pictures
 * and texts.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/social/GameRankListLayer.h"
#include "tests/scenes/social/PopupHost.h"
#include "tests/support/Harness.h"

using ::testing::StartsWith;

namespace {

// Joins one player's entry as plain text without escaping, so the arguments must not contain
// quotes or backslashes. The place goes into i, and the user id at the end of the nickname keeps
// names apart.
std::string row(const std::string& userid, const std::string& place, const std::string& head,
                const std::string& city = "苏州") {
    return R"({"userid":")" + userid + R"(","nickname":"李白)" + userid +
           R"(","dan":"3","star":"2","i":")" + place + R"(","city":")" + city +
           R"(","headimgurl":")" + head + R"("})";
}

// The suffix belongs to the tab, 3 for the country and 2 for the province, and gives keys such as
// myranks_3 and ranks_3. The player's own place is passed in mine; no rows give an empty array.
std::string reply(const std::string& suffix, const std::string& mine,
                  const std::vector<std::string>& rows) {
    std::string list;
    for (const auto& r : rows) list += (list.empty() ? "" : ",") + r;
    return R"({"state":"success","myranks_)" + suffix + R"(":{"i":")" + mine + R"("},"ranks_)" +
           suffix + R"(":[)" + list + "]}";
}

}  // namespace

class GameRankListLayerTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        GameData::getInstance()->setUserID("1001");
        GameData::getInstance()->setUserProvince("江苏");
    }

    GameRankListLayer* open() {
        auto* layer = runPopup(GameRankListLayer::create());
        advance(0);
        return layer;
    }

    void cacheAvatar(const std::string& userid) {
        // The folder has to exist before the picture is written. A failed write is reported but
        // ends only this helper, not the calling test.
        AvatarImage::makeFolders(AvatarImage::Folder::Rank);
        ASSERT_TRUE(vd::Frame(8, 8).writePng(AvatarImage::cacheFile(AvatarImage::Folder::Rank, userid)));
    }

    vd::ScrollView* list() { return find<vd::ScrollView>("ScrollView1"); }

    // Every node of that name in the list, top row first.
    std::vector<vd::Node*> rowNodes(const std::string& name) {
        std::vector<vd::Node*> out;
        for (const auto& child : list()->getChildren()) {
            if (child->getName() == name) out.push_back(child.get());
        }
        // Sorting by height makes index 0 the top row, whatever the order of the children.
        std::sort(out.begin(), out.end(),
                  [](vd::Node* a, vd::Node* b) { return a->getPositionY() > b->getPositionY(); });
        return out;
    }
};

TEST_F(GameRankListLayerTest, CountryListWithCachedAvatarsIsBuiltOnTheFirstCheck) {
    auto* layer = open();
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].url, StringFormat::getJsonString("SERVER_URL_BUY"));
    EXPECT_THAT(http().requests()[0].body, StartsWith("type=getrank&userid=1001&page=1&logTime"));
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
    // A picture ending in 2 marks the chosen or pressed tab, one ending in 1 a tab at rest. The
    // country tab is the chosen one on opening.
    EXPECT_EQ(find<vd::Button>("btnRank3")->getNormalTexture(),
              "Images/GameRank/GameRankWorld2.png");
    EXPECT_EQ(find<vd::Button>("btnRank2")->getNormalTexture(),
              "Images/GameRank/GameRankProvince1.png");
    EXPECT_EQ(find<vd::Button>("btnRank2")->getPressedTexture(),
              "Images/GameRank/GameRankProvince2.png");

    // Player 12 gets no cached picture but has no address either, so there is nothing to wait for.
    for (const char* id : {"1", "7", "11"}) cacheAvatar(id);
    http().replyNext(200,
                     reply("3", "42",
                           {row("1", "1", "http://img/a/0"), row("7", "7", "http://img/b/0", "0"),
                            row("11", "11", "http://img/c/0"), row("12", "12", "")}));
    advance(0);
    EXPECT_EQ(textOf("TextRank"), "42");
    EXPECT_EQ(http().requestCount(), 1u) << "cached avatars are not downloaded again";
    // The reply has been handled, but the rows are drawn by a later check, within the next half
    // second.
    EXPECT_TRUE(rowNodes("name9").empty());
    advance(0.5);
    ASSERT_EQ(rowNodes("name9").size(), 4u);
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_EQ(layer->getRows().size(), 4u);

    const auto avatars = rowNodes("name10");
    ASSERT_EQ(avatars.size(), 4u);
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(avatars[0])->getTexture(), AvatarImage::cacheFile(AvatarImage::Folder::Rank, "1"));
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(avatars[3])->getTexture(),
              AvatarImage::placeholderFor(AvatarImage::cacheFile(AvatarImage::Folder::Rank, "12")))
        << "the row without an address shows its placeholder face";
    const auto frames = rowNodes("name12");
    // Places 1 and 7 have frames, with pictures 1 and 4; places 11 and 12 have none.
    ASSERT_EQ(frames.size(), 2u) << "place 11 has no frame";
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(frames[0])->getTexture(),
              "Images/GameRank/GameRankFrame1.png");
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(frames[1])->getTexture(),
              "Images/GameRank/GameRankFrame4.png");
    EXPECT_EQ(rowNodes("name2").size(), 3u) << "a city of \"0\" has no label";
    auto* danName = dynamic_cast<vd::Text*>(rowNodes("name3")[0]);
    // The row shows the dan name up to its first hyphen; a name without one would be expected
    // whole.
    EXPECT_EQ(danName->getString(),
              GameRankListLayer::getDan("3").substr(0, GameRankListLayer::getDan("3").find('-')));
    EXPECT_EQ(dynamic_cast<vd::Text*>(rowNodes("name8")[3])->getString(), "12");
}

TEST_F(GameRankListLayerTest, ListTopFollowsTheNumberOfRows) {
    struct Case {
        int rows;
        float firstY0;
        float innerHeight;
    };
    // Rows are 110 apart. Three rows start from 650 in an inner height of 700, so the first
    // backgrounds lie at 600 and 490. Eight rows start from 960, the full inner height, which puts
    // them at 910 and 800.
    for (const Case c : {Case{3, 650, 700}, Case{8, 960, 960}}) {
        SCOPED_TRACE(c.rows);
        http().clear();
        open();
        std::vector<std::string> rows;
        for (int i = 1; i <= c.rows; ++i)
            rows.push_back(row(std::to_string(100 + i), std::to_string(i), ""));
        http().replyNext(200, reply("3", "1", rows));
        advance(0.5);
        const auto backgrounds = rowNodes("name9");
        ASSERT_EQ(backgrounds.size(), static_cast<size_t>(c.rows));
        EXPECT_FLOAT_EQ(backgrounds[0]->getPositionY(), c.firstY0 - 50);
        EXPECT_FLOAT_EQ(backgrounds[1]->getPositionY(), c.firstY0 - 160);
        EXPECT_FLOAT_EQ(list()->getInnerContainerSize().height, c.innerHeight);
    }
}

TEST_F(GameRankListLayerTest, MissingAvatarsAreDownloadedBeforeTheListIsDrawn) {
    open();
    // The last part of the address, 0, becomes 96 in the download. The second id contains path
    // steps that would lead out of the cache folder if it were used as a file name.
    http().replyNext(
        200, reply("3", "2",
                   {row("5", "1", "http://img/x/0"), row("../../etc", "2", "http://img/y/0")}));
    advance(0);
    ASSERT_EQ(http().requestCount(), 2u) << "an id that is no file name is not fetched";
    const auto download = http().requests()[1];
    EXPECT_EQ(download.url, "http://img/x/96");
    EXPECT_EQ(download.tag, "TAGHEADIMG");
    advance(1.0);
    EXPECT_TRUE(rowNodes("name9").empty()) << "waits for the avatar";

    // Request 0 was the list, so the avatar is request 1.
    http().reply(1, 200, "PNGDATA");
    advance(0.5);
    EXPECT_EQ(rowNodes("name9").size(), 2u);
    // Neither the unsafe id nor a download that is no image has a picture: both show faces.
    const auto avatars = rowNodes("name10");
    ASSERT_EQ(avatars.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the path begins with this prefix.
    for (auto* avatar : avatars)
        EXPECT_EQ(dynamic_cast<vd::Sprite*>(avatar)->getTexture().rfind("Images/GameHeadImg/HeadFace", 0), 0u);
}

TEST_F(GameRankListLayerTest, FailedAvatarDownloadStopsHoldingTheListAfterAWhile) {
    open();
    http().replyNext(200, reply("3", "2", {row("5", "1", "http://img/x/0")}));
    advance(0);
    http().fail(1, "404");
    // One second before the limit the list is still held back; the next step ends half a second
    // past it.
    advance(GameRankListLayer::kAvatarWaitSeconds - 1);
    EXPECT_TRUE(rowNodes("name9").empty());
    advance(1.5);
    EXPECT_EQ(rowNodes("name9").size(), 1u);
    ASSERT_EQ(rowNodes("name10").size(), 1u);
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(rowNodes("name10")[0])->getTexture(),
              AvatarImage::placeholderFor(AvatarImage::cacheFile(AvatarImage::Folder::Rank, "5")));
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
}

TEST_F(GameRankListLayerTest, ProvinceTabReplacesTheListAndFailureKeepsIt) {
    auto* layer = open();
    http().replyNext(200, reply("3", "9", {row("1", "1", "")}));
    advance(0.5);
    tap("btnRank2");
    advance(0);
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_THAT(http().requests()[1].body, StartsWith("type=getrank2&userid=1001&page=1&logTime"));
    EXPECT_EQ(layer->getTab(), 2);
    // The other tab is disabled during loading, so a second list cannot be requested before the
    // first is answered.
    EXPECT_FALSE(find<vd::Button>("btnRank3")->isEnabled());
    EXPECT_EQ(find<vd::Button>("btnRank2")->getNormalTexture(),
              "Images/GameRank/GameRankProvince2.png");
    http().replyNext(200, reply("2", "3", {row("2", "1", ""), row("3", "2", "")}));
    advance(0.5);
    EXPECT_EQ(textOf("TextRank"), "3");
    EXPECT_EQ(rowNodes("name9").size(), 2u);
    EXPECT_EQ(rowNodes("name1").size(), 2u) << "the old rows are gone";

    tap("btnRank3");
    advance(0);
    // An unreadable reply still has to free the buttons, or the player could neither switch tabs
    // nor close.
    http().replyNext(200, "not json");
    advance(1.0);
    EXPECT_TRUE(find<vd::Button>("btnRank2")->isEnabled());
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    EXPECT_EQ(rowNodes("name9").size(), 2u) << "a bad reply leaves the list";
}

TEST_F(GameRankListLayerTest, ProvinceTabWithoutProvinceAndFriendsTabSendNothing) {
    // A province of 0 means that none is set, so there is nothing to rank by.
    GameData::getInstance()->setUserProvince("0");
    open();
    // Even an empty list has to be answered first, because the buttons are disabled during
    // loading.
    http().replyNext(200, reply("3", "1", {}));
    advance(0.5);
    audio().clearCalls();
    tap("btnRank2");
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("RankTipCity"));
    tap("btnRank1");
    EXPECT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(audio().calls().size(), 2u) << "both taps only click";
}
