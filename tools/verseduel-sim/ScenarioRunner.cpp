/*
 * Plays a script of one command a line against the running game and stops at the first line that
 * fails. run() hands each line that is not blank or a comment to runLine(), which picks a branch
 * by the first word; a typical branch waits with waitUntil() for the screen to be ready, acts
 * through ScreenDriver and runs a frame. The game's frames run inside tick(), on the calling
 * thread, so the game stands still unless a command ticks it. Failures go through fail() into
 * m_error, which run() completes with the place in the script.
 */
#include "tools/verseduel-sim/ScenarioRunner.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/GameEvents.h"
#include "tools/driver/AnswerDriver.h"
#include "tools/driver/ScreenDriver.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Widget.h"
#include "engine/render/LayoutCheck.h"
#include "engine/render/Snapshot.h"
#include "net/MatchMessage.h"
#include "net/MatchMessageReader.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "tools/verseduel-sim/LoggingTransport.h"

namespace {

// Takes what is left of the line after the words already read. The spaces before it go, inner and
// trailing ones stay, so a text may hold several words; with nothing left the result is empty.
std::string restOf(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rest.substr(start);
}

}  // namespace

bool ScenarioRunner::run(std::istream& in, const std::string& sourceName) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline leaves the '\r' of a CRLF line ending in place, where it would become part of
        // the last word or text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (!runLine(line.substr(start))) {
            m_error = sourceName + ":" + std::to_string(number) + ": " + line.substr(start) + ": " +
                      m_error;
            return false;
        }
    }
    return true;
}

bool ScenarioRunner::settled() { return !vd::Director::getInstance()->isInTransition(); }

// Returns false so that a branch can store its reason and give up in one statement.
bool ScenarioRunner::fail(const std::string& why) {
    m_error = why;
    return false;
}

// Runs the game in real time for at least the given seconds. The loop tests the time after the
// frame, so even tick(0) runs one frame.
void ScenarioRunner::tick(double seconds) {
    using Clock = std::chrono::steady_clock;
    auto* director = vd::Director::getInstance();
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    auto last = Clock::now();
    do {
        std::this_thread::sleep_for(std::chrono::duration<double>(director->getAnimationInterval()));
        const auto now = Clock::now();
        // The game gets the time that really passed, not the nominal interval, so its clock keeps
        // up when a sleep or a frame runs long.
        director->tick(std::chrono::duration<float>(now - last).count());
        last = now;
        pollToasts();
    } while (Clock::now() < end);
}

// Polls `done` between frames. It is tested before the clock, so a condition that already holds
// succeeds without a frame, and a limit of 0 still tests it once.
bool ScenarioRunner::waitUntil(double seconds, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() >= end) return false;
        tick(1.0 / 60.0);
    }
    return true;
}

void ScenarioRunner::startLog() {
    // A second install() would wrap the wrapper and print every request twice, so repeated calls
    // do nothing.
    if (m_logging) return;
    m_logging = true;
    LoggingTransport::install();
    GameEvents::setObserver([](const std::string& name, const std::string* payload) {
        std::cout << "event: " << name;
        if (payload) std::cout << " \"" << *payload << "\"";
        std::cout << std::endl;
    });
    // Match traffic by type (and the rejoin answer's state), not whole bodies: they carry
    // other players' profiles.
    SocketClient::setDeliveryObserver([](const char* bytes, std::size_t length) {
        MatchMessage message;
        if (!MatchMessageReader::read(bytes, length, message)) {
            std::cout << "match: (unreadable message of " << length << " bytes)" << std::endl;
            return;
        }
        std::cout << "match in: " << message.type;
        if (message.state) std::cout << " " << *message.state;
        std::cout << std::endl;
    });
    MatchSender::setSendObserver([](const std::string& body) {
        const std::string type = MatchSender::typeOf(body);
        std::cout << "match out: " << (type.empty() ? std::string("(no type)") : type) << std::endl;
    });
    // Toasts already on screen count as seen; only later ones are printed.
    m_toastsSeen = ScreenDriver::toasts().size();
}

// Called after each frame. m_toastsSeen is an index into the oldest-first list, so the entries
// from there on are the ones not printed yet.
void ScenarioRunner::pollToasts() {
    if (!m_logging) return;
    const auto all = ScreenDriver::toasts();
    // A new screen starts with no toasts; count again from there.
    if (all.size() < m_toastsSeen) m_toastsSeen = 0;
    for (size_t i = m_toastsSeen; i < all.size(); ++i) std::cout << "toast: " << all[i] << std::endl;
    m_toastsSeen = all.size();
}

// Answers a match that asks for lines containing a given word until one of the named widgets
// shows. Each turn sends the first unused candidate that contains the word shown. With three
// candidates there are up to four passes, the last of which can only wait for a stop name. The
// limit in seconds applies to each wait, not to the whole run.
bool ScenarioRunner::flyUntil(std::istringstream& in) {
    std::string names;
    double seconds = 0;
    if (!(in >> names >> seconds)) return fail("expected: fly-until NAME[,NAME...] SECONDS [LINE...]");
    std::vector<std::string> stops;
    // Splits at commas and skips empty parts: "a,b" gives a and b, and so does "a,,b". Taking the
    // end of the string as a last comma lets the final name need no special case.
    for (size_t at = 0; at <= names.size();) {
        const size_t comma = std::min(names.find(',', at), names.size());
        if (comma > at) stops.push_back(names.substr(at, comma - at));
        at = comma + 1;
    }
    const auto stopped = [&stops] {
        for (const std::string& name : stops)
            if (ScreenDriver::isVisible(name)) return true;
        return false;
    };
    std::vector<std::string> candidates;
    // Candidates are split at whitespace, so a line cannot contain a space.
    for (std::string line; in >> line;) candidates.push_back(line);
    std::vector<bool> tried(candidates.size(), false);
    const auto sendable = [] {
        auto* send = dynamic_cast<vd::Widget*>(ScreenDriver::find("btnFlySend"));
        return send && ScreenDriver::isVisible("btnFlySend") && send->isEnabled();
    };
    // A bound on the lines of one run, so a match that never ends stops the run.
    for (size_t sent = 0; sent <= candidates.size(); ++sent) {
        std::string word;
        // Ends when a stop name shows, or when the turn is open and an unused candidate fits. The
        // word is read again on each poll, so the match is made against the word on screen at that
        // moment.
        const bool ready = waitUntil(seconds, [&] {
            if (stopped()) return true;
            if (!settled() || !sendable() || !ScreenDriver::textOf("TextFlyWord", word)) return false;
            for (size_t i = 0; i < candidates.size(); ++i)
                if (!tried[i] && candidates[i].find(word) != std::string::npos) return true;
            return false;
        });
        if (stopped()) return true;
        if (!ready) return fail("\"" + names + "\" did not show");
        // The search needs no bound: the wait has just found a fitting candidate, and no frame has
        // run since that could change the word.
        size_t pick = 0;
        while (tried[pick] || candidates[pick].find(word) == std::string::npos) ++pick;
        // Marked before sending, so a refused line is not offered again.
        tried[pick] = true;
        // Typing appends to what the box holds, so the rest of a refused line would end up in
        // front of the new one.
        if (auto* box = dynamic_cast<vd::EditBox*>(ScreenDriver::find("EditFlyLine"))) box->setText("");
        std::string error;
        if (!ScreenDriver::type("EditFlyLine", candidates[pick], &error)) return fail(error);
        if (!ScreenDriver::tap("btnFlySend", &error)) return fail(error);
        if (m_logging) std::cout << "fly line: " << candidates[pick] << std::endl;
        // The judgement takes the button back (refused) or hands the turn on (accepted).
        waitUntil(seconds, [&] { return stopped() || sendable() || !ScreenDriver::isVisible("btnFlySend"); });
    }
    return fail("\"" + names + "\" did not show");
}

void ScenarioRunner::writeFindings(const std::string& shotPath) {
    // The findings go beside the picture, one a line; an empty file means a clean screen.
    const std::filesystem::path shot(shotPath);
    // For shots/menu.png the findings are labelled "menu" and written to shots/menu.txt.
    const std::string screen = shot.stem().string();
    const vd::Size size = vd::Director::getInstance()->getWinSize();
    // Adding 0.5 before the cast rounds to the nearest whole size, 1135.6 to 1136, where the cast
    // alone would cut it to 1135. Findings are only reported; they do not fail the script.
    const auto findings = vd::LayoutCheck::check(vd::Director::getInstance()->getRunningScene(),
                                                 static_cast<int>(size.width + 0.5f),
                                                 static_cast<int>(size.height + 0.5f));
    std::filesystem::path report = shot;
    report.replace_extension(".txt");
    std::ofstream out(report);
    for (const auto& finding : findings) {
        out << finding.describe(screen) << "\n";
        std::cout << "layout: " << finding.describe(screen) << std::endl;
    }
}

// Runs one command, already stripped of leading blanks. Every branch returns, so the end is
// reached only by an unknown word. On false, m_error holds the reason.
bool ScenarioRunner::runLine(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "tap") {
        std::string name;
        in >> name;
        // Touches are ignored during a scene change, so wait for it to end, as a player would.
        if (!waitUntil(m_timeout, [&] { return settled() && ScreenDriver::isVisible(name); })) {
            return fail("no visible widget named \"" + name + "\"");
        }
        std::string error;
        if (!ScreenDriver::tap(name, &error)) return fail(error);
        // One frame lets the game act on the touch before the next line looks at the screen.
        tick(1.0 / 60.0);
        return true;
    }
    if (command == "tap-any") {
        // Taps the first of the named widgets that is visible and enabled, e.g. whichever
        // answer buttons the current question shows.
        std::vector<std::string> names;
        for (std::string name; in >> name;) names.push_back(name);
        if (names.empty()) return fail("expected: tap-any NAME...");
        std::string chosen;
        // The order of the names is their priority within a poll: "tap-any a b" takes b only if a
        // is not ready at that moment. Unlike tap, this also waits for the widget to be enabled.
        const bool found = waitUntil(m_timeout, [&] {
            if (!settled()) return false;
            for (const auto& name : names) {
                auto* widget = dynamic_cast<vd::Widget*>(ScreenDriver::find(name));
                if (widget && widget->isEnabled()) {
                    chosen = name;
                    return true;
                }
            }
            return false;
        });
        if (!found) return fail("none of the widgets became visible and enabled");
        std::string error;
        if (!ScreenDriver::tap(chosen, &error)) return fail(error);
        tick(1.0 / 60.0);
        return true;
    }
    if (command == "answer" || command == "answer-until") {
        // answer: waits for the next question to open and gives its right answer.
        // answer-until NAME [SECONDS]: does so for every question until NAME shows (the result
        // screen), waiting up to SECONDS for each (the opponent may take a question's time).
        std::string until;
        // With no number on the line the extraction fails and leaves this default in place; the
        // other optional times below work the same way.
        double seconds = m_timeout;
        if (command == "answer-until") {
            if (!(in >> until)) return fail("expected: answer-until NAME [SECONDS]");
            in >> seconds;
        }
        // A bound on the questions of one run, so a screen that never ends stops the run.
        constexpr int kMostQuestions = 200;
        for (int answered = 0; answered < kMostQuestions; ++answered) {
            std::vector<vd::Vec2> touches;
            std::string why;
            // Each poll asks for the touches afresh, so they fit the question on screen when the
            // wait ends, and `why` keeps the latest reason for the failure text.
            const bool open = waitUntil(seconds, [&] {
                if (!until.empty() && ScreenDriver::isVisible(until)) return true;
                if (!settled()) return false;
                touches = AnswerDriver::rightAnswerTouches(&why);
                return !touches.empty();
            });
            // Has to come before the touches are used, because the wait also succeeds when the end
            // screen shows, and then there may be nothing to touch.
            if (!until.empty() && ScreenDriver::isVisible(until)) return true;
            if (!open) return fail("no question to answer (" + why + ")");
            // A fill-in answer takes several touches; the frame after each lets the game place one
            // character before the next arrives.
            for (const vd::Vec2& point : touches) {
                ScreenDriver::tapPoint(point);
                tick(1.0 / 60.0);
            }
            if (m_logging) std::cout << "answered question " << answered + 1 << std::endl;
            if (until.empty()) return true;
        }
        return fail("\"" + until + "\" did not show after " + std::to_string(kMostQuestions) + " questions");
    }
    if (command == "fly-until") return flyUntil(in);
    if (command == "touch") {
        float x = 0, y = 0;
        if (!(in >> x >> y)) return fail("expected: touch X Y");
        // A bare point names no widget to wait for, so only a scene change is waited out.
        waitUntil(m_timeout, [&] { return settled(); });
        ScreenDriver::tapPoint(vd::Vec2(x, y));
        tick(1.0 / 60.0);
        return true;
    }
    if (command == "type") {
        std::string name;
        in >> name;
        const std::string text = restOf(in);
        // Typing reaches the edit box without the touch dispatcher, so a scene change need not be
        // over, as it must for tap.
        if (!waitUntil(m_timeout, [&] { return ScreenDriver::isVisible(name); })) {
            return fail("no visible edit box named \"" + name + "\"");
        }
        std::string error;
        if (!ScreenDriver::type(name, text, &error)) return fail(error);
        return true;
    }
    if (command == "wait") {
        double seconds = 0;
        if (!(in >> seconds) || seconds < 0) return fail("expected: wait SECONDS");
        // "wait 0" still runs one frame.
        tick(seconds);
        return true;
    }
    if (command == "wait-for" || command == "expect-visible") {
        std::string name;
        in >> name;
        double seconds = m_timeout;
        in >> seconds;
        // Being found visible once is enough; the widget need not stay.
        if (!waitUntil(seconds, [&] { return ScreenDriver::isVisible(name); })) {
            return fail("\"" + name + "\" did not become visible");
        }
        return true;
    }
    if (command == "wait-gone") {
        std::string name;
        in >> name;
        double seconds = m_timeout;
        in >> seconds;
        // A name that is not in the scene counts as gone, so this passes at once if the widget has
        // not appeared yet. Wait for it to show first where that matters.
        if (!waitUntil(seconds, [&] { return !ScreenDriver::isVisible(name); })) {
            return fail("\"" + name + "\" did not go away");
        }
        return true;
    }
    if (command == "expect-text") {
        std::string name;
        in >> name;
        const std::string want = restOf(in);
        // Keeps the last text read, so that a failure can show it beside the expected one.
        std::string got;
        // The text must match exactly and may belong to a hidden node, since textOf() falls back
        // to those. With no text on the line, an empty one is expected.
        const bool ok = waitUntil(m_timeout, [&] {
            return ScreenDriver::textOf(name, got) && got == want;
        });
        if (!ok) return fail("\"" + name + "\" shows \"" + got + "\", expected \"" + want + "\"");
        return true;
    }
    if (command == "expect-toast") {
        const std::string want = restOf(in);
        // Looks at the toasts in the scene on each poll, so one that is already showing counts
        // too; logging need not be on.
        const bool ok = waitUntil(m_timeout, [&] {
            for (const auto& text : ScreenDriver::toasts()) {
                if (text == want) return true;
            }
            return false;
        });
        if (!ok) return fail("no toast \"" + want + "\"");
        return true;
    }
    if (command == "dump") {
        std::cout << ScreenDriver::dump() << std::flush;
        return true;
    }
    if (command == "snapshot") {
        std::string path = restOf(in);
        if (path.empty()) return fail("expected: snapshot FILE.png");
        // A relative path goes under the shot directory: with "out", menu.png becomes
        // out/menu.png, while /tmp/menu.png stays as it is.
        if (!m_shotDir.empty() && path.front() != '/') path = m_shotDir + "/" + path;
        if (!vd::snapshot(path)) return fail("cannot write snapshot \"" + path + "\"");
        // No frame runs between the picture and the check, so the findings describe the same
        // screen.
        writeFindings(path);
        return true;
    }
    if (command == "log") {
        startLog();
        return true;
    }
    if (command == "hold-replies") {
        // A slow network from here on: every backend reply comes that much later.
        double seconds = -1;
        in >> seconds;
        if (seconds < 0) return fail("expected: hold-replies SECONDS");
        // The delay is applied by the logging transport, so without the wrapper installed the
        // setting would have no effect. 1.5 seconds becomes 1500 ms, and 0 ends the holding.
        startLog();
        LoggingTransport::setHoldMillis(static_cast<int>(seconds * 1000));
        return true;
    }
    return fail("unknown command \"" + command + "\"");
}
