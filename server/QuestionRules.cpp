/*
 * Decides which text may become a question and whether a finished question can be played. Poem
 * bodies are cut into clauses by character, and the tests on lines, prose and options build on the
 * same narrow notion of a Han character. The functions keep no state between calls beyond constant
 * lookup sets, so they may be called in any order. playable looks only at the stored record, while
 * sameForm and blanksOnceInCandidates are stricter tests for use while a question is being built.
 */
#include "server/QuestionRules.h"

#include <algorithm>
#include <map>
#include <set>

#include "server/QuestionBank.h"
#include "util/Utf8.h"

namespace {

// One character of the unified ideographs' main block: the characters the poems are written in.
bool isHan(const std::string& ch) {
    const std::vector<char32_t> cps = vd::utf8::decode(ch);
    // Characters from the extension blocks fall outside this range. One of them is enough to make
    // verseSentences drop the sentence that holds it.
    return cps.size() == 1 && cps[0] >= 0x4E00 && cps[0] <= 0x9FFF;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        size_t next = s.find(sep, pos);
        // At the last piece `next` is npos, and the huge count makes substr run to the end. Empty
        // pieces are kept: "a,,b" gives three, and an empty string gives one empty piece.
        out.push_back(s.substr(pos, next - pos));
        if (next == std::string::npos) return out;
        pos = next + 1;
    }
}

// Yuan qu lyrics are titled by their mode; a play's arias by the play.
const std::set<std::string>& modes() {
    static const std::set<std::string> kModes = {"双调", "中吕", "南吕", "越调", "仙吕",  "正宫",  "黄钟",
                                                 "大石调", "商调", "般涉调", "小石调", "商角调", "高平调", "道宫",
                                                 "歇指调", "宫调", "角调", "大石", "正吕", "般涉"};
    return kModes;
}

}  // namespace

std::vector<std::vector<std::string>> QuestionRules::verseSentences(const std::string& body) {
    static const std::set<std::string> kClauseEnd = {"，", ","};
    static const std::set<std::string> kSentenceEnd = {"。", "？", "！", "；", ".", "?", "!", ";", "\n"};
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    std::string clause;
    // One foreign character spoils its whole sentence, not just the clause, because removing the
    // character alone would quote the verse wrongly. The flag is reset at each sentence end.
    bool clean = true;
    auto endClause = [&] {
        // Punctuation marks in a row leave an empty clause, which is not stored.
        if (!clause.empty()) current.push_back(clause);
        clause.clear();
    };
    auto endSentence = [&] {
        endClause();
        if (clean && !current.empty()) out.push_back(current);
        current.clear();
        clean = true;
    };
    for (const auto& ch : vd::utf8::chars(body)) {
        if (kClauseEnd.count(ch)) endClause();
        else if (kSentenceEnd.count(ch)) endSentence();
        else if (ch == " " || ch == "\t") continue;
        else if (isHan(ch)) clause += ch;
        else clean = false;  // quotation, colon, enumeration comma, note, stray symbol
    }
    // Stores the last sentence of a body that does not end in a closing mark.
    endSentence();
    return out;
}

bool QuestionRules::isHanText(const std::string& text) {
    const std::vector<std::string> chars = vd::utf8::chars(text);
    return !chars.empty() && std::all_of(chars.begin(), chars.end(), isHan);
}

bool QuestionRules::isWholeVerseLine(const std::string& clause) {
    const std::vector<std::string> chars = vd::utf8::chars(clause);
    if (chars.size() < kMinLine || chars.size() > kMaxLine) return false;
    return std::all_of(chars.begin(), chars.end(), isHan);
}

bool QuestionRules::isProse(const std::string& body) {
    if (body.find("曰：") != std::string::npos || body.find("“") != std::string::npos ||
        body.find("\"") != std::string::npos)
        return true;
    size_t clauses = 0, longOnes = 0;
    std::string clause;
    // The added full stop closes the last clause, which would otherwise go uncounted. Here any
    // character that is not Han ends a clause, spaces included.
    for (const auto& ch : vd::utf8::chars(body + "。")) {
        if (isHan(ch)) {
            clause += ch;
            continue;
        }
        if (clause.empty()) continue;
        ++clauses;
        if (vd::utf8::length(clause) > kMaxLine) ++longOnes;
        clause.clear();
    }
    // Prose when more than a quarter of the clauses exceed kMaxLine: 3 long ones of 11 give 12 >
    // 11, while 2 of 8 give 8 > 8 and stay verse. A body without clauses is not prose.
    return clauses > 0 && longOnes * 4 > clauses;
}

bool QuestionRules::isPlayText(const std::string& title) {
    const size_t dot = title.find("・");
    if (dot == std::string::npos) return true;  // the play's songs carry no mode
    // Only the part before the first dot is compared, and it must equal a mode exactly; a title
    // such as "双调・" plus a tune name is therefore a lyric.
    return modes().count(title.substr(0, dot)) == 0;
}

bool QuestionRules::sameForm(const std::vector<std::string>& options) {
    if (options.size() != 4) return false;
    const std::set<std::string> distinct(options.begin(), options.end());
    if (distinct.size() != 4) return false;
    const size_t length = vd::utf8::length(options[0]);
    return std::all_of(options.begin(), options.end(),
                       [&](const std::string& o) { return !o.empty() && vd::utf8::length(o) == length; });
}

bool QuestionRules::blanksOnceInCandidates(const std::vector<std::string>& missing,
                                           const std::vector<std::string>& candidates) {
    std::map<std::string, int> want, have;
    for (const auto& m : missing) ++want[m];
    for (const auto& c : candidates) ++have[c];
    for (const auto& [ch, n] : have) {
        const auto it = want.find(ch);
        // A candidate that is not missing may occur once; a missing one exactly as often as it is
        // blanked. If 花 is blanked twice, one or three copies both fail.
        if (n != (it == want.end() ? 1 : it->second)) return false;
    }
    // The loop above sees only characters that are present, so this one catches a missing
    // character absent from the candidates.
    for (const auto& [ch, n] : want)
        if (have[ch] != n) return false;
    return true;
}

bool QuestionRules::playable(const QuestionRecord& q, std::string* why) {
    // `why` is written only on failure; after success it keeps whatever the caller had in it.
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (q.title.empty()) return fail("no title");
    if (q.difficulty < 1 || q.difficulty > 9) return fail("difficulty outside 1..9");
    if (q.poetype == "2") {
        const std::vector<std::string> pieces = split(q.title, ',');
        if (pieces.size() != 5 && pieces.size() != 7) return fail("verse not of 5 or 7 pieces");
        size_t blanks = 0;
        for (const auto& p : pieces) {
            if (p == "*") ++blanks;
            else if (vd::utf8::length(p) != 1) return fail("a piece is not one character");
        }
        // An empty answer still splits into one piece, so with a single blank it passes the count
        // and is caught by the length test below.
        const std::vector<std::string> missing = split(q.answerYes, ',');
        if (blanks == 0 || missing.size() != blanks) return fail("blanks and answer differ");
        for (const auto& m : missing)
            if (vd::utf8::length(m) != 1) return fail("an answer piece is not one character");
        const std::vector<std::string> candidates = vd::utf8::chars(q.answer);
        if (candidates.size() != 12) return fail("not twelve candidates");
        // Each answer character uses up one copy, so a character blanked twice needs two
        // candidates.
        std::multiset<std::string> pool(candidates.begin(), candidates.end());
        for (const auto& m : missing) {
            auto it = pool.find(m);
            if (it == pool.end()) return fail("answer not among the candidates");
            pool.erase(it);
        }
        if (q.a.empty()) return fail("no hint");
        return true;
    }
    if (q.poetype != "1" && q.poetype != "3") return fail("unknown kind");
    const std::vector<std::string> options = {q.a, q.b, q.c, q.d};
    for (const auto& o : options)
        if (o.empty()) return fail("an empty option");
    if (std::set<std::string>(options.begin(), options.end()).size() != 4) return fail("options not distinct");
    if (q.answerYes != "A" && q.answerYes != "B" && q.answerYes != "C" && q.answerYes != "D")
        return fail("answer is not an option letter");
    if (q.poetype == "3" && q.imgName.empty()) return fail("picture question without a picture");
    return true;
}
