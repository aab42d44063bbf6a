// The application's launch: the view, the frame loop's settings, the resources and the
// first screen, as the engine finds them right after the call.
#include <cstdlib>

#include "app/GameApplication.h"
#include "core/GlobalTimer.h"
#include "engine/base/View.h"
#include "engine/platform/FileUtils.h"
#include "scenes/account/LoginScene.h"
#include "tests/support/Harness.h"

namespace {

class GameApplicationTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        // Start from an engine that differs from the launch in every setting it makes.
        auto* director = vd::Director::getInstance();
        director->reset();
        director->setDisplayStats(true);
        director->setAnimationInterval(0.5);
        vd::FileUtils::getInstance()->removeAllSearchPaths();
    }

    // What the launch must leave, whatever view the engine had before.
    void expectLaunched() {
        auto* director = vd::Director::getInstance();
        vd::View* view = director->getView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getDesignResolutionSize().width, 640.0f);
        EXPECT_EQ(view->getDesignResolutionSize().height, 1136.0f);
        EXPECT_EQ(view->getResolutionPolicy(), vd::ResolutionPolicy::ShowAll);
        EXPECT_FALSE(director->isDisplayStats());
        EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60.0);
        const char* resources = std::getenv("VERSEDUEL_RES_DIR");
        ASSERT_NE(resources, nullptr);
        EXPECT_EQ(vd::FileUtils::getInstance()->getSearchPaths(),
                  std::vector<std::string>{std::string(resources) + "/"});

        // The login screen runs at once, without a transition, built at the design size
        // (so the design resolution was set before it) from its layout in "res" (so the
        // search path was added before it).
        EXPECT_FALSE(director->isInTransition());
        auto* login = screen<LoginScene>();
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(director->getRunningScene(), login->getParent());
        EXPECT_EQ(login->getRoot()->getContentSize().width, 640.0f);
        EXPECT_EQ(login->getRoot()->getContentSize().height, 1136.0f);
        EXPECT_TRUE(visible("btnVisitorLogin"));

        // The launch starts none of the background timers.
        for (GlobalTimer* timer :
             {GlobalTimer::gTime1(), GlobalTimer::gTime2(), GlobalTimer::gTime3(),
              GlobalTimer::gTime4(), GlobalTimer::gTimeNet()}) {
            EXPECT_FALSE(timer->isOpen());
        }
    }
};

TEST_F(GameApplicationTest, LaunchWithoutAViewCreatesTheTestView) {
    GameApplication app;
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    vd::View* view = vd::Director::getInstance()->getView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle(), "test");
    EXPECT_EQ(view->getFrameSize().width, 640.0f);
    EXPECT_EQ(view->getFrameSize().height, 1136.0f);
    EXPECT_EQ(view->getFrameZoom(), 1.0f);
    expectLaunched();
}

TEST_F(GameApplicationTest, LaunchKeepsAViewTheHostMadeAndSetsItsDesignResolution) {
    auto window = vd::View::create("desktop window", vd::Size(1080, 1920), 0.5f);
    window->setDesignResolutionSize(320, 480, vd::ResolutionPolicy::ExactFit);
    vd::Director::getInstance()->setView(window);

    GameApplication app;
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    EXPECT_EQ(vd::Director::getInstance()->getView(), window.get());
    EXPECT_EQ(window->getTitle(), "desktop window");
    EXPECT_EQ(window->getFrameSize().width, 1080.0f);
    EXPECT_EQ(window->getFrameZoom(), 0.5f);
    expectLaunched();
}

}  // namespace
