#pragma once

#include <memory>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Sprite;
class Text;
}  // namespace vd

struct BackendReply;

/// Combines pieces of a material into pieces of the item it names by "pid", for a coin
/// fee per piece made. Mode 1 is for materials of kind "7", mode 2 for the books "4", "5".
class GameSynthesisLayer : public GameScreen {
public:
    static std::shared_ptr<GameSynthesisLayer> create() { return vd::makeNode<GameSynthesisLayer>(); }

    bool init() override;

    void setVmPro(const vd::ValueMap& record) { m_vmPro = record; }
    vd::ValueMap getVmPro() const { return m_vmPro; }
    void setFlag(int flag) { m_flag = flag; }
    int getFlag() const { return m_flag; }

    /// Fills both sides from the material and its result's catalogue entry.
    void onSend();
    void onAddClick();
    void onReduceClick();
    void onHeClick();
    void onHttpRequestCompleted(const BackendReply& reply);
    void onCloseClick();

    int getCount() const { return m_count; }
    int getTotalFee() const { return m_totalFee; }

private:
    static bool isAnswer(const BackendReply& reply);
    static bool isMade(const BackendReply& reply);
    void setBusy(bool busy);
    void showCount();

    vd::ValueMap m_vmPro;
    int m_flag = 0;
    int m_count = 1;
    int m_unitFee = 0;
    int m_totalFee = 0;
    int m_need = 0;
    int m_materialOwned = 0;
    int m_resultOwned = 0;
    int m_resultLimit = 0;

    vd::Text* m_textName1 = nullptr;
    vd::Text* m_textName2 = nullptr;
    vd::Text* m_textCount1 = nullptr;
    vd::Text* m_textCount2 = nullptr;
    vd::Text* m_textTop = nullptr;
    vd::Text* m_textCurCount = nullptr;
    vd::Text* m_textConsume = nullptr;
    vd::Sprite* m_spImage1 = nullptr;
    vd::Sprite* m_spImage2 = nullptr;
    vd::Sprite* m_detailBg1 = nullptr;
    vd::Sprite* m_detailBg2 = nullptr;
    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnHe = nullptr;
    vd::Button* m_btnAdd = nullptr;
    vd::Button* m_btnReduce = nullptr;
};
