/*
 * Supplies the questions of a match, either converted from database records or drawn from a small
 * set compiled into the program. The bank is asked first and its result is used only when it fills
 * the whole request; otherwise the match is built entirely from the compiled set. Both routes draw
 * on the caller's random generator.
 */
#include "server/match/MatchQuestionSource.h"

#include <algorithm>

#include "server/Database.h"
#include "server/QuestionBank.h"

namespace {

MatchQuestion choice(const char* id, const char* cat, const char* title, const char* a, const char* b,
                     const char* c, const char* d, const char* right) {
    MatchQuestion q;
    q.poetype = "1";
    q.category = cat;
    q.difficulty = "1";
    q.poetryid = id;
    q.title = title;
    q.a = a;
    q.b = b;
    q.c = c;
    q.d = d;
    q.answerYes = right;
    return q;
}

// The fields change meaning for this type: answer holds the characters to choose from, answerYes
// the missing ones in order, and a the hint.
MatchQuestion blanks(const char* id, const char* cat, const char* title, const char* candidates,
                     const char* right, const char* hint) {
    MatchQuestion q;
    q.poetype = "2";
    q.category = cat;
    q.difficulty = "2";
    q.poetryid = id;
    q.title = title;
    q.answer = candidates;
    q.answerYes = right;
    q.a = hint;
    return q;
}

}  // namespace

const std::vector<MatchQuestion>& MatchQuestionSource::builtIn() {
    // Built on the first call and shared by all callers afterwards, hence const. Each "*" in a
    // blanks title stands for one missing character, so b11 has two and its key is "床,月".
    static const std::vector<MatchQuestion> kSet = {
        choice("b1", "1", "“床前明月光”的下一句是？", "疑是地上霜", "低头思故乡", "举头望明月", "月落乌啼霜", "A"),
        choice("b2", "2", "“谁知盘中餐”的下一句是？", "汗滴禾下土", "粒粒皆辛苦", "锄禾日当午", "春种一粒粟", "B"),
        choice("b3", "3", "“千山鸟飞绝”的下一句是？", "独钓寒江雪", "孤舟蓑笠翁", "万径人踪灭", "野径云俱黑", "C"),
        choice("b4", "4", "《静夜思》的作者是？", "杜甫", "王维", "白居易", "李白", "D"),
        choice("b5", "1", "“离离原上草”的下一句是？", "野火烧不尽", "一岁一枯荣", "春风吹又生", "远芳侵古道", "B"),
        choice("b6", "2", "“海内存知己”的下一句是？", "天涯若比邻", "无为在歧路", "儿女共沾巾", "城阙辅三秦", "A"),
        choice("b7", "3", "“举头望明月”的下一句是？", "疑是地上霜", "床前明月光", "低头思故乡", "明月几时有", "C"),
        choice("b8", "4", "“红豆生南国”的下一句是？", "此物最相思", "春来发几枝", "愿君多采撷", "相思树底说相思", "B"),
        blanks("b9", "1", "白,日,依,*,尽", "山水风月云花雪天江河海川", "山", "登鹳雀楼"),
        blanks("b10", "2", "春,眠,不,觉,*", "晓早日春夜花风雨鸟声落多", "晓", "春晓"),
        blanks("b11", "3", "*,前,明,*,光", "床月窗门日星灯火霜地天云", "床,月", "静夜思"),
        blanks("b12", "4", "处,处,闻,啼,*", "鸟雀燕莺声花风雨春夜落晓", "鸟", "春晓"),
    };
    return kSet;
}

std::vector<MatchQuestion> MatchQuestionSource::pick(int count, int dan, std::mt19937& rng) {
    std::vector<MatchQuestion> out = fromBank(count, dan, rng);
    // A short bank result is dropped whole, not topped up, so one match never mixes the two
    // sources.
    if (static_cast<int>(out.size()) >= count) return out;
    // A copy, because the shuffle reorders it and the shared set must stay as it is.
    std::vector<MatchQuestion> pool = builtIn();
    std::shuffle(pool.begin(), pool.end(), rng);
    out.clear();
    // The index wraps round the pool: with 12 entries and a count of 15, positions 12 to 14 repeat
    // the first three questions.
    for (int i = 0; i < count; ++i) out.push_back(pool[static_cast<size_t>(i) % pool.size()]);
    return out;
}

std::vector<MatchQuestion> MatchQuestionSource::fromBank(int count, int dan, std::mt19937& rng) {
    std::vector<MatchQuestion> out;
    if (!m_db) return out;
    if (!m_db->hasTable("questions")) return out;
    // Records skipped below are not replaced, so the list can come out shorter than count; pick
    // then falls back to the built-in set.
    for (const QuestionRecord& r : QuestionBank::randomForDan(*m_db, dan, count, rng)) {
        // A question the server cannot judge is no use in a match.
        if (r.answerYes.empty() || (r.poetype != "1" && r.poetype != "2" && r.poetype != "3")) continue;
        MatchQuestion q;
        q.poetype = r.poetype;
        q.category = r.category;
        q.answerYes = r.answerYes;
        q.difficulty = std::to_string(r.difficulty);
        q.poetryid = std::to_string(r.id);
        q.title = r.title;
        q.answer = r.answer;
        q.a = r.a;
        q.b = r.b;
        q.c = r.c;
        q.d = r.d;
        q.imgName = r.imgName;
        out.push_back(std::move(q));
    }
    return out;
}
