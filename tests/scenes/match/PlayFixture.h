/*
 * Puts a player into a running match without passing through the menu or the matching screen, and
 * lets tests play the server's side. SetUp fills GameData with what the match needs and opens the
 * connection to the peer. A test then starts the play screen, reads its first request with
 * expectSent, and feeds it questions and results as JSON text. Client messages are read one at a
 * time, so an expected message has to be taken before a test can check that nothing else follows.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"
#include "scenes/match/GamePlayLayer.h"
#include "scenes/match/GameResultLayer.h"
#include "tests/scenes/match/MatchFixture.h"

// A player in a running match: the opponent is known, the connection is made to the
// scripted peer, and the play screen is what the test starts.
class PlayFixture : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        auto* data = GameData::getInstance();
        data->setUserType("A");
        data->setOtherInfo({{"userid", vd::Value("rival-9")}, {"nickname", vd::Value("Wang")}});
        data->setMaxScore("500");
        data->setSubjectCount(5);
        data->setCurGameSubCount(0);
        // The question builders below use category "7", which this entry turns into the name 唐诗 on
        // screen.
        data->setSubCat({{"7", vd::Value("唐诗")}});
        auto* client = SocketClient::construct();
        client->setExitFlag(false);
        // The connection comes before accept on the same thread. That works because the peer is
        // already listening, and TCP completes a connection in the listen queue before it is
        // accepted.
        ASSERT_TRUE(client->connectServer("127.0.0.1", m_peer.port()));
        ASSERT_TRUE(m_peer.accept());
    }

    // Builds the play screen and reads the request it sends at once (if any).
    GamePlayLayer* startPlay() {
        auto* play = start<GamePlayLayer>();
        return play;
    }

    // The arguments are pasted in without escaping, here and in the other builders, so they must
    // not contain double quotes or backslashes.
    static std::string textQuestion(int sortid, const std::string& answer = "B") {
        return "{\"poetype\":\"1\",\"category\":\"7\",\"title\":\"床前明月光的下一句\",\"answer_yes\":\"" + answer +
               "\",\"sortid\":" + std::to_string(sortid) +
               ",\"A\":\"低头思故乡\",\"B\":\"疑是地上霜\",\"C\":\"举头望明月\",\"D\":\"春眠不觉晓\"}";
    }
    static std::string pictureQuestion(int sortid) {
        return "{\"poetype\":\"3\",\"category\":\"7\",\"title\":\"图中是哪位诗人\",\"answer_yes\":\"C\",\"sortid\":" +
               std::to_string(sortid) +
               ",\"img_name\":\"libai.png\",\"A\":\"杜甫\",\"B\":\"王维\",\"C\":\"李白\",\"D\":\"白居易\"}";
    }
    // The title is a comma-separated list with "*" for a blank, the answers are comma-separated
    // too, and the candidates are one unbroken string.
    static std::string wordQuestion(int sortid, const std::string& title, const std::string& answerYes,
                                    const std::string& candidates) {
        return "{\"poetype\":\"2\",\"category\":\"7\",\"title\":\"" + title + "\",\"answer_yes\":\"" + answerYes +
               "\",\"sortid\":" + std::to_string(sortid) + ",\"answer\":\"" + candidates +
               "\",\"A\":\"王之涣《登鹳雀楼》\"}";
    }
    static std::string nextpoetrys(const std::string& record) {
        return "{\"type\":\"nextpoetrys\",\"poetrys\":" + record + "}";
    }
    // Extra members must bring their own leading comma, as in ,"otherans":"B", because the text
    // goes in straight after the number.
    static std::string result(bool self, const std::string& answerY, const std::string& number,
                              const std::string& extra = "") {
        return std::string("{\"type\":\"") + (self ? "answer_result_self" : "answer_result") +
               "\",\"answerY\":\"" + answerY + "\",\"number\":\"" + number + "\"" + extra + "}";
    }

    // Delivers a question and runs the 1.5 s until its set-up.
    void ask(const std::string& record) {
        deliver(nextpoetrys(record));
        advance(1.5);
    }

    // The next client message, which must be of `type`.
    ScriptedMatchPeer::Body expectSent(const std::string& type) {
        // When nothing arrives, nextBody has already failed the test and returns an empty body;
        // the lookup then yields an empty type instead of throwing.
        auto body = nextBody();
        EXPECT_EQ(body.values["type"], type);
        return body;
    }
    // Nothing more arrives at the peer within a short wait.
    void expectNothingSent() {
        const auto text = m_peer.nextMessage(150);
        EXPECT_FALSE(text.has_value()) << "unexpected client message: " << text.value_or("");
    }

    // A task of `function` that a report would advance.
    static void holdTask(int function) {
        // Replaces the whole task list. The id is built as "r" plus the function number, the same
        // form reportsOf searches for.
        GameData::getInstance()->setTaskList({vd::Value(vd::ValueMap{{"relationid", vd::Value("r" + std::to_string(function))},
                                                                      {"function", vd::Value(std::to_string(function))},
                                                                      {"number", vd::Value("99")},
                                                                      {"dnumber", vd::Value("0")}})});
    }
    int reportsOf(int function) {
        int n = 0;
        for (const auto& r : http().requests()) {
            // The closing "&" keeps function 2 from also counting reports for r20 or r21.
            if (r.body.find("type=maketask") != std::string::npos &&
                r.body.find("relationid=r" + std::to_string(function) + "&") != std::string::npos) {
                ++n;
            }
        }
        return n;
    }

    std::string answerTime() { return find<vd::TextBMFont>("BFAnsTime")->getString(); }
    vd::Button* button(const std::string& name) { return find<vd::Button>(name); }
};
