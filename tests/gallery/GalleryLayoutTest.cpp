// Every screen and pop-up of the gallery, built the way a player reaches it (taps from the
// menu) with canned server replies, and run through the layout check. A finding fails the
// test with the screen, the widget and the figure.
#include <functional>
#include <map>

#include "app/GameApplication.h"
#include "core/GameData.h"
#include "engine/render/ImageCache.h"
#include "engine/render/LayoutCheck.h"
#include "scenes/account/LoginScene.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/match/GameFlyPlayLayer.h"
#include "scenes/match/GameMatchLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/practice/GameTrain2Layer.h"
#include "tests/scenes/match/PlayFixture.h"

namespace {

// Makes a dictionary whose values are all strings, numbers included, from pairs of literals.
vd::Value record(std::initializer_list<std::pair<const char*, const char*>> fields) {
    vd::ValueMap map;
    for (const auto& [key, value] : fields) map[key] = vd::Value(value);
    return vd::Value(map);
}

// The shop's catalogue as the reference server sells it.
vd::ValueVector catalogue() {
    struct Item {
        const char *id, *name, *type, *text, *img, *quality, *money, *smoney, *date, *prop;
    };
    const Item items[] = {
        {"12", "双倍铜钱卡", "1", "佩戴后24小时内，对战赢得的铜钱翻倍。", "tool12", "2", "0", "20", "24", "1"},
        {"17", "经验加成卡", "2", "佩戴后12小时内，对战获得的经验增加五成。", "tool17", "2", "3000", "0", "12", "1"},
        {"21", "提示卡", "8", "对战中去掉一个错误选项，佩戴一次可用三次。", "tool21", "1", "200", "0", "-1", "3"},
        {"22", "加时卡", "8", "对战中为本题多争取五秒，佩戴一次可用三次。", "tool22", "1", "300", "0", "-1", "3"},
        {"23", "护星符", "3", "对战失利时不扣星，佩戴一次可用一次。", "tool23", "3", "0", "10", "-1", "1"},
        {"31", "初级诗书", "4", "升级技能所需的书卷，三本可合成一本中级诗书。", "book31", "1", "100", "0", "-1", "1"},
        {"32", "中级诗书", "5", "升级技能所需的书卷，三本可合成一本高级诗书。", "book32", "2", "500", "0", "-1", "1"},
        {"33", "高级诗书", "6", "升级高阶技能所需的珍贵书卷。", "book33", "3", "0", "10", "-1", "1"},
        {"51", "铜钱袋", "9", "打开可得500铜钱。", "coin51", "1", "500", "0", "-1", "1"},
        {"61", "青铜宝箱", "10", "打开可得铜钱袋、提示卡和诗词残页。", "box61", "1", "0", "15", "-1", "1"},
        {"62", "白银宝箱", "10", "打开可得大铜钱袋、加时卡、诗书和诗词残页。", "box62", "2", "0", "40", "-1", "1"},
        {"63", "黄金宝箱", "10", "打开可得大量铜钱、诗书和诗词残页。", "box63", "3", "0", "80", "-1", "1"},
    };
    vd::ValueVector out;
    for (const Item& i : items) {
        // Item 51 is given status "0" instead of "1". It stays in the catalogue because rewards
        // still refer to it, as the selboxprop reply below does.
        const bool sold = std::string(i.id) != "51";
        out.push_back(record({{"propid", i.id}, {"propname", i.name}, {"proptype", i.type}, {"text", i.text},
                              {"imgurl", i.img}, {"quality", i.quality}, {"money", i.money}, {"smoney", i.smoney},
                              {"maxnum", "99"}, {"date", i.date}, {"prop", i.prop}, {"effect", "1"},
                              {"status", sold ? "1" : "0"}}));
    }
    return out;
}

// What the player owns: catalogue records with the count held.
vd::ValueVector owned() {
    // The outer loop runs over what is held, so the result has the order of `held` and not that of
    // the catalogue.
    vd::ValueVector out;
    const std::pair<const char*, const char*> held[] = {{"21", "3"}, {"31", "4"}, {"61", "1"}, {"12", "1"}};
    for (const auto& [id, number] : held) {
        for (const auto& item : catalogue()) {
            // A copy, so that the count and the owner's id can be added without touching the
            // catalogue record.
            vd::ValueMap record = item.asValueMap();
            if (record["propid"].asString() != id) continue;
            record["number"] = vd::Value(number);
            // Gives each holding an id of its own, such as "p21" for item 21.
            record["proptouserid"] = vd::Value(std::string("p") + id);
            out.push_back(vd::Value(record));
        }
    }
    return out;
}

// Builds a ranking reply with eight rows. The suffix becomes part of the key names: "3" gives
// myranks_3 and ranks_3. The player's own place is 12, so the player is not among the rows.
std::string rankRows(const std::string& suffix) {
    const char* names[] = {"李太白", "杜子美", "王摩诘", "白乐天", "孟浩然", "苏东坡", "辛稼轩", "李易安"};
    std::string rows;
    for (int i = 0; i < 8; ++i) {
        // Each raw string ends at its )" and the numbers are put in between. Row 0 has dan 8, star
        // 5 and place 1; row 5 has dan 3, place 6 and star 5 again, since the stars repeat after
        // five rows. The comma goes before each row but the first.
        rows += std::string(i ? "," : "") + R"({"userid":"u)" + std::to_string(i) + R"(","nickname":")" + names[i] +
                R"(","dan":")" + std::to_string(8 - i) + R"(","star":")" + std::to_string(5 - i % 5) +
                R"(","i":")" + std::to_string(i + 1) + R"(","city":"杭州","headimgurl":""})";
    }
    return R"({"state":"success","myranks_)" + suffix + R"(":{"i":"12"},"ranks_)" + suffix + R"(":[)" + rows + "]}";
}

// The reference server's answers by request type, for the requests the gallery's screens send.
const std::map<std::string, std::string>& cannedReplies() {
    // Built on the first call and then kept, so the reference and the iterators that serve() takes
    // from it stay valid. A type that is not listed here gets a plain success from serve().
    static const std::map<std::string, std::string> replies = {
        {"getrank", rankRows("3")},
        {"getrank2", rankRows("2")},
        {"getthispro",
         R"({"thispro":[{"propid":"21","proptouserid":"p1","number":"3","dressup":"0"},)"
         R"({"propid":"31","proptouserid":"p2","number":"4"},{"propid":"61","proptouserid":"p3","number":"1"},)"
         R"({"propid":"12","proptouserid":"p4","number":"1"}]})"},
        {"gettask",
         R"({"state":"success","task":{"title":"赢一局","relationid":"9001","taskid":"12","money":"40",)"
         R"("difficulty":"2","number":"5","dnumber":"0","activity":"15","function":"4","propid":"82",)"
         R"("tasktime1":"2026-12-23 10:00:00","tasktime2":"t2","tasktime3":"t3"}})"},
        {"getmypoe", R"({"mypoelist": []})"},
        {"getpoetry", R"({"state":"error"})"},
        {"getpractice",
         R"({"state":"success","list":[{"poetype":"1","category":"1","answer_yes":"B","difficulty":"1",)"
         R"("poetryid":"p1","title":"“床前明月光”的作者是","A":"杜甫","B":"李白","C":"王维","D":"白居易"}]})"},
        {"selboxprop", R"({"state":"success","boxprops":[{"propid":"51","number":"1"},{"propid":"21","number":"2"}]})"},
    };
    return replies;
}

// Cuts the value after the first "type=" out of a form body, up to the next '&' or the end. In
// "a=1&type=gettask&b=2" the match is at 4 and the '&' at 16, so 16 - 4 - 5 = 7 characters are
// taken from position 9. A body without a type gives an empty string.
std::string typeOf(const std::string& body) {
    const size_t at = body.find("type=");
    if (at == std::string::npos) return "";
    const size_t end = body.find('&', at);
    return body.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

}  // namespace

// Declared ahead because the two types need each other: a case takes the fixture by reference, and
// the fixture is parametrised by the case.
class GalleryLayoutTest;

// `name` is used for the test's name, the text of the findings and the snapshot's file name;
// `show` brings the running scene to the state to be checked.
struct GalleryCase {
    const char* name;
    std::function<void(GalleryLayoutTest&)> show;
};

// GoogleTest finds this overload by the argument's type and prints the name; without it a failing
// parameter would be shown as raw bytes.
void PrintTo(const GalleryCase& c, std::ostream* out) { *out << c.name; }

// Adds canned HTTP answers and ready-made routes through the game to the match fixture. The cases
// are lambdas outside the class, so whatever they call has to be public. The using declarations do
// that for the inherited helpers, and thin members such as deliverMessage() do it for the rest.
class GalleryLayoutTest : public PlayFixture, public ::testing::WithParamInterface<GalleryCase> {
public:
    // The cases below drive the screen through these.
    using Harness::advance;
    using Harness::start;
    using Harness::tap;
    using Harness::tapPoint;

    // Fills the game data as if the player had logged in some time ago. The base fixture runs
    // first, so these values lie on top of whatever it sets up.
    void SetUp() override {
        PlayFixture::SetUp();
        // Starts without images cached by an earlier test.
        vd::ImageCache::destroyInstance();
        auto* data = GameData::getInstance();
        data->setUserName("李白");
        data->setUserMoney("1600");
        data->setUserDiamond("20");
        data->setShopProAll(catalogue());
        // Questions name their category by these ids. The match questions below use "7" and the
        // review question uses "2".
        data->setSubCat({{"1", vd::Value("唐诗")}, {"2", vd::Value("宋词")}, {"3", vd::Value("元曲")},
                         {"4", vd::Value("诗经")}, {"7", vd::Value("唐诗")}});
        data->setTrainDan("2");
        data->setProAll(owned());
        // A task under way in slot 1, slot 2 free, slot 3 locked.
        data->setTaskList({vd::Value(vd::ValueMap{
            {"taskid", vd::Value("7")}, {"relationid", vd::Value("9001")}, {"taskuser", vd::Value("1")},
            {"title", vd::Value("答对五道题")}, {"number", vd::Value("5")}, {"dnumber", vd::Value("0")},
            {"function", vd::Value("2")}, {"difficulty", vd::Value("2")}, {"activity", vd::Value("20")},
            {"money", vd::Value("30")}, {"propid", vd::Value("82")}})});
        // Matches the relationid of the task above, which ties that task to slot 1; "0" marks slot
        // 2 as free and "-1" slot 3 as locked.
        data->setRelationId1("9001");
        data->setTaskDate1("2026-12-23 09:00:00");
        data->setRelationId2("0");
        data->setTaskDate2("2026-12-23 09:00:00");
        data->setRelationId3("-1");
        data->setTaskDate3("0");
        data->setActivity("35");
        data->setMaxActivity("100");
        data->setUserProvince("浙江");
        data->setUserCity("杭州");
    }

    // Answers every open request from the canned replies, as often as new ones come.
    void serve(double seconds = 1.0) {
        // An answer can make a screen send further requests, so the time is cut into eight slices
        // and the list is looked at again in each. With 2.5 seconds a slice is 0.3125.
        for (int round = 0; round < 8; ++round) {
            // A copy, since answering may add requests while the loop runs; the index still names
            // the same entry in http().
            const auto requests = http().requests();
            bool answered = false;
            for (size_t i = 0; i < requests.size(); ++i) {
                if (requests[i].answered) continue;
                const std::string type = typeOf(requests[i].body);
                const auto over = m_overrides.find(type);
                const auto it = cannedReplies().find(type);
                // A reply set by the case wins over the canned one, and a type that neither knows
                // gets a bare success.
                const std::string body = over != m_overrides.end()       ? over->second
                                         : it != cannedReplies().end() ? it->second
                                                                       : R"({"state":"success"})";
                // reply() stands on the left of || so that it is called for each request, even
                // after one has already been answered.
                answered = http().reply(i, 200, body) || answered;
            }
            advance(seconds / 8);
            // Stops early once nothing new comes, but not before the third slice, so a request
            // sent with a little delay is still met. `seconds` is therefore an upper limit: an
            // idle screen asked for 2.5 gets about 0.94.
            if (!answered && round > 1) break;
        }
    }

    // A reply for one request type that differs from the canned one (a question to review).
    void replyWith(const std::string& type, const std::string& body) { m_overrides[type] = body; }

    // The result after a won last question, with the items won.
    void result() {
        // Four questions are counted as done before the match starts, which goes with the sortid
        // of 5 in kLastQuestion.
        GameData::getInstance()->setCurGameSubCount(4);
        play();
        ask(kLastQuestion);
        advance(3.2);
        tap("btnChoiceBigB");
        expectSent("answer_request");
        // Qualified because this class's own result() hides the inherited one of the same name.
        deliver(PlayFixture::result(true, "isok", "95"));
        deliver(PlayFixture::result(false, "isok", "40", ",\"otherans\":\"B\""));
        advance(1.6);
        // The client sends this only after both answers are in, and the final message is delivered
        // in reply to it. Delivering that message earlier would skip the step the client goes
        // through in a match.
        expectSent("resultend");
        deliver("{\"type\":\"resulte\",\"useridA\":\"me-01\",\"useridB\":\"rival-9\",\"nicknameA\":\"李白\","
                "\"nicknameB\":\"Wang\",\"lvB\":\"6\",\"danB\":\"5\",\"numberA\":\"95\",\"numberB\":\"40\","
                "\"isokA\":\"4\",\"isokB\":\"2\",\"zmoneyA\":\"60\",\"winflagA\":\"1\",\"danA\":\"3\",\"starA\":\"3\","
                "\"proplist\":[{\"propid\":\"21\",\"number\":\"2\"}]}");
        // Answers the HTTP requests that the result screen sends and gives its animation time to
        // finish.
        serve(2.0);
    }

    // From the menu's button to the matching screen, as far as the server's answer.
    void matching(const std::string& button) {
        menu();
        tap(button);
        // The button makes the client connect, and the test plays the server, so the connection
        // has to be accepted before the matching screen can come up.
        ASSERT_TRUE(m_peer.accept());
        advance(0.45);
        // Goes on frame by frame, at most ten, because the change of screen need not fall exactly
        // at the end of the wait above.
        for (int i = 0; i < 10 && !screen<GameMatchLayer>(); ++i) frames(1);
        ASSERT_NE(screen<GameMatchLayer>(), nullptr);
        nextBody();
        advance(0.3);
    }
    void deliverMessage(const std::string& body) { deliver(body); }
    // The fly-flower match under way: the key word "花", the player's turn.
    void flyPlay() {
        auto* data = GameData::getInstance();
        // Set before the screen starts, so that it opens with the key word, the side to move and
        // the time already known.
        data->setFlyWord("花");
        data->setAnsp("A");
        data->setFlyTime(15);
        start<GameFlyPlayLayer>();
        advance(0.5);
    }
    void lostNetwork() {
        // The menu is loaded while the network is still there; the check is started next and only
        // then is the network taken away. The 1.2 seconds let the check notice it.
        menu();
        GameApplication().startCheckNetWork();
        host().netType = 0;
        advance(1.2);
    }

    // Starts the menu and lets its requests be answered; the routes that begin at the menu go
    // through here.
    void menu() {
        start<GameMenuLayer>();
        serve(2.5);
    }
    void fromMenu(const std::string& button) {
        menu();
        tap(button);
        serve(2.5);
    }
    void play() {
        // A match starts with the client asking for a question, and ask() supplies it only after
        // that request has been seen.
        startPlay();
        expectSent("nextpoetrys");
    }
    // Answers `letter`; the opponent then answers `other` and the next question reveals both.
    void answered(const std::string& letter, bool right, const std::string& other, bool otherRight) {
        // Picture questions, poetype 3, have their options on the small buttons and the others on
        // the big ones: "C" becomes btnChoiceSmallC or btnChoiceBigC. The type is searched for in
        // the stored text, so the question has to be written without a space after the colon.
        tap((record().find("\"poetype\":\"3\"") != std::string::npos ? "btnChoiceSmall" : "btnChoiceBig") + letter);
        expectSent("answer_request");
        deliver(PlayFixture::result(true, right ? "isok" : "iser", right ? "20" : "0"));
        // The opponent's result also carries the letter chosen, which the screen needs to mark
        // that option.
        deliver(PlayFixture::result(false, otherRight ? "isok" : "iser", otherRight ? "20" : "0",
                                    ",\"otherans\":\"" + other + "\""));
        // The client asks for the next question once both results are in. The 0.3 seconds after
        // the delivery leave the screen in the state where both answers are shown.
        expectSent("nextpoetrys");
        deliver(nextpoetrys(textQuestion(2)));
        advance(0.3);
    }
    const std::string& record() const { return m_record; }
    void question(const std::string& record, double wait) {
        // Kept for answered(), which reads the kind of question from it; a case has to call
        // question() first.
        m_record = record;
        play();
        ask(record);
        advance(wait);
    }

    static constexpr const char* kLastQuestion =
        R"({"poetype":"1","category":"7","title":"“床前明月光”的下一句是","answer_yes":"B","sortid":5,)"
        R"("A":"低头思故乡","B":"疑是地上霜","C":"举头望明月","D":"春眠不觉晓"})";

private:
    std::map<std::string, std::string> m_overrides;
    std::string m_record;
};

// Brings up one screen, lets the layout check go over the whole scene at window size and fails
// with the full list of findings, so one run shows all that is wrong with that screen.
TEST_P(GalleryLayoutTest, ScreenIsReadableAndUncluttered) {
    GetParam().show(*this);
    // Read after show(), because the case may have changed scenes.
    auto* scene = vd::Director::getInstance()->getRunningScene();
    ASSERT_NE(scene, nullptr);
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    const auto findings = vd::LayoutCheck::check(scene, static_cast<int>(win.width), static_cast<int>(win.height));
    std::string report;
    for (const auto& finding : findings) report += finding.describe(GetParam().name) + "\n";
    EXPECT_TRUE(findings.empty()) << report;
    // Saves a picture when the variable names a folder. The check above does not end the test when
    // it fails, so screens with findings are saved as well.
    if (std::getenv("VD_GALLERY_SHOTS")) vd::snapshot(std::string(std::getenv("VD_GALLERY_SHOTS")) + "/" + GetParam().name + ".png");
}

namespace {

// An ordinary text question with short options; the right answer is B.
const char* kText =
    R"({"poetype":"1","category":"7","title":"“床前明月光”的下一句是","answer_yes":"B","sortid":1,)"
    R"("A":"低头思故乡","B":"疑是地上霜","C":"举头望明月","D":"春眠不觉晓"})";
// Type 3 adds img_name, the picture that the question is about.
const char* kPicture =
    R"({"poetype":"3","category":"7","title":"图中描绘的是哪一句诗","answer_yes":"B","sortid":1,)"
    R"("img_name":"moon.png","A":"床前明月光","B":"海上生明月","C":"月落乌啼霜满天","D":"春眠不觉晓"})";
// Seven-character options, where a right or wrong marker sits at an end of the button, and a
// prompt whose last characters would wrap alone.
const char* kPictureLong =
    R"({"poetype":"3","category":"7","title":"图中景象是「笔端未办夸三绝」的下一句?","answer_yes":"C","sortid":1,)"
    R"("img_name":"moon.png","A":"清酒一尊携潋滟","B":"把酒命宾聊一笑","C":"酒里犹能扫二豪","D":"寿酒先斟满十分"})";
// A long prompt together with options of very different length, from 2 characters for C to 11 for
// D, so wrapping and shrinking show side by side.
const char* kTextLong =
    R"({"poetype":"1","category":"7","title":"「平生大节堪为底，今日灰心始见渠」出自哪一篇？","answer_yes":"A",)"
    R"("sortid":1,"A":"陈梅隐求诗","B":"赠谈星叶生","C":"鹤林","D":"次韵陈梅隐求诗十四字长"})";
// Each * is a gap, filled from answer_yes in order, which gives 白日依山尽. `answer` holds the twelve
// characters to choose from, the two right ones among them, and A carries the source of the line.
const char* kWord =
    R"({"poetype":"2","category":"7","title":"*,日,依,*,尽","answer_yes":"白,山","sortid":1,)"
    R"("answer":"天白云山地海风花月水江河","A":"王之涣《登鹳雀楼》"})";

// The review screen with one question waiting for a rating.
void openReview(GalleryLayoutTest& t) {
    // The canned getpoetry reply is an error, which leaves the review screen empty, so the
    // question is put in place before any screen can ask for it.
    t.replyWith("getpoetry",
                R"({"state":"success","topicpoe":{"poetryid":"42","category":"2","title":"“明月几时有”的下一句是",)"
                R"("A":"把酒问青天","B":"天上宫阙","C":"今夕是何年","D":"我欲乘风归去","answer_yes":"A"}})");
    t.fromMenu("btnSub");
    t.tap("btnCheckSub");
    t.serve(2);
}

// Each entry runs on a new fixture, so no case depends on another. Names have to be unique, since
// GoogleTest refuses two instances with the same name. The serve() or advance() at the end of a
// route sets the moment the layout is checked, long for a screen at rest and short for something
// passing.
const GalleryCase kCases[] = {
    {"login", [](GalleryLayoutTest& t) { t.start<LoginScene>(); t.advance(0.5); }},
    {"menu", [](GalleryLayoutTest& t) { t.menu(); }},
    {"settings", [](GalleryLayoutTest& t) { t.fromMenu("btnSetting"); }},
    {"region-provinces", [](GalleryLayoutTest& t) { t.fromMenu("btnSetting"); t.tap("btnChoice1"); t.serve(2.5); }},
    {"rank-country", [](GalleryLayoutTest& t) { t.fromMenu("btnRank"); }},
    {"rank-province", [](GalleryLayoutTest& t) { t.fromMenu("btnRank"); t.tap("btnRank2"); t.serve(2.5); }},
    {"shop", [](GalleryLayoutTest& t) { t.fromMenu("btnShop"); }},
    {"shop-item-detail", [](GalleryLayoutTest& t) { t.fromMenu("btnShop"); t.tapPoint(460, 760); t.serve(2.5); }},
    {"top-up-coins", [](GalleryLayoutTest& t) { t.fromMenu("btnAdd1"); }},
    {"top-up-diamonds", [](GalleryLayoutTest& t) { t.fromMenu("btnAdd2"); }},
    {"package", [](GalleryLayoutTest& t) { t.fromMenu("btnPack"); }},
    {"package-empty",
     [](GalleryLayoutTest& t) {
         // Both sources are emptied: the canned getthispro reply lists four items and could fill
         // the package again.
         GameData::getInstance()->setProAll({});
         t.replyWith("getthispro", R"({"thispro":[]})");
         t.fromMenu("btnPack");
     }},
    {"package-item-detail", [](GalleryLayoutTest& t) { t.fromMenu("btnPack"); t.tapPoint(320, 790); t.serve(2.5); }},
    {"tasks", [](GalleryLayoutTest& t) { t.fromMenu("btnTask"); }},
    {"skills", [](GalleryLayoutTest& t) { t.fromMenu("btnGuozi"); }},
    {"library", [](GalleryLayoutTest& t) { t.fromMenu("btnSub"); }},
    {"library-review-empty", [](GalleryLayoutTest& t) { t.fromMenu("btnSub"); t.tap("btnCheckSub"); t.serve(2); }},
    {"my-questions-empty", [](GalleryLayoutTest& t) { t.fromMenu("btnSub"); t.tap("btnMySub"); t.serve(2); }},
    {"add-question-kinds", [](GalleryLayoutTest& t) { t.fromMenu("btnSub"); t.tap("btnAddSub"); t.serve(1); }},
    {"add-question-form",
     [](GalleryLayoutTest& t) {
         // Goes one step further than add-question-kinds: it picks the first kind, and the form
         // opens.
         t.fromMenu("btnSub");
         t.tap("btnAddSub");
         t.serve(1);
         t.tap("btnCat1");
         t.serve(1);
     }},
    {"practice-levels", [](GalleryLayoutTest& t) { t.fromMenu("btnSub"); t.tap("btnTrain"); t.serve(1.5); }},
    {"practice-question", [](GalleryLayoutTest& t) { t.start<GameTrain2Layer>(); t.serve(6); }},
    {"menu-rejoin-check",
     [](GalleryLayoutTest& t) {
         // Set before the menu starts, so the menu finds it on opening.
         GameData::getInstance()->setIsConed(false);
         t.menu();
         t.advance(0.5);
     }},
    {"network-lost", [](GalleryLayoutTest& t) { t.lostNetwork(); }},
    {"match-finding", [](GalleryLayoutTest& t) { t.matching("btnMatch"); t.advance(0.5); }},
    {"match-found",
     [](GalleryLayoutTest& t) {
         // The join message is delivered only once the matching screen is up. Its fields ending in
         // A describe the rival, here the side that was there first.
         t.matching("btnMatch");
         t.deliverMessage(
             R"({"type":"join","useridA":"rival-9","nicknameA":"Wang","lvA":"6","danA":"5","starA":"1",)"
             R"("headimgurlA":"","maxscore":"500","poetrys":{"poetype":"1","title":"床前明月光",)"
             R"("answer_yes":"B","sortid":1,"A":"a","B":"b","C":"c","D":"d"}})");
         t.advance(0.5);
     }},
    {"fly-flower-found",
     [](GalleryLayoutTest& t) {
         // The fly-flower counterpart: the rival is in the fields ending in B, and the key word,
         // the side to begin and the time come in the same message.
         t.matching("btnPoetry");
         t.deliverMessage(R"({"type":"join_B","useridB":"r2","nicknameB":"赵云舟","lvB":"2","danB":"1",)"
                          R"("flystr":"花","ansp":"A","time":"15"})");
         t.advance(4);
     }},
    {"fly-flower-play", [](GalleryLayoutTest& t) { t.flyPlay(); }},
    {"fly-flower-lines",
     [](GalleryLayoutTest& t) {
         // Plays two lines that both contain 花, one from each side. Each judgement is followed by
         // the message handing the turn over, so the case ends with turn 3 and side A to move.
         t.flyPlay();
         t.deliverMessage(R"({"type":"fly_judge","state":"ok","side":"A","line":"花落知多少","turn":"1",)"
                          R"("title":"春晓","author":"孟浩然"})");
         t.deliverMessage(R"({"type":"fly_turn","ansp":"B","turn":"2","left":"15"})");
         t.deliverMessage(R"({"type":"fly_judge","state":"ok","side":"B","line":"感时花溅泪","turn":"2",)"
                          R"("title":"春望","author":"杜甫"})");
         t.deliverMessage(R"({"type":"fly_turn","ansp":"A","turn":"3","left":"15"})");
         t.advance(0.5);
     }},
    {"match-question-text", [](GalleryLayoutTest& t) { t.question(kText, 1.6); }},
    {"match-question-picture", [](GalleryLayoutTest& t) { t.question(kPicture, 2.5); }},
    {"match-question-word", [](GalleryLayoutTest& t) { t.question(kWord, 1.6); }},
    {"match-first-question", [](GalleryLayoutTest& t) { t.question(kText, 0.6); }},
    {"match-expressions",
     [](GalleryLayoutTest& t) {
         // The question is given 1.6 seconds to appear before the panel is opened over it.
         t.question(kText, 1.6);
         t.tap("btnSelfHead");
         t.advance(0.8);
     }},
    {"match-expressions-long-prompt",
     [](GalleryLayoutTest& t) {
         t.question(kTextLong, 1.2);
         t.tap("btnSelfHead");
         t.advance(0.3);
     }},
    {"match-expression-wait-toast",
     [](GalleryLayoutTest& t) {
         // Sends an expression and opens the panel again one second later, too soon for another.
         // The last wait is only 0.1, so that the notice is still on the screen when it is
         // checked.
         t.question(kTextLong, 1.6);
         t.tap("btnSelfHead");
         t.advance(0.3);
         t.tap("btnExpression3");
         t.advance(1.0);
         t.tap("btnSelfHead");
         t.advance(0.1);
     }},
    {"match-answered-picture",
     [](GalleryLayoutTest& t) {
         // The player's C is right and the opponent's D is wrong, so a right and a wrong marker
         // stand on two seven-character options at once.
         t.question(kPictureLong, 2.5);
         t.answered("C", true, "D", false);
     }},
    {"match-answered-text-wrong",
     [](GalleryLayoutTest& t) {
         // The reverse: the player's wrong answer is D, the longest option, and the opponent has
         // the right one, A.
         t.question(kTextLong, 1.6);
         t.answered("D", false, "A", true);
     }},
    {"match-result", [](GalleryLayoutTest& t) { t.result(); }},
    {"share", [](GalleryLayoutTest& t) { t.result(); t.tap("btnShare"); t.serve(1); }},
    {"shop-not-enough",
     [](GalleryLayoutTest& t) {
         // Less than the cheapest coin price in the catalogue, 100, and set before the menu opens
         // in place of the 1600 from SetUp.
         GameData::getInstance()->setUserMoney("50");
         t.fromMenu("btnShop");
         t.tapPoint(320, 760);
         t.serve(2.5);
         t.tap("btnBuy1");
         t.serve(1);
     }},
    {"top-up-confirm", [](GalleryLayoutTest& t) { t.fromMenu("btnAdd1"); t.tap("btn_1_1"); t.serve(1); }},
    {"package-open-box",
     [](GalleryLayoutTest& t) {
         // Opens the details of an item first; the button that uses it is on that pop-up. The
         // canned selboxprop reply has one item 51 and two of item 21.
         t.fromMenu("btnPack");
         t.tapPoint(460, 790);
         t.serve(2.5);
         t.tap("btnUse");
         t.serve(2.5);
     }},
    {"package-books", [](GalleryLayoutTest& t) { t.fromMenu("btnPack"); t.tapPoint(180, 790); t.serve(2.5); }},
    {"task-reward-box", [](GalleryLayoutTest& t) { t.fromMenu("btnTask"); t.tap("name51"); t.serve(1.5); }},
    {"task-activity-box", [](GalleryLayoutTest& t) { t.fromMenu("btnTask"); t.tap("btnGet"); t.serve(1.5); }},
    {"skill-upgrade", [](GalleryLayoutTest& t) { t.fromMenu("btnGuozi"); t.tap("btnCat1"); t.serve(2); }},
    {"library-review", [](GalleryLayoutTest& t) { openReview(t); }},
    {"library-rate",
     [](GalleryLayoutTest& t) {
         // Continues from the library-review state, so the tap on A rates the question that
         // openReview() supplied.
         openReview(t);
         t.tap("btnA");
         t.serve(3);
     }},
    {"menu-status-tip", [](GalleryLayoutTest& t) { t.menu(); t.tap("name121"); t.advance(0.5); }},
    {"my-questions-accepted",
     [](GalleryLayoutTest& t) {
         // The canned list is empty, so two questions that differ in protype are supplied. The
         // override has to come before the route that opens the list.
         t.replyWith("getmypoe",
                     R"({"mypoelist":[{"poetryid":"11","category":"1","title":"床前明月光的下一句是？","answer_yes":"A",)"
                     R"("protype":"0","money":"30","propid":"21"},{"poetryid":"12","category":"2","title":"“明月几时有”的下一句是",)"
                     R"("answer_yes":"A","protype":"1","money":"30","propid":"21"}]})");
         t.fromMenu("btnSub");
         t.tap("btnMySub");
         t.serve(2);
         t.tap("btnOk");
         t.serve(1.5);
     }},
    {"practice-unlock", [](GalleryLayoutTest& t) { t.fromMenu("btnSub"); t.tap("btnTrain"); t.serve(1.5); t.tap("name15"); t.serve(1); }},
};

// Makes one test per case. The generator turns dashes into underscores, as GoogleTest allows only
// letters, digits and underscores here: "match-result" becomes match_result. Findings and
// snapshots keep the name with dashes.
INSTANTIATE_TEST_SUITE_P(Screens, GalleryLayoutTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
