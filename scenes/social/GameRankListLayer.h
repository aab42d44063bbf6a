#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Panel;
class ScrollView;
class Text;
}  // namespace vd

struct BackendReply;

/// The rankings: the whole country (shown first) or the player's province, with the
/// player's own place. Missing avatars are downloaded before the list is drawn.
class GameRankListLayer : public GameScreen {
public:
    static std::shared_ptr<GameRankListLayer> create() { return vd::makeNode<GameRankListLayer>(); }

    /// A download that never lands (a failed transfer writes no file) stops holding the
    /// list back after this long.
    static constexpr float kAvatarWaitSeconds = 10.0f;

    bool init() override;

    void onCloseClick();
    void onRankClick(int tab);
    void changeBtnState();
    void sendHttp();
    void sendProvinceHttp();
    void onHttpRequestCompleted(const BackendReply& reply);
    void onProvinceHttpRequestCompleted(const BackendReply& reply);
    void resetData();
    void changeSV1();
    void loadHttpImg();
    void checkDownloadImg(float dt);
    void saveHeadImg(const std::string& address, const std::string& userId,
                     const std::string& size);
    void loadScrollView1();
    static std::string getDan(const std::string& dan);
    static std::string getDanImg(const std::string& dan);

    int getTab() const { return m_tab; }
    const vd::ValueVector& getRows() const { return m_rows; }

private:
    void applyReply(const BackendReply& reply, const char* mineKey, const char* listKey);
    void setTabsEnabled(bool enabled);
    std::string avatarFile(const vd::ValueMap& row) const;

    int m_tab = 3;
    vd::ValueVector m_rows;
    std::vector<std::string> m_pendingAvatars;
    size_t m_pendingCount = 0;
    float m_avatarWait = 0;

    vd::Button* m_btnClose = nullptr;
    std::array<vd::Button*, 3> m_btnRank{};
    vd::Panel* m_panel1 = nullptr;
    vd::ScrollView* m_scrollView1 = nullptr;
    vd::Text* m_textRank = nullptr;
};
