/*
 * Turns backend replies into plain texts and task records. The readers text and field answer a
 * missing entry with "", so isSuccess and fillRecord need no presence tests of their own.
 */
#include "scenes/tasks/TaskReply.h"

#include "net/BackendRequest.h"

bool TaskReply::isSuccess(const BackendReply& reply) {
    // A reply that is not a JSON object yields "" here and so counts as no success.
    return reply.ok() && text(reply.json, "state") == "success";
}

std::string TaskReply::text(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return "";
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string TaskReply::field(const vd::ValueMap& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

void TaskReply::fillRecord(vd::ValueMap& record, const rapidjson::Value& task,
                           const std::string& slot) {
    record["taskuser"] = vd::Value(slot);
    record["dnumber"] = vd::Value("0");
    // A member absent from the reply is still written, as "", and so replaces an older value in a
    // reused record.
    for (const char* key :
         {"title", "taskid", "money", "difficulty", "number", "activity", "function", "propid"}) {
        record[key] = vd::Value(text(task, key));
    }
}
