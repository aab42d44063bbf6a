/*
 * Runs the settings pop-up, where sound changes take effect at once but the home province and city
 * reach the player state only after the backend has stored them. Each sound control updates the
 * player state, the audio engine and its partner widget together, so that switch, slider and
 * volume agree. Region names arrive by event: a choice button opens a ProCityLayer, and the
 * listeners set up in init keep its pick in m_proAreaName and m_cityAreaName. Confirming sends
 * both names. init has to bind the widgets before loadData fills them.
 */
#include "scenes/social/GameSettingLayer.h"

#include <cmath>

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/audio/AudioEngine.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "scenes/social/ProCityLayer.h"

namespace {

constexpr const char* kSoundOn = "Images/Setting/GameSettingSoundOn.png";
constexpr const char* kSoundOff = "Images/Setting/GameSettingSoundOff.png";

// The login reply gives "" for a new account, the older backend "0": both mean unset.
bool regionUnset(const std::string& value) { return value.empty() || value == "0"; }

}  // namespace

bool GameSettingLayer::init() {
    if (!initScreen("GameSettingLayer")) return false;
    makeModal();
    m_textPro = bindWidget<vd::Text>("TextPro");
    m_textCity = bindWidget<vd::Text>("TextCity");
    m_textC1 = bindWidget<vd::Text>("TextC1");
    m_textC2 = bindWidget<vd::Text>("TextC2");
    m_btnChoice1 = bindWidget<vd::Button>("btnChoice1");
    m_btnChoice2 = bindWidget<vd::Button>("btnChoice2");
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    m_slider1 = bindWidget<vd::Slider>("Slider1");
    m_slider2 = bindWidget<vd::Slider>("Slider2");
    m_btnSoundChange1 = bindWidget<vd::Button>("btnSoundChange1");
    m_btnSoundChange2 = bindWidget<vd::Button>("btnSoundChange2");

    bindButton(m_btnChoice1, Press::Ended, [this] { onChoice1Click(); });
    bindButton(m_btnChoice2, Press::Ended, [this] { onChoice2Click(); });
    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnConfirm, Press::Ended, [this] { onConfirmClick(); });
    bindButton(m_btnSoundChange1, Press::Began, [this] { onSoundChange1Click(); });
    bindButton(m_btnSoundChange2, Press::Began, [this] { onSoundChange2Click(); });
    m_slider1->addEventListener([this](vd::Node*, vd::Slider::EventType) { onSlider1Event(); });
    m_slider2->addEventListener([this](vd::Node*, vd::Slider::EventType) { onSlider2Event(); });

    setSwitchImage(m_btnSoundChange1, m_gameData->getBIsMusicEffClose());
    setSwitchImage(m_btnSoundChange2, m_gameData->getBIsMusicClose());

    // A new province empties the city, since the old city may lie in another province.
    // onConfirmClick then refuses to send until a city has been picked again.
    listenEvent(GameEvents::kUpdateSettingPro, 1, [this](vd::EventCustom* event) {
        m_proAreaName = event->getUserData();
        m_textPro->setString(m_proAreaName);
        m_cityAreaName.clear();
        m_textCity->setString("");
        m_textC1->setVisible(false);
    });
    listenEvent(GameEvents::kUpdateSettingCity, 2, [this](vd::EventCustom* event) {
        m_cityAreaName = event->getUserData();
        m_textCity->setString(m_cityAreaName);
        m_textC2->setVisible(false);
    });
    return true;
}

// The region is taken over only when both halves are set. With either one unset, the pending names
// and their texts stay as they are.
void GameSettingLayer::loadData() {
    // The volume is a fraction and the slider wants whole percent. Rounding matters because a
    // stored 0.57 may multiply out to just under 57, and a plain cast would then show 56.
    m_slider1->setPercent(static_cast<int>(std::lround(m_gameData->getFMusicEffVolume() * 100)));
    m_slider2->setPercent(static_cast<int>(std::lround(m_gameData->getFMusicVolume() * 100)));
    const std::string province = m_gameData->getUserProvince();
    const std::string city = m_gameData->getUserCity();
    if (!regionUnset(province) && !regionUnset(city)) {
        // The pending names are filled too, so that onConfirmClick passes its two empty checks and
        // reaches the branch that closes without a request.
        m_proAreaName = province;
        m_cityAreaName = city;
        m_textPro->setString(province);
        m_textCity->setString(city);
        m_textC1->setVisible(false);
        m_textC2->setVisible(false);
    }
}

void GameSettingLayer::setSwitchImage(vd::Button* button, bool closed) {
    button->loadTextureNormal(closed ? kSoundOff : kSoundOn);
}

// Flag 1 lists provinces, flag 2 the cities of the pending province. The setters must run before
// onLoadData, which reads both values while it builds the buttons. Without a pending province the
// city list opens with no entries.
void GameSettingLayer::openAreaList(int flag) {
    auto list = ProCityLayer::create();
    if (!list) return;
    list->setFlag(flag);
    if (flag == 2) list->setProName(m_proAreaName);
    list->onLoadData();
    addPopup(list, 100);
}

// The stored province decides, not the pending one, so the player may change the pick freely until
// the backend has accepted it. After that the button does nothing.
void GameSettingLayer::onChoice1Click() {
    if (regionUnset(m_gameData->getUserProvince())) openAreaList(1);
}

void GameSettingLayer::onChoice2Click() {
    if (regionUnset(m_gameData->getUserCity())) openAreaList(2);
}

void GameSettingLayer::onCloseClick() { removeFromParent(); }

// Province is checked before city, so only one message appears at a time. A request goes out only
// if both names are present and at least one half is still unset in the player state.
void GameSettingLayer::onConfirmClick() {
    if (m_proAreaName.empty()) {
        alertMessage(StringFormat::getJsonString(kKeySettingProvince));
        return;
    }
    if (m_cityAreaName.empty()) {
        alertMessage(StringFormat::getJsonString(kKeySettingCity));
        return;
    }
    // Both halves are already stored, so there is nothing to send and the pop-up just announces
    // the sound settings and closes.
    if (!regionUnset(m_gameData->getUserProvince()) && !regionUnset(m_gameData->getUserCity())) {
        GameEvents::dispatch(GameEvents::kUpdateSound);
        removeFromParent();
        return;
    }
    onSendHttp();
}

// The sound switches and sliders are left out because they change only local state and no field of
// the request.
void GameSettingLayer::setRequestButtonsEnabled(bool enabled) {
    // The region buttons change what the request carries: frozen while it is out.
    for (auto* button : {m_btnConfirm, m_btnClose, m_btnChoice1, m_btnChoice2}) {
        button->setTouchEnabled(enabled);
    }
}

// The reply is handled in two parts. The first callback works on copies of the names and on the
// GameData singleton, so it needs nothing from this pop-up; the second uses the widgets through
// this.
void GameSettingLayer::onSendHttp() {
    setRequestButtonsEnabled(false);
    BackendRequest("addarea", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("practice", m_proAreaName)
        .add("city", m_cityAreaName)
        .sendUpdatingPlayer(
            owner(),
            [province = m_proAreaName, city = m_cityAreaName](const BackendReply& reply) {
                // A refused region must not reach the player state: once stored there, the choice
                // buttons would no longer open the lists.
                if (!isStored(reply)) return;
                auto* data = GameData::getInstance();
                data->setUserProvince(province);
                data->setUserCity(city);
                GameEvents::dispatch(GameEvents::kUpdateSound);
            },
            [this](const BackendReply& reply) { onSendHttpRequestCompleted(reply); });
}

// Only a JSON boolean true counts as stored. A missing "state", a number such as 1 or the text
// "true" all give false.
bool GameSettingLayer::isStored(const BackendReply& reply) {
    if (!reply.ok()) return false;
    auto state = reply.json.FindMember("state");
    return state != reply.json.MemberEnd() && state->value.IsBool() && state->value.GetBool();
}

// The buttons come back first, so that the player can retry or close whenever the pop-up stays
// open. A failed reply or one without "state" ends silently, a "state" other than true shows the
// refusal, and true closes the pop-up.
void GameSettingLayer::onSendHttpRequestCompleted(const BackendReply& reply) {
    setRequestButtonsEnabled(true);
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    if (!isStored(reply)) {
        // A refusal stays on the pop-up, so that the player may choose again.
        alertMessage(StringFormat::getJsonString(kKeySettingRefused));
        return;
    }
    removeFromParent();
}

// The flag means closed, so its negation is the new state. Opening again goes to full volume, not
// back to the earlier slider position: starting at 35 percent, the first tap gives 0 and the
// second 100.
void GameSettingLayer::onSoundChange1Click() {
    const bool closed = !m_gameData->getBIsMusicEffClose();
    m_gameData->setBIsMusicEffClose(closed);
    setSwitchImage(m_btnSoundChange1, closed);
    m_slider1->setPercent(closed ? 0 : 100);
    const float volume = closed ? 0.0f : 1.0f;
    m_gameData->setFMusicEffVolume(volume);
    vd::AudioEngine::getInstance()->setEffectsVolume(volume);
}

void GameSettingLayer::onSoundChange2Click() {
    const bool closed = !m_gameData->getBIsMusicClose();
    m_gameData->setBIsMusicClose(closed);
    setSwitchImage(m_btnSoundChange2, closed);
    m_slider2->setPercent(closed ? 0 : 100);
    const float volume = closed ? 0.0f : 1.0f;
    m_gameData->setFMusicVolume(volume);
    vd::AudioEngine::getInstance()->setBackgroundMusicVolume(volume);
}

void GameSettingLayer::onSlider1Event() {
    const int percent = m_slider1->getPercent();
    // The float divisor is needed, as whole-number division would turn every value below 100 into
    // 0. A slider at 35 gives 0.35.
    const float volume = percent / 100.0f;
    m_gameData->setFMusicEffVolume(volume);
    vd::AudioEngine::getInstance()->setEffectsVolume(volume);
    // The switch follows the slider: reaching 0 marks the effects as closed, and any higher value
    // opens them again.
    m_gameData->setBIsMusicEffClose(percent == 0);
    setSwitchImage(m_btnSoundChange1, percent == 0);
}

// Works like onSlider1Event, but on the background music volume and its own closed flag.
void GameSettingLayer::onSlider2Event() {
    const int percent = m_slider2->getPercent();
    const float volume = percent / 100.0f;
    m_gameData->setFMusicVolume(volume);
    vd::AudioEngine::getInstance()->setBackgroundMusicVolume(volume);
    m_gameData->setBIsMusicClose(percent == 0);
    setSwitchImage(m_btnSoundChange2, percent == 0);
}
