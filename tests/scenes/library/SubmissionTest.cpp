/*
 * Walks through handing in a question: from the hub to the category choice, into the form and
 * through the alert that reports the outcome. The chosen category travels in the shared game data,
 * so it has to be set before the form opens. The form checks the five texts itself and sends a
 * request if none is refused; the reply's state then decides what the alert says and where closing
 * it leads. An accepted question returns to the category choice, a refused one to the same form
 * with its texts kept.
 */
#include <functional>
#include <string>

#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Label.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameAddSub2AlertLayer.h"
#include "scenes/library/GameAddSub2Layer.h"
#include "scenes/library/GameCheckSubLayer.h"
#include "scenes/library/GameMySubListLayer.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/practice/GameTrain1Layer.h"
#include "tests/scenes/library/LibraryTestSupport.h"

namespace {

// Both lists follow the form's field order: title first, then A to D. One index therefore picks
// the edit box, its label, the entry in a texts array and the field for getFieldText.
const char* const kBoxes[] = {"EditTitle", "EditA", "EditB", "EditC", "EditD"};
const char* const kLabels[] = {"LabelTitle", "LabelA", "LabelB", "LabelC", "LabelD"};

// Counts pieces, not bytes: 55 times 诗 is 55 characters but 165 bytes in UTF-8, which is what the
// length limits are tested with.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class SubmissionTest : public LibraryHarness {
protected:
    // The category is stored first because the form takes it from the game data, both for display
    // and for the request.
    GameAddSub2Layer* openForm(const std::string& category = "2") {
        m_data->setLibSubCat(category);
        return start<GameAddSub2Layer>();
    }

    /// Sets every field as the edit boxes would report it, past their length limits.
    void fill(GameAddSub2Layer* form, const std::string (&texts)[5]) {
        for (int i = 0; i < 5; ++i) form->editBoxTextChanged(find<vd::EditBox>(kBoxes[i]), texts[i]);
    }

    // Gives null while no alert is up, which the tests use to check that none was shown or that it
    // has closed.
    GameAddSub2AlertLayer* alert() { return find<GameAddSub2AlertLayer>(screen<GameAddSub2Layer>()); }
};

TEST_F(SubmissionTest, HubButtonsOpenTheirScreens) {
    struct Case {
        const char* button;
        std::function<bool()> arrived;
    };
    // The arrival checks are functions because the target screen does not exist until after the
    // tap, so each has to be looked up then.
    const Case cases[] = {
        {"btnAddSub", [] { return screen<GameAddSub1Layer>() != nullptr; }},
        {"btnMySub", [] { return screen<GameMySubListLayer>() != nullptr; }},
        {"btnCheckSub", [] { return screen<GameCheckSubLayer>() != nullptr; }},
        {"btnTrain", [] { return screen<GameTrain1Layer>() != nullptr; }},
        {"btnBack", [] { return screen<GameMenuLayer>() != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        start<GameSubLibLayer>();
        tap(c.button);
        advance(0.5);
        EXPECT_TRUE(c.arrived());
    }
}

TEST_F(SubmissionTest, CategoryChoiceOpensTheFormWithItsName) {
    start<GameAddSub1Layer>();
    tap("btnCat3");
    advance(0.5);
    // The number in the button's name is the category id, and 3 is 元曲 in the fixture's categories.
    EXPECT_EQ(m_data->getLibSubCat(), "3");
    ASSERT_NE(screen<GameAddSub2Layer>(), nullptr);
    EXPECT_EQ(textOf("TextCat"), "元曲");
    EXPECT_FALSE(visible("TextErr"));
    EXPECT_FALSE(visible("spRefCon"));
    EXPECT_FALSE(visible("spRefD"));
}

TEST_F(SubmissionTest, TypingGoesToTheLabelAndEditingStartsFromTheStoredText) {
    auto* form = openForm();
    EXPECT_EQ(find<vd::Label>("LabelTitle")->getString(), StringFormat::getJsonString("AddSubTip3"));
    EXPECT_EQ(find<vd::Label>("LabelB")->getString(), StringFormat::getJsonString("AddSubTip5"));

    type("EditTitle", "床前明月光");
    auto* box = find<vd::EditBox>("EditTitle");
    EXPECT_EQ(form->getFieldText(0), "床前明月光");
    EXPECT_EQ(find<vd::Label>("LabelTitle")->getString(), "床前明月光");
    // Typed text moves into the form's field and its label, and the box itself is left empty.
    EXPECT_EQ(box->getText(), "");

    // Finishing without further typing must neither fill the box again nor lose the stored text.
    box->simulateReturn();
    EXPECT_EQ(box->getText(), "");
    // Editing again continues from what the label shows.
    type("EditTitle", "疑");
    EXPECT_EQ(form->getFieldText(0), "床前明月光疑");
    EXPECT_EQ(form->getFieldText(1), "");
}

TEST_F(SubmissionTest, RefusedEntriesShowTheLastMessageThatApplies) {
    const std::string ok = "明月";
    struct Case {
        const char* name;
        std::string texts[5];
        const char* key;  // nullptr: accepted and sent
    };
    // When several faults apply, a later check replaces an earlier message: with title and A both
    // empty, A's message shows. Forbidden content wins over emptiness, as the first row shows. The
    // limits are tried on both sides: a title of 54 passes and 55 fails, an answer of 20 passes
    // and 21 fails. 27 times "1，" is again 54 characters, so a digit and a full-width comma weigh
    // the same as a Chinese character.
    const Case cases[] = {
        {"latin letter first, before emptiness", {"a", "", "", "", ""}, "AddSubTip_Error1"},
        {"sensitive word in D", {ok, ok, ok, ok, "赌博"}, "AddSubTip_Error1"},
        {"title and A empty: A wins", {"", "", ok, ok, ok}, "AddSubTip_Error3"},
        {"title empty", {"", ok, ok, ok, ok}, "AddSubTip_Error2"},
        {"C empty", {ok, ok, ok, "", ok}, "AddSubTip_Error4"},
        {"55 characters", {repeat("诗", 55), ok, ok, ok, ok}, "AddSubTip_Error5"},
        {"answer of 21", {ok, ok, repeat("字", 21), ok, ok}, "AddSubTip_Error6"},
        {"54 characters", {repeat("诗", 54), ok, ok, ok, repeat("字", 20)}, nullptr},
        {"digits and punctuation count one each", {repeat("1，", 27), "3。", ok, ok, ok}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        auto* form = openForm();
        fill(form, c.texts);
        tap("btnSubmit");
        advance(0);
        if (c.key) {
            // A refused entry is stopped in the form, and nothing goes to the server.
            EXPECT_EQ(http().requestCount(), 0u);
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(textOf("Text1"), StringFormat::getJsonString(c.key));
            EXPECT_FALSE(alert()->getIsSuccess());
        } else {
            EXPECT_EQ(http().requestCount(), 1u);
            EXPECT_EQ(alert(), nullptr);
        }
    }
}

TEST_F(SubmissionTest, SubmissionSendsTheFieldsWithTheCorrectAnswerAsA) {
    openForm("2");
    const char* texts[] = {"春眠不觉晓的下句", "处处闻啼鸟", "夜来风雨声", "花落知多少", "白日依山尽"};
    // Types through the boxes instead of calling the form directly, so this covers the whole way
    // from box to request body.
    for (int i = 0; i < 5; ++i) type(kBoxes[i], texts[i]);
    tap("btnSubmit");
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/sub");
    EXPECT_EQ(withoutToken(request.body),
              "type=addpoetry&title=春眠不觉晓的下句&answer_yes=A&A=处处闻啼鸟&B=夜来风雨声"
              "&C=花落知多少&D=白日依山尽&category=2&userid=U1");
    // The token is compared with the clock as read now, so nothing may advance the time between
    // the tap and this check.
    EXPECT_NE(request.body.find("&logTime" + std::to_string(StringFormat::getMilliSec())), std::string::npos);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(find<vd::Label>(kLabels[i])->getString(), texts[i]);
}

TEST_F(SubmissionTest, OnlyOneSubmissionIsInFlight) {
    auto* form = openForm();
    fill(form, {"题目", "甲", "乙", "丙", "丁"});
    tap("btnSubmit");
    // The button is disabled while a request is pending, so this second tap sends nothing.
    tap("btnSubmit");
    EXPECT_EQ(http().requestCount(), 1u);
    EXPECT_FALSE(find<vd::Button>("btnSubmit")->isEnabled());

    // A reply without "state" shows nothing but frees the button.
    http().replyNext(200, R"({"msg": "busy"})");
    advance(0);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(find<vd::Button>("btnSubmit")->isEnabled());

    tap("btnSubmit");
    // A failed request also frees the button without showing an alert. The count of 2 is the first
    // submission and this retry.
    http().failNext("timeout");
    advance(0);
    EXPECT_EQ(http().requestCount(), 2u);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(find<vd::Button>("btnSubmit")->isEnabled());
}

TEST_F(SubmissionTest, AcceptedQuestionLeadsBackToTheCategoryChoice) {
    auto* form = openForm();
    fill(form, {"题目", "甲", "乙", "丙", "丁"});
    tap("btnSubmit");
    // The state has to be the JSON value true; the string "true" counts as a refusal in the test
    // after this one.
    http().replyNext(200, R"({"state": true, "poetryid": "5"})");
    advance(0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_TRUE(alert()->getIsSuccess());
    EXPECT_EQ(textOf("Text1"), StringFormat::getJsonString("AddSubTip_Success"));
    // The alert swallows touches: the form's button below does not act.
    tap("btnSubmit");
    EXPECT_EQ(http().requestCount(), 1u);
    tap("btnConfirm");
    advance(0.5);
    EXPECT_NE(screen<GameAddSub1Layer>(), nullptr);
}

TEST_F(SubmissionTest, RefusedQuestionClosesBackOntoTheFilledForm) {
    struct Case {
        const char* reply;
        const char* closer;
    };
    // Pairs two refusals with the two ways to close the alert, as either button must lead back to
    // the form.
    for (const Case& c : {Case{R"({"state": false, "msg": "bad title"})", "btnClose"},
                          Case{R"({"state": "true"})", "btnConfirm"}}) {
        SCOPED_TRACE(c.reply);
        http().clear();
        auto* form = openForm();
        fill(form, {"题目", "甲", "乙", "丙", "丁"});
        tap("btnSubmit");
        http().replyNext(200, c.reply);
        advance(0);
        ASSERT_NE(alert(), nullptr);
        EXPECT_FALSE(alert()->getIsSuccess());
        EXPECT_EQ(textOf("Text1"), StringFormat::getJsonString("AddSubTip_Refused"));
        tap(c.closer);
        advance(0.5);
        // The same pointer means that the form stayed alive under the alert and was not built
        // anew, which is why its texts are still there.
        EXPECT_EQ(screen<GameAddSub2Layer>(), form);
        EXPECT_EQ(alert(), nullptr);
        EXPECT_EQ(form->getFieldText(0), "题目");
        EXPECT_EQ(find<vd::Label>("LabelD")->getString(), "丁");
    }
}

TEST_F(SubmissionTest, BackFromTheFormDiscardsItWithoutTheClickSound) {
    auto* form = openForm();
    fill(form, {"题目", "甲", "乙", "丙", "丁"});
    // Drops the sounds recorded so far, so that whatever is found afterwards comes from the tap on
    // Back.
    audio().clearCalls();
    tap("btnBack");
    advance(0.5);
    EXPECT_NE(screen<GameAddSub1Layer>(), nullptr);
    EXPECT_TRUE(audio().calls().empty());
    tap("btnCat2");
    advance(0.5);
    ASSERT_NE(screen<GameAddSub2Layer>(), nullptr);
    // The form opened next is empty: the discarded texts are not carried over through the game
    // data.
    EXPECT_EQ(screen<GameAddSub2Layer>()->getFieldText(0), "");
}

}  // namespace
