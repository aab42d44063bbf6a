/*
 * Carries out the task side of a player's actions through detached backend requests whose replies
 * change the task data in GameData. executeTask picks a relation id that its reply handler uses
 * again to find the record, so the task type has to be set before it runs. Both fetches go through
 * sendGetTask and end in saveDataGetTask. The task list is changed by copying it, editing the copy
 * and handing the whole list back with setTaskList.
 */
#include "scenes/tasks/TaskCommon.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "net/BackendRequest.h"

namespace {

bool isSuccess(const BackendReply& reply) {
    if (!reply.ok()) return false;
    const auto state = reply.json.FindMember("state");
    return state != reply.json.MemberEnd() && state->value.IsString() &&
           std::string(state->value.GetString()) == "success";
}

// The explicit length keeps a text with an embedded zero character whole.
std::string text(const rapidjson::Value& object, const char* key) {
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string field(const vd::ValueMap& record, const char* key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

// Counts are held as text in the records. They are compared as integers because as text "10" would
// sort before "9".
int number(const vd::ValueMap& record, const char* key) { return vd::Value(field(record, key)).asInt(); }

}  // namespace

std::shared_ptr<TaskCommon> TaskCommon::create() {
    // make_shared cannot reach the protected constructor, hence the plain new. Creation through
    // here also gives shared_from_this the owner it needs.
    return std::shared_ptr<TaskCommon>(new TaskCommon());
}

TaskCommon::TaskCommon() : m_gameData(GameData::getInstance()) {}

void TaskCommon::executeTask() {
    const vd::ValueVector tasks = m_gameData->getTaskList();
    for (const auto& task : tasks) {
        const vd::ValueMap& record = task.asValueMap();
        // The last qualifying record in list order wins.
        if (number(record, "function") == m_taskType &&
            number(record, "dnumber") < number(record, "number")) {
            m_relationId = field(record, "relationid");
        }
    }
    if (m_relationId.empty()) return;
    // The lambda holds this pointer until the reply is handled, so the caller may drop its own at
    // once.
    auto self = shared_from_this();
    BackendRequest("maketask", kKeyServerUrlTask)
        .add("relationid", m_relationId)
        .add("number", "1")
        .sendDetached([self](const BackendReply& reply) {
            self->onExecuteTaskHttpRequestCompleted(reply);
        });
}

void TaskCommon::onExecuteTaskHttpRequestCompleted(const BackendReply& reply) {
    if (!isSuccess(reply)) return;
    // Other reports may have landed meanwhile: change the list as it is now.
    m_gameData = GameData::getInstance();
    vd::ValueVector tasks = m_gameData->getTaskList();
    for (auto& task : tasks) {
        vd::ValueMap& record = task.asValueMap();
        // The id chosen before sending identifies the record; its position may have changed since
        // then.
        if (field(record, "relationid") != m_relationId) continue;
        const int done = number(record, "dnumber");
        // Progress stops at the target: 2 of 3 becomes 3, while 3 of 3 stays as it is.
        if (done < number(record, "number")) record["dnumber"] = vd::Value(std::to_string(done + 1));
    }
    m_gameData->setTaskList(tasks);
}

void TaskCommon::getTask(const std::string& slot) {
    // A lambda without captures converts to the plain function pointer Handler; the object and
    // slot therefore arrive as arguments.
    sendGetTask(slot, [](TaskCommon* self, const BackendReply& reply, const std::string& forSlot) {
        self->onGetTaskHttpRequestCompleted(reply, forSlot);
    });
}

void TaskCommon::getFirstTask() {
    // "0" marks an unused field. Both the date and the relation id must still hold it, or no
    // request is sent.
    if (m_gameData->getTaskDate1() != "0" || m_gameData->getRelationId1() != "0") return;
    sendGetTask("1", [](TaskCommon* self, const BackendReply& reply, const std::string&) {
        self->onGetFirstTaskHttpRequestCompleted(reply);
    });
}

void TaskCommon::sendGetTask(const std::string& slot, Handler handler) {
    auto self = shared_from_this();
    BackendRequest("gettask", kKeyServerUrlTask)
        .add("userid", m_gameData->getUserID())
        .add("relation", slot)
        .sendDetached([self, slot, handler](const BackendReply& reply) {
            // The slot was captured by value because the caller's string may be gone when the
            // reply arrives.
            handler(self.get(), reply, slot);
        });
}

void TaskCommon::onGetTaskHttpRequestCompleted(const BackendReply& reply, const std::string& slot) {
    m_gameData = GameData::getInstance();
    if (!isSuccess(reply) || !reply.json.HasMember("task")) return;
    saveDataGetTask(reply.json, slot);
}

void TaskCommon::onGetFirstTaskHttpRequestCompleted(const BackendReply& reply) {
    onGetTaskHttpRequestCompleted(reply, "1");
}

void TaskCommon::saveDataGetTask(const rapidjson::Value& reply, const std::string& slot) {
    if (!reply.IsObject()) return;
    const auto found = reply.FindMember("task");
    // Everything is checked before the first write, so a reply without a task object leaves both
    // list and slot untouched.
    if (found == reply.MemberEnd() || !found->value.IsObject()) return;
    const rapidjson::Value& task = found->value;

    vd::ValueMap record;
    record["taskid"] = vd::Value(text(task, "taskid"));
    record["relationid"] = vd::Value(text(task, "relationid"));
    record["taskuser"] = vd::Value(slot);
    record["dnumber"] = vd::Value("0");
    for (const char* key : {"title", "money", "difficulty", "number", "activity", "function", "propid"}) {
        record[key] = vd::Value(text(task, key));
    }
    auto* data = GameData::getInstance();
    vd::ValueVector tasks = data->getTaskList();
    tasks.emplace_back(record);
    data->setTaskList(tasks);

    const std::string relationId = text(task, "relationid");
    if (slot == "1") {
        // The date member's name carries the slot number. For slot 1 these are the two fields
        // getFirstTask tests.
        data->setTaskDate1(text(task, "tasktime1"));
        data->setRelationId1(relationId);
    } else if (slot == "2") {
        data->setTaskDate2(text(task, "tasktime2"));
        data->setRelationId2(relationId);
    } else if (slot == "3") {
        data->setTaskDate3(text(task, "tasktime3"));
        data->setRelationId3(relationId);
    }
}
