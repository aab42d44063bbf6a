/*
 * Starts the real server binary as a child process and judges it from outside, by its output, its
 * exit code and the ports it opens. ServerRun forks the child and collects both streams through
 * pipes, the fixture supplies a temporary folder and base options, and HeldPort occupies ports to
 * provoke failures. A good run goes in a fixed order: wait for the ready line, use the server,
 * terminate, then take the exit code. A bad run goes straight to the exit code.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The server binary with bad settings says what is wrong, a line for each problem, and exits
// before it listens; with good ones it starts, logs JSON lines when asked and ends on SIGTERM.
namespace {

// Finds the server next to the running test binary, so the two must be in the same folder,
// whatever the working directory is. readlink adds no terminating zero, which is why the string is
// built from the returned length.
std::string binaryPath() {
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/verseduel-server";
}

// A child server whose stdout and stderr are read into text; every wait is bounded.
class ServerRun {
public:
    // Starts the child at once. If a pipe cannot be made, m_pid stays -1 and no child exists.
    explicit ServerRun(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        const std::string bin = binaryPath();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // The streams now live on as descriptors 1 and 2, so the four originals are closed
            // before the exec and the server does not inherit them.
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv{const_cast<char*>(bin.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            // Reached only when execv failed. _exit ends the copy of the test process without
            // running its exit handlers, and 127 shows up as an exit code that no case here
            // expects.
            _exit(127);
        }
        // The parent must give up its write ends: while it held them, a read would not report end
        // of stream even after the child had gone.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }

    // Stops a child that was not yet reaped, for instance after a failed assertion, and waits so
    // that no zombie is left. The m_pid > 0 test matters because kill with -1 addresses every
    // process the user may signal.
    ~ServerRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_out, m_err})
            if (fd >= 0) close(fd);
    }

    /// Reads until `done` holds or the process closed both streams; false on time-out.
    bool readUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
        // The steady clock keeps the time-out right when the system time is changed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            // With both streams closed no more text can come, so the condition gets its last
            // answer now. If only one is closed, its descriptor is -1, which poll ignores.
            if (m_out < 0 && m_err < 0) return done();
            // Waits at most 100 ms at a time, so done and the deadline are looked at again even
            // when the server is silent. An interrupted poll also just goes round again.
            if (poll(fds, 2, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                // A closed pipe can report POLLHUP without POLLIN. Reading then returns 0, which
                // is how the end of the stream is noticed below.
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                // A reference, so that setting it to -1 below changes the member and the
                // destructor does not close the descriptor again.
                int& fd = i == 0 ? m_out : m_err;
                if (n <= 0) {
                    close(fd);
                    fd = -1;
                } else {
                    (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
                }
            }
        }
        return true;
    }

    /// The exit code once the process ended within the time-out, -1 otherwise.
    int exitCode(int timeoutMs = 20000) {
        // Reads to the end of both streams before waiting. A child blocked on a full pipe could
        // not exit, and callers look at the complete out and err afterwards.
        readUntil([&] { return m_out < 0 && m_err < 0; }, timeoutMs);
        int status = 0;
        // One try every 10 ms: the default 20000 gives 2000 tries, about 20 seconds, on top of the
        // time spent reading.
        for (int i = 0; i < timeoutMs / 10; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Once reaped, the pid may be given to another process, so it is forgotten and the
                // destructor sends it nothing.
                m_pid = -1;
                // A child ended by a signal has no exit code and yields -1, so a crash cannot pass
                // for a clean exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

    // Call this before exitCode, which sets m_pid to -1 once the child is reaped.
    void terminate() { kill(m_pid, SIGTERM); }

    // All text read so far. Both grow only while readUntil runs, also when exitCode calls it.
    std::string out, err;

private:
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class SettingsCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vd-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // Writes a file into the test's folder and returns its full path, ready to be used as an
    // option value.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // Port 0 lets the system pick a free port, so runs do not clash with each other or with a
    // server on the machine. The data name gives each run its own folder.
    std::vector<std::string> baseArgs(const std::string& data) const {
        return {"--data-dir",   m_dir + "/" + data,
                "--http-port",  "0",
                "--quiz-port",  "0",
                "--fly-port",   "0",
                "--poetry-dir", "tests/server/backend/fixtures/poetry"};
    }

    std::string m_dir;
};

// A port held by the test for as long as it lives; a bound one that does not listen refuses
// every connection.
class HeldPort {
public:
    enum class Mode { Listening, Refusing };
    // Binds to port 0 on the loopback address and asks getsockname which port the system chose.
    // The port is stored only if every step worked; otherwise it stays 0.
    explicit HeldPort(Mode mode = Mode::Listening) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            (mode == Mode::Refusing || listen(m_fd, 1) == 0) &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~HeldPort() { close(m_fd); }
    std::string port() const { return std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST_F(SettingsCheckTest, EachBadSettingGivesItsLineAndExitsBeforeListening) {
    HeldPort held;
    HeldPort refusing(HeldPort::Mode::Refusing);
    // The file also holds a proper DES_KEY, so the misspelt key is the only problem and one line
    // is expected.
    const std::string unknownKey =
        file("typo.json", "{\"DES_KEY\":\"Tk83Qz5w\",\"DES_KEI\":\"x\"}");
    const std::string shortKey = file("short.json", "{\"DES_KEY\":\"short\"}");
    const std::string manyQuestions = file("many.json", "{\"SubjectCount\":\"99\"}");
    const std::string wordyTime = file("wordy.json", "{\"AnswerSubTime\":\"ten\"}");
    const std::string price = file("price.json", "{\"UnlockDanMoney3\":\"-5\"}");
    const std::string notAFolder = file("plain-file", "x");
    // Puts 4096 bytes of 'x' where the database belongs. They do not begin with SQLite's file
    // header, so the file exists but cannot be opened as a database.
    ASSERT_EQ(mkdir((m_dir + "/broken").c_str(), 0700), 0);
    file("broken/verseduel.sqlite", std::string(4096, 'x'));

    // Each expected text is a fragment of its line, but the number of lines must match exactly. In
    // the match role case both ports are held, yet only --quiz-port may complain, because that
    // role does not open the HTTP port.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> expected;  // one per problem line, in order
    } cases[] = {
        {"port out of range", {"--http-port", "70000"}, {"bad port for --http-port: 70000"}},
        {"threads out of range", {"--http-threads", "0"}, {"bad --http-threads: 0"}},
        {"number of the wrong kind", {"--drain-seconds", "soon"}, {"bad --drain-seconds: soon"}},
        {"unknown log format", {"--log-format", "yaml"}, {"bad --log-format: yaml"}},
        {"unknown option", {"--metric-port", "9"}, {"unknown option --metric-port"}},
        {"port taken",
         {"--metrics-port", held.port()},
         {"--metrics-port: cannot listen on 127.0.0.1:" + held.port()}},
        {"port given twice",
         {"--http-port", "19245", "--quiz-port", "19245"},
         {"--quiz-port: 19245 is also --http-port"}},
        {"unknown role", {"--role", "relay"}, {"bad --role: relay (all, backend or match)"}},
        {"redis address of another kind",
         {"--redis", "http://127.0.0.1:6379"},
         {"--redis: not redis://HOST:PORT or unix:PATH"}},
        {"redis address with a password", {"--redis", "redis://:Tk83Qz5w@127.0.0.1:6379"}, {"--redis: only"}},
        {"redis not answering",
         {"--redis", "redis://127.0.0.1:" + refusing.port()},
         {"--redis: cannot reach Redis at 127.0.0.1:" + refusing.port()}},
        {"node name with a space", {"--node-id", "node one"}, {"--node-id: letters, digits"}},
        {"match role binds no HTTP port",
         {"--role", "match", "--http-port", held.port(), "--quiz-port", held.port()},
         {"--quiz-port: cannot listen on 127.0.0.1:" + held.port()}},
        {"unknown settings key", {"--settings", unknownKey}, {"settings: unknown key \"DES_KEI\""}},
        {"cipher key too short",
         {"--settings", shortKey},
         {"settings: DES_KEY must be 8 characters, not 5"}},
        {"text out of range",
         {"--content-overrides", manyQuestions},
         {"texts: \"SubjectCount\" is 99, outside 1..50"}},
        {"text not a number",
         {"--content-overrides", wordyTime},
         {"texts: \"AnswerSubTime\" is not a whole number: ten"}},
        {"negative price",
         {"--content-overrides", price},
         {"texts: \"UnlockDanMoney3\" is -5, outside 0..1000000000"}},
        {"no question bank",
         {"--poetry-dir", m_dir + "/nowhere"},
         {"--poetry-dir: no question bank under"}},
        {"data folder is a file",
         {"--data-dir", notAFolder},
         {"--data-dir: not a folder: " + notAFolder}},
        {"database unreadable",
         {"--data-dir", m_dir + "/broken"},
         {"--data-dir: cannot open the database"}},
        {"caps the wrong way round",
         {"--max-connections", "10", "--max-connections-per-peer", "20"},
         {"--max-connections-per-peer: 20 is above --max-connections 10"}},
        {"no res folder: two problems",
         {"--res-dir", m_dir + "/nowhere"},
         {"settings: DES_KEY (the match cipher key) is missing", "--res-dir: no such folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = baseArgs(std::string("data-") + c.name);
        // The case's options come after the base ones, so a repeated option such as --http-port
        // has to take its later value.
        args.insert(args.end(), c.args.begin(), c.args.end());
        ServerRun run(args);
        // 2 is the code for refused settings. It differs from 127, a server that could not be
        // started, and from -1, a crash or a time-out.
        EXPECT_EQ(run.exitCode(), 2);
        EXPECT_EQ(run.out.find("ready"), std::string::npos) << run.out;
        const std::vector<std::string> got = lines(run.err);
        // Stops the test on a mismatch, since the loop below uses the same index for both lists.
        ASSERT_EQ(got.size(), c.expected.size()) << run.err;
        for (size_t i = 0; i < got.size(); ++i) {
            // rfind with position 0 can match only at the start of the line, so this checks the
            // prefix.
            EXPECT_EQ(got[i].rfind("verseduel-server: ", 0), 0u) << got[i];
            EXPECT_NE(got[i].find(c.expected[i]), std::string::npos) << got[i];
        }
        // The cipher key in the typo file and the password in the Redis address are the same text,
        // so one search covers both.
        EXPECT_EQ(run.err.find("Tk83Qz5w"), std::string::npos) << "a secret was printed";
    }
}

// Good settings: the server starts, writes one JSON object a line naming the player by public
// id and never by token, and drains to a clean exit on SIGTERM.
TEST_F(SettingsCheckTest, GoodSettingsStartLogJsonLinesAndEndOnSigterm) {
    std::vector<std::string> args = baseArgs("good");
    args.insert(args.end(), {"--log-format", "json", "--metrics-port", "0"});
    ServerRun run(args);
    // Waits for the line break as well as the words, because a read may end in the middle of the
    // port number.
    ASSERT_TRUE(run.readUntil([&] {
        const size_t at = run.out.find("ready http=");
        return at != std::string::npos && run.out.find('\n', at) != std::string::npos;
    })) << run.out
        << run.err;
    // 11 is the length of "ready http=", and stoi stops at the first character after the digits.
    // Searching for the words also works when they sit inside a JSON line.
    const int port = std::stoi(run.out.substr(run.out.find("ready http=") + 11));
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(5, 0);
    auto login = http.Post(
        "/login", "type=login&openid=json-log&nickname=j&sex=1&headimgurl=&logTime1", "text/plain");
    ASSERT_TRUE(login);
    rapidjson::Document reply;
    reply.Parse(login->body.c_str());
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("useridshare"));
    // useridshare is the token that later requests send as userid; publicid is the id that may
    // appear in the log.
    const std::string token = reply["useridshare"].GetString();
    const std::string publicId = reply["publicid"].GetString();
    auto buy = http.Post(
        "/buy", "type=addProToUser&userid=" + token + "&propid=31&number=1&moneytype=2&logTime1",
        "text/plain");
    ASSERT_TRUE(buy);
    // The reply can arrive before the log line has come through the pipe, so the test waits for
    // the line before it ends the server.
    ASSERT_TRUE(run.readUntil([&] { return run.out.find("addProToUser") != std::string::npos; }));

    run.terminate();
    EXPECT_EQ(run.exitCode(), 0) << run.err;
    // Checked after exitCode, when the shutdown lines have been read too.
    EXPECT_EQ(run.out.find(token), std::string::npos) << "the token was logged";
    bool sawPurchase = false;
    for (const std::string& line : lines(run.out)) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        ASSERT_TRUE(d.IsObject()) << line;
        ASSERT_TRUE(d.HasMember("time") && d.HasMember("level")) << line;
        // Other lines need only be JSON objects with a time and a level; the checks below apply to
        // the purchase alone.
        if (!d.HasMember("type") || std::string(d["type"].GetString()) != "addProToUser") continue;
        sawPurchase = true;
        ASSERT_TRUE(d["player"].IsInt64()) << line;
        // The log holds the public id as a number while the login reply gave it as a string, so
        // both are compared as text.
        EXPECT_EQ(std::to_string(d["player"].GetInt64()), publicId);
        EXPECT_EQ(std::string(d["outcome"].GetString()), "success");
        EXPECT_EQ(d["status"].GetInt(), 200);
        EXPECT_TRUE(d["us"].IsInt64());
    }
    EXPECT_TRUE(sawPurchase) << run.out;
}

}  // namespace

namespace {

// Each role opens only its own listeners, and says so in the ready line.
TEST_F(SettingsCheckTest, EachRoleListensOnlyWhereItServes) {
    // http and match say which listeners the role should open; match stands for the quiz and fly
    // ports together.
    const struct {
        const char* role;
        bool http;
        bool match;
    } cases[] = {{"backend", true, false}, {"match", false, true}, {"all", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        std::vector<std::string> args = baseArgs(std::string("role-") + c.role);
        args.insert(args.end(), {"--role", c.role});
        ServerRun run(args);
        std::string ready;
        ASSERT_TRUE(run.readUntil([&] {
            const size_t at = run.out.find("ready http=");
            // While the words are missing, end is npos as well, so ready stays empty until the
            // whole line has arrived.
            const size_t end = at == std::string::npos ? at : run.out.find('\n', at);
            if (end != std::string::npos) ready = run.out.substr(at, end - at);
            return !ready.empty();
        })) << run.out << run.err;
        int http = -1, quiz = -1, fly = -1;
        // All three numbers have to be read, so a ready line with another wording fails here and
        // not in the port checks.
        ASSERT_EQ(std::sscanf(ready.c_str(), "ready http=%d quiz=%d fly=%d", &http, &quiz, &fly), 3) << ready;
        // The base options ask for port 0, so an open listener reports the port it was given and a
        // 0 in the ready line means it was not opened.
        EXPECT_EQ(http != 0, c.http) << ready;
        EXPECT_EQ(quiz != 0 && fly != 0, c.match) << ready;
        // A number in the ready line is not proof enough, so the HTTP and quiz ports, where open,
        // must also accept a connection.
        for (int port : {http, quiz}) {
            if (port == 0) continue;
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << port;
            close(fd);
        }
        // Each role has to shut down cleanly too, whichever listeners it has open.
        run.terminate();
        EXPECT_EQ(run.exitCode(), 0) << run.err;
    }
}

}  // namespace
