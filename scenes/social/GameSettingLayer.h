#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class Slider;
class Text;
}  // namespace vd

struct BackendReply;

/// The settings pop-up: effect and music switches and sliders, and the home province and
/// city, which the backend accepts once in an account's life.
class GameSettingLayer : public GameScreen {
public:
    static std::shared_ptr<GameSettingLayer> create() { return vd::makeNode<GameSettingLayer>(); }

    bool init() override;
    /// Called by the opener right after creation: fills the widgets from the player state.
    void loadData();

    void setProAreaName(const std::string& name) { m_proAreaName = name; }
    const std::string& getProAreaName() const { return m_proAreaName; }
    void setCityAreaName(const std::string& name) { m_cityAreaName = name; }
    const std::string& getCityAreaName() const { return m_cityAreaName; }

    void onChoice1Click();
    void onChoice2Click();
    void onCloseClick();
    void onConfirmClick();
    void onSoundChange1Click();
    void onSoundChange2Click();
    void onSlider1Event();
    void onSlider2Event();
    void onSendHttp();
    void onSendHttpRequestCompleted(const BackendReply& reply);

private:
    static bool isStored(const BackendReply& reply);
    void openAreaList(int flag);
    void setSwitchImage(vd::Button* button, bool closed);
    void setRequestButtonsEnabled(bool enabled);

    std::string m_proAreaName;
    std::string m_cityAreaName;

    vd::Text* m_textPro = nullptr;
    vd::Text* m_textCity = nullptr;
    vd::Text* m_textC1 = nullptr;
    vd::Text* m_textC2 = nullptr;
    vd::Button* m_btnChoice1 = nullptr;
    vd::Button* m_btnChoice2 = nullptr;
    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnConfirm = nullptr;
    vd::Slider* m_slider1 = nullptr;
    vd::Slider* m_slider2 = nullptr;
    vd::Button* m_btnSoundChange1 = nullptr;
    vd::Button* m_btnSoundChange2 = nullptr;
};
