#pragma once

#include <rapidjson/document.h>

#include <string>

#include "engine/base/Value.h"

struct BackendReply;

/// Reading the task pop-ups' backend replies: their "success" test, their text members
/// and the task record built from a reply's "task" object.
class TaskReply {
public:
    /// A JSON object whose "state" is the text "success".
    static bool isSuccess(const BackendReply& reply);
    /// The text member `key` of `object`; "" when absent or not a text.
    static std::string text(const rapidjson::Value& object, const char* key);
    /// The text under `key` of a record; "" when absent.
    static std::string field(const vd::ValueMap& record, const char* key);
    /// Writes the task definition members of `task` into `record`: "title", "taskid",
    /// "money", "difficulty", "number", "activity", "function", "propid", plus
    /// "taskuser" = slot and "dnumber" = "0". "relationid" is left to the caller.
    static void fillRecord(vd::ValueMap& record, const rapidjson::Value& task,
                           const std::string& slot);
};
