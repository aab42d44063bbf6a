/*
 * Drives a running server over loopback sockets to check how its HTTP side frames requests, limits
 * connections and holds up under load. Malformed, slow or idle traffic is written byte for byte
 * through `RawPeer`, while ordinary traffic goes through `httplib::Client`. The fixtures build on
 * `BackendFixture` and override `configure` to set the deadline or caps a test needs. Effects are
 * judged from both ends: what the socket receives, and what the database holds afterwards.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "server/Accounts.h"
#include "tests/server/backend/BackendFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// A raw loopback connection, for what a well-behaved client library would never send.
class RawPeer {
public:
    // A failed connect leaves `m_fd` at -1, which `connected()` reports; the constructor itself
    // raises no error.
    explicit RawPeer(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawPeer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
    // the number had been reused.
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(const std::string& bytes) {
        // Without `MSG_NOSIGNAL`, writing to a connection the server has closed would raise
        // SIGPIPE and end the whole test process. A short write counts as failure.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything the server sends until it closes or `waitMillis` pass; `closed` tells which.
    std::string readAll(int waitMillis, bool& closed) {
        std::string out;
        closed = false;
        const auto until = Clock::now() + std::chrono::milliseconds(waitMillis);
        while (Clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            // The clock can pass `until` after the loop test, and a negative timeout would make
            // `poll` wait forever, so the wait is held at zero or more.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (::poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // One complete reply on a kept-alive connection (headers and the body its length gives).
    std::string readReply(int waitMillis) {
        // On a timeout or a close this returns whatever has arrived, possibly nothing, so callers
        // compare the status line instead of assuming a full reply.
        std::string out;
        const auto until = Clock::now() + std::chrono::milliseconds(waitMillis);
        while (Clock::now() < until) {
            const size_t end = out.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = out.find("Content-Length: ");
                // 16 is the length of `Content-Length: `, and `stoul` stops at the carriage
                // return. With the blank line found at offset 80 and a length of 12, the reply is
                // complete at 80 + 4 + 12 = 96 bytes. A reply without the header is taken to have
                // no body.
                const size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
                if (out.size() >= end + 4 + length) return out;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_fd = -1;
};

// HTTP/1.1 keeps a connection open unless told otherwise, so this request can be sent repeatedly
// on one `RawPeer`.
const std::string kHealth = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class HttpServing : public BackendFixture {
protected:
    int64_t players() { return scalar("SELECT COUNT(*) FROM players"); }
};

// Each message would sign a new visitor in if it were handled.
TEST_F(HttpServing, MessagesWithoutAClearLengthAre400AndCloseWithNothingHandled) {
    const std::string login = "type=login&openid=framed&nickname=n&sex=1&headimgurl=&logTime1";
    const std::string len = std::to_string(login.size());
    const std::string head = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    char chunkSize[16];
    // Chunk sizes are hexadecimal: the 62-byte login body is announced as `3e`. The zero-size
    // chunk added below ends the message.
    std::snprintf(chunkSize, sizeof chunkSize, "%zx", login.size());
    const std::string chunked = std::string(chunkSize) + "\r\n" + login + "\r\n0\r\n\r\n";
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"two different Content-Length", head + "Content-Length: " + len + "\r\nContent-Length: 5\r\n\r\n" + login},
        {"Content-Length and Transfer-Encoding",
         head + "Content-Length: " + len + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
        {"Transfer-Encoding and Content-Length",
         head + "Transfer-Encoding: chunked\r\nContent-Length: " + len + "\r\n\r\n" + chunked},
        {"chunked is not the last coding", head + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunked},
        {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + login + "\r\n0\r\n\r\n"},
        {"header line over the limit", head + "X-Long: " + std::string(9000, 'a') + "\r\nContent-Length: " + len +
                                           "\r\n\r\n" + login},
    };
    // Counting from a baseline keeps the checks independent of players who are already stored.
    const int64_t before = players();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(m_server->httpPort());
        ASSERT_TRUE(peer.send(c.message));
        bool closed = false;
        // Returns as soon as the server closes; the three seconds are spent in full only when it
        // fails to.
        const std::string reply = peer.readAll(3000, closed);
        EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 400"), 0) << reply;
        EXPECT_TRUE(closed);
        EXPECT_EQ(players(), before) << "the request was handled";
    }
    // The same request framed once is handled, so the table above fails for its framing.
    RawPeer peer(m_server->httpPort());
    ASSERT_TRUE(peer.send(head + "Transfer-Encoding: chunked\r\n\r\n" + chunked));
    // This connection may stay open after its reply, so `readReply` stops at the body's end where
    // `readAll` would wait for a close.
    EXPECT_EQ(peer.readReply(3000).compare(0, 12, "HTTP/1.1 200"), 0);
    EXPECT_EQ(players(), before + 1);
}

class HttpFrontSlowPeers : public HttpServing, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kDeadlineMs = 1500;
    void configure(ServerConfig& config) override { config.requestDeadlineMs = kDeadlineMs; }
};

// Peers that send a header one byte a second hold a socket each and nothing else: everyone
// else is answered as usual, and the deadline ends them however steadily they trickle.
TEST_P(HttpFrontSlowPeers, TrickleAtOneByteASecondWhileOthersAreServed) {
    const int count = GetParam();
    std::vector<std::unique_ptr<RawPeer>> slow;
    for (int i = 0; i < count; ++i) {
        slow.push_back(std::make_unique<RawPeer>(m_server->httpPort()));
        ASSERT_TRUE(slow.back()->connected());
    }
    // The header is 60 bytes, so at one byte a second it needs about a minute, far beyond the
    // 1.5-second deadline.
    const std::string header = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9\r\n\r\n";
    std::atomic<bool> done{false};
    // The thread borrows `slow`, `header` and `done` by reference, so it must be joined before
    // they go out of scope. Use `EXPECT` until then: a failed `ASSERT` would return early, and
    // destroying a joinable thread terminates the process.
    std::thread trickle([&] {
        for (size_t at = 0; at < header.size() && !done; ++at) {
            for (auto& p : slow) p->send(header.substr(at, 1));
            // The one-second pause is cut into ten short sleeps so that `done` is noticed within
            // about 100 ms.
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto started = Clock::now();
    httplib::Client client("127.0.0.1", m_server->httpPort());
    // A request delayed by more than a second counts as unanswered, which is how interference from
    // the slow peers would show.
    client.set_read_timeout(1, 0);
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
        BackendReply r = send(client, "/login", "type=login&openid=normal-" + std::to_string(i) +
                                                    "&nickname=n&sex=1&headimgurl=&logTime1");
        answered += r.status == 200 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(answered, 10);
    // By now every slow peer has sent bytes past its deadline; each must have been closed.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(kDeadlineMs + 1000));
    int closedCount = 0;
    for (auto& p : slow) {
        bool closed = false;
        const std::string got = p->readAll(200, closed);
        // The deadline must end the connection without a reply, so any received byte disqualifies
        // the peer.
        closedCount += closed && got.empty() ? 1 : 0;
    }
    // Must be set before the join, which would otherwise last until the whole header had been
    // trickled out.
    done = true;
    trickle.join();
    EXPECT_EQ(closedCount, count);
}

// All these peers share the loopback address, so a larger count must still fit, together with the
// ordinary client, under the server's per-peer cap.
INSTANTIATE_TEST_SUITE_P(Peers, HttpFrontSlowPeers, ::testing::Values(8, 200));

class HttpFrontLimits : public HttpServing {
protected:
    // Takes the caps from the members, so they must be assigned before the server is started.
    void configure(ServerConfig& config) override {
        config.maxConnectionsPerPeer = m_perPeer;
        config.maxConnections = m_total;
        config.keepAliveIdleMs = m_idleMs;
    }
    // Restarts the server with these caps.
    void restart(int perPeer, int total, int idleMs) {
        m_client.reset();
        m_server->stop();
        m_perPeer = perPeer;
        m_total = total;
        m_idleMs = idleMs;
        startServer();
    }
    // These values serve the fixture's first start; `restart` replaces them.
    int m_perPeer = 256;
    int m_total = 10000;
    int m_idleMs = 5000;
};

TEST_F(HttpFrontLimits, ConnectionsOverACapAreClosedAtOnceAndAFreedPlaceIsTakenAgain) {
    // One cap is 3 and the other 100 in each case, so the refusal of the fourth connection can
    // only come from the cap being tested.
    const struct {
        const char* name;
        int perPeer, total;
    } cases[] = {{"per peer", 3, 100}, {"in total", 100, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.perPeer, c.total, 5000);
        std::vector<std::unique_ptr<RawPeer>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<RawPeer>(m_server->httpPort()));
            ASSERT_TRUE(held.back()->send(kHealth));
            // Waiting for the reply proves that this connection holds its place before the next
            // one is opened.
            ASSERT_EQ(held.back()->readReply(3000).compare(0, 12, "HTTP/1.1 200"), 0);
        }
        {
            RawPeer over(m_server->httpPort());
            // The result is ignored because the server may already have closed the connection.
            // What matters is that no bytes come back, not even an HTTP error.
            over.send(kHealth);
            bool closed = false;
            EXPECT_EQ(over.readAll(3000, closed), "");
            EXPECT_TRUE(closed);
        }
        held.pop_back();
        // The freed place comes back once the server has seen the close.
        bool served = false;
        // The server notices the close at its own pace, so a refused attempt is repeated after 20
        // ms, up to 50 times in all.
        for (int attempt = 0; attempt < 50 && !served; ++attempt) {
            RawPeer again(m_server->httpPort());
            again.send(kHealth);
            served = again.readReply(1000).compare(0, 12, "HTTP/1.1 200") == 0;
            if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(served);
    }
}

TEST_F(HttpFrontLimits, AnIdleKeptAliveConnectionIsClosed) {
    // Only the idle limit matters here: 300 ms, against the three seconds that the last read is
    // ready to wait.
    restart(256, 10000, 300);
    RawPeer peer(m_server->httpPort());
    ASSERT_TRUE(peer.send(kHealth));
    ASSERT_EQ(peer.readReply(3000).compare(0, 12, "HTTP/1.1 200"), 0);
    ASSERT_TRUE(peer.send(kHealth)) << "kept alive after the first reply";
    ASSERT_EQ(peer.readReply(3000).compare(0, 12, "HTTP/1.1 200"), 0);
    bool closed = false;
    EXPECT_EQ(peer.readAll(3000, closed), "");
    EXPECT_TRUE(closed);
}

class HttpFrontCrowd : public HttpServing {
protected:
#ifdef VD_SANITIZED_BUILD
    static constexpr int kClients = 100;  // sanitizers run each thread many times slower
#else
    static constexpr int kClients = 1000;
#endif
    static constexpr int kPurchases = 20;
    // The clients all connect from one address, so the per-peer cap has to exceed their number.
    void configure(ServerConfig& config) override { config.maxConnectionsPerPeer = 2 * kClients; }
};

// Every client spends its whole starting purse on books, twenty at a time, all at once.
TEST_F(HttpFrontCrowd, EveryPurchaseOfAThousandClientsIsAnsweredAndBooked) {
    // Each client holds a socket here and one on the server side.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // A process may raise its soft limit as far as the hard one. A thousand clients need 2 * 1000
    // + 100 = 2100 descriptors.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, static_cast<rlim_t>(2 * kClients + 100)) << "too few file descriptors";

    // The control player signs in like the others but buys nothing, so its count of item 31 is
    // what a new player starts with. `COALESCE` turns a missing row into 0.
    const std::string control = login("crowd-control");
    const int64_t startBooks = scalar("SELECT COALESCE(SUM(number), 0) FROM eco_player_items i JOIN players p ON "
                                      "p.id = i.player_id WHERE p.token = '" + control + "' AND i.propid = 31");
    constexpr int64_t kPrice = 100;
    // 20 purchases at 100 each use up a purse of 2000. Changing one of the three numbers alone
    // would break the `money = 0` check below, so the build stops here first.
    static_assert(Accounts::kStartMoney == kPrice * kPurchases, "the purse buys exactly the books");
    // Sized in advance so that each thread writes only its own element and needs no lock.
    std::vector<std::string> tokens(kClients);
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // `i` is captured by value because the loop goes on changing it; the rest is borrowed and
        // outlives the threads, which are joined below.
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", m_server->httpPort());
            client.set_keep_alive(true);
            client.set_connection_timeout(10, 0);
            // Long enough that a slow answer under this load is not mistaken for a missing one.
            client.set_read_timeout(30, 0);
            BackendReply in = send(client, "/login", "type=login&openid=crowd-" + std::to_string(i) +
                                                         "&nickname=n&sex=1&headimgurl=&logTime1");
            tokens[i] = in.str("useridshare");
            // Threads only count failures, and the check follows the join. A failed login adds one
            // failure and skips that client's purchases.
            if (in.status != 200) {
                ++failed;
                return;
            }
            for (int k = 0; k < kPurchases; ++k) {
                BackendReply r = send(client, "/buy", "type=addProToUser&userid=" + tokens[i] +
                                                          "&propid=31&number=1&moneytype=2&logTime1");
                if (r.status != 200 || r.state() != "success") ++failed;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(failed.load(), 0);
    // `crowd-%` also matches the control player, who still has money and is therefore excluded by
    // name.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players WHERE device_id LIKE 'crowd-%' AND device_id != 'crowd-control' AND money = 0"), kClients);
    // The control player needs no exclusion here: it holds `startBooks`, not `startBooks + 20`. A
    // purchase that was answered but not booked leaves its client out of the count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM eco_player_items i JOIN players p ON p.id = i.player_id "
                     "WHERE p.device_id LIKE 'crowd-%' AND i.propid = 31 AND i.number = " +
                     std::to_string(startBooks + kPurchases)),
              kClients);
}

}  // namespace
