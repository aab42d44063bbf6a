#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class Text;
}

/// The form's message pop-up: a refused entry, or the server's answer to a submission.
/// After a success its buttons start a new submission; otherwise they only close it.
class GameAddSub2AlertLayer : public GameScreen {
public:
    static std::shared_ptr<GameAddSub2AlertLayer> create() {
        return vd::makeNode<GameAddSub2AlertLayer>();
    }

    bool init() override;

    virtual std::string getTextContent() const { return m_textContent; }
    virtual void setTextContent(const std::string& text) { m_textContent = text; }
    virtual bool getIsSuccess() const { return m_isSuccess; }
    virtual void setIsSuccess(bool success) { m_isSuccess = success; }

    /// Copies the message into "Text1".
    void onSend();
    void onCloseClick();

private:
    std::string m_textContent;
    bool m_isSuccess = false;
    vd::Text* m_text1 = nullptr;
};
