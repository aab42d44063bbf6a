#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Sprite;
}  // namespace vd

/// The province list (flag 1) or the city list of one province (flag 2) of the settings
/// pop-up, read from "aera.json". A choice is sent as "UpdateSettingPro" or
/// "UpdateSettingCity" and closes the list.
class ProCityLayer : public GameScreen {
public:
    static std::shared_ptr<ProCityLayer> create() { return vd::makeNode<ProCityLayer>(); }

    bool init() override;

    void setFlag(int flag) { m_flag = flag; }
    int getFlag() const { return m_flag; }
    void setProName(const std::string& name) { m_proName = name; }
    const std::string& getProName() const { return m_proName; }

    /// Reads the region file and builds one button per area of the current mode.
    void onLoadData();
    void loadPro();
    void loadCity();
    void onBtnChoiceClick(const vd::ValueMap& area);
    void onCloseClick();

    const vd::ValueVector& getProList() const { return m_proList; }
    const vd::ValueVector& getCityList() const { return m_cityList; }

private:
    void loadGrid(const vd::ValueVector& areas, int perRow, float columnGap);

    int m_flag = 0;
    std::string m_proName;
    vd::ValueVector m_proList;
    vd::ValueVector m_cityList;
    vd::Sprite* m_spRef = nullptr;
};
