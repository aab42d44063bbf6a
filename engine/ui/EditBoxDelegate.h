#pragma once

#include <string>

namespace vd {

class EditBox;

/// What an edit box tells its owner. Called on the main thread, from the box's own calls
/// (taps, typing, return). The delegate must outlive the box or be cleared from it.
class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox* editBox) { (void)editBox; }
    virtual void editBoxEditingDidEnd(EditBox* editBox) { (void)editBox; }
    /// `text` is the whole text being edited after the change.
    virtual void editBoxTextChanged(EditBox* editBox, const std::string& text) {
        (void)editBox;
        (void)text;
    }
    virtual void editBoxReturn(EditBox* editBox) = 0;
};

}  // namespace vd
