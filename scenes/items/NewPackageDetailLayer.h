#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

#include <rapidjson/document.h>

namespace vd {
class Sprite;
class Text;
}  // namespace vd

struct BackendReply;

/// The panel of one owned item: name, count, description and the use button. A use
/// credits coins, wears the item or opens a box; each ends with an inventory refresh.
class NewPackageDetailLayer : public GameScreen {
public:
    static std::shared_ptr<NewPackageDetailLayer> create() {
        return vd::makeNode<NewPackageDetailLayer>();
    }

    bool init() override;

    void setVmPro(const vd::ValueMap& record) { m_vmPro = record; }
    vd::ValueMap getVmPro() const { return m_vmPro; }

    /// Shows the item held by setVmPro.
    void onSend();
    void onUseClick();
    void onHttpRequestCompleted(const BackendReply& reply);
    void saveSelfProForUseBox(const rapidjson::Document& document);
    void updateSelfPack();
    /// The refresh follow-up: tells the package and the menu, then shows the item's new
    /// count, or closes when its last piece is gone.
    void onUpdateSelfPackRequest(bool hadThispro);
    void onCloseClick();

private:
    /// What a use was sent for; its reply applies to exactly that item.
    struct Used {
        std::string propid;
        std::string proptype;
        vd::ValueVector catalogue;
    };
    static std::string replyType(const BackendReply& reply);
    static bool isCredited(const BackendReply& reply);
    static long long wornId(const BackendReply& reply);
    /// The player's side of a use: coins credited or the item worn. True when the owned
    /// list changed on the server and must be fetched again.
    static bool applyUse(const BackendReply& reply, const Used& sent);
    /// Records a successful wear in the worn list.
    static void saveSelfPro(long long dressupid, const Used& sent);
    void sendUse();
    void setButtonsEnabled(bool enabled);
    void openBoxResult(const rapidjson::Value* props);

    vd::ValueMap m_vmPro;
    vd::ValueVector m_shopProAll;
    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnUse = nullptr;
    vd::Text* m_textName = nullptr;
    vd::Text* m_textCount = nullptr;
    vd::Text* m_textIntro = nullptr;
    vd::Sprite* m_spDetail = nullptr;
    vd::Sprite* m_topDetailBg = nullptr;
};
