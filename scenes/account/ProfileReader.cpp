/*
 * Copies the login reply into GameData and derives the timed-tool ids, the gift clock and the
 * task-slot counters from it. Small readers take each key only when it has the expected kind, and
 * apply runs them first because the derived values are then read back from GameData, not from the
 * reply. A key the reply lacks therefore lets the earlier value take part in the derivation.
 * startTimers is a separate step to be called after apply.
 */
#include "scenes/account/ProfileReader.h"

#include <initializer_list>

#include "app/GameApplication.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/storage/UserDefault.h"

namespace {

using Setter = void (GameData::*)(const std::string&);

// Only JSON texts count: "lv": "7" is read, while "lv": 7 is treated like a missing key. On false,
// out is untouched. The value must be an object, since RapidJSON's FindMember requires one;
// readList checks its elements for that before calling.
bool readText(const rapidjson::Value& root, const char* key, std::string& out) {
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || !it->value.IsString()) return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

void applyText(const rapidjson::Value& root, const char* key, Setter setter) {
    std::string value;
    // An empty text is still a text and overwrites the stored value.
    if (readText(root, key, value)) (GameData::getInstance()->*setter)(value);
}

// Each element becomes a map of those listed keys that it carries as texts.
bool readList(const rapidjson::Value& root, const char* key,
              std::initializer_list<const char*> elementKeys, vd::ValueVector& out) {
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || !it->value.IsArray()) return false;
    // Cleared only once the array is found. After a false return, out may still hold the previous
    // list, so callers use it only on true; an empty array returns true and so empties the stored
    // list.
    out.clear();
    for (const auto& element : it->value.GetArray()) {
        vd::ValueMap record;
        if (element.IsObject()) {
            for (const char* name : elementKeys) {
                std::string text;
                if (readText(element, name, text)) record[name] = vd::Value(text);
            }
        }
        // An element that is not an object is added as an empty map, which keeps the count and
        // positions of the reply.
        out.emplace_back(record);
    }
    return true;
}

int toInt(const vd::Value& value) { return value.asInt(); }

std::string field(const vd::Value& record, const char* key) {
    const auto& map = record.asValueMap();
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second.asString();
}

}  // namespace

void ProfileReader::apply(const rapidjson::Value& root) {
    GameData* data = GameData::getInstance();

    applyText(root, "useridshare", &GameData::setUserID);
    std::string nickname;
    if (readText(root, "nickname", nickname)) {
        // The name comes fresh from the reply on each call, so the visitor text is not added again
        // to an already extended stored name.
        if (data->getIsVisitor()) nickname += StringFormat::getJsonString(kKeyVisitor);
        data->setUserName(nickname);
    }
    applyText(root, "country", &GameData::setUserCountry);
    applyText(root, "province", &GameData::setUserProvince);
    applyText(root, "city", &GameData::setUserCity);
    applyText(root, "dan", &GameData::setUserDan);
    applyText(root, "star", &GameData::setUserStar);
    applyText(root, "money", &GameData::setUserMoney);
    applyText(root, "lv", &GameData::setUserLV);
    applyText(root, "exp", &GameData::setUserExp);
    applyText(root, "vip", &GameData::setUserVip);
    applyText(root, "diamond", &GameData::setUserDiamond);
    applyText(root, "sex", &GameData::setUserSex);
    applyText(root, "headimgurl", &GameData::setUserHeadSelfImgUrl);
    applyText(root, "ctime", &GameData::setCurSerTime);
    applyText(root, "unlock", &GameData::setUnlockDan);

    // One buffer serves all the lists, as each successful readList replaces its whole content.
    vd::ValueVector list;
    if (readList(root, "pklist", {"dan", "pkmoney"}, list)) data->setDanMoney(list);
    if (readList(root, "dressup", {"propid", "number", "dressupid", "date", "effect", "proptype"},
                 list)) {
        data->setDressSelf(list);
    }
    applyText(root, "skill", &GameData::setSkill);
    if (readList(root, "thispro",
                 {"propid", "proptouserid", "propname", "proptype", "text", "number", "imgurl",
                  "date", "prop", "synthesis", "fmoney", "pid", "sdate", "maxnum", "activation",
                  "quality"},
                 list)) {
        data->setProAll(list);
    }
    if (readList(root, "prolist",
                 {"prostate", "propname", "text", "smoney", "status", "money", "fmoney", "maxnum",
                  "propid", "proptype", "prop", "synthesis", "imgurl", "orderid", "pid", "date",
                  "effect", "quality"},
                 list)) {
        data->setShopProAll(list);
    }
    if (readList(root, "tasklist",
                 {"taskuser", "dnumber", "title", "relationid", "taskid", "money", "probability",
                  "difficulty", "number", "activity", "function", "propid"},
                 list)) {
        data->setTaskList(list);
    }
    applyText(root, "relationid1", &GameData::setRelationId1);
    applyText(root, "relationid2", &GameData::setRelationId2);
    applyText(root, "relationid3", &GameData::setRelationId3);
    applyText(root, "taskdate1", &GameData::setTaskDate1);
    applyText(root, "taskdate2", &GameData::setTaskDate2);
    applyText(root, "taskdate3", &GameData::setTaskDate3);
    applyText(root, "boxpropid", &GameData::setBoxPropId);
    applyText(root, "boxid", &GameData::setBoxId);
    applyText(root, "activity", &GameData::setActivity);
    applyText(root, "maxactivity", &GameData::setMaxActivity);

    // The first two limited-time catalogue items are the two timed tools.
    auto* store = vd::UserDefault::getInstance();
    // Runs after setShopProAll because it reads the stored catalogue. With the dates "-1", "30",
    // "-1", "7", the second item goes to ToolTime1PropId and the fourth to ToolTime2PropId. A
    // record without a date also counts as timed, and with fewer than two such items the remaining
    // key keeps its old id.
    int timed = 0;
    for (const auto& record : data->getShopProAll()) {
        if (field(record, "date") == "-1") continue;
        const int propId = vd::Value(field(record, "propid")).asInt();
        const char* key = timed == 0 ? "ToolTime1PropId" : "ToolTime2PropId";
        if (store->getIntegerForKey(key, 0) != propId) store->setIntegerForKey(key, propId);
        if (++timed == 2) break;
    }

    const std::string serverTime = data->getCurSerTime();
    if (!serverTime.empty()) {
        // The last eight characters are the time of day: a text ending in "13:45:20" gives 13 * 60
        // + 45 = 825, so GiftTime is in minutes and the seconds are dropped. A shorter text is
        // split as it is.
        const std::string clock = serverTime.size() > 8 ? serverTime.substr(serverTime.size() - 8)
                                                        : serverTime;
        const vd::ValueVector parts = StringFormat::split(clock, ":");
        if (parts.size() >= 2) {
            store->setIntegerForKey("GiftTime", toInt(parts[0]) * 60 + toInt(parts[1]));
        }
        // Starts whenever a server time is known, even if it did not split and GiftTime kept its
        // old value.
        GameApplication().startCheckGiftTime();
    }

    data->setIsConed(false);

    const int waitSeconds = vd::Value(StringFormat::getJsonString(kKeyTaskCalTime)).asInt();
    const std::string now = StringFormat::transAllDate(serverTime);
    const std::string relation[] = {data->getRelationId1(), data->getRelationId2(),
                                    data->getRelationId3()};
    const std::string emptied[] = {data->getTaskDate1(), data->getTaskDate2(), data->getTaskDate3()};
    // The three arrays run in parallel: index i is the same task slot in each.
    void (GameData::*setCal[])(int) = {&GameData::setCalTime1, &GameData::setCalTime2,
                                       &GameData::setCalTime3};
    for (int i = 0; i < 3; ++i) {
        // Only a slot whose relation id is "0" and whose date is not "0" gets a counter; the
        // others keep theirs.
        if (relation[i] != "0" || emptied[i] == "0") continue;
        const double waited =
            StringFormat::GetDiffTime(now, StringFormat::transAllDate(emptied[i]));
        (data->*setCal[i])(waitSeconds - static_cast<int>(waited));
    }
}

void ProfileReader::startTimers() {
    GameApplication app;
    app.startCheckGetTaskTime();
    // apply leaves this flag false, so a call straight after it starts the network check anew
    // instead of resuming it.
    if (GameData::getInstance()->getIsConed()) {
        app.resumeCheckNetWork();
    } else {
        app.startCheckNetWork();
    }
    GameData::getInstance()->setIsConed(false);
}
