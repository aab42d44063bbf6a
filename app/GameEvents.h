#pragma once

#include <functional>
#include <string>

/// The named events screens use to tell each other about changes, and the one way to send
/// them. Payloads are short texts; most events carry none.
namespace GameEvents {

inline constexpr const char* kUpdateGameMenuMoney = "UpdateGameMenuMoney";
inline constexpr const char* kUpdateGameStatus = "UpdateGameStatus";
inline constexpr const char* kOpenShopScene = "OpenShopScene";
inline constexpr const char* kUpdateSound = "UpdateSound";
inline constexpr const char* kSendExpressionMsg = "SendExpressionMsg";
inline constexpr const char* kUpdateTrainList = "UpdateTrainList";
inline constexpr const char* kUpdatePackageList = "UpdatePackageList";
inline constexpr const char* kUpdatePackageListFromServer = "UpdatePackageListFromServer";
inline constexpr const char* kUpdatePacUseBox = "UpdatePacUseBox";
inline constexpr const char* kNewPackageAlertMes = "NewPackageAlertMes";
inline constexpr const char* kNewPackageAlertMesSyn = "NewPackageAlertMesSyn";
inline constexpr const char* kUpdateNewShopMoney = "UpdateNewShopMoney";
inline constexpr const char* kNewShopAlertMes = "NewShopAlertMes";
inline constexpr const char* kNEAlertMes = "NEAlertMes";
inline constexpr const char* kUpdateGuoziList = "UpdateGuoziList";
inline constexpr const char* kGuoziListAlertMes = "GuoziListAlertMes";
inline constexpr const char* kGuoziListAlertMesNot = "GuoziListAlertMesNot";
inline constexpr const char* kGuoziAllUp = "GuoziAllUp";
inline constexpr const char* kUpdateGuoziUserLayer = "UpdateGuoziUserLayer";
inline constexpr const char* kUpdateSingleGameTaskList = "UpdateSingleGameTaskList";
inline constexpr const char* kUpdateGameTaskGetTaskTime = "UpdateGameTaskGetTaskTime";
inline constexpr const char* kUpdateAct = "UpdateAct";
inline constexpr const char* kShareSuccessMoney = "ShareSuccessMoney";
inline constexpr const char* kShareSuccessNoMoney = "ShareSuccessNoMoney";
inline constexpr const char* kUpdateSettingPro = "UpdateSettingPro";
inline constexpr const char* kUpdateSettingCity = "UpdateSettingCity";

/// Sends an event without a payload through the engine's event dispatcher.
void dispatch(const std::string& name);
/// Sends an event whose user data is `payload`.
void dispatch(const std::string& name, const std::string& payload);

/// Sees every event sent through `dispatch` before it is delivered (tests and the
/// scenario runner log them). An empty function removes the observer.
using Observer = std::function<void(const std::string& name, const std::string* payload)>;
void setObserver(Observer observer);

}  // namespace GameEvents
