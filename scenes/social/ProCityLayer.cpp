/*
 * Shows a grid of area buttons read from a JSON file and reports the tapped one by event.
 * onLoadData filters the flat array into the province or the city list, loadGrid makes the
 * buttons, and onBtnChoiceClick sends the name and closes. The flag, and for cities the province
 * name, must be set before onLoadData, and init must have bound m_spRef, which anchors the grid.
 * The lists are only appended to, so a second load would double the entries.
 */
#include "scenes/social/ProCityLayer.h"

#include <rapidjson/document.h>

#include <iostream>

#include "app/GameEvents.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Sprite.h"

namespace {

constexpr const char* kAreaFile = "aera.json";
constexpr int kProvincesPerRow = 4;
constexpr float kProvinceGap = 100.0f;
constexpr int kCitiesPerRow = 3;
constexpr float kCityGap = 140.0f;
constexpr float kRowGap = 50.0f;
// The event payload was a fixed 60-byte buffer with its terminator.
constexpr size_t kMaxPayloadBytes = 59;

// A missing key and a value that is not a string both read as "", so an id written as a JSON
// number counts as absent.
std::string member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return it->value.GetString();
}

vd::ValueMap areaRecord(const rapidjson::Value& object) {
    vd::ValueMap area;
    area["areaname"] = vd::Value(member(object, "areaname"));
    area["areaid"] = vd::Value(member(object, "areaid"));
    area["pid"] = vd::Value(member(object, "pid"));
    return area;
}

// Cuts at a character boundary so that a long name never carries half a character.
std::string limitBytes(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. If it continues a UTF-8 character, the loop steps
    // back to that character's first byte: for twenty characters of three bytes and a limit of 59,
    // end goes from 59 to 57 and nineteen whole characters remain.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

bool ProCityLayer::init() {
    if (!initScreen("ProCityLayer")) return false;
    makeModal();
    m_spRef = bindWidget<vd::Sprite>("spRef");
    bindButton(bindWidget<vd::Button>("btnClose"), Press::EndedSilent, [this] { onCloseClick(); });
    return true;
}

void ProCityLayer::onLoadData() {
    const std::string text = vd::FileUtils::getInstance()->getStringFromFile(kAreaFile);
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError() || !doc.IsArray()) {
        std::cerr << "aera.json: not a JSON array, the area list stays empty" << std::endl;
        return;
    }
    // Objects without "pid" belong to no list.
    auto usable = [](const rapidjson::Value& v) { return v.IsObject() && v.HasMember("pid"); };
    if (m_flag == 1) {
        // Provinces are the entries whose "pid" is "0".
        for (const auto& v : doc.GetArray()) {
            if (usable(v) && member(v, "pid") == "0") m_proList.push_back(vd::Value(areaRecord(v)));
        }
        loadPro();
    } else if (m_flag == 2) {
        if (m_proName.empty()) return;
        std::string provinceId;
        // Cities point to their province by id, but only its name is known here, so a first pass
        // finds the id and a second collects the matching children. The first entry with that name
        // wins.
        for (const auto& v : doc.GetArray()) {
            if (v.IsObject() && member(v, "areaname") == m_proName) {
                provinceId = member(v, "areaid");
                break;
            }
        }
        // An empty id must stop here, because it would match every object whose "pid" is not a
        // string.
        if (provinceId.empty()) return;
        for (const auto& v : doc.GetArray()) {
            if (usable(v) && member(v, "pid") == provinceId) {
                m_cityList.push_back(vd::Value(areaRecord(v)));
            }
        }
        loadCity();
    }
}

void ProCityLayer::loadPro() { loadGrid(m_proList, kProvincesPerRow, kProvinceGap); }

void ProCityLayer::loadCity() { loadGrid(m_cityList, kCitiesPerRow, kCityGap); }

void ProCityLayer::loadGrid(const vd::ValueVector& areas, int perRow, float columnGap) {
    const vd::Vec2 ref = m_spRef->getPosition();
    for (size_t i = 0; i < areas.size(); ++i) {
        // A copy for the button's callback, which runs long after this loop has ended.
        const vd::ValueMap area = areas[i].asValueMap();
        auto button = vd::Button::create();
        button->setTitleText(area.count("areaname") ? area.at("areaname").asString() : "");
        button->setTitleFontName("simhei.ttf");
        button->setTitleFontSize(24);
        button->setTitleColor(vd::Color3B(0, 0, 0));
        // Taller than the 40 the list was drawn for: a finger needs 44.
        button->setContentSize(vd::Size(60, 44));
        // Fills row by row, with y shrinking for each new row. Index 5 among provinces is column
        // 1, row 1, so 100 right and 50 below the reference; among cities it is column 2, row 1,
        // so 280 right.
        const int column = static_cast<int>(i) % perRow;
        const int row = static_cast<int>(i) / perRow;
        button->setPosition(ref.x + column * columnGap, ref.y - row * kRowGap);
        bindButton(button.get(), Press::EndedSilent, [this, area] { onBtnChoiceClick(area); });
        m_root->addChild(button);
    }
}

void ProCityLayer::onBtnChoiceClick(const vd::ValueMap& area) {
    auto it = area.find("areaname");
    const std::string name =
        limitBytes(it == area.end() ? "" : it->second.asString(), kMaxPayloadBytes);
    GameEvents::dispatch(
        m_flag == 1 ? GameEvents::kUpdateSettingPro : GameEvents::kUpdateSettingCity, name);
    // Comes last because removal may release this object, and m_flag is still needed for the
    // dispatch above.
    removeFromParent();
}

void ProCityLayer::onCloseClick() { removeFromParent(); }
