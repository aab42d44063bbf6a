#pragma once

#include <memory>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Text;
}

/// What an opened box gave. Closing it has the item panel refresh the inventory.
class NewPackageDetailUseBoxLayer : public GameScreen {
public:
    static std::shared_ptr<NewPackageDetailUseBoxLayer> create() {
        return vd::makeNode<NewPackageDetailUseBoxLayer>();
    }

    bool init() override;

    /// Records with "propid" and "number", in the order the box listed them.
    void setValGetTools(const vd::ValueVector& tools) { m_valGetTools = tools; }
    vd::ValueVector getValGetTools() const { return m_valGetTools; }

    void loadData();
    void onConfirmClick();
    void onCloseClick();

private:
    vd::ValueVector m_valGetTools;
    vd::Text* m_textInfo = nullptr;
};
