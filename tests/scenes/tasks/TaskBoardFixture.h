/*
 * Gives the task screen tests a known player and the helpers to put a screen into a running scene,
 * build task records and look through the recorded events. The screens read their state from the
 * GameData singleton, so a test changes that data first, with the setters or hold(), and then
 * calls run(), which also does the first tick.
 */
#pragma once

#include <memory>
#include <string>

#include "core/GameData.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "tests/support/Harness.h"

// Task screens run alone in a fresh scene, placed as their opener places them, with a
// player whose three slots the test sets up.
class TaskBoardFixture : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        auto* data = GameData::getInstance();
        data->setUserID("1001");
        data->setUserDiamond("100");
        data->setUserMoney("500");
        data->setActivity("35");
        data->setMaxActivity("100");
        // Slot 1 holds a task unless a test says otherwise; 2 and 3 are locked.
        data->setRelationId1("0");
        // A relation id of "0" is an unlocked slot without a task, and "-1" is a locked one. With
        // this date slot 1 does not count as never used. Tests of the first fetch set it back to
        // "0", and tests that need a real task here call hold().
        data->setTaskDate1("2026-12-23 09:00:00");
        data->setRelationId2("-1");
        data->setTaskDate2("0");
        data->setRelationId3("-1");
        data->setTaskDate3("0");
        data->setCalTime1(-1);
    }

    // The scene takes over the pop-up, so the returned pointer is good only while that scene keeps
    // it. A null pop-up gives null and leaves the running scene alone.
    template <class T>
    T* run(const std::shared_ptr<T>& popup) {
        if (!popup) return nullptr;
        auto scene = vd::Scene::create();
        const vd::Size win = vd::Director::getInstance()->getWinSize();
        popup->setPosition(win.width / 2 - 320, win.height / 2 - 568);
        scene->addChild(popup, 100);
        auto* director = vd::Director::getInstance();
        // A replaced scene leaves at the end of the tick below.
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
        advance(0);
        return popup.get();
    }

    // Values are stored as strings, as in a server reply. Progress comes before the target:
    // task("8001", "1", "5") is one step done out of five.
    static vd::ValueMap task(const std::string& relationId, const std::string& done,
                             const std::string& target, const std::string& difficulty = "1") {
        vd::ValueMap record;
        record["taskid"] = vd::Value("7");
        record["relationid"] = vd::Value(relationId);
        record["taskuser"] = vd::Value("1");
        record["title"] = vd::Value("答对五道题");
        record["number"] = vd::Value(target);
        record["dnumber"] = vd::Value(done);
        record["function"] = vd::Value("2");
        record["difficulty"] = vd::Value(difficulty);
        record["activity"] = vd::Value("20");
        record["money"] = vd::Value("30");
        record["propid"] = vd::Value("501");
        return record;
    }

    // Appends the record and points the slot at it. Earlier records stay in the list, so holding a
    // second task in a slot leaves the first one behind with no slot naming it. A slot outside 1
    // to 3 adds the record but links it nowhere.
    static void hold(int slot, const vd::ValueMap& record) {
        auto* data = GameData::getInstance();
        vd::ValueVector tasks = data->getTaskList();
        tasks.push_back(vd::Value(record));
        data->setTaskList(tasks);
        const std::string id = record.at("relationid").asString();
        if (slot == 1) data->setRelationId1(id);
        if (slot == 2) data->setRelationId2(id);
        if (slot == 3) data->setRelationId3(id);
    }

    // An empty payload means any payload, so this cannot be used to check that an event carried an
    // empty one.
    bool sawEvent(const std::string& name, const std::string& payload = "") const {
        for (const auto& e : events()) {
            if (e.name == name && (payload.empty() || e.payload == payload)) return true;
        }
        return false;
    }

    // It carries a time for each slot, so a test can see that the right one was stored: "t2" for
    // slot 2. There is no "dnumber", and a fetched task starts at 0 of 3.
    static constexpr const char* kTaskReply =
        R"({"state":"success","task":{"title":"赢一局","relationid":"9001","taskid":"12",)"
        R"("money":"40","difficulty":"2","number":"3","activity":"15","function":"4",)"
        R"("propid":"502","tasktime1":"2026-12-23 10:00:00","tasktime2":"t2","tasktime3":"t3"}})";
};
