/*
 * Takes player-written questions through their whole life over HTTP: an author submits one, other
 * players rate it, and it ends up accepted with a reward to collect, or refused and open to
 * deletion. Small helpers wrap the requests and queries, so a test reads as a sequence of moves,
 * and replies are checked against the library_questions and players tables. Voters have to come
 * from reviewer() when a rating is meant to count, because a plain login has no finished match.
 * The derived fixture lowers the daily caps and moves the clock to test their reset.
 */
#include "tests/server/backend/BackendFixture.h"

#include "server/LibraryService.h"

namespace {

class Library : public BackendFixture {
protected:
    // A signed-in player who has finished a match, so their ratings count.
    std::string reviewer(const std::string& deviceId) {
        // The login has to come first: it creates the player row that the UPDATE then finds by
        // token.
        std::string token = login(deviceId);
        // A live statement holds the database lock, so no request may be sent from here until the
        // method returns and st is gone.
        Statement st(m_server->db(), "UPDATE players SET matches = 1 WHERE token = ?");
        st.bind(1, token);
        EXPECT_TRUE(st.run());
        return token;
    }
    // Returns the new question's id as text. The right answer is always sent as option A with the
    // text 疑是地上霜, which the review test looks for after the options have been moved about.
    std::string submit(const std::string& token, const std::string& title = "床前明月光的下一句") {
        BackendReply r = post("/sub", "type=addpoetry&title=" + title +
                                          "&answer_yes=A&A=疑是地上霜&B=低头思故乡&C=举头望明月&D=春眠不觉晓"
                                          "&category=1&userid=" + token + "&logTime1");
        EXPECT_EQ(r.state(), "true") << r.text;
        return r.str("poetryid");
    }
    // Gives back "success" when the rating was counted and "norated" when it was refused. The
    // verdicts used here are good, bad and noexist.
    std::string rate(const std::string& token, const std::string& id, const std::string& verdict) {
        return post("/sub", "type=updatepoetry&topictype=" + verdict + "&poetryid=" + id + "&userid=" + token + "&logTime1")
            .state();
    }
    // Reads the state from the table, not from a reply. The id goes into the SQL without quotes,
    // so it has to be a number, as the ids from submit() are.
    int64_t review(const std::string& id) { return scalar("SELECT review FROM library_questions WHERE id = " + id); }
    // Tab 2 lists the author's accepted questions and tab 3 the refused ones; an accepted question
    // is no longer found under tab 1.
    BackendReply mine(const std::string& token, int tab) {
        return post("/sub", "type=getmypoe&userid=" + token + "&limit=1&poetype=" + std::to_string(tab) + "&logTime1");
    }
};

// Two kinds of refusal are told apart: a field whose value breaks a rule gives state "false" with
// status 200, while a field that is absent altogether gives "error" with status 400.
TEST_F(Library, SubmissionFieldsAreChecked) {
    std::string token = login("device-l1");
    // A valid tail for the cases that vary just the title. The others spell out their whole body
    // with one thing wrong in it.
    const std::string ok = "&answer_yes=A&A=甲&B=乙&C=丙&D=丁&category=2&userid=" + token;
    // The title limit counts characters, not bytes: 54 times 字 is 162 bytes in UTF-8 and still
    // passes, and one more character is refused.
    const struct {
        const char* name;
        std::string body;
        std::string state;
        int status;
    } cases[] = {
        {"accepted", "type=addpoetry&title=题" + ok, "true", 200},
        {"54 characters", "type=addpoetry&title=" + [] { std::string s; for (int i = 0; i < 54; ++i) s += "字"; return s; }() + ok, "true", 200},
        {"55 characters", "type=addpoetry&title=" + [] { std::string s; for (int i = 0; i < 55; ++i) s += "字"; return s; }() + ok, "false", 200},
        {"escaped ampersand counts once", "type=addpoetry&title=a%26b" + ok, "true", 200},
        {"empty title", "type=addpoetry&title=" + ok, "false", 200},
        {"empty answer", "type=addpoetry&title=题&answer_yes=A&A=&B=乙&C=丙&D=丁&category=2&userid=" + token, "false", 200},
        {"21-character answer", "type=addpoetry&title=题&answer_yes=A&A=一二三四五六七八九十一二三四五六七八九十一&B=乙&C=丙&D=丁&category=2&userid=" + token, "false", 200},
        {"answer not A", "type=addpoetry&title=题&answer_yes=B&A=甲&B=乙&C=丙&D=丁&category=2&userid=" + token, "false", 200},
        {"bad category", "type=addpoetry&title=题&answer_yes=A&A=甲&B=乙&C=丙&D=丁&category=5&userid=" + token, "false", 200},
        {"unknown player", "type=addpoetry&title=题&answer_yes=A&A=甲&B=乙&C=丙&D=丁&category=2&userid=nobody", "false", 200},
        {"missing D", "type=addpoetry&title=题&answer_yes=A&A=甲&B=乙&C=丙&category=2&userid=" + token, "error", 400},
    };
    for (const auto& c : cases) {
        // Accepted cases leave their rows behind, so each case compares with the count taken just
        // before it instead of a fixed number.
        const int64_t before = scalar("SELECT COUNT(*) FROM library_questions");
        BackendReply r = post("/sub", c.body + "&logTime1");
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.state(), c.state) << c.name << ": " << r.text;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_questions"), before + (c.state == "true" ? 1 : 0)) << c.name;
    }
    // The body has to be split at its ampersands before %26 is decoded. Decoding first would cut
    // this title down to "a".
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_questions WHERE title = 'a&b'"), 1);
}

TEST_F(Library, ReviewNeverOffersOwnOrRatedQuestionsAndShufflesTheRightAnswer) {
    std::string author = login("device-l2");
    std::string reviewer = this->reviewer("device-l3");
    std::string id = submit(author);
    // The author's own question is the only one in the library, so "empty" shows that it was held
    // back from its author.
    EXPECT_EQ(post("/sub", "type=getpoetry&userid=" + author + "&logTime1").str("state"), "empty");
    BackendReply r = post("/sub", "type=getpoetry&userid=" + reviewer + "&logTime1");
    ASSERT_TRUE(r.doc.HasMember("topicpoe")) << r.text;
    const auto& t = r.doc["topicpoe"];
    EXPECT_EQ(std::string(t["poetryid"].GetString()), id);
    // The question was submitted with its answer under A, but the reply may place it under another
    // letter. The text is therefore looked up through the letter that the reply names.
    const std::string letter = t["answer_yes"].GetString();
    ASSERT_TRUE(t.HasMember(letter.c_str()));
    EXPECT_EQ(std::string(t[letter.c_str()].GetString()), "疑是地上霜");
    EXPECT_EQ(rate(reviewer, id, "good"), "success");
    // The same player asked successfully a moment ago, so it is the rating in between that takes
    // the question out of the offer.
    EXPECT_EQ(post("/sub", "type=getpoetry&userid=" + reviewer + "&logTime1").str("state"), "empty");
}

TEST_F(Library, RatingsDecideOncePerPlayerAndTheRewardIsCollectedOnce) {
    std::string author = login("device-l4");
    std::string a = reviewer("device-l5"), b = reviewer("device-l6"), c = reviewer("device-l7");
    std::string id = submit(author);
    EXPECT_EQ(rate(author, id, "good"), "norated") << "authors cannot rate their own";
    EXPECT_EQ(rate(a, id, "good"), "success");
    EXPECT_EQ(rate(a, id, "good"), "norated") << "one rating per player";
    // A rating without a userid cannot be tied to a player and is refused in the same way as a
    // repeated one.
    EXPECT_EQ(post("/sub", "type=updatepoetry&topictype=good&poetryid=" + id + "&logTime1").state(), "norated");
    EXPECT_EQ(rate(b, id, "bad"), "success");
    // One good and one bad rating decide nothing. The third rating settles it, here two good
    // against one bad, so the question is accepted.
    EXPECT_EQ(review(id), LibraryService::kUnderReview);
    EXPECT_EQ(rate(c, id, "good"), "success");
    EXPECT_EQ(review(id), LibraryService::kAccepted);
    EXPECT_EQ(rate(reviewer("device-l8"), id, "bad"), "norated") << "closed once decided";

    // The author's list is where the client learns the reward's sum and item id. A protype of "0"
    // marks it as waiting and "1" as collected.
    BackendReply list = mine(author, 2);
    ASSERT_EQ(list.doc["mypoelist"].Size(), 1u) << list.text;
    const auto& e = list.doc["mypoelist"][0];
    EXPECT_EQ(std::string(e["protype"].GetString()), "0");
    // Both values are sent back just as the server listed them, so the later refusals are not
    // caused by a wrong sum or item id, except where the test changes the sum on purpose.
    const std::string money = e["money"].GetString(), propid = e["propid"].GetString();
    EXPECT_EQ(mine(author, 1).doc["mypoelist"].Size(), 0u);

    // Taken before the four collect requests. Exactly one of them may pay, so the balance must end
    // up higher by one reward and no more.
    const int64_t before = scalar("SELECT money FROM players WHERE token = '" + author + "'");
    // The money field is left off because each request below appends its own.
    const std::string collect = "type=propreceive&userid=" + author + "&propid=" + propid + "&number=1&poetryid=" + id;
    EXPECT_EQ(post("/buy", collect + "&money=99999&logTime1").state(), "fail") << "the client's sum is not trusted";
    EXPECT_EQ(post("/buy", "type=propreceive&userid=" + a + "&propid=" + propid + "&number=1&poetryid=" + id +
                              "&money=" + money + "&logTime1").state(), "fail") << "only the author collects";
    EXPECT_EQ(post("/buy", collect + "&money=" + money + "&logTime1").state(), "success");
    EXPECT_EQ(post("/buy", collect + "&money=" + money + "&logTime1").state(), "fail") << "collected once";
    EXPECT_EQ(scalar("SELECT money FROM players WHERE token = '" + author + "'"), before + std::stoll(money));
    EXPECT_EQ(std::string(mine(author, 2).doc["mypoelist"][0]["protype"].GetString()), "1");
}

TEST_F(Library, CollectingAllRewardsNeedsTheExactLists) {
    std::string author = login("device-l9");
    std::string r1 = reviewer("device-la"), r2 = reviewer("device-lb"), r3 = reviewer("device-lc");
    std::string q1 = submit(author, "一"), q2 = submit(author, "二");
    // Three good ratings for each question, so both are accepted and each has a reward waiting.
    for (const auto& id : {q1, q2})
        for (const auto& t : {r1, r2, r3}) ASSERT_EQ(rate(t, id, "good"), "success");
    const std::string p = std::to_string(LibraryService::kRewardPropId);
    const std::string sum = std::to_string(2 * LibraryService::kRewardMoney);
    const std::string base = "type=propreceive&userid=" + author + "&number=1";
    // Naming one question twice is answered with "error", unlike the "fail" of a request whose
    // lists do not match.
    EXPECT_EQ(post("/buy", base + "&propid=" + p + "&poetryid=" + q1 + "-" + q1 + "&money=" + sum + "&logTime1").state(), "error");
    EXPECT_EQ(post("/buy", base + "&propid=" + p + "&poetryid=" + q1 + "-" + q2 + "&money=" + sum + "&logTime1").state(), "fail")
        << "one item id for two rewards";
    // Ids and item ids are joined with "-", one item id for each question, and money is the sum of
    // the rewards. This success also shows that the two refused requests above took neither
    // reward.
    EXPECT_EQ(post("/buy", base + "&propid=" + p + "-" + p + "&poetryid=" + q1 + "-" + q2 + "&money=" + sum + "&logTime1").state(),
              "success");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_questions WHERE reward_taken = 1"), 2);
}

TEST_F(Library, OnlyRefusedQuestionsCanBeDeletedAndOnlyByTheirAuthor) {
    std::string author = login("device-ld");
    std::string other = login("device-le");
    std::string id = submit(author);
    EXPECT_EQ(post("/sub", "type=deletepoe&poetryid=" + id + "&logTime1").state(), "fail") << "still under review";
    // Three noexist ratings from three different players refuse the question. ASSERT stops the
    // test here, since the deletions below mean nothing unless it was refused.
    for (const char* d : {"device-lf", "device-lg", "device-lh"}) ASSERT_EQ(rate(reviewer(d), id, "noexist"), "success");
    ASSERT_EQ(review(id), LibraryService::kRefused);
    ASSERT_EQ(mine(author, 3).doc["mypoelist"].Size(), 1u);
    EXPECT_EQ(post("/sub", "type=deletepoe&poetryid=" + id + "&userid=" + other + "&logTime1").state(), "fail");
    EXPECT_EQ(post("/sub", "type=deletepoe&poetryid=" + id + "&logTime1").state(), "success");
    // The first deletion removed the question, so repeating the request finds nothing to delete.
    EXPECT_EQ(post("/sub", "type=deletepoe&poetryid=" + id + "&logTime1").state(), "fail");
    EXPECT_EQ(mine(author, 3).doc["mypoelist"].Size(), 0u);
}

TEST_F(Library, FreshAccountsCannotVoteAQuestionAndItsRewardThrough) {
    const std::string author = login("device-fa");
    const std::string id = submit(author);
    // Uses login() and not reviewer(), so these players have no finished match. Three counted good
    // ratings would have been enough to accept the question.
    for (const char* d : {"device-f1", "device-f2", "device-f3"})
        EXPECT_EQ(rate(login(d), id, "good"), "norated") << "no finished match yet";
    EXPECT_EQ(scalar("SELECT good FROM library_questions WHERE id = " + id), 0);
    EXPECT_EQ(review(id), LibraryService::kUnderReview);
    const int64_t before = scalar("SELECT money FROM players WHERE token = '" + author + "'");
    // Item id and sum are the correct ones, which leaves the question still being under review as
    // the reason for the refusal.
    EXPECT_EQ(post("/buy", "type=propreceive&userid=" + author + "&propid=" + std::to_string(LibraryService::kRewardPropId) +
                              "&number=1&poetryid=" + id + "&money=" + std::to_string(LibraryService::kRewardMoney) +
                              "&logTime1").state(),
              "fail");
    EXPECT_EQ(scalar("SELECT money FROM players WHERE token = '" + author + "'"), before);
}

class LibraryCaps : public Library {
protected:
    // Caps this low can be reached with a handful of requests. Three submissions against two
    // rewards leave one accepted question whose reward has to wait for the next day.
    void configure(ServerConfig& config) override {
        config.dailySubmissions = 3;
        config.dailyRewards = 2;
    }
    // In milliseconds, the unit of the fixture clock m_now: 86,400,000 for a day.
    static constexpr int64_t kDay = 24 * 3600 * 1000LL;
};

TEST_F(LibraryCaps, SubmissionsAndCollectedRewardsArePerPlayerPerDay) {
    const std::string author = login("device-ca");
    std::vector<std::string> ids;
    // Uses up the author's three submissions, each of which submit() expects to be accepted.
    for (int i = 0; i < 3; ++i) ids.push_back(submit(author, "题" + std::to_string(i)));
    BackendReply over = post("/sub", "type=addpoetry&title=多&answer_yes=A&A=甲&B=乙&C=丙&D=丁&category=1&userid=" +
                                         author + "&logTime1");
    EXPECT_EQ(over.state(), "false") << "the fourth of the day";
    EXPECT_EQ(submit(login("device-cb")).empty(), false) << "the cap is per player";

    const std::string voters[] = {reviewer("device-c1"), reviewer("device-c2"), reviewer("device-c3")};
    for (const auto& id : ids)
        for (const auto& v : voters) ASSERT_EQ(rate(v, id, "good"), "success");
    const std::string p = std::to_string(LibraryService::kRewardPropId);
    // Builds a request that is right in everything but the cap: as many item ids as questions, and
    // a sum of that many rewards. Two questions give two ids, two item ids and twice kRewardMoney.
    auto collect = [&](const std::vector<std::string>& which) {
        std::string idList, props;
        for (const auto& id : which) {
            idList += (idList.empty() ? "" : "-") + id;
            props += (props.empty() ? "" : "-") + p;
        }
        return post("/buy", "type=propreceive&userid=" + author + "&propid=" + props + "&number=1&poetryid=" + idList +
                                "&money=" + std::to_string(LibraryService::kRewardMoney * static_cast<int64_t>(which.size())) +
                                "&logTime1").state();
    };
    // The request is refused as a whole. If two of its three rewards had been paid, the next
    // request for those two would fail.
    EXPECT_EQ(collect({ids[0], ids[1], ids[2]}), "fail") << "three at once pass the cap of two";
    EXPECT_EQ(collect({ids[0], ids[1]}), "success");
    EXPECT_EQ(collect({ids[2]}), "fail") << "the day's two are taken";
    // Moves the server's clock instead of waiting. The same request that failed just above then
    // succeeds.
    m_now += kDay;
    EXPECT_EQ(collect({ids[2]}), "success") << "a new day";
    // The submission cap starts afresh on the new day as well; submit() itself checks that this
    // one is accepted.
    submit(author, "明日");
}

}  // namespace
