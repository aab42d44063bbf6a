/*
 * Checks how a player's picture is downloaded, kept in a file and shown in a round frame. A
 * download writes the reply to a file named after the player's id and then reports through a
 * callback, provided that the screen asking for it still exists. Drawing works from the file alone
 * and falls back to a stock face while the file is missing or is no image. The two halves meet
 * only in the file path, so the drawing tests write that file themselves instead of downloading
 * it.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/Node.h"
#include "engine/network/HttpRequest.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/DrawNode.h"
#include "engine/ui/Sprite.h"
#include "scenes/common/AvatarImage.h"
#include "tests/support/Harness.h"

namespace {

// Reads in binary so that the bytes come back unchanged. A file that cannot be opened gives an
// empty string, so compare with a text that is not empty.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

class AvatarImageTest : public Harness {
protected:
    // Starts a download of the opponent "rival-9" and counts the shown-callbacks.
    bool download(const std::string& size = "96") {
        // The callback counts into the fixture, so a test can tell "saved" from "saved and shown"
        // by looking at both the file and m_shown.
        return AvatarImage::saveHeadImg(m_owner, AvatarImage::Folder::Head, "rival-9", "http://img.test/h/0",
                                        size, [this] { ++m_shown; });
    }
    std::string file() { return AvatarImage::cacheFile(AvatarImage::Folder::Head, "rival-9"); }

    // Stands for the screen that asked for the picture. Resetting it before the reply arrives acts
    // out a screen that was left in the meantime.
    std::shared_ptr<int> m_owner = std::make_shared<int>(0);
    int m_shown = 0;
};

TEST_F(AvatarImageTest, DownloadAsksForSize96AndASecondOneOverwrites) {
    ASSERT_TRUE(download());
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    // The last part of the address is the picture size, so ".../h/0" is asked for as ".../h/96".
    EXPECT_EQ(request.url, "http://img.test/h/96");
    EXPECT_EQ(request.tag, "TAGHEADIMG");
    EXPECT_EQ(request.type, vd::HttpRequest::Type::GET);
    EXPECT_EQ(request.body, "");

    http().replyNext(200, "first-image-bytes");
    advance(0);
    EXPECT_EQ(file(), dataDir() + "WeChat/Head/rival-9.png");
    EXPECT_EQ(contents(file()), "first-image-bytes");
    EXPECT_EQ(m_shown, 1);

    // The second text is shorter on purpose: if the old file were not cut to length,
    // "2ndst-image-bytes" would be left.
    download();
    http().replyNext(200, "2nd");
    advance(0);
    EXPECT_EQ(contents(file()), "2nd");
    EXPECT_EQ(m_shown, 2);
}

// The 404 answer does have a body, so the status must be looked at before anything is written; the
// empty body shows that a status of 200 alone is not enough either.
TEST_F(AvatarImageTest, AFailedDownloadLeavesNoFile) {
    struct Case {
        const char* name;
        long code;  // 0: no reply at all
        const char* body;
    } cases[] = {{"server error", 404, "<html>missing</html>"}, {"no reply", 0, ""}, {"empty body", 200, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        download();
        if (c.code == 0) {
            http().failNext("timed out");
        } else {
            http().replyNext(c.code, c.body);
        }
        advance(0);
        EXPECT_FALSE(std::filesystem::exists(file()));
        EXPECT_EQ(m_shown, 0);
    }
}

TEST_F(AvatarImageTest, UnsafeIdsAreSkipped) {
    // The id becomes part of a file path, so one with a slash or ".." would point to another
    // folder, and an empty one would name no player. Such ids get an empty path and no request.
    for (const char* id : {"../../etc/x", "a/b", "", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(AvatarImage::cacheFile(AvatarImage::Folder::Rank, id), "");
        EXPECT_FALSE(AvatarImage::saveHeadImg(m_owner, AvatarImage::Folder::Rank, id, "http://img.test/h/0",
                                              "96", [this] { ++m_shown; }));
    }
    EXPECT_EQ(http().requestCount(), 0u);
}

TEST_F(AvatarImageTest, APlayerWithoutAPictureAddressAsksForNothing) {
    // A visitor's address comes back from sign-in as the size alone.
    for (const char* address : {"", "96", "img.test/h/0"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(AvatarImage::saveHeadImg(m_owner, AvatarImage::Folder::Head, "visitor-1", address, "96",
                                              [this] { ++m_shown; }));
    }
    EXPECT_EQ(http().requestCount(), 0u);
    EXPECT_EQ(m_shown, 0);
}

TEST_F(AvatarImageTest, TheFileIsKeptButNotShownWhenTheScreenWentOrTheSizeIsNot96) {
    // A size other than 96 is still saved under the same file name, but the callback stays silent.
    download("132");
    http().replyNext(200, "big");
    advance(0);
    EXPECT_EQ(contents(file()), "big");
    EXPECT_EQ(m_shown, 0);

    download();
    // Dropped between the request and its reply. The file is still overwritten, so the picture is
    // there the next time, but nobody is told.
    m_owner.reset();
    http().replyNext(200, "late");
    advance(0);
    EXPECT_EQ(contents(file()), "late");
    EXPECT_EQ(m_shown, 0);
}

TEST_F(AvatarImageTest, ClipHeadShowsAPlaceholderFaceUntilThereIsAPicture) {
    // The face follows from the file path, which is why asking twice with the same path must give
    // the same answer.
    const std::string face = AvatarImage::placeholderFor(file());
    EXPECT_EQ(face.rfind("Images/GameHeadImg/HeadFace", 0), 0u) << face;
    EXPECT_EQ(AvatarImage::placeholderFor(file()), face) << "the same player keeps the same face";
    auto headOf = [](const std::shared_ptr<vd::ClippingNode>& clip) {
        auto* head = clip ? dynamic_cast<vd::Sprite*>(clip->getChildren()[0].get()) : nullptr;
        return head ? head->getTexture() : std::string("<none>");
    };
    auto parent = vd::Node::create();
    // No picture yet, then a download that was no image: the face both times.
    EXPECT_EQ(headOf(AvatarImage::clipHead(parent.get(), file(), vd::Vec2(10, 20))), face);
    // An output stream does not create folders, so this has to come before the file is written.
    AvatarImage::makeFolders(AvatarImage::Folder::Head);
    std::ofstream(file()) << "<html>502 Bad Gateway</html>";
    EXPECT_EQ(headOf(AvatarImage::clipHead(parent.get(), file(), vd::Vec2(10, 20))), face);
    // The picture itself once it is there.
    vd::Frame picture(8, 8);
    // Replaces the HTML file under the same path. The next call must look at the file again and
    // not hold on to the earlier failure.
    ASSERT_TRUE(picture.writePng(file()));
    EXPECT_EQ(headOf(AvatarImage::clipHead(parent.get(), file(), vd::Vec2(10, 20))), file());
}

TEST_F(AvatarImageTest, ClipHeadShowsTheFileInACircleWithItsFrame) {
    auto parent = vd::Node::create();
    AvatarImage::makeFolders(AvatarImage::Folder::Head);
    ASSERT_TRUE(vd::Frame(8, 8).writePng(file()));
    auto clip = AvatarImage::clipHead(parent.get(), file(), vd::Vec2(10, 20), 3,
                                      "Images/GameHeadImg/HeadFrameOther.png");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getPosition(), vd::Vec2(10, 20));
    EXPECT_EQ(clip->getLocalZOrder(), 3);
    ASSERT_EQ(clip->getChildrenCount(), 1u);
    auto* head = dynamic_cast<vd::Sprite*>(clip->getChildren()[0].get());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->getTexture(), file());
    // The position is relative to the clip, so the picture and its round cut-out move together
    // when the clip is placed.
    EXPECT_EQ(head->getPosition(), vd::Vec2(0, 0));

    auto* stencil = dynamic_cast<vd::DrawNode*>(clip->getStencil());
    ASSERT_NE(stencil, nullptr);
    ASSERT_EQ(stencil->getShapes().size(), 1u);
    const auto& vertices = stencil->getShapes()[0].vertices;
    // The circle has one corner per degree at a radius of 42. Corner 0 is at (42, 0), corner 90 at
    // (0, 42) and corner 180 at (-42, 0); the tolerance allows for rounding in sine and cosine.
    ASSERT_EQ(vertices.size(), 360u);
    EXPECT_NEAR(vertices[0].x, 42.0f, 1e-4);
    EXPECT_NEAR(vertices[90].x, 0.0f, 1e-4);
    EXPECT_NEAR(vertices[90].y, 42.0f, 1e-4);
    EXPECT_NEAR(vertices[180].x, -42.0f, 1e-4);

    // The frame sits on top at the same place.
    ASSERT_EQ(parent->getChildrenCount(), 2u);
    // The frame is a sibling of the clip and not its child, so the circle does not cut it off; it
    // therefore needs the position (10, 20) itself.
    auto* frame = dynamic_cast<vd::Sprite*>(parent->getChildren()[1].get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTexture(), "Images/GameHeadImg/HeadFrameOther.png");
    EXPECT_EQ(frame->getPosition(), vd::Vec2(10, 20));
}
