#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/base/Value.h"
#include "net/SubjectRecord.h"

/// One item of "propsA", "propsB" or "proplist".
struct MatchProp {
    std::optional<std::string> propid;
    std::optional<std::string> number;
    std::optional<std::string> dressupid;
    std::optional<std::string> date;
    std::optional<std::string> effect;
    std::optional<std::string> proptype;

    /// An item record with the members present (texts), as the worn-item list holds them.
    vd::ValueMap toValueMap() const;
};

/// The members of one room side, read from the members ending in that side's letter
/// ("useridA", "numberB" ...).
struct MatchSide {
    std::optional<std::string> userid;
    std::optional<std::string> nickname;
    std::optional<std::string> lv;
    std::optional<std::string> dan;
    std::optional<std::string> star;
    std::optional<std::string> headimgurl;
    std::optional<std::string> number;
    std::optional<std::string> zmoney;
    std::optional<std::string> isok;
    std::optional<std::string> winflag;
    /// "props" + letter when it is an array; elements that are not objects are left out.
    std::optional<std::vector<MatchProp>> props;
};

/// One accepted fly-flower line of "lines": who gave it ("A" or "B") and its poem.
struct MatchFlyLine {
    std::string side;
    std::string line;
    std::string title;
    std::string author;
};

/// An incoming match message: its type and every member a screen reads, each empty when the
/// message does not carry it (or carries it with the wrong kind).
struct MatchMessage {
    std::string type;
    MatchSide sideA;
    MatchSide sideB;
    std::optional<std::string> state;
    std::optional<std::string> maxscore;
    std::optional<std::string> subjectcount;
    std::optional<std::string> cuttime;
    std::optional<std::string> flystr;
    std::optional<std::string> ansp;
    std::optional<std::string> time;
    std::optional<std::string> answerY;
    std::optional<std::string> otherans;
    std::optional<std::string> number;
    std::optional<std::string> skillnumber;
    std::optional<std::string> expression;
    /// "poetrys" when it is an object.
    std::optional<SubjectRecord> poetrys;
    std::optional<std::vector<MatchProp>> proplist;
    // Fly-flower play. "side" of a judged line.
    std::optional<std::string> lineSide;
    std::optional<std::string> line;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> turn;
    std::optional<std::string> left;
    std::optional<std::string> reason;
    std::optional<std::string> winner;
    std::optional<std::string> flyreason;
    /// "lines" when it is an array; elements that are not objects are left out.
    std::optional<std::vector<MatchFlyLine>> lines;

    /// The side of a letter, "A" or "B"; any other letter gives an empty side.
    const MatchSide& side(const std::string& letter) const;
};
