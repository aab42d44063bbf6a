// Match screens drawn by the renderer at fixed moments, compared with reference pictures.
#include <fstream>
#include <iterator>

#include "engine/render/ImageCache.h"
#include "engine/render/Snapshot.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/match/GameMatchLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/support/ReferenceImage.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {

constexpr vd::Rgba kSelfColour{40, 150, 90, 255};
constexpr vd::Rgba kOtherColour{200, 70, 60, 255};

// compareWithReference gives an empty string when the picture matches and the reason when it does
// not, so the reason itself becomes the failure message.
void expectLooksLike(const std::string& reference) {
    const std::string why = compareWithReference(reference, vd::renderRunningScene());
    EXPECT_TRUE(why.empty()) << why;
}

// A flat avatar, so that its circular clip shows plainly in the pictures.
vd::Frame avatar(const vd::Rgba& colour) {
    vd::Frame f(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) f.setPixel(x, y, colour);
    return f;
}

// The picture takes a detour through the scratch file because writePng writes to a path, while the
// fake HTTP reply needs the encoded bytes. The file is read in binary mode so that no byte is
// changed on the way.
std::string pngBytes(const vd::Rgba& colour, const std::string& scratch) {
    EXPECT_TRUE(avatar(colour).writePng(scratch));
    std::ifstream in(scratch, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the avatar at the very path AvatarImage names for this id. The assertions leave this
// helper alone, not the calling test, so a failed write is reported and the test still runs on.
void cacheAvatar(const std::string& fileId, const vd::Rgba& colour) {
    ASSERT_TRUE(AvatarImage::makeFolders(AvatarImage::Folder::Head));
    ASSERT_TRUE(avatar(colour).writePng(AvatarImage::cacheFile(AvatarImage::Folder::Head, fileId)));
}

}  // namespace

// The matching screen makes the connection itself, so it starts from the menu.
class MatchFoundSnapshotTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        // Pictures held from an earlier test are dropped before new files are written under the
        // same names.
        vd::ImageCache::destroyInstance();
        cacheAvatar(AvatarImage::kSelfFileId, kSelfColour);
    }
};

// Play and result screens with both avatars already on disk. PlayFixture skips the join message,
// so no picture address for the opponent arrives here and its file is put in place under the id
// "rival-9".
class MatchSnapshotTest : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        vd::ImageCache::destroyInstance();
        cacheAvatar(AvatarImage::kSelfFileId, kSelfColour);
        cacheAvatar("rival-9", kOtherColour);
    }

    // Returns at the moment of the question's set-up, 1.5 s after its delivery. Times that callers
    // advance afterwards count from there. The screen's own first request is read here, so later
    // expectSent calls start with what the test provokes.
    GamePlayLayer* showQuestion(const std::string& record) {
        auto* play = startPlay();
        expectSent("nextpoetrys");
        ask(record);
        return play;
    }
};

TEST_F(MatchFoundSnapshotTest, MatchingScreenOnceTheOpponentIsFound) {
    start<GameMenuLayer>();
    tap("btnMatch");
    ASSERT_TRUE(m_peer.accept());
    advance(0.45);
    // The change of screen may need a few more frames than the wait above. The loop stops at the
    // first frame that shows the matching screen and gives up after ten, leaving the assertion
    // below to report it.
    for (int i = 0; i < 10 && !screen<GameMatchLayer>(); ++i) frames(1);
    ASSERT_NE(screen<GameMatchLayer>(), nullptr);
    EXPECT_EQ(nextBody().values["type"], "join_request");
    advance(0.3);

    // The peer plays the server's reply to the join request. The picture address ends in /0, and
    // the request checked below must end in /96 instead.
    deliver("{\"type\":\"join\",\"useridA\":\"rival-9\",\"nicknameA\":\"Wang\",\"lvA\":\"6\",\"danA\":\"5\","
            "\"starA\":\"1\",\"headimgurlA\":\"http://img.test/h/0\",\"maxscore\":\"500\","
            "\"poetrys\":{\"poetype\":\"1\",\"title\":\"床前明月光\",\"answer_yes\":\"B\",\"sortid\":1,"
            "\"A\":\"a\",\"B\":\"b\",\"C\":\"c\",\"D\":\"d\"}}");
    const auto requests = http().requests();
    ASSERT_FALSE(requests.empty());
    ASSERT_EQ(requests.back().url, "http://img.test/h/96");
    // Replies are addressed by position in the request list, so the newest request is size - 1.
    // The list was copied before the reply, which keeps that index right.
    ASSERT_TRUE(http().reply(requests.size() - 1, 200, pngBytes(kOtherColour, dataDir() + "other.png")));
    // The pop-ups are over and the first countdown digit (1 s) has not come yet.
    advance(0.5);
    ASSERT_TRUE(screen<GameMatchLayer>()->isMatched());
    EXPECT_TRUE(visible("spGameMatchSuccess"));
    EXPECT_EQ(textOf("TextOtherUserName"), "Wang");
    expectLooksLike("match-found");
}

TEST_F(MatchSnapshotTest, TextQuestionWithFourBigOptions) {
    showQuestion(textQuestion(1));
    advance(1.6);
    ASSERT_TRUE(button("btnChoiceBigD")->isEnabled());
    EXPECT_EQ(textOf("TextTitleBigB"), "疑是地上霜");
    expectLooksLike("match-question-text");
}

TEST_F(MatchSnapshotTest, FillTheBlanksWithOneCharacterPicked) {
    // The title has two "*" entries, hence two blanks, with 白 and 山 as their answers in order. The
    // twelve candidates are numbered from 1: 天 is 1, 白 is 2 and 河 is 12.
    auto* play = showQuestion(wordQuestion(1, "*,日,依,*,尽", "白,山", "天白云山地海风花月水江河"));
    // Past the category banner, which leaves 1.5 s after the set-up.
    advance(1.6);
    const QuestionDisplay& d = play->display();
    ASSERT_EQ(d.blankCount(), 2u);
    ASSERT_NE(d.candidateLabel(12), nullptr);
    auto* label = d.candidateLabel(2);
    ASSERT_NE(label, nullptr);
    tapPoint(label->getPositionX(), label->getPositionY());
    // Blanks are numbered from 1 as well, and 0 stands for an empty one. Candidate 2 went into the
    // first blank, so the second must still read 0.
    ASSERT_EQ(d.candidateInBlank(1), 2);
    EXPECT_EQ(d.candidateInBlank(2), 0);
    advance(0.1);
    expectLooksLike("match-question-word");
}

TEST_F(MatchSnapshotTest, PictureQuestionWithFourSmallOptions) {
    showQuestion("{\"poetype\":\"3\",\"category\":\"7\",\"title\":\"图中描绘的是哪一句诗\",\"answer_yes\":\"B\","
                 "\"sortid\":1,\"img_name\":\"moon.png\",\"A\":\"床前明月光\",\"B\":\"海上生明月\","
                 "\"C\":\"月落乌啼霜满天\",\"D\":\"春眠不觉晓\"}");
    advance(2.5);
    ASSERT_TRUE(button("btnChoiceSmallD")->isEnabled());
    EXPECT_EQ(find<vd::ImageView>("ImageSub")->getTexture(), "Images/ImgSubject/T/moon.png");
    expectLooksLike("match-question-picture");
}

TEST_F(MatchSnapshotTest, ResultOverThePlayScreenAfterAWin) {
    // The last question, answered right by both; the result opens over the play screen.
    GameData::getInstance()->setCurGameSubCount(4);
    // With the counter at 4, question 5 is the one expected next and, out of 5, the last.
    showQuestion(textQuestion(5));
    // The last question opens with the double-score sign, 1.5 s before its own display.
    advance(3.2);
    ASSERT_TRUE(button("btnChoiceBigB")->isEnabled());
    tap("btnChoiceBigB");
    expectSent("answer_request");
    deliver(result(true, "isok", "95"));
    deliver(result(false, "isok", "40", ",\"otherans\":\"B\""));
    advance(1.6);
    ASSERT_NE(screen<GameResultLayer>(), nullptr);
    expectSent("resultend");

    deliver("{\"type\":\"resulte\",\"useridA\":\"me-01\",\"useridB\":\"rival-9\",\"nicknameA\":\"Li\","
            "\"nicknameB\":\"Wang\",\"lvB\":\"6\",\"danB\":\"5\",\"numberA\":\"95\",\"numberB\":\"40\","
            "\"isokA\":\"4\",\"isokB\":\"2\",\"zmoneyA\":\"60\",\"winflagA\":\"1\",\"danA\":\"3\",\"starA\":\"3\"}");
    // The owned items are fetched again after a win; their reply enables the buttons.
    const auto requests = http().requests();
    bool answered = false;
    // The request is searched for by its body because the place it takes among the others is not
    // fixed. The loop index is also the index that reply expects.
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].body.find("type=getthispro") == std::string::npos) continue;
        answered = http().reply(i, 200, R"({"thispro":[]})");
    }
    ASSERT_TRUE(answered);
    // Count-ups, the star pulse and the emblem turn all end within two seconds.
    advance(2.0);
    ASSERT_TRUE(visible("btnConfirm"));
    EXPECT_TRUE(find<vd::Button>("btnConfirm")->isEnabled());
    EXPECT_EQ(textOf("TextUserScoreSelf"), "95");
    EXPECT_EQ(textOf("TextCoinSelf"), "60");
    expectLooksLike("match-result-win");
}
