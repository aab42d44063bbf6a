/*
 * Holds the values that screens share, such as the user's profile, match and training state, tasks
 * and item lists, in one object for the whole process. Data enters through a setter, stays as it
 * was given and comes out through the matching getter; no value is checked, converted or derived
 * from another here. Fields that belong together are therefore kept in step by the callers, who
 * have to set or clear each one. The methods take no lock, so use from several threads needs
 * ordering from outside.
 */
#include "core/GameData.h"

// The first call creates the object and later calls return the same pointer, which callers must
// not delete. The language makes the creation itself happen once even when threads race for it,
// but that gives no protection to later reads and writes of the fields.
GameData* GameData::getInstance() {
    // Leaked on purpose: screens keep the pointer for their whole life, including at exit.
    static GameData* s_instance = new GameData();
    return s_instance;
}

// Assigns a fresh object over the existing one instead of replacing it. The address stays the
// same, so pointers taken earlier from getInstance remain valid and see the default values.
void GameData::resetForTests() { *getInstance() = GameData(); }

// The close flags and the volumes below are separate fields. Setting a flag leaves the volume as
// it was, so the earlier level is still there when the flag is taken back, and a player has to
// look at both.
bool GameData::getBIsMusicEffClose() const { return m_bIsMusicEffClose; }
void GameData::setBIsMusicEffClose(bool value) { m_bIsMusicEffClose = value; }
bool GameData::getBIsMusicClose() const { return m_bIsMusicClose; }
void GameData::setBIsMusicClose(bool value) { m_bIsMusicClose = value; }
float GameData::getFMusicEffVolume() const { return m_fMusicEffVolume; }
// Stored without clamping: a value of 1.5 or -1 comes back unchanged, so the caller has to keep it
// within the range its audio code accepts.
void GameData::setFMusicEffVolume(float value) { m_fMusicEffVolume = value; }
float GameData::getFMusicVolume() const { return m_fMusicVolume; }
void GameData::setFMusicVolume(float value) { m_fMusicVolume = value; }
bool GameData::getIsVisitor() const { return m_isVisitor; }
// Changes the flag alone. The user's id, name and other profile fields keep their values, so a
// change of account has to set those too.
void GameData::setIsVisitor(bool value) { m_isVisitor = value; }
std::string GameData::getUserID() const { return m_userID; }
void GameData::setUserID(const std::string& value) { m_userID = value; }
std::string GameData::getUserName() const { return m_userName; }
void GameData::setUserName(const std::string& value) { m_userName = value; }
std::string GameData::getUserCountry() const { return m_userCountry; }
void GameData::setUserCountry(const std::string& value) { m_userCountry = value; }
std::string GameData::getUserProvince() const { return m_userProvince; }
void GameData::setUserProvince(const std::string& value) { m_userProvince = value; }
std::string GameData::getUserCity() const { return m_userCity; }
void GameData::setUserCity(const std::string& value) { m_userCity = value; }
// Kept as text, the form in which the DanTier lookups take it: "3" leads to the key "dan3" without
// any conversion.
std::string GameData::getUserDan() const { return m_userDan; }
void GameData::setUserDan(const std::string& value) { m_userDan = value; }
// Text as well, while DanTier::getDanStars returns an int, so one of the two has to be converted
// before they are compared.
std::string GameData::getUserStar() const { return m_userStar; }
void GameData::setUserStar(const std::string& value) { m_userStar = value; }
// Money, level, experience and diamonds are strings. Convert them before doing sums or
// comparisons, since as text "100" sorts before "99".
std::string GameData::getUserMoney() const { return m_userMoney; }
void GameData::setUserMoney(const std::string& value) { m_userMoney = value; }
std::string GameData::getUserLV() const { return m_userLV; }
void GameData::setUserLV(const std::string& value) { m_userLV = value; }
std::string GameData::getUserExp() const { return m_userExp; }
void GameData::setUserExp(const std::string& value) { m_userExp = value; }
std::string GameData::getUserVip() const { return m_userVip; }
void GameData::setUserVip(const std::string& value) { m_userVip = value; }
std::string GameData::getUserDiamond() const { return m_userDiamond; }
void GameData::setUserDiamond(const std::string& value) { m_userDiamond = value; }
std::string GameData::getUserSex() const { return m_userSex; }
void GameData::setUserSex(const std::string& value) { m_userSex = value; }
std::string GameData::getUserHeadSelfImgUrl() const { return m_userHeadSelfImgUrl; }
void GameData::setUserHeadSelfImgUrl(const std::string& value) { m_userHeadSelfImgUrl = value; }
std::string GameData::getCurSerTime() const { return m_curSerTime; }
void GameData::setCurSerTime(const std::string& value) { m_curSerTime = value; }
std::string GameData::getUnlockDan() const { return m_unlockDan; }
void GameData::setUnlockDan(const std::string& value) { m_unlockDan = value; }
// Map and list getters return the container by value. Changing the result does not store anything:
// take it into a local, change that and pass it to the setter. A local is also needed for
// iterators, because begin and end from two calls would belong to two different containers.
vd::ValueMap GameData::getSubCat() const { return m_subCat; }
void GameData::setSubCat(const vd::ValueMap& value) { m_subCat = value; }
// Independent of the ShopPro lists further down. Setting this one does not fill or refresh them,
// so whoever sorts the items into groups has to store the groups too.
vd::ValueVector GameData::getShopProAll() const { return m_shopProAll; }
void GameData::setShopProAll(const vd::ValueVector& value) { m_shopProAll = value; }
vd::ValueVector GameData::getProAll() const { return m_proAll; }
void GameData::setProAll(const vd::ValueVector& value) { m_proAll = value; }
vd::ValueVector GameData::getDressSelf() const { return m_dressSelf; }
void GameData::setDressSelf(const vd::ValueVector& value) { m_dressSelf = value; }
vd::ValueVector GameData::getDanMoney() const { return m_danMoney; }
void GameData::setDanMoney(const vd::ValueVector& value) { m_danMoney = value; }
std::string GameData::getZNumber() const { return m_zNumber; }
void GameData::setZNumber(const std::string& value) { m_zNumber = value; }
// An int that may be negative or out of date as far as this class knows. It is kept apart from
// IsRecon, so a reader should look at that flag first.
int GameData::getReconSelfScore() const { return m_reconSelfScore; }
void GameData::setReconSelfScore(int value) { m_reconSelfScore = value; }
int GameData::getReconOtherScore() const { return m_reconOtherScore; }
void GameData::setReconOtherScore(int value) { m_reconOtherScore = value; }
vd::ValueMap GameData::getSubInfo() const { return m_subInfo; }
void GameData::setSubInfo(const vd::ValueMap& value) { m_subInfo = value; }
vd::ValueMap GameData::getOtherInfo() const { return m_otherInfo; }
void GameData::setOtherInfo(const vd::ValueMap& value) { m_otherInfo = value; }
// Not compared with SubjectCount below: a count of 7 beside a SubjectCount of 5 is stored without
// complaint, and keeping the one within the other is up to the match code.
int GameData::getCurGameSubCount() const { return m_curGameSubCount; }
void GameData::setCurGameSubCount(int value) { m_curGameSubCount = value; }
int GameData::getSubjectCount() const { return m_subjectCount; }
void GameData::setSubjectCount(int value) { m_subjectCount = value; }
std::string GameData::getUserType() const { return m_userType; }
void GameData::setUserType(const std::string& value) { m_userType = value; }
std::string GameData::getMaxScore() const { return m_maxScore; }
void GameData::setMaxScore(const std::string& value) { m_maxScore = value; }
// Set apart from FlyTime below; storing a new word does not restart or change the time.
std::string GameData::getFlyWord() const { return m_flyWord; }
void GameData::setFlyWord(const std::string& value) { m_flyWord = value; }
vd::ValueVector GameData::getPWordImg() const { return m_pWordImg; }
void GameData::setPWordImg(const vd::ValueVector& value) { m_pWordImg = value; }
std::string GameData::getAnsp() const { return m_ansp; }
void GameData::setAnsp(const std::string& value) { m_ansp = value; }
// A plain number that does not count down by itself. Code that runs a timer has to write the
// remaining value back.
int GameData::getFlyTime() const { return m_flyTime; }
void GameData::setFlyTime(int value) { m_flyTime = value; }
bool GameData::getIsRecon() const { return m_isRecon; }
// Setting this to false leaves ReconLeftTime and the two Recon scores as they are. They have to be
// overwritten before the next use, or values of an earlier match are read again.
void GameData::setIsRecon(bool value) { m_isRecon = value; }
bool GameData::getIsConed() const { return m_isConed; }
void GameData::setIsConed(bool value) { m_isConed = value; }
int GameData::getReconLeftTime() const { return m_reconLeftTime; }
void GameData::setReconLeftTime(int value) { m_reconLeftTime = value; }
// A string, separate from the ValSkill list that follows; neither setter touches the other.
std::string GameData::getSkill() const { return m_skill; }
void GameData::setSkill(const std::string& value) { m_skill = value; }
vd::ValueVector GameData::getValSkill() const { return m_valSkill; }
void GameData::setValSkill(const vd::ValueVector& value) { m_valSkill = value; }
// The three Lib fields are set one by one, so between the calls a reader can meet a new value next
// to old ones. Set them all before opening a screen that reads them.
std::string GameData::getLibSubCat() const { return m_libSubCat; }
void GameData::setLibSubCat(const std::string& value) { m_libSubCat = value; }
std::string GameData::getLibPoeId() const { return m_libPoeId; }
void GameData::setLibPoeId(const std::string& value) { m_libPoeId = value; }
std::string GameData::getLibSubCcontent() const { return m_libSubCcontent; }
void GameData::setLibSubCcontent(const std::string& value) { m_libSubCcontent = value; }
vd::ValueVector GameData::getSubListInfo() const { return m_subListInfo; }
void GameData::setSubListInfo(const vd::ValueVector& value) { m_subListInfo = value; }
// Training has its own question map, count and dan, so storing these does not disturb SubInfo or
// CurGameSubCount.
vd::ValueMap GameData::getTrainCurSubInfo() const { return m_trainCurSubInfo; }
void GameData::setTrainCurSubInfo(const vd::ValueMap& value) { m_trainCurSubInfo = value; }
int GameData::getTrainCurSubCount() const { return m_trainCurSubCount; }
void GameData::setTrainCurSubCount(int value) { m_trainCurSubCount = value; }
std::string GameData::getTrainDan() const { return m_trainDan; }
void GameData::setTrainDan(const std::string& value) { m_trainDan = value; }
// RelationId, TaskDate and CalTime each have slots 1 to 3 as separate fields. There is no access
// by index, so code that handles a slot by its number has to branch to the right method.
std::string GameData::getRelationId1() const { return m_relationId1; }
void GameData::setRelationId1(const std::string& value) { m_relationId1 = value; }
std::string GameData::getRelationId2() const { return m_relationId2; }
void GameData::setRelationId2(const std::string& value) { m_relationId2 = value; }
std::string GameData::getRelationId3() const { return m_relationId3; }
void GameData::setRelationId3(const std::string& value) { m_relationId3 = value; }
std::string GameData::getTaskDate1() const { return m_taskDate1; }
void GameData::setTaskDate1(const std::string& value) { m_taskDate1 = value; }
std::string GameData::getTaskDate2() const { return m_taskDate2; }
void GameData::setTaskDate2(const std::string& value) { m_taskDate2 = value; }
std::string GameData::getTaskDate3() const { return m_taskDate3; }
void GameData::setTaskDate3(const std::string& value) { m_taskDate3 = value; }
std::string GameData::getBoxPropId() const { return m_boxPropId; }
void GameData::setBoxPropId(const std::string& value) { m_boxPropId = value; }
std::string GameData::getBoxId() const { return m_boxId; }
void GameData::setBoxId(const std::string& value) { m_boxId = value; }
// Text like MaxActivity below, so working out a share of the two needs both converted, with a
// guard for a maximum that is empty or zero.
std::string GameData::getActivity() const { return m_activity; }
void GameData::setActivity(const std::string& value) { m_activity = value; }
std::string GameData::getMaxActivity() const { return m_maxActivity; }
void GameData::setMaxActivity(const std::string& value) { m_maxActivity = value; }
// Replaces the list as a whole in its setter and leaves the numbered task slots alone; those have
// to be set separately.
vd::ValueVector GameData::getTaskList() const { return m_taskList; }
void GameData::setTaskList(const vd::ValueVector& value) { m_taskList = value; }
// Stored values that do not run down with time; an int here, while the TaskDate fields are text.
int GameData::getCalTime1() const { return m_calTime1; }
void GameData::setCalTime1(int value) { m_calTime1 = value; }
int GameData::getCalTime2() const { return m_calTime2; }
void GameData::setCalTime2(int value) { m_calTime2 = value; }
int GameData::getCalTime3() const { return m_calTime3; }
void GameData::setCalTime3(int value) { m_calTime3 = value; }
// This list and the five after it are stored apart from ProAll. After ProAll changes they still
// hold the earlier items until their own setters are called.
vd::ValueVector GameData::getProCard() const { return m_proCard; }
void GameData::setProCard(const vd::ValueVector& value) { m_proCard = value; }
vd::ValueVector GameData::getProBg() const { return m_proBg; }
void GameData::setProBg(const vd::ValueVector& value) { m_proBg = value; }
vd::ValueVector GameData::getProFrame() const { return m_proFrame; }
void GameData::setProFrame(const vd::ValueVector& value) { m_proFrame = value; }
vd::ValueVector GameData::getProSkin() const { return m_proSkin; }
void GameData::setProSkin(const vd::ValueVector& value) { m_proSkin = value; }
vd::ValueVector GameData::getProPerson() const { return m_proPerson; }
void GameData::setProPerson(const vd::ValueVector& value) { m_proPerson = value; }
vd::ValueVector GameData::getProTest() const { return m_proTest; }
void GameData::setProTest(const vd::ValueVector& value) { m_proTest = value; }
// The shop groups have no clear method among the ones below; passing an empty list to the setter
// empties them.
vd::ValueVector GameData::getShopProTool() const { return m_shopProTool; }
void GameData::setShopProTool(const vd::ValueVector& value) { m_shopProTool = value; }
vd::ValueVector GameData::getShopProBg() const { return m_shopProBg; }
void GameData::setShopProBg(const vd::ValueVector& value) { m_shopProBg = value; }
vd::ValueVector GameData::getShopProFrame() const { return m_shopProFrame; }
void GameData::setShopProFrame(const vd::ValueVector& value) { m_shopProFrame = value; }
vd::ValueVector GameData::getShopProSkin() const { return m_shopProSkin; }
void GameData::setShopProSkin(const vd::ValueVector& value) { m_shopProSkin = value; }
vd::ValueVector GameData::getShopProPerson() const { return m_shopProPerson; }
void GameData::setShopProPerson(const vd::ValueVector& value) { m_shopProPerson = value; }
vd::ValueVector GameData::getShopProRecommend() const { return m_shopProRecommend; }
void GameData::setShopProRecommend(const vd::ValueVector& value) { m_shopProRecommend = value; }

// Empties the list behind getDressSelf; the method name has an extra "List". Clearing a list that
// is already empty does no harm, here and in the methods below.
void GameData::clearDressSelfList() { m_dressSelf.clear(); }
// Empties ProAll but not ProCard, ProBg and the other group lists, which keep their items.
void GameData::clearProAll() { m_proAll.clear(); }
// The Skill string keeps its value.
void GameData::clearValSkill() { m_valSkill.clear(); }
void GameData::clearSubListInfo() { m_subListInfo.clear(); }
// Removes the question's data but leaves CurGameSubCount and SubjectCount, so clearing between two
// questions does not lose the place in the match.
void GameData::clearSubInfo() { m_subInfo.clear(); }
// Leaves ReconOtherScore alone, which is a field of its own.
void GameData::clearOtherInfo() { m_otherInfo.clear(); }
// TrainCurSubCount and TrainDan stay, so a new training run has to set them itself.
void GameData::clearTrainCurSubInfo() { m_trainCurSubInfo.clear(); }
