// The real desktop window on a private X server: a synthesised mouse click on the visitor
// button signs in and the main menu appears; keys typed into an edit box reach its form.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/driver/ScreenDriver.h"
#include "engine/base/Director.h"
#include "engine/base/IntervalActions.h"
#include "engine/render/DesktopWindow.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Label.h"
#include "core/GameData.h"
#include "scenes/account/LoginScene.h"
#include "scenes/library/GameAddSub2Layer.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/support/Harness.h"

// The session bus library keeps a buffer of its own past exit; nothing of ours runs in it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using SteadyClock = std::chrono::steady_clock;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

pid_t spawn(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child must not outlive the test, nor hold its output open.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a short command to the end; false when it fails or outlives the time-out.
bool runCommand(const std::vector<std::string>& args, int timeoutMs = 3000) {
    const pid_t pid = spawn(args);
    if (pid < 0) return false;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (SteadyClock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One private X server for the suite: SDL keeps its connection to the display for the
// whole process, as the game does.
class WindowTest : public Harness {
protected:
    static void SetUpTestSuite() {
        if (!onPath("Xvfb") || !onPath("xdotool")) return;
        // Xvfb picks a free display itself and reports it once it accepts clients: test
        // programs run side by side, and a number chosen here could be taken by another.
        int fds[2];
        if (::pipe(fds) != 0) return;
        s_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp"});
        ::close(fds[1]);
        std::string number;
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (s_xvfb > 0 && SteadyClock::now() < deadline) {
            struct pollfd p {fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) stopXvfb();
        else s_display = ":" + number;
    }
    static void TearDownTestSuite() { stopXvfb(); }

    void SetUp() override {
        Harness::SetUp();
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_GT(s_xvfb, 0) << "Xvfb did not start";
        m_oldDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        setenv("DISPLAY", s_display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }

    void TearDown() override {
        m_window.reset();
        if (!m_oldDisplay.empty()) setenv("DISPLAY", m_oldDisplay.c_str(), 1);
        else unsetenv("DISPLAY");
        Harness::TearDown();
    }

    static void stopXvfb() {
        if (s_xvfb > 0) {
            ::kill(s_xvfb, SIGTERM);
            int status = 0;
            ::waitpid(s_xvfb, &status, 0);
        }
        s_xvfb = -1;
    }

    static bool waitFor(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (SteadyClock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // One frame of the window on the virtual clock: its events, a tick, the picture.
    bool frame() {
        const bool open = m_window->pumpEvents();
        advance(0);
        m_window->present();
        return open;
    }
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        return waitFor([&] { return !frame() || done(); }, timeoutMs) && done();
    }

    // The widget's centre in window coordinates, as xdotool wants them.
    std::vector<std::string> at(const std::string& widget) {
        vd::Node* node = ScreenDriver::find(widget);
        EXPECT_NE(node, nullptr) << widget;
        const vd::Vec2 p = m_window->windowPointOf(node ? ScreenDriver::centreOf(node) : vd::Vec2());
        return {std::to_string(static_cast<int>(p.x)), std::to_string(static_cast<int>(p.y))};
    }
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runCommand(args);
    }

    std::unique_ptr<vd::DesktopWindow> m_window = std::make_unique<vd::DesktopWindow>();
    std::string m_oldDisplay;
    static inline std::string s_display;
    static inline pid_t s_xvfb = -1;
};

TEST_F(WindowTest, ClickingTheVisitorButtonSignsInAndShowsTheMenu) {
    host().deviceId = "window-device-7";
    start<LoginScene>();
    ASSERT_TRUE(m_window->open("Verse Duel"));
    const std::string id = std::to_string(m_window->nativeWindowId());
    ASSERT_NE(id, "0");
    for (int i = 0; i < 10; ++i) frame();

    // Pressed on a button and released outside the window: cancelled, so no click sound
    // and no action.
    const auto login2 = at("btnLogin2");
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "--window", id, login2[0], login2[1], "mousedown", "1"}));
    ASSERT_TRUE(runUntil([&] { return find<vd::Button>("btnLogin2")->isHighlighted(); }));
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "1275", "1020", "mouseup", "1"}));
    ASSERT_TRUE(runUntil([&] { return !find<vd::Button>("btnLogin2")->isHighlighted(); }));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(http().requestCount(), 0u);
    for (const auto& call : audio().calls()) EXPECT_NE(call.path, "Music/btnVoice.mp3");

    // A real click on the visitor button sends the visitor login; its reply opens the menu.
    const auto button = at("btnVisitorLogin");
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "--window", id, button[0], button[1], "click", "1"}));
    ASSERT_TRUE(runUntil([&] { return http().requestCount() > 0; })) << "the click did not reach the button";
    ASSERT_TRUE(http().replyNext(200, R"({"state":"success","useridshare":"tokWIN","nickname":"N","money":"900"})"));
    ASSERT_TRUE(runUntil([&] { return screen<GameMenuLayer>() != nullptr && !vd::Director::getInstance()->isInTransition(); }));
}

TEST_F(WindowTest, AnIdleScreenShowsNoNewFrameWhileAnActionOrAPressShowsThem) {
    start<LoginScene>();
    ASSERT_TRUE(m_window->open("Verse Duel"));
    const std::string id = std::to_string(m_window->nativeWindowId());
    // One frame of the window as its loop runs it: events, a tick, the picture if it changed.
    auto shown = [&] {
        m_window->pumpEvents();
        frames(1);
        return m_window->presentIfChanged();
    };
    EXPECT_TRUE(shown()) << "the first frame was not drawn";
    for (int i = 0; i < 60; ++i) shown();

    const uint64_t idle = m_window->presentedFrames();
    for (int i = 0; i < 120; ++i) shown();
    EXPECT_EQ(m_window->presentedFrames(), idle) << "two idle seconds drew frames";

    find<vd::Button>("btnVisitorLogin")->runAction(vd::ScaleTo::create(0.25f, 1.1f));
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(shown()) << "action frame " << i;
    for (int i = 0; i < 10; ++i) shown();
    const uint64_t afterAction = m_window->presentedFrames();
    for (int i = 0; i < 30; ++i) shown();
    EXPECT_EQ(m_window->presentedFrames(), afterAction) << "frames went on after the action ended";

    // A press through the window system: the button's pressed look is shown.
    const auto button = at("btnLogin2");
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "--window", id, button[0], button[1], "mousedown", "1"}));
    ASSERT_TRUE(waitFor([&] {
        shown();
        return find<vd::Button>("btnLogin2")->isHighlighted();
    }, 5000));
    EXPECT_GT(m_window->presentedFrames(), afterAction);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "1275", "1020", "mouseup", "1"}));
    ASSERT_TRUE(runUntil([&] { return !find<vd::Button>("btnLogin2")->isHighlighted(); }));
}

TEST_F(WindowTest, MinimisingStopsTheFrameLoopAndClosingEndsIt) {
    start<LoginScene>();
    ASSERT_TRUE(m_window->open("Verse Duel"));
    auto push = [](Uint8 what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        SDL_PushEvent(&event);
    };
    auto* director = vd::Director::getInstance();
    push(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(m_window->pumpEvents());
    EXPECT_FALSE(director->isAnimating());
    push(SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(m_window->pumpEvents());
    EXPECT_TRUE(director->isAnimating());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(m_window->pumpEvents());
}

}  // namespace

TEST_F(WindowTest, KeysTypedIntoAClickedEditBoxReachTheFormAndReturnEndsEditing) {
    GameData::getInstance()->setLibSubCat("2");
    auto* form = start<GameAddSub2Layer>();
    ASSERT_TRUE(m_window->open("Verse Duel"));
    const std::string id = std::to_string(m_window->nativeWindowId());
    for (int i = 0; i < 10; ++i) frame();

    const auto box = at("EditTitle");
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "--window", id, box[0], box[1], "click", "1"}));
    ASSERT_TRUE(runUntil([&] { return vd::EditBox::getEditingBox() == find<vd::EditBox>("EditTitle"); }))
        << "the click did not open the box";
    // The window now takes text: letters as typed text, Backspace and Return as keys.
    ASSERT_TRUE(xdotool({"type", "--window", id, "Moon"}));
    ASSERT_TRUE(runUntil([&] { return form->getFieldText(0) == "Moon"; })) << form->getFieldText(0);
    ASSERT_TRUE(xdotool({"key", "--window", id, "BackSpace"}));
    ASSERT_TRUE(runUntil([&] { return form->getFieldText(0) == "Moo"; })) << form->getFieldText(0);
    ASSERT_TRUE(xdotool({"key", "--window", id, "Return"}));
    ASSERT_TRUE(runUntil([&] { return vd::EditBox::getEditingBox() == nullptr; }));
    EXPECT_EQ(find<vd::Label>("LabelTitle")->getString(), "Moo");
    EXPECT_EQ(form->getFieldText(1), "");
}
