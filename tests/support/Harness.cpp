/*
 * Puts the engine's process-wide singletons into a known state before each test and takes them
 * down afterwards, so that no test sees what another left behind. In between, touches and typing
 * go through ScreenDriver by widget name, and time moves only when a test asks for frames. Named
 * events and HTTP requests are recorded along the way for the test to inspect.
 */
#include "tests/support/Harness.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/GameEvents.h"
#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/base/View.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"
#include "game/GameComposition.h"

void Harness::SetUp() {
    // In POSIX zone strings the sign is reversed: CST-8 is eight hours ahead of UTC. tzset makes
    // the C library take up the change.
    setenv("TZ", "CST-8", 1);
    tzset();
    // A resource folder already set in the environment wins over the one in the source tree.
    if (!std::getenv("VERSEDUEL_RES_DIR")) setenv("VERSEDUEL_RES_DIR", VD_SOURCE_DIR "/res", 1);

    char pattern[] = "/tmp/vdtest-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    m_dataDir = std::string(dir) + "/";

    vd::Clock::instance().useVirtual(kStartMillis);
    AppConfig::destroyInstance();
    auto* files = vd::FileUtils::getInstance();
    files->setWritablePath(m_dataDir);
    files->removeAllSearchPaths();
    files->addSearchPath("res");
    // These instances are dropped after the writable path has changed, so their replacements are
    // created with the new folder in place.
    vd::UserDefault::destroyInstance();
    vd::AudioEngine::destroyInstance();

    auto* director = vd::Director::getInstance();
    director->reset();
    // Window and design resolution are the same size, so one design unit is one pixel and test
    // coordinates need no scaling.
    auto view = vd::View::create("test", vd::Size(640, 1136), 1.0f);
    view->setDesignResolutionSize(640, 1136, vd::ResolutionPolicy::ShowAll);
    director->setView(view);
    director->startAnimation();

    vd::HttpClient::destroyInstance();
    // The transport is shared with the client, so the test can still read the recorded requests
    // through m_http.
    m_http = std::make_shared<vd::RecordingHttpTransport>();
    vd::HttpClient::getInstance()->setTransport(m_http);

    auto host = std::make_unique<TestHost>();
    // The raw pointer is taken before the move, since ownership passes to HostActivity. It must
    // not be used once another host is installed.
    m_host = host.get();
    HostActivity::install(std::move(host));

    composeGame();
    GameData::resetForTests();
    m_events.clear();
    // The observer goes in last, so events fired during set-up are not recorded. A null payload
    // and an empty one both store "", and only hasPayload tells them apart.
    GameEvents::setObserver([this](const std::string& name, const std::string* payload) {
        m_events.push_back({name, payload != nullptr, payload ? *payload : std::string()});
    });
}

void Harness::TearDown() {
    // The observer captures `this`, so it is removed before the rest of the teardown can fire
    // events into a dying fixture.
    GameEvents::setObserver({});
    vd::Director::getInstance()->reset();
    vd::HttpClient::destroyInstance();
    m_http.reset();
    vd::UserDefault::destroyInstance();
    HostActivity::install(nullptr);
    m_host = nullptr;
    std::error_code ignored;
    if (!m_dataDir.empty()) std::filesystem::remove_all(m_dataDir, ignored);
}

void Harness::advance(double seconds) {
    // Rounds to the nearest frame. As a float, 1/60 is slightly too large, so one second divides
    // to about 59.999997; the added 0.5 makes that 60 where plain truncation would give 59.
    const int n = seconds <= 0 ? 1 : static_cast<int>(seconds / kFrame + 0.5);
    frames(n);
}

void Harness::frames(int n) {
    auto* director = vd::Director::getInstance();
    for (int i = 0; i < n; ++i) {
        // The clock moves before the tick, so code run by the frame already reads the new time.
        vd::Clock::instance().advance(kFrame);
        director->tick(kFrame);
    }
}

namespace {

// Runs one driver step; a widget it cannot find fails the test with the driver's reason.
void drive(bool (*step)(const std::string&, std::string*), const std::string& name) {
    std::string error;
    if (!step(name, &error)) ADD_FAILURE() << error;
}

}  // namespace

void Harness::tap(const std::string& name) { drive(ScreenDriver::tap, name); }
void Harness::dragOff(const std::string& name) { drive(ScreenDriver::dragOff, name); }
void Harness::press(const std::string& name) { drive(ScreenDriver::press, name); }
void Harness::release(const std::string& name) { drive(ScreenDriver::release, name); }
void Harness::cancel(const std::string& name) { drive(ScreenDriver::cancel, name); }

void Harness::type(const std::string& name, const std::string& text) {
    std::string error;
    if (!ScreenDriver::type(name, text, &error)) ADD_FAILURE() << error;
}

std::string Harness::textOf(const std::string& name) {
    std::string out;
    // The failure is not fatal: the test goes on with an empty string.
    if (!ScreenDriver::textOf(name, out)) ADD_FAILURE() << "no text widget named \"" << name << "\"";
    return out;
}
