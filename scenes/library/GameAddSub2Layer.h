#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/ui/EditBoxDelegate.h"
#include "net/BackendRequest.h"

namespace vd {
class EditBox;
class Label;
class Sprite;
class Text;
}  // namespace vd

/// The submission form: a question and four answers, the first of them the correct one.
/// The edit boxes keep no text of their own; the form's texts and the overlay labels above
/// the boxes carry it, so a box always starts editing from what its label shows.
class GameAddSub2Layer : public GameScreen, public vd::EditBoxDelegate {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameAddSub2Layer>(); }

    ~GameAddSub2Layer() override;
    bool init() override;

    void editBoxEditingDidBegin(vd::EditBox* editBox) override;
    void editBoxEditingDidEnd(vd::EditBox* editBox) override;
    void editBoxTextChanged(vd::EditBox* editBox, const std::string& text) override;
    void editBoxReturn(vd::EditBox* editBox) override;

    void onSubmitClick();
    void onHttpRequestCompleted(const BackendReply& reply);
    /// Opens the message pop-up over the form.
    void showAlert(const std::string& text, bool success);

    const std::string& getFieldText(int field) const { return m_texts.at(static_cast<size_t>(field)); }

    /// Field order: title, A (correct), B, C, D.
    static constexpr int kFieldCount = 5;

private:
    /// The field of an edit box tag, or -1 for a box that is not one of the form's.
    static int fieldOfTag(int tag);
    /// The key of the message for the first failed check, "" when every check passes.
    std::string checkFields() const;
    void createField(int field);

    std::array<std::string, kFieldCount> m_texts;
    std::array<vd::EditBox*, kFieldCount> m_boxes{};
    std::array<vd::Label*, kFieldCount> m_labels{};
    vd::Text* m_textCat = nullptr;
    vd::Text* m_textErr = nullptr;
    vd::Button* m_btnBack = nullptr;
    vd::Button* m_btnSubmit = nullptr;
};
