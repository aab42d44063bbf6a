#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "tests/support/PgCluster.h"

// A reply as the client sees it: HTTP status plus the parsed JSON body.
struct BackendReply {
    int status = 0;
    std::string text;
    rapidjson::Document doc;

    bool isObject() const { return doc.IsObject(); }
    std::string str(const char* key) const {
        if (!doc.IsObject() || !doc.HasMember(key) || !doc[key].IsString()) return "<absent>";
        return doc[key].GetString();
    }
    // "state" as text whatever its JSON kind, so tables can compare one column.
    std::string state() const {
        if (!doc.IsObject() || !doc.HasMember("state")) return "<absent>";
        const auto& v = doc["state"];
        if (v.IsBool()) return v.GetBool() ? "true" : "false";
        return v.IsString() ? v.GetString() : "<other>";
    }
};

// A real server on an ephemeral loopback port with a fresh data folder and the small
// poetry fixture; the clock starts at 2017-03-05 13:45:10 China time and moves only when
// a test moves it.
class BackendFixture : public ::testing::Test {
protected:
    static constexpr int64_t kStartMillis = 1488692710000LL;

    void SetUp() override {
        char tmpl[] = "/tmp/vd-backend-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ServerLog::setQuiet(true);
        std::string why;
        if (!TestDatabase::fresh(m_database, why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        startServer();
    }

    void TearDown() override {
        m_client.reset();
        if (m_server) m_server->stop();
        m_server.reset();
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    virtual void configure(ServerConfig& config) { (void)config; }

    void startServer() {
        ServerConfig config;
        config.httpPort = 0;
        config.dataDir = m_dir;
        config.database = m_database;
        config.poetryDir = "tests/server/backend/fixtures/poetry";
        config.wechatDev = true;
        config.wxAppId = "wxtestapp000000001";
        config.wxSecret = "0123456789abcdef0123456789abcdef";
        config.content["UnlockDanMoney2"] = "500";
        config.content["UnlockDanMoney3"] = "1000";
        configure(config);
        m_server = std::make_unique<BackendServer>(config);
        m_server->setMatchEnabled(false);
        m_server->setClock([this] { return m_now.load(); });
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->httpPort());
        m_client->set_connection_timeout(3, 0);
        m_client->set_read_timeout(5, 0);
    }

    BackendReply post(const std::string& path, const std::string& body) { return send(*m_client, path, body); }

    static BackendReply send(httplib::Client& client, const std::string& path, const std::string& body) {
        BackendReply r;
        auto res = client.Post(path.c_str(), body, "text/plain");
        if (!res) return r;
        r.status = res->status;
        r.text = res->body;
        r.doc.Parse(r.text.c_str(), r.text.size());
        return r;
    }

    BackendReply get(const std::string& pathAndQuery) {
        BackendReply r;
        auto res = m_client->Get(pathAndQuery.c_str());
        if (!res) return r;
        r.status = res->status;
        r.text = res->body;
        r.doc.Parse(r.text.c_str(), r.text.size());
        return r;
    }

    // Signs in a visitor and returns the "useridshare" token.
    std::string login(const std::string& deviceId) {
        BackendReply r = post("/login", "type=login&openid=" + deviceId + "&nickname=n&sex=1&headimgurl=&logTime123");
        EXPECT_EQ(r.status, 200) << r.text;
        return r.str("useridshare");
    }

    int64_t scalar(const std::string& sql) {
        Statement st(m_server->db(), sql);
        return st.step() ? st.columnInt(0) : -1;
    }

    // Rows changed through the server's connection so far: equal before and after a request
    // means the request wrote nothing.
    int64_t totalChanges() {
        return m_server->db().totalChanges();
    }

    std::string m_dir;
    std::string m_database;  // empty: the SQLite file under m_dir
    std::atomic<int64_t> m_now{kStartMillis};
    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};
