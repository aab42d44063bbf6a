#pragma once

#include <memory>
#include <string>

#include <rapidjson/document.h>

class GameData;
struct BackendReply;

/// Reports a performed action to the backend's task counter and fetches the task of a
/// slot. A reporting screen makes one object per report, sets the function code and
/// calls executeTask; the object keeps itself alive until its reply has been handled and
/// is released after it. Main thread only.
class TaskCommon : public std::enable_shared_from_this<TaskCommon> {
public:
    static std::shared_ptr<TaskCommon> create();
    virtual ~TaskCommon() = default;

    virtual int getTaskType() const { return m_taskType; }
    virtual void setTaskType(int code) { m_taskType = code; }

    /// Reports one action of the task type for the last held, incomplete task of that code;
    /// sends nothing when there is none.
    void executeTask();
    /// Fetches a new task for the slot ("1" to "3").
    void getTask(const std::string& slot);
    /// Fetches the task of slot 1 when that slot has never been used.
    void getFirstTask();
    /// Stores the task of a fetch reply in the slot: the one rule for every fetch reply.
    static void saveDataGetTask(const rapidjson::Value& reply, const std::string& slot);

    void onExecuteTaskHttpRequestCompleted(const BackendReply& reply);
    void onGetTaskHttpRequestCompleted(const BackendReply& reply, const std::string& slot);
    void onGetFirstTaskHttpRequestCompleted(const BackendReply& reply);

    /// The relation id executeTask chose; "" before, or when nothing qualified.
    const std::string& getChosenRelationId() const { return m_relationId; }

protected:
    TaskCommon();

private:
    using Handler = void (*)(TaskCommon* self, const BackendReply& reply, const std::string& slot);
    void sendGetTask(const std::string& slot, Handler handler);

    GameData* m_gameData = nullptr;
    int m_taskType = 0;
    std::string m_relationId;
};
