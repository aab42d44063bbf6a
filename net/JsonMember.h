#pragma once

#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "net/MatchLog.h"

/// Reading one member of an incoming match object: absent stays empty, a member of the
/// wrong kind is logged and also stays empty, so a bad server value can never be read as
/// something else.
namespace JsonMember {

inline const rapidjson::Value* find(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) {
        return nullptr;
    }
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

inline void text(const rapidjson::Value& object, const char* key,
                 std::optional<std::string>& out) {
    const rapidjson::Value* value = find(object, key);
    if (value == nullptr) {
        return;
    }
    if (!value->IsString()) {
        matchLog("match message member \"%s\" is not a text; ignored", key);
        return;
    }
    out.emplace(value->GetString(), value->GetStringLength());
}

inline void integer(const rapidjson::Value& object, const char* key, std::optional<int>& out) {
    const rapidjson::Value* value = find(object, key);
    if (value == nullptr) {
        return;
    }
    if (!value->IsInt()) {
        matchLog("match message member \"%s\" is not an integer; ignored", key);
        return;
    }
    out = value->GetInt();
}

}  // namespace JsonMember
