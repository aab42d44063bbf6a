#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

#include <rapidjson/document.h>

namespace vd {
class Text;
}

struct BackendReply;

/// The four skills with their levels and current percentage; a category opens its
/// upgrade, or its completion once it is past the top level.
class GameGuoziLayer : public GameScreen {
public:
    static constexpr int kCategories = 4;
    static constexpr int kTopLevel = 9;

    static std::shared_ptr<GameGuoziLayer> create() { return vd::makeNode<GameGuoziLayer>(); }

    bool init() override;

    /// Shows the levels and asks the backend for the level table.
    void loadData();
    void onLevelTableRequestCompleted(const BackendReply& reply);
    void onCatClick(int category);
    void onCloseClick();

    /// The player's skill levels (`Skill`), four texts; a missing part reads "0".
    static std::array<std::string, kCategories> skillLevels();
    /// Writes the four levels back into `Skill`, joined with "-".
    static void saveSkillLevels(const std::array<std::string, kCategories>& levels);
    static std::string categoryName(int category);
    static std::string categoryImage(int category);
    /// A "skills" element as a level record of texts; a non-object gives an empty record.
    static vd::ValueMap levelRecord(const rapidjson::Value& element);

private:
    void setButtonsEnabled(bool enabled);
    void openComplete(int category);

    std::array<bool, kCategories> m_topLevel{};
    std::array<vd::Button*, kCategories> m_btnCat{};
    std::array<vd::Text*, kCategories> m_textLv{};
    std::array<vd::Text*, kCategories> m_textCat{};
    vd::Button* m_btnClose = nullptr;
};
