// The shop and the coin exchange over real HTTP (libcurl) against the reference backend,
// started here on a free loopback port.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tools/driver/ScreenDriver.h"
#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"
#include "scenes/account/LoginScene.h"
#include "scenes/items/NewShopDetailLayer.h"
#include "scenes/items/NewShopLayer.h"
#include "scenes/items/NewShopNotEnoughBuyDetailLayer.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "tests/support/Harness.h"

namespace {

// Fixture that runs a real BackendServer inside the test process and points the game's three
// service URLs at it. Requests therefore travel through libcurl and come back in real time, so
// tests have to wait with waitFor() and cannot script replies.
class ShopOverHttpTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        ServerLog::setQuiet(true);
        ServerConfig config;
        // Port 0 asks the system for a free port. The number is known only after start(), which is
        // why the URLs are put together further down.
        config.httpPort = 0;
        config.dataDir = dataDir() + "server";
        config.poetryDir = "tests/server/backend/fixtures/poetry";
        std::string error;
        ASSERT_TRUE(loadServerResources(config, error)) << error;
        m_server = std::make_unique<BackendServer>(config);
        m_server->setMatchEnabled(false);
        ASSERT_TRUE(m_server->start(error)) << error;

        const std::string base = "http://127.0.0.1:" + std::to_string(m_server->httpPort());
        const std::string overrides = dataDir() + "net.json";
        std::ofstream(overrides) << R"({"SERVER_URL_LOGIN": ")" << base
                                 << R"(/login", "SERVER_URL_BUY": ")" << base
                                 << R"(/buy", "SERVER_URL_TASK": ")" << base << R"(/task"})";
        // The first element stands where a program name would, and the count 3 passed below must
        // match this array.
        const char* argv[] = {"test", "--content-overrides", overrides.c_str()};
        AppConfig::getInstance()->applyCommandLine(3, argv);
        // Installed after Harness::SetUp(), so this is the transport in place when the test body
        // starts.
        vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::CurlHttpTransport>());
    }

    void TearDown() override {
        // Replies still in flight must not outlive the server's data folder.
        vd::HttpClient::destroyInstance();
        // Null when an assertion in SetUp() failed before the server was created, because
        // TearDown() runs even then.
        if (m_server) m_server->stop();
        Harness::TearDown();
    }

    /// Runs frames until `done` holds, for at most five seconds of real time.
    bool waitFor(const std::function<bool()>& done) {
        // The steady clock keeps the limit at five seconds even if the system time is changed
        // meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            advance(0);
        }
        // Asked once more, so a condition that came true in the last frame before the deadline
        // still counts.
        return done();
    }

    std::unique_ptr<BackendServer> m_server;
};

TEST_F(ShopOverHttpTest, VisitorBuysAnItemAndExchangesDiamondsForCoins) {
    host().deviceId = "shop-loopback-1";
    start<LoginScene>();
    tap("btnVisitorLogin");
    ASSERT_TRUE(waitFor([] { return screen<GameMenuLayer>() != nullptr; }));
    auto* data = GameData::getInstance();
    const int coins = vd::Value(data->getUserMoney()).asInt();
    const int diamonds = vd::Value(data->getUserDiamond()).asInt();
    ASSERT_GT(coins, 0);

    // The first coin-priced item on offer that two pieces of are affordable.
    start<NewShopLayer>();
    vd::ValueMap item;
    // Counts only entries with status "1", matching the grid, which draws no others. With statuses
    // 0, 1, 1 and a match on the third entry, cell ends as 1.
    size_t cell = 0;
    for (const auto& entry : data->getShopProAll()) {
        const auto& kind = entry.asValueMap();
        if (kind.at("status").asString() != "1") continue;
        const int money = kind.at("money").asInt();
        if (money > 0 && kind.at("smoney").asString() == "0" && 2 * money <= coins) {
            item = kind;
            break;
        }
        ++cell;
    }
    ASSERT_FALSE(item.empty());
    const int price = item.at("money").asInt();
    // Gives the player's count of the chosen item, or -1 without a record, so a missing record can
    // never pass for a count.
    auto heldCount = [&]() -> int {
        for (const auto& record : data->getProAll()) {
            const auto& mine = record.asValueMap();
            auto id = mine.find("propid");
            if (id != mine.end() && id->second.asString() == item.at("propid").asString())
                return mine.at("number").asInt();
        }
        return -1;
    };
    // Turns the -1 of an item not yet owned into 0, so the expected count after the purchase is 2.
    const int held = std::max(heldCount(), 0);
    auto cells = ScreenDriver::findAll("name1");
    ASSERT_GT(cells.size(), cell);
    ScreenDriver::tapPoint(ScreenDriver::centreOf(cells[cell]));
    ASSERT_NE(screen<NewShopDetailLayer>(), nullptr);
    tap("btnAdd");
    tap("btnBuy1");
    // The panel closes once the successful reply has been handled, so balance and records are
    // final from here on.
    ASSERT_TRUE(waitFor([] { return screen<NewShopDetailLayer>() == nullptr; }));
    EXPECT_EQ(data->getUserMoney(), std::to_string(coins - 2 * price));
    EXPECT_EQ(textOf("TextMoney1"), data->getUserMoney());
    // The new total comes from the server's reply.
    EXPECT_EQ(heldCount(), held + 2);

    // Pack 1 of the coin list, paid with diamonds.
    auto* list = start<NewShopNotEnoughBuyLayer>();
    // Buy flag 1 selects the coin list, the one that holds btn_1_1. Both flags are set before
    // onSend().
    list->setBuyFlag(1);
    list->setSceneFlag(1);
    list->onSend();
    tap("btn_1_1");
    ASSERT_NE(screen<NewShopNotEnoughBuyDetailLayer>(), nullptr);
    tap("btnConfirm");
    ASSERT_TRUE(waitFor([] { return screen<NewShopNotEnoughBuyDetailLayer>() == nullptr; }));
    // "DiaMoney1" is 6 diamonds for 600 coins.
    EXPECT_EQ(data->getUserDiamond(), std::to_string(diamonds - 6));
    // Both purchases show up here: with 1000 coins and a price of 50, this would be 1000 - 100 +
    // 600 = 1500.
    EXPECT_EQ(data->getUserMoney(), std::to_string(coins - 2 * price + 600));
}

}  // namespace
