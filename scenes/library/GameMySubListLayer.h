#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/GameScreen.h"
#include "engine/base/Value.h"
#include "net/BackendRequest.h"

namespace vd {
class Panel;
class ScrollView;
class Text;
}  // namespace vd

/// The player's own submissions in three tabs by review state (1 under review, 2 accepted,
/// 3 refused). Accepted questions carry a reward to collect here; refused ones can be deleted.
class GameMySubListLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameMySubListLayer>(); }

    bool init() override;

    void changeBtnState(int tab);
    void sendHttp(int tab);
    /// List and collect replies. `tab` is the tab the request was bound to; `money` the
    /// reward money of a collect request (0 for a list).
    void onHttpRequestCompleted(const BackendReply& reply, int tab, int money);
    void loadScrollView1();
    void resetData();

    void onAllClick();
    /// `button` is the row's reward button, hidden while its collection is under way.
    void onRewardClick(const vd::ValueMap& entry, vd::Button* button = nullptr);
    void onChaClick(const vd::ValueMap& entry);
    void onDeleteHttpRequestCompleted(const BackendReply& reply);

    int getCurTab() const { return m_curTab; }
    const vd::ValueVector& getList() const { return m_list; }
    const vd::ValueVector& getRewards() const { return m_rewards; }
    int getPendingMoney() const { return m_pendingMoney; }

private:
    static bool isGranted(const BackendReply& reply);
    void sendCollect(const std::string& propIds, const std::string& poetryIds, int money);
    void clearList();

    vd::Button* m_btnBack = nullptr;
    vd::Button* m_btnAll = nullptr;
    vd::Button* m_btnChecking = nullptr;
    vd::Button* m_btnOk = nullptr;
    vd::Button* m_btnNoOk = nullptr;
    vd::Button* m_btnAddSub = nullptr;
    vd::Panel* m_panel1 = nullptr;
    vd::ScrollView* m_scrollView1 = nullptr;
    vd::Button* m_btnBgRef = nullptr;
    vd::Button* m_btnRef = nullptr;
    vd::Text* m_textSubRef = nullptr;
    vd::Text* m_textCatRef = nullptr;
    vd::Text* m_textCount = nullptr;

    int m_curTab = 1;
    vd::ValueVector m_list;
    vd::ValueVector m_rewards;
    int m_pendingMoney = 0;
};
