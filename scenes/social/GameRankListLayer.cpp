/*
 * Loads a ranking from the backend, fetches the avatars it lacks and then draws the rows into a
 * scroll view. Opening the screen or tapping a tab sends a request, and both replies meet in
 * applyReply, which copies the list into m_rows. loadHttpImg starts the missing downloads and a
 * timer, and checkDownloadImg polls for the files until they are there or the wait is over. Only
 * then does loadScrollView1 build the list from m_rows, so the rows must stay in place until that
 * point.
 */
#include "scenes/social/GameRankListLayer.h"

#include "core/ContentKeys.h"
#include "core/DanTier.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/common/AvatarImage.h"

namespace {

constexpr const char* kCheckKey = "checkDownloadImg";
constexpr float kCheckInterval = 0.5f;
constexpr int kRowNodes = 12;
constexpr float kRowHeight = 110.0f;
// The scroll area reserves 120 per row while rows are drawn 110 apart, which leaves spare room
// below the last one.
constexpr float kInnerRowHeight = 120.0f;
constexpr float kInnerWidth = 440.0f;
constexpr float kShortListTop = 650.0f;
const vd::Color3B kRowColour(239, 223, 138);

struct TabImages {
    const char* normal;
    const char* selected;
};
// Indexed by tab - 1, so the order has to match the tabs: 1 friends, 2 province, 3 the whole
// country.
constexpr TabImages kTabImages[] = {
    {"Images/GameRank/GameRankFriend1.png", "Images/GameRank/GameRankFriend2.png"},
    {"Images/GameRank/GameRankProvince1.png", "Images/GameRank/GameRankProvince2.png"},
    {"Images/GameRank/GameRankWorld1.png", "Images/GameRank/GameRankWorld2.png"},
};

// A missing key reads as an empty string, so the drawing code need not check each field.
std::string rowText(const vd::ValueMap& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->second.asString();
}

// Places 1 to 3 have a frame each and 4 to 10 share the fourth. Any other number, 0 included,
// gives an empty name, which the caller takes as no frame.
std::string frameFor(int place) {
    if (place >= 1 && place <= 3)
        return "Images/GameRank/GameRankFrame" + std::to_string(place) + ".png";
    if (place >= 4 && place <= 10) return "Images/GameRank/GameRankFrame4.png";
    return "";
}

std::shared_ptr<vd::Label> rowLabel(const std::string& text, float size = 18) {
    auto label = vd::Label::createWithTTF(text, "simhei.ttf", size, vd::Size(),
                                          vd::TextHAlignment::Left, vd::TextVAlignment::Center);
    // Anchored at the middle of the left edge, so x is where the text starts and texts of
    // different length line up in a column.
    label->setAnchorPoint(vd::Vec2(0, 0.5f));
    label->setTextColor(kRowColour);
    return label;
}

// Both an empty text and "0" stand for a region that is not set.
bool regionUnset(const std::string& value) { return value.empty() || value == "0"; }

}  // namespace

bool GameRankListLayer::init() {
    if (!initScreen("GameRankListLayer")) return false;
    makeModal();
    m_btnClose = bindWidget<vd::Button>("btnClose");
    for (int tab = 1; tab <= 3; ++tab) {
        m_btnRank[tab - 1] = bindWidget<vd::Button>("btnRank" + std::to_string(tab));
        bindButton(m_btnRank[tab - 1], Press::Ended, [this, tab] { onRankClick(tab); });
    }
    m_panel1 = bindWidget<vd::Panel>("Panel1");
    m_scrollView1 = bindWidget<vd::ScrollView>("ScrollView1");
    m_textRank = bindWidget<vd::Text>("TextRank");
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });

    m_btnClose->setEnabled(false);
    AvatarImage::makeFolders(AvatarImage::Folder::Rank);
    // The screen opens on the country list: tab 3 is set before changeBtnState, which reads it to
    // pick the button pictures.
    m_tab = 3;
    m_pendingAvatars.clear();
    m_pendingCount = 0;
    changeBtnState();
    sendHttp();
    return true;
}

void GameRankListLayer::onCloseClick() { removeFromParent(); }

// Switches the tabs and the close button together. onRankClick turns them off before its request
// and applyReply turns them on before it looks at the outcome, so a failed request does not leave
// the screen stuck.
void GameRankListLayer::setTabsEnabled(bool enabled) {
    for (auto* button : m_btnRank) button->setEnabled(enabled);
    m_btnClose->setEnabled(enabled);
}

void GameRankListLayer::onRankClick(int tab) {
    // Without a province there is nothing to rank by, so the player gets a message and the current
    // tab and list stay as they are.
    if (tab == 2 && regionUnset(m_gameData->getUserProvince())) {
        alertMessage(StringFormat::getJsonString(kKeyRankTipCity));
        return;
    }
    // Tab 1 has a button but no request behind it; a tap on it changes nothing.
    if (tab != 2 && tab != 3) return;
    setTabsEnabled(false);
    m_tab = tab;
    m_pendingAvatars.clear();
    m_pendingCount = 0;
    changeBtnState();
    if (tab == 3) {
        sendHttp();
    } else {
        sendProvinceHttp();
    }
}

void GameRankListLayer::changeBtnState() {
    for (int tab = 1; tab <= 3; ++tab) {
        const TabImages& images = kTabImages[tab - 1];
        vd::Button* button = m_btnRank[tab - 1];
        if (tab == m_tab) {
            // The selected tab uses one picture for all button states, so pressing it shows no
            // change.
            button->loadTextures(images.selected, images.selected, images.selected);
        } else {
            button->loadTextures(images.normal, images.selected, images.selected);
        }
    }
}

void GameRankListLayer::sendHttp() {
    BackendRequest("getrank", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("page", "1")
        .send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void GameRankListLayer::sendProvinceHttp() {
    BackendRequest("getrank2", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("page", "1")
        .send(owner(),
              [this](const BackendReply& reply) { onProvinceHttpRequestCompleted(reply); });
}

void GameRankListLayer::onHttpRequestCompleted(const BackendReply& reply) {
    applyReply(reply, "myranks_3", "ranks_3");
}

void GameRankListLayer::onProvinceHttpRequestCompleted(const BackendReply& reply) {
    applyReply(reply, "myranks_2", "ranks_2");
}

// Common end of both requests; they differ only in the keys of the player's own entry and of the
// list. A failed reply returns before anything is cleared, so the previous rows stay.
void GameRankListLayer::applyReply(const BackendReply& reply, const char* mineKey,
                                   const char* listKey) {
    setTabsEnabled(true);
    if (!reply.ok()) return;
    // Has to run before m_rows is cleared, because it takes its number of passes from the old row
    // count.
    resetData();
    m_rows.clear();
    changeSV1();

    auto mine = reply.json.FindMember(mineKey);
    if (mine != reply.json.MemberEnd() && mine->value.IsObject()) {
        auto place = mine->value.FindMember("i");
        if (place != mine->value.MemberEnd() && place->value.IsString()) {
            m_textRank->setString(place->value.GetString());
        }
    }
    auto list = reply.json.FindMember(listKey);
    if (list != reply.json.MemberEnd() && list->value.IsArray()) {
        for (const auto& element : list->value.GetArray()) {
            vd::ValueMap row;
            if (element.IsObject()) {
                for (const char* key :
                     {"userid", "nickname", "dan", "star", "i", "city", "headimgurl"}) {
                    auto it = element.FindMember(key);
                    // Only text values are copied. A number or null is left out and later reads as
                    // empty, and an element that is not an object still takes up a row, with every
                    // field empty.
                    if (it != element.MemberEnd() && it->value.IsString()) {
                        row[key] = vd::Value(
                            std::string(it->value.GetString(), it->value.GetStringLength()));
                    }
                }
            }
            m_rows.push_back(vd::Value(row));
        }
    }
    // Runs for an empty list too; the drawing follows from the timer set up there.
    loadHttpImg();
}

void GameRankListLayer::resetData() {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        for (int part = 1; part <= kRowNodes; ++part) {
            m_scrollView1->removeChildByName("name" + std::to_string(part), true);
        }
    }
}

void GameRankListLayer::changeSV1() { m_panel1->setPosition(103, 212); }

// The cache file depends on the user id alone, not on the picture's address. A file already there
// is therefore used again even if the address has changed.
std::string GameRankListLayer::avatarFile(const vd::ValueMap& row) const {
    return AvatarImage::cacheFile(AvatarImage::Folder::Rank, rowText(row, "userid"));
}

// Collects the missing avatars first and starts the downloads last, so the count and the timer are
// in place before any file can arrive. With nothing missing the count is 0 and the first check,
// after about half a second, draws the list.
void GameRankListLayer::loadHttpImg() {
    auto* files = vd::FileUtils::getInstance();
    std::vector<std::pair<std::string, std::string>> downloads;
    for (const auto& entry : m_rows) {
        const vd::ValueMap row = entry.asValueMap();
        const std::string url = rowText(row, "headimgurl");
        const std::string file = avatarFile(row);
        // An id that cannot be a file name gets no avatar rather than a wait.
        if (url.empty() || file.empty() || files->isFileExist(file)) continue;
        m_pendingAvatars.push_back(rowText(row, "userid"));
        downloads.emplace_back(url, rowText(row, "userid"));
    }
    m_pendingCount = m_pendingAvatars.size();
    // Each list gets the full waiting time, whatever the one before it used up.
    m_avatarWait = 0;
    schedule([this](float dt) { checkDownloadImg(dt); }, kCheckInterval, kCheckKey);
    for (const auto& [url, userId] : downloads) saveHeadImg(url, userId, "96");
}

void GameRankListLayer::saveHeadImg(const std::string& address, const std::string& userId,
                                    const std::string& size) {
    AvatarImage::makeFolders(AvatarImage::Folder::Rank);
    // The list polls for the files, so the download needs no follow-up of its own.
    AvatarImage::saveHeadImg(owner(), AvatarImage::Folder::Rank, userId, address, size, nullptr);
}

// Counts the files afresh on each call. With 29 of 30 present it keeps waiting, and after ten
// seconds, about 20 checks, it draws anyway; the row without a file then gets a placeholder.
void GameRankListLayer::checkDownloadImg(float dt) {
    auto* files = vd::FileUtils::getInstance();
    size_t present = 0;
    for (const auto& userId : m_pendingAvatars) {
        if (files->isFileExist(AvatarImage::cacheFile(AvatarImage::Folder::Rank, userId)))
            ++present;
    }
    m_avatarWait += dt;
    if (present < m_pendingCount && m_avatarWait < kAvatarWaitSeconds) return;
    // Stopped before drawing, otherwise the next check would add the same rows a second time.
    unschedule(kCheckKey);
    loadScrollView1();
}

std::string GameRankListLayer::getDan(const std::string& dan) { return DanTier::getDan(dan); }

std::string GameRankListLayer::getDanImg(const std::string& dan) { return DanTier::getDanImg(dan); }

void GameRankListLayer::loadScrollView1() {
    m_scrollView1->setInnerContainerSize(vd::Size(kInnerWidth, 250));
    // Compares with the height the view reports, not with the 250 asked for. The area grows only
    // when the rows need more than that; a shorter list starts from the fixed top.
    const float innerHeight = m_scrollView1->getInnerContainerSize().height;
    const float n = static_cast<float>(m_rows.size());
    float top = kShortListTop;
    if (n * kInnerRowHeight > innerHeight) {
        m_scrollView1->setInnerContainerSize(vd::Size(kInnerWidth, n * kInnerRowHeight));
        top = n * kInnerRowHeight;
    }

    auto* files = vd::FileUtils::getInstance();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const vd::ValueMap row = m_rows[i].asValueMap();
        // y0 is the upper edge of the row, counted from the bottom of the scroll area. Ten rows
        // that need the larger area give top = 1200, so the first row starts at 1200 and the tenth
        // at 1200 - 9 * 110 = 210.
        const float y0 = top - kRowHeight * static_cast<float>(i);
        const std::string dan = rowText(row, "dan");
        // The tier text is cut at "-": the first piece is shown as the tier's name, the second
        // beside the star. A missing piece gives an empty label.
        const vd::ValueVector danPieces = StringFormat::split(getDan(dan), "-");

        auto background = vd::Sprite::create("Images/GameRank/GameRankInfoBg.png");
        background->setPosition(230, y0 - 50);
        m_scrollView1->addChild(background, 101, "name9");

        auto nickname =
            vd::Label::createWithTTF(rowText(row, "nickname"), "simhei.ttf", 18, vd::Size(120, 30),
                                     vd::TextHAlignment::Center, vd::TextVAlignment::Center);
        nickname->setTextColor(kRowColour);
        nickname->setPosition(200, y0 - 30);
        m_scrollView1->addChild(nickname, 102, "name1");

        const std::string city = rowText(row, "city");
        // "0" means no city and draws no label.
        if (city != "0") {
            auto cityLabel = rowLabel(city);
            cityLabel->setPosition(317, y0 - 35);
            m_scrollView1->addChild(cityLabel, 102, "name2");
        }

        auto emblem = vd::Sprite::create(getDanImg(dan));
        // The second line of the row hangs on the first: with y0 = 1200 the nickname is at 1170
        // and the emblem at 1132, and the tier name, star and star count take their height from
        // the emblem. Moving the nickname moves them all.
        emblem->setPosition(137, nickname->getPositionY() - 38);
        emblem->setScale(0.5f);
        m_scrollView1->addChild(emblem, 102, "name4");

        auto danName = rowLabel(danPieces.empty() ? "" : danPieces[0].asString());
        danName->setPosition(200, emblem->getPositionY());
        m_scrollView1->addChild(danName, 102, "name3");

        auto star = vd::Sprite::create("Images/UserDan/UserStar.png");
        star->setPosition(297, emblem->getPositionY());
        star->setScale(0.8f);
        m_scrollView1->addChild(star, 102, "name5");

        auto times = rowLabel(StringFormat::getJsonString(kKeyCheng));
        times->setPosition(342, star->getPositionY());
        m_scrollView1->addChild(times, 102, "name6");

        // NOTE: shows the tier's star places, as the list always has; the row's own "star"
        // is kept in the row but not drawn.
        auto starLine = rowLabel(danPieces.size() > 1 ? danPieces[1].asString() : "");
        starLine->setPosition(370, times->getPositionY());
        m_scrollView1->addChild(starLine, 102, "name7");

        // A row without a picture (or whose download failed) shows the player's placeholder face.
        const std::string file = avatarFile(row);
        // A file can exist and still not be a picture, so it must also be readable before a sprite
        // is made from it.
        const bool picture = !rowText(row, "headimgurl").empty() && !file.empty() && files->isFileExist(file) &&
                             AvatarImage::isReadableImage(file);
        {
            // The placeholder is picked by the file name, or by the user id when the id gives no
            // file name.
            auto avatar = vd::Sprite::create(picture ? file : AvatarImage::placeholderFor(file.empty() ? rowText(row, "userid") : file));
            avatar->setPosition(70, y0 - 50);
            avatar->setScale(0.8f);
            m_scrollView1->addChild(avatar, 102, "name10");
            const std::string frameImage = frameFor(vd::Value(rowText(row, "i")).asInt());
            if (!frameImage.empty()) {
                auto frame = vd::Sprite::create(frameImage);
                frame->setPosition(avatar->getPositionX(), avatar->getPositionY() - 1);
                m_scrollView1->addChild(frame, 103, "name12");
            }
        }

        auto place = rowLabel(rowText(row, "i"), 25);
        place->setTextColor(vd::Color3B::black());
        place->setPosition(50, y0 - 30);
        // The black place number sits on a light disc, a badge on the avatar's corner, so
        // that it reads on the dark row.
        auto placeBg = vd::Sprite::create("Images/GameRank/GameRankPlaceBg.png");
        // The label is anchored at its left edge, so half its width is added to find its centre: a
        // number 14 wide at x = 50 puts the disc at 57. The disc shares the number's z of 103 and
        // is added first, to lie beneath it.
        placeBg->setPosition(place->getPositionX() + place->getContentSize().width * 0.5f, place->getPositionY());
        m_scrollView1->addChild(placeBg, 103, "name13");
        m_scrollView1->addChild(place, 103, "name8");
    }
    m_btnClose->setEnabled(true);
}
