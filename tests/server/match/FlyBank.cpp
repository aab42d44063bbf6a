/*
 * Supplies the fixed poems that fly-flower tests play with, and the lines they expect back. The
 * same list feeds both paths: one joins each poem's lines into a punctuated body and stores it in
 * the database, the other splits that body again with the store's own splitter and filters by
 * word. Expected lines therefore have the form in which the store splits them.
 */
#include "tests/server/match/FlyBank.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/Database.h"
#include "server/PoemStore.h"

namespace flybank {

const std::vector<Poem>& poems() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Poem> kPoems = {
        {"春晓", "孟浩然", {"春眠不觉晓", "处处闻啼鸟", "夜来风雨声", "花落知多少"}},
        {"静夜思", "李白", {"床前明月光", "疑是地上霜", "举头望明月", "低头思故乡"}},
        {"春望", "杜甫", {"国破山河在", "城春草木深", "感时花溅泪", "恨别鸟惊心"}},
        {"题都城南庄", "崔护", {"人面桃花相映红"}},
        {"望月怀远", "张九龄", {"海上生明月"}},
        {"泊船瓜洲", "王安石", {"春风又绿江南岸"}},
        {"春夜喜雨", "杜甫", {"随风潜入夜"}},
        {"登高", "杜甫", {"风急天高猿啸哀"}},
        {"登鹳雀楼", "王之涣", {"白日依山尽"}},
        {"山居秋暝", "王维", {"空山新雨后", "天气晚来秋"}},
        {"宣州谢朓楼饯别校书叔云", "李白", {"抽刀断水水更流"}},
        {"赠汪伦", "李白", {"桃花潭水深千尺"}},
        {"送友人", "李白", {"绿水绕东城"}},
        {"绝句", "杜甫", {"窗含西岭千秋雪"}},
        {"江雪", "柳宗元", {"独钓寒江雪"}},
        {"北风行", "李白", {"燕山雪花大如席"}},
        {"送元二使安西", "王维", {"劝君更尽一杯酒"}},
        {"月下独酌", "李白", {"花间一壶酒"}},
        {"凉州词", "王翰", {"葡萄美酒夜光杯"}},
        {"黄鹤楼", "崔颢", {"白云千载空悠悠"}},
        {"山行", "杜牧", {"白云生处有人家"}},
        {"清平调", "李白", {"云想衣裳花想容"}},
        {"秋词", "刘禹锡", {"自古逢秋悲寂寥"}},
        {"虞美人", "李煜", {"春花秋月何时了", "往事知多少"}},
    };
    return kPoems;
}

// Lines at even indexes end in a comma unless they come last, all others in a full stop: four
// lines give "a，b。c，d。", a single one "a。".
std::string body(const Poem& p) {
    std::string out;
    for (size_t i = 0; i < p.lines.size(); ++i)
        out += std::string(p.lines[i]) + (i % 2 == 0 && i + 1 < p.lines.size() ? "，" : "。");
    return out;
}

// Results keep the bank's order. An empty word is found in every line, so it returns the whole
// bank.
std::vector<std::string> linesWith(const std::string& word) {
    std::vector<std::string> out;
    for (const Poem& p : poems())
        for (const std::string& line : PoemStore::linesAndClauses(body(p)))
            if (line.find(word) != std::string::npos &&
                std::find(out.begin(), out.end(), line) == out.end())
                out.push_back(line);
    return out;
}

// The tables must exist before the first insert. A failed assertion returns from this function
// only.
void fill(Database& db) {
    ASSERT_TRUE(PoemStore::migrate(db));
    for (const Poem& p : poems()) {
        PoemRow row;
        row.collection = "fixture";
        row.title = p.title;
        row.author = p.author;
        row.fame = 0.5;
        row.era = "tang";
        row.genre = "shi";
        row.body = body(p);
        ASSERT_NE(PoemStore::insert(db, row), 0) << p.title;
    }
}

}  // namespace flybank
