/*
 * Tests two pop-ups that work together: the settings, with a region and two sound channels, and
 * the province or city list they open. The list announces the chosen area's name as an event, and
 * the settings take it over. Province and city go out in one request and are stored in GameData
 * only if the reply's state is true. Switches and sliders need no request and act at once on
 * GameData and the audio engine. The list is also tested alone, partly with a region file written
 * by the test.
 */
#include <gmock/gmock.h>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "scenes/social/GameSettingLayer.h"
#include "scenes/social/ProCityLayer.h"
#include "tests/scenes/social/PopupHost.h"
#include "tests/support/Harness.h"

using ::testing::HasSubstr;

namespace {

constexpr const char* kOn = "Images/Setting/GameSettingSoundOn.png";
constexpr const char* kOff = "Images/Setting/GameSettingSoundOff.png";

// An area button is told from other buttons by having a title. Only direct children of the root
// are looked at, and the titles keep the children's order.
std::vector<std::string> areaTitles(vd::Node* root) {
    std::vector<std::string> titles;
    for (const auto& child : root->getChildren()) {
        auto* button = dynamic_cast<vd::Button*>(child.get());
        if (button && !button->getTitleText().empty()) titles.push_back(button->getTitleText());
    }
    return titles;
}

}  // namespace

class GameSettingLayerTest : public Harness {
protected:
    // The region is stored before loadData, and loadData runs before the pop-up is shown, so the
    // fields are filled from these values. The default 0 stands for a region not yet chosen.
    GameSettingLayer* open(const std::string& province = "0", const std::string& city = "0") {
        auto* data = GameData::getInstance();
        data->setUserID("1001");
        data->setUserProvince(province);
        data->setUserCity(city);
        auto layer = GameSettingLayer::create();
        layer->loadData();
        auto* raw = runPopup(layer);
        advance(0);
        return raw;
    }

    // Opens the province or city list and taps the area button with that title.
    void choose(const std::string& opener, const std::string& area) {
        tap(opener);
        advance(0);
        auto* list = screen<ProCityLayer>();
        ASSERT_NE(list, nullptr);
        for (const auto& child : list->getRoot()->getChildren()) {
            auto* button = dynamic_cast<vd::Button*>(child.get());
            if (button && button->getTitleText() == area) {
                // The area is found by its title, but tap works by name, so the button is given a
                // name first.
                button->setName("areaUnderTest");
                tap("areaUnderTest");
                advance(0);
                // The loop must end here, since the choice closes the list whose children are
                // being walked.
                return;
            }
        }
        FAIL() << "no area button " << area;
    }

    bool anyEvent(const std::string& name) const {
        for (const auto& e : events()) {
            if (e.name == name) return true;
        }
        return false;
    }
};

TEST_F(GameSettingLayerTest, ChoosingProvinceThenCitySendsTheRegionAndStoresItOnTrue) {
    open();
    // TextC1 is hidden once a province is set, TextC2 once a city is.
    EXPECT_TRUE(visible("TextC1"));
    choose("btnChoice1", "广东");
    EXPECT_EQ(textOf("TextPro"), "广东");
    EXPECT_FALSE(visible("TextC1"));
    EXPECT_EQ(screen<ProCityLayer>(), nullptr) << "a choice closes the list";

    // A province alone is not enough: confirming asks for the city and sends nothing.
    tap("btnConfirm");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("SettingCity"));
    EXPECT_EQ(http().requestCount(), 0u);

    choose("btnChoice2", "深圳");
    EXPECT_EQ(textOf("TextCity"), "深圳");
    EXPECT_FALSE(visible("TextC2"));
    tap("btnConfirm");
    advance(0);
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, StringFormat::getJsonString("SERVER_URL_BUY"));
    EXPECT_THAT(request.body,
                HasSubstr("type=addarea&userid=1001&practice=广东&city=深圳&logTime"));
    // The field logTime is sent without an equals sign, and the test holds the body to that.
    EXPECT_EQ(request.body.find("&logTime="), std::string::npos);
    // Both buttons are dead while the request is out, so it can neither be sent twice nor be left
    // behind by closing.
    EXPECT_FALSE(find<vd::Button>("btnConfirm")->isTouchEnabled());
    EXPECT_FALSE(find<vd::Button>("btnClose")->isTouchEnabled());

    http().replyNext(200, R"({"state":true})");
    advance(0);
    EXPECT_EQ(GameData::getInstance()->getUserProvince(), "广东");
    EXPECT_EQ(GameData::getInstance()->getUserCity(), "深圳");
    EXPECT_TRUE(anyEvent("UpdateSound"));
    EXPECT_EQ(screen<GameSettingLayer>(), nullptr);
}

TEST_F(GameSettingLayerTest, NewProvinceClearsTheChosenCity) {
    open();
    choose("btnChoice1", "广东");
    choose("btnChoice2", "广州");
    // A city belongs to its province, so 广州 is dropped here. Otherwise 浙江 could be sent together
    // with a city of 广东.
    choose("btnChoice1", "浙江");
    auto* layer = screen<GameSettingLayer>();
    EXPECT_EQ(layer->getProAreaName(), "浙江");
    EXPECT_EQ(layer->getCityAreaName(), "");
    EXPECT_EQ(textOf("TextCity"), "");
    tap("btnConfirm");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("SettingCity"));
}

TEST_F(GameSettingLayerTest, ConfirmWithoutProvinceToastsAndSendsNothing) {
    open("", "");
    tap("btnConfirm");
    advance(0);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("SettingProvince"));
    EXPECT_EQ(http().requestCount(), 0u);
}

TEST_F(GameSettingLayerTest, RepliesThatAreNotTrue) {
    struct Case {
        const char* name;
        bool fail;
        const char* body;
        bool refused;  // an answer that is no: shown, never as success
    };
    // The first three carry no usable answer. The last two have a state other than boolean true
    // and must also show the refusal toast. In all five nothing is stored, and the pop-up stays
    // open with its buttons working again.
    const Case cases[] = {
        {"transfer failure", true, "", false},
        {"not json", false, "oops", false},
        {"object without state", false, R"({"msg":"x"})", false},
        {"state false", false, R"({"state":false})", true},
        {"state as text", false, R"({"state":"true"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A region left in GameData would be shown as locked, and old requests would stay in the
        // log, so both are reset for each case.
        GameData::resetForTests();
        http().clear();
        open();
        choose("btnChoice1", "四川");
        choose("btnChoice2", "成都");
        tap("btnConfirm");
        advance(0);
        const size_t toastsBefore = toasts().size();
        if (c.fail) {
            http().failNext("refused");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        EXPECT_EQ(GameData::getInstance()->getUserProvince(), "0");
        EXPECT_FALSE(anyEvent("UpdateSound"));
        ASSERT_NE(screen<GameSettingLayer>(), nullptr);
        EXPECT_TRUE(find<vd::Button>("btnConfirm")->isTouchEnabled());
        EXPECT_TRUE(find<vd::Button>("btnClose")->isTouchEnabled());
        if (c.refused) {
            ASSERT_GT(toasts().size(), toastsBefore);
            EXPECT_EQ(toasts().back(), StringFormat::getJsonString("SettingRefused"));
        }
    }
}

TEST_F(GameSettingLayerTest, TheRegionIsFrozenWhileItsRequestIsOutAndTheReplyStoresWhatWasSent) {
    open();
    choose("btnChoice1", "浙江");
    choose("btnChoice2", "杭州");
    tap("btnConfirm");
    advance(0);
    ASSERT_EQ(http().requestCount(), 1u);
    // If the list opened now, the region could change after it was sent, and the reply would store
    // something the server never received.
    tap("btnChoice1");
    advance(0);
    EXPECT_EQ(screen<ProCityLayer>(), nullptr);
    http().replyNext(200, R"({"state":true})");
    advance(0);
    EXPECT_EQ(GameData::getInstance()->getUserProvince(), "浙江");
    EXPECT_EQ(GameData::getInstance()->getUserCity(), "杭州");
}

TEST_F(GameSettingLayerTest, StoredRegionIsShownAndLocked) {
    open("江苏", "苏州");
    EXPECT_EQ(textOf("TextPro"), "江苏");
    EXPECT_EQ(textOf("TextCity"), "苏州");
    EXPECT_FALSE(visible("TextC1"));
    EXPECT_FALSE(visible("TextC2"));
    tap("btnChoice1");
    tap("btnChoice2");
    advance(0);
    EXPECT_EQ(screen<ProCityLayer>(), nullptr);
    // With the region already stored there is nothing to send, yet confirming still announces the
    // sound settings and closes.
    tap("btnConfirm");
    advance(0);
    EXPECT_EQ(http().requestCount(), 0u);
    EXPECT_TRUE(anyEvent("UpdateSound"));
    EXPECT_EQ(screen<GameSettingLayer>(), nullptr);
}

// Unlike confirming, closing leaves without the UpdateSound event.
TEST_F(GameSettingLayerTest, CloseDoesNotAnnounceSound) {
    open();
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<GameSettingLayer>(), nullptr);
    EXPECT_FALSE(anyEvent("UpdateSound"));
}

TEST_F(GameSettingLayerTest, SwitchesFlipOnTouchDownAndSetSliderAndVolume) {
    GameData::getInstance()->setBIsMusicClose(true);
    GameData::getInstance()->setFMusicVolume(0.0f);
    open();
    auto* music = find<vd::Button>("btnSoundChange2");
    EXPECT_EQ(music->getNormalTexture(), kOff);
    EXPECT_EQ(find<vd::Slider>("Slider2")->getPercent(), 0);

    // Press and release are separate here so that the state can be checked while the finger is
    // still down.
    press("btnSoundChange2");
    EXPECT_FALSE(GameData::getInstance()->getBIsMusicClose()) << "acts on touch-down";
    release("btnSoundChange2");
    EXPECT_EQ(music->getNormalTexture(), kOn);
    // Opening a channel goes to full volume: the slider shows 100, and both the stored and the
    // actual volume are 1.0. Closing one, as done below for the effects, takes slider and volume
    // to 0.
    EXPECT_EQ(find<vd::Slider>("Slider2")->getPercent(), 100);
    EXPECT_FLOAT_EQ(GameData::getInstance()->getFMusicVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio().getBackgroundMusicVolume(), 1.0f);

    tap("btnSoundChange1");
    EXPECT_TRUE(GameData::getInstance()->getBIsMusicEffClose());
    EXPECT_EQ(find<vd::Button>("btnSoundChange1")->getNormalTexture(), kOff);
    EXPECT_EQ(find<vd::Slider>("Slider1")->getPercent(), 0);
    EXPECT_FLOAT_EQ(audio().getEffectsVolume(), 0.0f);
}

TEST_F(GameSettingLayerTest, SliderToZeroClosesTheChannelAndUpOpensIt) {
    open();
    auto* slider = find<vd::Slider>("Slider1");
    EXPECT_EQ(slider->getPercent(), 50);
    const vd::Rect box = slider->getBoundingBox();
    // The bounding box is in the parent's coordinates while tapPoint takes a point on the screen,
    // so both points have to be converted.
    const vd::Vec2 left =
        slider->getParent()->convertToWorldSpace(vd::Vec2(box.getMinX(), box.getMidY()));
    const vd::Vec2 middle =
        slider->getParent()->convertToWorldSpace(vd::Vec2(box.getMidX(), box.getMidY()));

    tapPoint(left.x, left.y);
    EXPECT_EQ(slider->getPercent(), 0);
    EXPECT_TRUE(GameData::getInstance()->getBIsMusicEffClose());
    EXPECT_EQ(find<vd::Button>("btnSoundChange1")->getNormalTexture(), kOff);
    EXPECT_FLOAT_EQ(audio().getEffectsVolume(), 0.0f);

    tapPoint(middle.x, middle.y);
    // The exact percentage is left open, but the stored volume must match it: 50 percent would be
    // 0.5.
    EXPECT_GT(slider->getPercent(), 0);
    EXPECT_FALSE(GameData::getInstance()->getBIsMusicEffClose());
    EXPECT_EQ(find<vd::Button>("btnSoundChange1")->getNormalTexture(), kOn);
    EXPECT_FLOAT_EQ(GameData::getInstance()->getFMusicEffVolume(), slider->getPercent() / 100.0f);
}

// Tests the list without the settings around it. Flag 1 lists the provinces, flag 2 the cities of
// the province given by name.
class ProCityLayerTest : public Harness {
protected:
    ProCityLayer* openList(int flag, const std::string& province = "") {
        auto list = ProCityLayer::create();
        // Flag and province have to be in place before onLoadData, so that the areas loaded are
        // the ones asked for.
        list->setFlag(flag);
        list->setProName(province);
        list->onLoadData();
        auto* raw = runPopup(list);
        advance(0);
        return raw;
    }

    // Replaces the region file by a fixture in the writable folder, searched first.
    void useAreaFile(const std::string& json) {
        const std::string dir = dataDir() + "res/";
        auto* files = vd::FileUtils::getInstance();
        files->createDirectory(dir);
        files->writeStringToFile(json, dir + "aera.json");
        // The order of the search paths decides: the fixture's folder comes first and hides the
        // aera.json in res, while res stays available for whatever else is loaded.
        files->removeAllSearchPaths();
        files->addSearchPath(dir);
        files->addSearchPath("res");
    }
};

TEST_F(ProCityLayerTest, GridRowsFromTheReference) {
    // Nine provinces, seven cities of the first, a non-object and an object without "pid".
    std::string json = "[1, {\"areaid\":\"99\",\"areaname\":\"无\"}";
    for (int i = 1; i <= 9; ++i) {
        json += ",{\"areaid\":\"" + std::to_string(i) + "\",\"areaname\":\"P" + std::to_string(i) +
                "\",\"pid\":\"0\"}";
    }
    for (int i = 1; i <= 7; ++i) {
        json += ",{\"areaid\":\"1" + std::to_string(i) + "\",\"areaname\":\"C" + std::to_string(i) +
                "\",\"pid\":\"1\"}";
    }
    json += "]";
    useAreaFile(json);

    struct Case {
        int flag;
        size_t count;
        int perRow;
        float gap;
    };
    // Nine provinces at four to a row make rows of 4, 4 and 1; seven cities at three to a row make
    // 3, 3 and 1. The last button, index 8 or 6, is therefore in column 0 of row 2, which is 2
    // times 50 below the reference.
    for (const Case c : {Case{1, 9, 4, 100.0f}, Case{2, 7, 3, 140.0f}}) {
        SCOPED_TRACE(c.flag);
        auto* list = openList(c.flag, "P1");
        const vd::Vec2 ref = find<vd::Sprite>("spRef")->getPosition();
        std::vector<vd::Button*> buttons;
        for (const auto& child : list->getRoot()->getChildren()) {
            auto* b = dynamic_cast<vd::Button*>(child.get());
            if (b && !b->getTitleText().empty()) buttons.push_back(b);
        }
        ASSERT_EQ(buttons.size(), c.count);
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_FLOAT_EQ(buttons[i]->getPositionX(),
                            ref.x + static_cast<float>(i % c.perRow) * c.gap);
            EXPECT_FLOAT_EQ(buttons[i]->getPositionY(),
                            ref.y - static_cast<float>(i / c.perRow) * 50);
            EXPECT_EQ(buttons[i]->getContentSize().width, 60);
            EXPECT_EQ(buttons[i]->getTitleFontSize(), 24);
        }
        EXPECT_EQ(buttons.back()->getPositionY(), ref.y - 100) << "the last row holds one";
    }
}

TEST_F(ProCityLayerTest, EmptyListsForUnknownProvinceOrBadFile) {
    // The first two lists read the shipped file and find no such province. The other two read a
    // file whose top level is an object instead of an array, and one that cannot be parsed.
    EXPECT_TRUE(areaTitles(openList(2, "亚特兰蒂斯")->getRoot()).empty());
    EXPECT_TRUE(areaTitles(openList(2, "")->getRoot()).empty());
    useAreaFile("{\"areaid\":\"1\"}");
    EXPECT_TRUE(areaTitles(openList(1)->getRoot()).empty());
    useAreaFile("not json");
    EXPECT_TRUE(areaTitles(openList(1)->getRoot()).empty());
}

TEST_F(ProCityLayerTest, ShippedRegionFileListsProvincesAndTheirCities) {
    const auto provinces = areaTitles(openList(1)->getRoot());
    EXPECT_EQ(provinces.size(), 34u);
    EXPECT_THAT(provinces, ::testing::Contains("北京"));
    const auto cities = areaTitles(openList(2, "广东")->getRoot());
    EXPECT_THAT(cities, ::testing::Contains("广州"));
    // As a city of 四川, 成都 shows that the cities are filtered by province.
    EXPECT_THAT(cities, ::testing::Not(::testing::Contains("成都")));
}

TEST_F(ProCityLayerTest, ChoiceSendsItsNameAndCloseSendsNothing) {
    openList(2, "四川");
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<ProCityLayer>(), nullptr);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(audio().calls().empty()) << "the list closes without a sound";

    auto* list = openList(1);
    // The first button with a title is the first area listed, which is 北京 in the shipped file.
    vd::Button* first = nullptr;
    for (const auto& child : list->getRoot()->getChildren()) {
        auto* b = dynamic_cast<vd::Button*>(child.get());
        if (b && !b->getTitleText().empty()) {
            first = b;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    first->setName("firstArea");
    tap("firstArea");
    advance(0);
    // Exactly one event proves that the choice is announced once and that the earlier close added
    // none.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].name, "UpdateSettingPro");
    EXPECT_EQ(events()[0].payload, "北京");
    EXPECT_EQ(screen<ProCityLayer>(), nullptr);
}
