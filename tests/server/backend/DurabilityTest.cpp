#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

namespace {

// The real server binary as a child process, read until its ready line.
class ServerProcess {
public:
    bool start(const std::string& binary, const std::string& dataDir, const std::string& overrides) {
        int out[2];
        if (pipe(out) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(binary.c_str(), binary.c_str(), "--data-dir", dataDir.c_str(), "--http-port", "0", "--quiz-port", "0",
                  "--fly-port", "0", "--poetry-dir", "tests/server/backend/fixtures/poetry", "--content-overrides",
                  overrides.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) return false;
            text.append(buf, static_cast<size_t>(n));
            size_t at = text.find("ready http=");
            if (at != std::string::npos && text.find(' ', at + 11) != std::string::npos) {
                m_port = std::stoi(text.substr(at + 11));
                return true;
            }
        }
        return false;
    }

    void kill9() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        close(m_out);
    }

    bool terminate() {
        if (m_pid <= 0) return false;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                close(m_out);
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            poll(nullptr, 0, 10);
        }
        kill9();
        return false;
    }

    ~ServerProcess() { kill9(); }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
};

std::string binaryPath() {
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/verseduel-server";
}

std::string field(const std::string& json, const char* key) {
    rapidjson::Document d;
    d.Parse(json.c_str());
    if (!d.IsObject() || !d.HasMember(key) || !d[key].IsString()) return "";
    return d[key].GetString();
}

TEST(Durability, AcknowledgedWritesSurviveKillNine) {
    const std::string binary = binaryPath();
    if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "server binary not built: " << binary;
    char tmpl[] = "/tmp/vd-backend-kill-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string overrides = dir + "/overrides.json";
    {
        // A known price whatever the shipped texts say.
        std::FILE* f = std::fopen(overrides.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("{\"UnlockDanMoney2\": \"500\"}", f);
        std::fclose(f);
    }

    std::string token;
    std::string money;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(binary, dir, overrides));
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(5, 0);
        auto login = client.Post("/login", "type=login&openid=kill-device&nickname=k&sex=1&headimgurl=&logTime1", "text/plain");
        ASSERT_TRUE(login);
        token = field(login->body, "useridshare");
        auto unlock = client.Post("/sub", "type=unlock&userid=" + token + "&dan=2&money=500&logTime1", "text/plain");
        ASSERT_TRUE(unlock);
        ASSERT_NE(unlock->body.find("\"state\":true"), std::string::npos) << unlock->body;
        money = field(unlock->body, "money");
        server.kill9();
    }
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(binary, dir, overrides));
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(5, 0);
        auto login = client.Post("/login", "type=login&openid=kill-device&nickname=&sex=&headimgurl=&logTime2", "text/plain");
        ASSERT_TRUE(login);
        EXPECT_EQ(field(login->body, "useridshare"), token);
        EXPECT_EQ(field(login->body, "unlock"), "2");
        EXPECT_EQ(field(login->body, "money"), money);
        EXPECT_TRUE(server.terminate()) << "SIGTERM stops the server cleanly";
    }
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
