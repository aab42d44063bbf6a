/*
 * Names the "Content.json" keys as constants and flattens them into one list that pairs each name
 * with the form of its value. A key with a fixed name has a constant of its own, while a numbered
 * family has just a prefix to which the reader appends a number. allContentKeys works in three
 * passes: a table of keys with differing kinds, a loop over plain texts, and a loop that expands
 * the families. No pass finds a constant by itself, so a new key needs both its constant and an
 * entry in one of the passes. No state is kept, and each call builds a new vector.
 */
#pragma once

#include <string>
#include <vector>

// Every key of "Content.json" the game reads, in one place, with the form its readers
// expect, so that a test can hold the resource file to it.

enum class ContentKind {
    Text,          // shown as it is
    Integer,       // decimal integer
    Decimal,       // decimal number, possibly with a fraction
    Url,           // an http:// address used whole
    // Used for SERVER_URL alone, which holds a bare host without scheme or port; the ports are
    // Integer keys of their own.
    Host,          // a host name or IPv4 address
    // The form of the DiaMoney family: "60-6" would be the pair 60 and 6.
    IntPair,       // "<int>-<int>"
    TimeOfDay,     // "h:mm"
    // DanTier cuts this text at "-" and takes the first two pieces, so "gold-4" gives the name
    // "gold" and 4 stars. A name must not contain "-" itself: in "red-gold-4" the second piece is
    // "gold", and the 4 is never looked at.
    DanNameStars,  // "<name>-<stars>"
    // Two separators are at work here: "," parts the entries and "-" parts the id from the name
    // within an entry, so a name can hold neither.
    CategoryList,  // "<id>-<name>,<id>-<name>,..."
    WordList,      // "<word>-<word>-..."
};

// One entry of the list. The name is an owned std::string and not a pointer, because family names
// are put together at run time and a pointer into such a temporary would dangle.
struct ContentKey {
    std::string name;
    ContentKind kind;
};

// Server settings.
constexpr const char* kKeyServerUrl = "SERVER_URL";
// This key and the three after it hold whole addresses (Url), unlike SERVER_URL above, which is a
// Host. The two forms can't be swapped although the key names look alike.
constexpr const char* kKeyServerUrlLogin = "SERVER_URL_LOGIN";
constexpr const char* kKeyServerUrlTask = "SERVER_URL_TASK";
constexpr const char* kKeyServerUrlSub = "SERVER_URL_SUB";
constexpr const char* kKeyServerUrlBuy = "SERVER_URL_BUY";
constexpr const char* kKeyServerPortSc = "SERVER_PORT_SC";
constexpr const char* kKeyServerPortFhl = "SERVER_PORT_FHL";

// Animation, match and task timings and counts.
constexpr const char* kKeyLayerAniTime = "LayerAniTime";
// The two LayerAni keys are Decimal, so "0.5" is a proper value for them. The other keys of this
// group are Integer and take no fraction.
constexpr const char* kKeyLayerAniScale = "LayerAniScale";
// The kind of this key says just Integer. Its upper limit is kMaxSubjectCount, which the list does
// not carry, so a check of the range has to be made apart from the kind.
constexpr const char* kKeySubjectCount = "SubjectCount";
constexpr const char* kKeyAnswerSubTime = "AnswerSubTime";
constexpr const char* kKeyTaskCalTime = "TaskCalTime";
// Listed as Integer, so the flag is written as a number and not as "true" or "false".
constexpr const char* kKeyTestOnLineFlag = "TestOnLineFlag";

// Tables loaded at sign-in.
constexpr const char* kKeySubCat = "SubCat";
// A flat list of words parted by "-", without ids, where SubCat above has id and name pairs.
constexpr const char* kKeyPoetryWordImg = "PoetryWordImg";

// Prices.
constexpr const char* kKeyTaskMoney1 = "TaskMoney1";
constexpr const char* kKeyTaskMoney2 = "TaskMoney2";
constexpr const char* kKeyTaskRefreshMoney = "TaskRefreshMoney";
constexpr const char* kKeyShareAddMoney = "ShareAddMoney";

// Texts.
constexpr const char* kKeyInstallWX = "InstallWX";
constexpr const char* kKeyLoginSelAlert = "LoginSelAlert";
constexpr const char* kKeyVisitor = "visitor";
constexpr const char* kKeyXiaohao = "xiaohao";
constexpr const char* kKeyTongqian = "tongqian";
constexpr const char* kKeyWaitToOpen = "WaitToOpen";
constexpr const char* kKeySettingSuccess = "SettingSuccess";
constexpr const char* kKeySettingRefused = "SettingRefused";
// A backend request that got no answer, and a match connection that ended mid-match.
constexpr const char* kKeyNetFailed = "NetFailed";
constexpr const char* kKeyMatchLost = "MatchLost";
constexpr const char* kKeyPromptNet = "promptNet";
constexpr const char* kKeyLabelPro5 = "LabelPro5";
constexpr const char* kKeyLabelPro6 = "LabelPro6";
constexpr const char* kKeyLabelPro9 = "LabelPro9";
constexpr const char* kKeyCheng = "cheng";
constexpr const char* kKeyDun = "dun";
constexpr const char* kKeyFlyTurnSelf = "FlyTurnSelf";
constexpr const char* kKeyFlyTurnOther = "FlyTurnOther";
constexpr const char* kKeyFlyHint = "FlyHint";
constexpr const char* kKeyFlyRefusedUnknown = "FlyRefusedUnknown";
constexpr const char* kKeyFlyRefusedNoWord = "FlyRefusedNoWord";
constexpr const char* kKeyFlyRefusedRepeat = "FlyRefusedRepeat";
constexpr const char* kKeyFlyTimeUp = "FlyTimeUp";
constexpr const char* kKeyFlySelf = "FlySelf";
constexpr const char* kKeyFlyWinner = "FlyWinner";
constexpr const char* kKeyFlyDraw = "FlyDraw";
constexpr const char* kKeyFlyEndTimeout = "FlyEndTimeout";
constexpr const char* kKeyFlyEndLeave = "FlyEndLeave";
constexpr const char* kKeyFlyEndLost = "FlyEndLost";
constexpr const char* kKeyFlyEndLimit = "FlyEndLimit";
constexpr const char* kKeyFlyLines = "FlyLines";
constexpr const char* kKeyUnlockDanTip1 = "UnlockDanTip1";
constexpr const char* kKeyUnlockDanTip2 = "UnlockDanTip2";
constexpr const char* kKeyUnlockDanTip3 = "UnlockDanTip3";
constexpr const char* kKeyAddSubTip3 = "AddSubTip3";
constexpr const char* kKeyAddSubTip4 = "AddSubTip4";
constexpr const char* kKeyAddSubTip5 = "AddSubTip5";
// The underscore is part of the key here and in AddSubTip_Refused and the AddSubTip_Error family,
// while AddSubTip3 to AddSubTip5 have none.
constexpr const char* kKeyAddSubTipSuccess = "AddSubTip_Success";
constexpr const char* kKeyAddSubTipRefused = "AddSubTip_Refused";
constexpr const char* kKeyNEMoney = "NEMoney";
constexpr const char* kKeyGetBoxInfo = "GetBoxInfo";
constexpr const char* kKeyTipShopTool = "TipShopTool";
constexpr const char* kKeyTaskIndelgeTip = "TaskIndelgeTip";
constexpr const char* kKeyTaskTip1 = "TaskTip1";
constexpr const char* kKeyTaskTip2 = "TaskTip2";
constexpr const char* kKeyTask2Tip1 = "Task2Tip1";
constexpr const char* kKeyTask2Tip2 = "Task2Tip2";
constexpr const char* kKeyTask2Tip3 = "Task2Tip3";
constexpr const char* kKeyTipHour = "TipHour";
constexpr const char* kKeyTipMinute = "TipMinute";
constexpr const char* kKeyTipSecond = "TipSecond";
constexpr const char* kKeyTipGet = "TipGet";
constexpr const char* kKeyRankTipCity = "RankTipCity";
constexpr const char* kKeyShareSuccess = "ShareSuccess";
constexpr const char* kKeyAddTip = "AddTip";
constexpr const char* kKeySettingProvince = "SettingProvince";
constexpr const char* kKeySettingCity = "SettingCity";
// The Tip keys are single constants and not a family, because their numbers jump from 2 to 7 and a
// family covers an unbroken range.
constexpr const char* kKeyTip2 = "Tip2";
constexpr const char* kKeyTip7 = "Tip7";
constexpr const char* kKeyTip8 = "Tip8";
constexpr const char* kKeyTip9 = "Tip9";
constexpr const char* kKeyTip10 = "Tip10";
constexpr const char* kKeyTip11 = "Tip11";
constexpr const char* kKeyTip12 = "Tip12";
constexpr const char* kKeyTip13 = "Tip13";
constexpr const char* kKeyTip14 = "Tip14";
constexpr const char* kKeyTip15 = "Tip15";
constexpr const char* kKeyTip16 = "Tip16";
constexpr const char* kKeyTip17 = "Tip17";
constexpr const char* kKeyTip18 = "Tip18";
constexpr const char* kKeyTip19 = "Tip19";
constexpr const char* kKeyTip20 = "Tip20";
// What a screen says when it has nothing to show, and the thanks for a rating.
constexpr const char* kKeyEmptyPackage = "EmptyPackage";
constexpr const char* kKeyEmptyReview = "EmptyReview";
constexpr const char* kKeyEmptyMySub = "EmptyMySub";
constexpr const char* kKeyRateThanks = "RateThanks";
// The top-up tiles: the diamond price of a coin pack, and the diamond packs not on sale.
constexpr const char* kKeyDiamondUnit = "zuanshi";
constexpr const char* kKeyPackClosed = "PackClosed";

// Families: the prefix followed by a number in decimal.
constexpr const char* kKeyDanPrefix = "dan";                         // 1..9
// Listed as Text, but DanTier::getDanImg sets the value between "Images/UserDan/" and ".png". It
// therefore has to be a bare file name without folder or extension.
constexpr const char* kKeyDanImgPrefix = "danImg";                   // 1..9
// The range follows kMaxSubjectCount: raising that constant to 12 makes SubNumber11 and
// SubNumber12 part of the list, so the resource file needs them too.
constexpr const char* kKeySubNumberPrefix = "SubNumber";             // 1..kMaxSubjectCount
// Starts at 2, so there is no UnlockDanMoney1 in the list and a reader must not ask for the price
// of dan 1.
constexpr const char* kKeyUnlockDanMoneyPrefix = "UnlockDanMoney";   // 2..9
constexpr const char* kKeyDiaMoneyPrefix = "DiaMoney";               // 1..6
constexpr const char* kKeyGetGiftTimePrefix = "GetGiftTime";         // 1..6
constexpr const char* kKeyAddSubTipErrorPrefix = "AddSubTip_Error";  // 1..6
constexpr const char* kKeyTipSubCatPrefix = "TipSubCat";             // 1..4

// These two bounds set the range of the dan and danImg families. The UnlockDanMoney family has its
// own literal 2 and 9 in allContentKeys, so a change of the highest dan has to be made there as
// well.
constexpr int kMinDan = 1;
constexpr int kMaxDan = 9;
// The most questions a match may be configured with ("SubjectCount").
constexpr int kMaxSubjectCount = 10;

/// Every key above, families expanded.
inline std::vector<ContentKey> allContentKeys() {
    // First pass: the fixed keys whose values have a form that can be checked beyond being text.
    // Each constant stands next to its kind, so a change of form is a change in this table alone.
    std::vector<ContentKey> keys = {
        {kKeyServerUrl, ContentKind::Host},         {kKeyServerUrlLogin, ContentKind::Url},
        {kKeyServerUrlTask, ContentKind::Url},      {kKeyServerUrlSub, ContentKind::Url},
        {kKeyServerUrlBuy, ContentKind::Url},       {kKeyServerPortSc, ContentKind::Integer},
        {kKeyServerPortFhl, ContentKind::Integer},  {kKeyLayerAniTime, ContentKind::Decimal},
        {kKeyLayerAniScale, ContentKind::Decimal},  {kKeySubjectCount, ContentKind::Integer},
        {kKeyAnswerSubTime, ContentKind::Integer},  {kKeyTaskCalTime, ContentKind::Integer},
        {kKeyTestOnLineFlag, ContentKind::Integer}, {kKeySubCat, ContentKind::CategoryList},
        {kKeyPoetryWordImg, ContentKind::WordList}, {kKeyTaskMoney1, ContentKind::Integer},
        {kKeyTaskMoney2, ContentKind::Integer},     {kKeyTaskRefreshMoney, ContentKind::Integer},
        {kKeyShareAddMoney, ContentKind::Integer},
    };
    // Second pass: the fixed keys that share the kind Text, listed by name so that the kind is
    // written once. A constant left out here still compiles and works for its readers, but it is
    // absent from the list.
    for (const char* text : {kKeyInstallWX,
                             kKeyLoginSelAlert,
                             kKeyVisitor,
                             kKeyXiaohao,
                             kKeyTongqian,
                             kKeyWaitToOpen,
                             kKeySettingSuccess,
                             kKeySettingRefused,
                             kKeyNetFailed,
                             kKeyMatchLost,
                             kKeyPromptNet,
                             kKeyLabelPro5,
                             kKeyLabelPro6,
                             kKeyLabelPro9,
                             kKeyCheng,
                             kKeyDun,
                             kKeyUnlockDanTip1,
                             kKeyUnlockDanTip2,
                             kKeyUnlockDanTip3,
                             kKeyAddSubTip3,
                             kKeyAddSubTip4,
                             kKeyAddSubTip5,
                             kKeyAddSubTipSuccess,
                             kKeyAddSubTipRefused,
                             kKeyNEMoney,
                             kKeyGetBoxInfo,
                             kKeyTipShopTool,
                             kKeyTaskIndelgeTip,
                             kKeyTaskTip1,
                             kKeyTaskTip2,
                             kKeyTask2Tip1,
                             kKeyTask2Tip2,
                             kKeyTask2Tip3,
                             kKeyTipHour,
                             kKeyTipMinute,
                             kKeyTipSecond,
                             kKeyTipGet,
                             kKeyRankTipCity,
                             kKeyShareSuccess,
                             kKeyAddTip,
                             kKeySettingProvince,
                             kKeySettingCity,
                             kKeyTip2,
                             kKeyTip7,
                             kKeyTip8,
                             kKeyTip9,
                             kKeyTip10,
                             kKeyTip11,
                             kKeyTip12,
                             kKeyTip13,
                             kKeyTip14,
                             kKeyTip15,
                             kKeyTip16,
                             kKeyTip17,
                             kKeyTip18,
                             kKeyTip19,
                             kKeyTip20,
                             kKeyFlyTurnSelf,
                             kKeyFlyTurnOther,
                             kKeyFlyHint,
                             kKeyFlyRefusedUnknown,
                             kKeyFlyRefusedNoWord,
                             kKeyFlyRefusedRepeat,
                             kKeyFlyTimeUp,
                             kKeyFlySelf,
                             kKeyFlyWinner,
                             kKeyFlyDraw,
                             kKeyFlyEndTimeout,
                             kKeyFlyEndLeave,
                             kKeyFlyEndLost,
                             kKeyFlyEndLimit,
                             kKeyFlyLines,
                             kKeyEmptyPackage,
                             kKeyEmptyReview,
                             kKeyEmptyMySub,
                             kKeyRateThanks,
                             kKeyDiamondUnit,
                             kKeyPackClosed}) {
        keys.push_back({text, ContentKind::Text});
    }
    // A run of numbered keys. Both ends belong to the range, and a family whose first is greater
    // than its last adds nothing.
    struct Family {
        const char* prefix;
        int first;
        int last;
        ContentKind kind;
    };
    // The type name is spelled out in the elements because the loop has to deduce the element type
    // of the braced list, which it can't do from bare inner braces.
    for (const Family& f : {Family{kKeyDanPrefix, kMinDan, kMaxDan, ContentKind::DanNameStars},
                            Family{kKeyDanImgPrefix, kMinDan, kMaxDan, ContentKind::Text},
                            Family{kKeySubNumberPrefix, 1, kMaxSubjectCount, ContentKind::Text},
                            Family{kKeyUnlockDanMoneyPrefix, 2, 9, ContentKind::Integer},
                            Family{kKeyDiaMoneyPrefix, 1, 6, ContentKind::IntPair},
                            Family{kKeyGetGiftTimePrefix, 1, 6, ContentKind::TimeOfDay},
                            Family{kKeyAddSubTipErrorPrefix, 1, 6, ContentKind::Text},
                            Family{kKeyTipSubCatPrefix, 1, 4, ContentKind::Text}}) {
        // The upper end is included: UnlockDanMoney with 2 and 9 yields eight keys,
        // UnlockDanMoney2 to UnlockDanMoney9.
        for (int i = f.first; i <= f.last; ++i) {
            // The number is turned into a string before it is appended; adding the bare int to the
            // const char* would move the pointer instead. There is no zero padding, so the names
            // run SubNumber1, SubNumber2 and so on to SubNumber10.
            keys.push_back({f.prefix + std::to_string(i), f.kind});
        }
    }
    // The order is the table, then the texts, then the families. Duplicates are not filtered, so a
    // key entered in two passes would appear twice.
    return keys;
}
