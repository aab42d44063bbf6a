// The package, synthesis and skills screens over real HTTP (libcurl) against the reference
// backend started here on a free loopback port.
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/GameEvents.h"
#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/Clock.h"
#include "engine/ui/ScrollView.h"
#include "scenes/account/LoginScene.h"
#include "scenes/items/GameGuoziLayer.h"
#include "scenes/items/GameGuoziUseLayer.h"
#include "scenes/items/GameSynthesisLayer.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageDetailLayer.h"
#include "scenes/items/NewPackageLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "server/Accounts.h"
#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "server/economy/EconomyStore.h"
#include "tests/support/Harness.h"

namespace {

// Catalogue of the reference server: coin bag (500 coins), first-kind book combining 3 to 1
// into the second-kind book for a fee of 50.
constexpr int kCoinBag = 51;
constexpr int kBook1 = 31;
constexpr int kBook2 = 32;

// Runs the client and the server in one process, so a test can compare the client's copy of the
// items with the server's database. Each test logs in as a visitor and remembers the matching
// player id.
class PackageOverHttpTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        ServerLog::setQuiet(true);
        ServerConfig config;
        // Port 0 lets the system pick a free one; the real number is read from httpPort() after
        // start, which is why the URLs are built later.
        config.httpPort = 0;
        config.dataDir = dataDir() + "server";
        config.poetryDir = "tests/server/backend/fixtures/poetry";
        m_server = std::make_unique<BackendServer>(config);
        m_server->setMatchEnabled(false);
        // Server and client read the same clock, so their times agree even when the harness
        // controls it.
        m_server->setClock([] { return vd::Clock::instance().nowMillis(); });
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;

        const std::string base = "http://127.0.0.1:" + std::to_string(m_server->httpPort());
        const std::string overrides = dataDir() + "net.json";
        // The stream is a temporary: it is destroyed at the end of this statement, which flushes
        // and closes the file before applyCommandLine is given its path.
        std::ofstream(overrides) << R"({"SERVER_URL_LOGIN": ")" << base << R"(/login", )"
                                 << R"("SERVER_URL_BUY": ")" << base << R"(/buy", )"
                                 << R"("SERVER_URL_TASK": ")" << base << R"(/task"})";
        const char* argv[] = {"test", "--content-overrides", overrides.c_str()};
        AppConfig::getInstance()->applyCommandLine(3, argv);
        vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::CurlHttpTransport>());

        host().deviceId = "loopback-pack-0001";
        start<LoginScene>();
        tap("btnVisitorLogin");
        ASSERT_TRUE(waitFor([] { return screen<GameMenuLayer>() != nullptr; }));
        m_player = Accounts::playerForToken(m_server->db(), GameData::getInstance()->getUserID());
        ASSERT_GT(m_player, 0);
    }

    // The client goes before the server it talks to. GoogleTest calls TearDown even after a fatal
    // failure in SetUp, hence the null check.
    void TearDown() override {
        vd::HttpClient::destroyInstance();
        if (m_server) m_server->stop();
        m_server.reset();
        Harness::TearDown();
    }

    /// Runs frames until `done` holds or 5 s of real time have passed.
    bool waitFor(const std::function<bool()>& done) {
        // Real time has to pass for the network, so the limit uses the steady clock, while
        // advance(0) runs a frame without moving game time. A condition that already holds returns
        // at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            advance(0);
        }
        return true;
    }

    // A missing widget or one of another type counts as not enabled, so this can be polled while
    // screens come and go.
    static bool enabled(const std::string& button) {
        auto* b = dynamic_cast<vd::Button*>(ScreenDriver::find(button));
        return b && b->isEnabled();
    }
    /// Runs frames until no request is in flight (each screen disables its buttons meanwhile).
    bool settle(const std::string& button) {
        return waitFor([&] { return enabled(button); });
    }

    int held(int propid) { return static_cast<int>(EconomyStore::count(m_server->db(), m_player, propid)); }
    /// Gives the player exactly `pieces` of the item (a new player starts with a few).
    void holdExactly(int propid, int pieces) {
        // Adds the difference, which may be negative: wanting 6 with 2 held adds 4, wanting 0 with
        // 2 held adds -2.
        ASSERT_TRUE(EconomyStore::addItem(m_server->db(), m_player, propid, pieces - held(propid)));
    }

    int owned(int propid) {
        for (const auto& item : GameData::getInstance()->getProAll()) {
            if (ItemRecord::get(item, "propid") == std::to_string(propid))
                return vd::Value(ItemRecord::get(item, "number")).asInt();
        }
        return 0;
    }

    // Tiles carry no item id, so they are matched by order: the k-th child called "name1" belongs
    // to the k-th owned record. Other children don't advance k. The loop ends right after the tap,
    // since the tap may change the children it walks over.
    void tapTile(int propid) {
        auto* view = find<vd::ScrollView>("ScrollView1");
        const auto owned = GameData::getInstance()->getProAll();
        size_t k = 0;
        for (const auto& child : view->getChildren()) {
            if (child->getName() != "name1") continue;
            if (k < owned.size() && ItemRecord::get(owned[k], "propid") == std::to_string(propid)) {
                ScreenDriver::tapPoint(ScreenDriver::centreOf(child.get()));
                advance(0);
                return;
            }
            ++k;
        }
        ADD_FAILURE() << "no tile for item " << propid;
    }

    /// The package opened anew, its grid fetched from the server.
    void openPackage() {
        start<NewPackageLayer>();
        GameEvents::dispatch(GameEvents::kUpdatePackageListFromServer);
        ASSERT_TRUE(settle("btnClose"));
    }

    std::unique_ptr<BackendServer> m_server;
    int64_t m_player = 0;
};

TEST_F(PackageOverHttpTest, CoinBagUseAndBookSynthesisAgreeWithTheServer) {
    // The stock is set on the server before the package opens, so that the fetch already brings
    // these counts to the client.
    holdExactly(kCoinBag, 2);
    holdExactly(kBook1, 6);
    holdExactly(kBook2, 0);
    openPackage();
    ASSERT_EQ(owned(kCoinBag), 2);
    const int coins = vd::Value(GameData::getInstance()->getUserMoney()).asInt();

    tapTile(kCoinBag);
    ASSERT_NE(screen<NewPackageDetailLayer>(), nullptr);
    tap("btnUse");
    // The lower count arrives with the refresh that follows the use, so the wait covers both the
    // new count and the released button.
    ASSERT_TRUE(waitFor([&] { return owned(kCoinBag) == 1 && enabled("btnUse"); }));
    EXPECT_EQ(textOf("TextCount"), "1");
    EXPECT_EQ(vd::Value(GameData::getInstance()->getUserMoney()).asInt(), coins + 500);
    tap("btnClose");
    advance(0);

    tapTile(kBook1);
    auto* synthesis = screen<GameSynthesisLayer>();
    ASSERT_NE(synthesis, nullptr);
    EXPECT_EQ(synthesis->getFlag(), 2);
    tap("btnAdd");
    tap("btnAdd");  // six books make two, not three
    EXPECT_EQ(synthesis->getCount(), 2);
    tap("btnHe");
    ASSERT_TRUE(waitFor([&] { return screen<GameSynthesisLayer>() == nullptr && owned(kBook2) == 2; }));
    EXPECT_EQ(owned(kBook1), 0);
    // The bag added 500 and two syntheses cost 50 each, so the player ends 400 above the start.
    EXPECT_EQ(vd::Value(GameData::getInstance()->getUserMoney()).asInt(), coins + 500 - 100);
    EXPECT_EQ(held(kBook2), 2);
}

// The skill starts at level 0: TextLv2 offers "Lv.1" as the next level, and after the upgrade
// TextLv1 shows it as the current one. The single book is gone from both the client's list and the
// database.
TEST_F(PackageOverHttpTest, SkillUpgradeIsAcceptedWithTheBooksOfItsLevel) {
    holdExactly(kBook1, 1);
    openPackage();
    start<GameGuoziLayer>();
    ASSERT_TRUE(settle("btnCat1"));
    tap("btnCat1");
    advance(0);
    ASSERT_NE(screen<GameGuoziUseLayer>(), nullptr);
    EXPECT_EQ(textOf("TextLv2"), "Lv.1");
    tap("btnUp");
    ASSERT_TRUE(waitFor([] {
        return vd::Value(GameGuoziLayer::skillLevels()[0]).asInt() == 1 && enabled("btnUp");
    }));
    EXPECT_EQ(owned(kBook1), 0);
    EXPECT_EQ(held(kBook1), 0);
    EXPECT_EQ(textOf("TextLv1"), "Lv.1");
}

}  // namespace
