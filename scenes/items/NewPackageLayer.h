#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Panel;
class ScrollView;
class Sprite;
class Text;
}  // namespace vd

/// The package: every owned item as a tile of a three-column grid. A tile opens the
/// synthesis panel (materials) or the item detail (everything else) over the package.
class NewPackageLayer : public GameScreen {
public:
    static std::shared_ptr<NewPackageLayer> create() { return vd::makeNode<NewPackageLayer>(); }

    bool init() override;

    /// Builds one tile per owned record, in list order, growing the scroll area as needed.
    void loadScrollView1();
    /// Drops every tile and draws the grid again from the owned list.
    void resetData();
    /// Drops every tile and asks the backend for the owned list; its reply redraws.
    void resetDataFromServer();
    void updateSelfPack();
    /// The refresh follow-up: draws the grid from the owned list after every reply that
    /// arrived, whatever it held.
    void onUpdateSelfPackRequest(bool hadThispro);
    void onUseClick(vd::Node* sender, vd::Widget::TouchEventType type, const vd::ValueMap& item);
    void onCloseClick();

private:
    void removeTiles();

    vd::Panel* m_panel1 = nullptr;
    vd::ScrollView* m_scrollView1 = nullptr;
    vd::Sprite* m_spBgRef = nullptr;
    vd::Sprite* m_spUseRef = nullptr;
    vd::Text* m_textRef = nullptr;
    vd::Button* m_btnClose = nullptr;
};
