// Drawing the busiest screens in software: the main menu with its avatar and a pop-up open,
// and over the menu the rank list (eight rows of avatars, badges and texts), the shop (a
// grid of eleven priced items) and the package. The goal is at most 25% of a 60 fps frame
// (16.7 ms) for each; "frame_share_pct" reports it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/host/DesktopHost.h"
#include "core/GameData.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/base/View.h"
#include "engine/network/HttpClient.h"
#include "engine/network/RecordingHttpTransport.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Frame.h"
#include "engine/render/Renderer.h"
#include "scenes/account/GameNetAlertLayer.h"
#include "scenes/items/NewPackageLayer.h"
#include "scenes/items/NewShopLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/social/GameRankListLayer.h"

namespace {

// Used both as the step of each director tick and as the whole that frame_share_pct is a share of,
// so a change here moves both.
constexpr double kFrameSeconds = 1.0 / 60.0;

// Every field goes in as text, numbers included; a key listed twice keeps its last value.
vd::Value record(std::initializer_list<std::pair<const char*, std::string>> fields) {
    vd::ValueMap map;
    for (const auto& [key, value] : fields) map[key] = vd::Value(value);
    return vd::Value(map);
}

// Eleven items on offer, priced in both currencies, and four of them owned.
void stockItems(GameData* data) {
    // The loop below indexes this array up to 10, so its bound and the number of names must change
    // together.
    const char* icons[] = {"tool12", "tool17", "tool21", "tool22", "tool23", "book31",
                           "book32", "book33", "box61", "box62", "box63"};
    vd::ValueVector catalogue;
    vd::ValueVector owned;
    for (int i = 0; i < 11; ++i) {
        const std::string id = std::to_string(100 + i);
        // Even items cost 300 `money` and odd ones 20 `smoney`, the other price being "0": item
        // 100 is the first kind, item 101 the second.
        const bool coins = i % 2 == 0;
        catalogue.push_back(record({{"propid", id}, {"propname", "诗书" + std::to_string(i)}, {"proptype", "4"},
                                    {"imgurl", icons[i]}, {"quality", std::to_string(1 + i % 3)},
                                    {"money", coins ? "300" : "0"}, {"smoney", coins ? "0" : "20"},
                                    {"status", "1"}, {"maxnum", "99"}, {"text", "升级技能所需的书卷。"}}));
        // An owned record repeats the propid of its catalogue entry and has its own proptouserid:
        // item 100 is owned as "p100".
        if (i < 4) {
            owned.push_back(record({{"propid", id}, {"proptouserid", "p" + id}, {"propname", "诗书"},
                                    {"proptype", "4"}, {"number", "3"}, {"imgurl", icons[i]},
                                    {"quality", "1"}, {"date", "-1"}, {"prop", "1"}, {"text", "书卷"}}));
        }
    }
    data->setShopProAll(catalogue);
    data->setProAll(owned);
}

// Eight rows of the whole-country ranking, none with a picture (each draws its face).
std::string rankReply() {
    // The JSON is put together by hand, with a comma before every row but the first; row 2 carries
    // userid "u2" and rank "2".
    std::string rows;
    for (int i = 1; i <= 8; ++i) {
        rows += std::string(i > 1 ? "," : "") + R"({"userid":"u)" + std::to_string(i) + R"(","nickname":"诗友)" +
                std::to_string(i) + R"(","dan":"3","star":"2","i":")" + std::to_string(i) +
                R"(","city":"杭州","headimgurl":""})";
    }
    return R"({"state":"success","myranks_3":{"i":"12"},"ranks_3":[)" + rows + "]}";
}

// Sets up the process-wide singletons for one benchmark run and keeps the scene and the transport
// alive while it lasts. The state is global, so two of these must not exist at the same time.
class Screens {
public:
    explicit Screens(const std::string& dataDir) {
        // A fixed virtual time, so that the picture does not depend on when the benchmark runs.
        vd::Clock::instance().useVirtual(1797991200000LL);
        auto* files = vd::FileUtils::getInstance();
        // `dataDir` must end in a slash: the avatar's path below is made by plain concatenation.
        files->setWritablePath(dataDir);
        files->addSearchPath("res");
        m_http = std::make_shared<vd::RecordingHttpTransport>();
        // Installed before any scene exists, so that the requests of the screens are recorded here
        // for answerAll to reply to.
        vd::HttpClient::getInstance()->setTransport(m_http);
        HostActivity::install(std::make_unique<DesktopHost>());
        auto* director = vd::Director::getInstance();
        auto view = vd::View::create("bench", vd::Size(640, 1136), 1.0f);
        view->setDesignResolutionSize(640, 1136, vd::ResolutionPolicy::ShowAll);
        director->setView(view);

        // A cached avatar, so the circular clip is part of the picture.
        std::filesystem::create_directories(dataDir + "WeChat/Head");
        vd::Frame avatar(96, 96);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) avatar.setPixel(x, y, {200, 120, 60, 255});
        avatar.writePng(dataDir + "WeChat/Head/HeadImgSelf.png");

        // The player and the items are filled in before the menu is created, so that it is built
        // with them already in place.
        auto* data = GameData::getInstance();
        data->setUserID("bench-01");
        data->setUserName("李白");
        data->setUserDan("3");
        data->setUserMoney("1280");
        data->setUserDiamond("36");
        data->setIsConed(true);
        stockItems(data);
        m_scene = GameMenuLayer::createScene();
        director->runWithScene(m_scene);
        tick(1);
    }
    // The body runs before the members are released, so m_scene still holds the scene while the
    // director is reset.
    ~Screens() { vd::Director::getInstance()->reset(); }

    // Advances by fixed steps whatever the real time: 60 frames are one second of scene time.
    void tick(int frames) {
        for (int i = 0; i < frames; ++i) vd::Director::getInstance()->tick(kFrameSeconds);
    }
    // A null popup is passed over, which leaves the menu alone on the screen. The offsets are half
    // of the 640x1136 design size, so a window of exactly that size puts the popup at (0, 0).
    void open(const std::shared_ptr<vd::Node>& popup) {
        if (!popup) return;
        const vd::Size win = vd::Director::getInstance()->getWinSize();
        popup->setPosition(win.width / 2 - 320, win.height / 2 - 568);
        m_scene->addChild(popup, 800);
        tick(1);
    }
    // Answers every open request with `body`, then lets the screen settle.
    void answerAll(const std::string& body) {
        // The list is a copy, and the index in it is the number that reply() takes. Requests that
        // a reply sets off are not in the copy and stay unanswered.
        const auto requests = m_http->requests();
        for (size_t i = 0; i < requests.size(); ++i) {
            if (!requests[i].answered) m_http->reply(i, 200, body);
        }
        tick(60);
    }
    // Not owning: valid only while this object lives.
    vd::Scene* scene() const { return m_scene.get(); }

private:
    std::shared_ptr<vd::RecordingHttpTransport> m_http;
    std::shared_ptr<vd::Scene> m_scene;
};

// `open` brings up the screen to be measured. It runs once, outside the timed loop, so building
// the screen is not counted.
void BM_RenderScreen(benchmark::State& state, const std::function<void(Screens&)>& open) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/vd-bench-render-XXXXXX";
    const std::string dataDir = std::string(mkdtemp(tmpl)) + "/";
    {
        // The inner block destroys the renderer and then the screens before their data folder is
        // deleted.
        Screens screens(dataDir);
        open(screens);
        vd::Renderer renderer(640, 1136);
        renderer.render(screens.scene());  // warm the image and glyph caches
        // Adds up the render calls by the steady clock, since the counter below needs the time as
        // a number.
        double seconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            renderer.render(screens.scene());
            benchmark::DoNotOptimize(renderer.frame().data());
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // Mean seconds per render over the length of a frame: 480 renders in 2 s are 4.17 ms each,
        // which gives 25.
        state.counters["frame_share_pct"] =
            100.0 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
    }
    std::filesystem::remove_all(dataDir);
}

BENCHMARK_CAPTURE(BM_RenderScreen, menu_with_alert, [](Screens& s) { s.open(GameNetAlertLayer::create()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderScreen, rank_list,
                  [](Screens& s) {
                      // The screen has to be open before the reply: answerAll only reaches
                      // requests already recorded. Its 60 ticks then let the rows be built from
                      // the answer.
                      s.open(GameRankListLayer::create());
                      s.answerAll(rankReply());
                  })
    ->Unit(benchmark::kMillisecond);
// Measured after the single tick that open() makes; the items come from stockItems, so no reply is
// given.
BENCHMARK_CAPTURE(BM_RenderScreen, shop, [](Screens& s) { s.open(NewShopLayer::create()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderScreen, package,
                  [](Screens& s) {
                      // One more second of scene time before measuring, as answerAll gives the
                      // rank list.
                      s.open(NewPackageLayer::create());
                      s.tick(60);
                  })
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
