#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class ImageView;
class Text;
}  // namespace vd

struct BackendReply;

/// The upgrade of one skill: current and next level, the books and coins it costs.
class GameGuoziUseLayer : public GameScreen {
public:
    static std::shared_ptr<GameGuoziUseLayer> create() { return vd::makeNode<GameGuoziUseLayer>(); }

    bool init() override;

    virtual void setCat(int category) { m_cat = category; }
    virtual int getCat() const { return m_cat; }

    /// Shows the category's next upgrade from `Skill`, the level table and the books held.
    void onSend();
    void onUpClick();
    void onUpHttpRequestCompleted(const BackendReply& reply);
    void onCloseClick();

private:
    /// What an upgrade was sent with; its reply applies exactly that.
    struct Upgrade {
        int cat;
        std::string money;
        std::string books;
        std::string bookPropId;
        std::string level;
    };
    static bool isUpgraded(const BackendReply& reply);
    static void applyUpgrade(const Upgrade& sent);
    /// The first held item of the book kind: its count and item id.
    void countBooks();

    int m_cat = 0;
    std::string m_curLevel;
    std::string m_bookKind;
    int m_bookOwned = 0;
    std::string m_bookNeed;
    std::string m_bookPropId;
    std::string m_moneyNeed;
    bool m_shifted = false;

    vd::ImageView* m_image1 = nullptr;
    vd::ImageView* m_imageBook = nullptr;
    vd::Text* m_text1 = nullptr;
    vd::Text* m_text2 = nullptr;
    vd::Text* m_textLv1 = nullptr;
    vd::Text* m_textLv2 = nullptr;
    vd::Text* m_textBookCount = nullptr;
    vd::Text* m_textMoney = nullptr;
    vd::Text* m_text2_1 = nullptr;
    vd::Text* m_text2_2 = nullptr;
    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnUp = nullptr;
};
