#pragma once

#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "engine/base/Value.h"

/// One match or practice question as the match server sends it under "poetrys", and as the
/// screens store it in GameData (setSubInfo). Absent members stay empty; screens read an
/// absent text as "".
struct SubjectRecord {
    std::optional<std::string> poetype;     // "1" text choice, "2" fill the blanks, "3" picture choice
    std::optional<std::string> category;
    std::optional<std::string> answerYes;   // "answer_yes"
    std::optional<std::string> difficulty;
    std::optional<std::string> poetryid;
    std::optional<std::string> title;
    std::optional<int> sortid;
    std::optional<std::string> answer;      // candidate characters, fill-the-blanks only
    std::optional<std::string> optionA;     // "A" .. "D"
    std::optional<std::string> optionB;
    std::optional<std::string> optionC;
    std::optional<std::string> optionD;
    std::optional<std::string> imgName;     // "img_name", picture choice only
    /// "poetrystime", when the server sent the question; only the rejoin reads it and it is
    /// not part of the stored map.
    std::optional<std::string> poetrysTime;

    /// Reads a "poetrys" value. Returns false and leaves `out` as it was when the value is
    /// not an object. Members of the wrong kind are logged and left out.
    static bool read(const rapidjson::Value& poetrys, SubjectRecord& out);

    /// The map stored with GameData::setSubInfo: texts under their keys, "sortid" as an
    /// integer, only the members present.
    vd::ValueMap toValueMap() const;
    /// The record back from a stored map; keys of another kind read as their text.
    static SubjectRecord fromValueMap(const vd::ValueMap& map);

    bool operator==(const SubjectRecord& other) const;
};
