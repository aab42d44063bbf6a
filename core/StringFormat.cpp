/*
 * Looks up texts by key, tests for listed words, splits texts, converts dates and times, counts
 * UTF-8 characters and enciphers messages. Two calendars stand side by side: GetSecondTime and
 * DiffTime take every fourth year as a leap year and serve differences between server stamps,
 * while getTimeStamp follows the Gregorian rule. The text-to-date helpers build on split, which
 * drops empty pieces. Two things last between calls: the parsed Content.json, shared under a
 * mutex, and one cipher object per thread.
 */
#include "core/StringFormat.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/AppConfig.h"
#include "core/CoreLog.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"
#include "net/wire/DES.h"

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isGregorianLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The parsed "Content.json". The file is still read on every lookup, as a fresh read
// would, but parsed again only when its bytes changed; reading is cheap, parsing is not.
struct ContentCache {
    // Tells "never loaded" from "loaded and empty", since raw is empty in both cases.
    bool valid = false;
    std::string raw;
    std::unordered_map<std::string, std::string> texts;
};

std::mutex s_contentMutex;

// Call with s_contentMutex held.
const std::unordered_map<std::string, std::string>& contentTexts() {
    static ContentCache s_cache;
    std::string json = vd::FileUtils::getInstance()->getStringFromFile("Content.json");
    if (s_cache.valid && json == s_cache.raw) {
        return s_cache.texts;
    }
    // Set before the checks below, so a missing or broken file is cached too: it is logged once
    // and not parsed again until its bytes change.
    s_cache.valid = true;
    s_cache.raw = std::move(json);
    s_cache.texts.clear();
    if (s_cache.raw.empty()) {
        coreLog("Content.json is missing or empty");
        return s_cache.texts;
    }
    rapidjson::Document doc;
    doc.Parse(s_cache.raw.data(), s_cache.raw.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        coreLog("Content.json is not a JSON object");
        return s_cache.texts;
    }
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        if (it->value.IsString()) {
            // emplace keeps the first text when a name occurs twice in the file.
            s_cache.texts.emplace(std::string(it->name.GetString(), it->name.GetStringLength()),
                                  std::string(it->value.GetString(), it->value.GetStringLength()));
        }
    }
    return s_cache.texts;
}

int pieceInt(const vd::ValueVector& pieces, size_t i) {
    return i < pieces.size() ? pieces[i].asInt() : 0;
}

// The first `count` pieces joined without separator.
std::string joinPieces(const vd::ValueVector& pieces, size_t count) {
    std::string out;
    for (size_t i = 0; i < pieces.size() && i < count; ++i) {
        out += pieces[i].asString();
    }
    return out;
}

// atoi of characters [from, from + len) of `text`; a group past the end reads as 0.
int groupInt(const std::string& text, size_t from, size_t len) {
    if (from >= text.size()) {
        return 0;
    }
    return std::atoi(text.substr(from, len).c_str());
}

// Reads fixed positions: "20240131093005" gives 2024, 1, 31, 9, 30 and 5, and millisecond 0
// because position 14 is past the end.
TTime readServerTime(const std::string& text) {
    TTime t;
    t.year = groupInt(text, 0, 4);
    t.month = groupInt(text, 4, 2);
    t.day = groupInt(text, 6, 2);
    t.hour = groupInt(text, 8, 2);
    t.minute = groupInt(text, 10, 2);
    t.second = groupInt(text, 12, 2);
    t.millisecond = groupInt(text, 14, 2);
    return t;
}

}  // namespace

// Adds the full months before time.month, then the day itself. For 1 March 2024 at 00:00 that is
// 31 + 29 + 1 = 61 days, or 5270400 seconds. The bound of 12 keeps the index inside kMonthDays
// when the month is too large.
long long GetSecondTime(const TTime& time) {
    long long days = 0;
    for (int m = 1; m < time.month && m <= 12; ++m) {
        days += (m == 2 && time.year % 4 == 0) ? 29 : kMonthDays[m - 1];
    }
    days += time.day;
    return days * 86400 + time.hour * 3600LL + time.minute * 60LL + time.second +
           time.millisecond / 1000;
}

void DiffTime(const TTime& time, long long& seconds) {
    long long days = 0;
    for (int y = 2000; y < time.year; ++y) {
        days += (y % 4 == 0) ? 366 : 365;
    }
    seconds = days * 86400 + GetSecondTime(time);
}

std::string StringFormat::getJsonString(const std::string& key) {
    // An override returns before the lock is taken and the file is read.
    if (auto overridden = AppConfig::getInstance()->findContentOverride(key)) {
        return *overridden;
    }
    // Held until the text is copied out, because contentTexts returns a reference to a map that a
    // later call may clear.
    std::lock_guard<std::mutex> lock(s_contentMutex);
    const auto& texts = contentTexts();
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
}

bool StringFormat::isHaveSensitive(const std::string& text) {
    std::string words = vd::FileUtils::getInstance()->getStringFromFile("ShieldWord.json");
    // split drops empty pieces, so ",," in the list cannot yield an empty word, which would match
    // every text.
    for (const auto& word : split(words, ",")) {
        if (text.find(word.asString()) != std::string::npos) {
            return true;
        }
    }
    return false;
}

vd::ValueVector StringFormat::split(const std::string& text, const std::string& separator) {
    vd::ValueVector pieces;
    // Without this case find would match at start again and again and the loop below would never
    // advance.
    if (separator.empty()) {
        if (!text.empty()) {
            pieces.emplace_back(text);
        }
        return pieces;
    }
    size_t start = 0;
    size_t p;
    while ((p = text.find(separator, start)) != std::string::npos) {
        // Adjacent separators leave nothing between them: in "a,,b" the second comma is found at
        // start itself, so only "a" and "b" come out.
        if (p > start) {
            pieces.emplace_back(text.substr(start, p - start));
        }
        start = p + separator.size();
    }
    if (start < text.size()) {
        pieces.emplace_back(text.substr(start));
    }
    return pieces;
}

int32_t StringFormat::getMilliSec() {
    // The low 32 bits start over about every 49.7 days, so a later reading can be the smaller
    // number.
    auto low = static_cast<uint32_t>(static_cast<uint64_t>(vd::Clock::instance().nowMillis()));
    return static_cast<int32_t>(low);
}

std::string StringFormat::getCurDate() {
    std::tm t = vd::Clock::instance().localTime();
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string StringFormat::getCurTime() {
    std::tm t = vd::Clock::instance().localTime();
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// Counts whole days of past years and months, then adds the time of day. 1970-01-01 08:00:00 gives
// 86400 + 28800 - 115200 = 0.
long long StringFormat::getTimeStamp(const date_time& time) {
    long long days = 0;
    for (int y = 1970; y < time.year; ++y) {
        days += isGregorianLeap(y) ? 366 : 365;
    }
    for (int m = 1; m < time.month && m <= 12; ++m) {
        days += (m == 2 && isGregorianLeap(time.year)) ? 29 : kMonthDays[m - 1];
    }
    // One day because the day of the month counts from 1, eight hours for UTC+8.
    return time.second + (time.day + days) * 86400 + time.hour * 3600LL + time.minute * 60LL -
           115200;
}

// Groups must not be empty, since split would move the later ones forward. Two empty texts leave
// every field 0 and give -115200, not 0.
long long StringFormat::getIntTimeStamp(const std::string& date, const std::string& time) {
    vd::ValueVector d = split(date, "-");
    vd::ValueVector t = split(time, ":");
    date_time dt;
    dt.year = pieceInt(d, 0);
    dt.month = pieceInt(d, 1);
    dt.day = pieceInt(d, 2);
    dt.hour = pieceInt(t, 0);
    dt.minute = pieceInt(t, 1);
    dt.second = pieceInt(t, 2);
    return getTimeStamp(dt);
}

std::string StringFormat::transDate(const std::string& text) {
    return joinPieces(split(text.substr(0, 10), "-"), 3);
}

std::string StringFormat::transTime(const std::string& text) {
    return joinPieces(split(text.substr(0, 10), ":"), 3);
}

std::string StringFormat::transAllDate(const std::string& text) {
    if (text.empty()) {
        return "";
    }
    // The time is taken from the end, so the character between date and time does not matter:
    // "2024-01-31 09:30:05" becomes "20240131" + "093005". Below 18 characters the two halves
    // overlap.
    std::string last8 = text.size() > 8 ? text.substr(text.size() - 8) : text;
    return transDate(text.substr(0, 10)) + transTime(last8);
}

// Either order of arguments gives the same result: "20231231235959" and "20240101000000" are 1
// second apart.
double StringFormat::GetDiffTime(const std::string& a, const std::string& b) {
    long long sa = 0;
    long long sb = 0;
    DiffTime(readServerTime(a), sa);
    DiffTime(readServerTime(b), sb);
    return static_cast<double>(sa > sb ? sa - sb : sb - sa);
}

bool StringFormat::isChineseChar(unsigned char byte) { return (byte & 0x80) != 0; }

int StringFormat::getChineseCount(const std::string& text) {
    int high = 0;
    for (unsigned char c : text) {
        if (isChineseChar(c)) {
            ++high;
        }
    }
    return high / 3;
}

// Takes two off the byte count per Chinese character: one ASCII letter and two Chinese characters
// are 7 bytes, 6 of them high, so 7 - 2 * 2 = 3.
int StringFormat::getTextSize(const std::string& text) {
    return static_cast<int>(text.size()) - 2 * getChineseCount(text);
}

bool StringFormat::isHaveE(const std::string& text) {
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            return true;
        }
    }
    return false;
}

std::string StringFormat::getDESString(const std::string& text) {
    // The key schedule is worked out once per key and thread, not per message.
    thread_local std::string t_key;
    thread_local std::unique_ptr<DES> t_des;
    // Read on each call, so a changed setting takes effect with the next message.
    std::string key = AppConfig::getInstance()->getSetting("DES_KEY");
    if (!t_des || key != t_key) {
        // A key of another length is only logged and still goes to DES.
        if (key.size() != 8) {
            coreLog("DES_KEY setting is not 8 characters long");
        }
        t_key = key;
        t_des = std::make_unique<DES>(key);
    }
    return t_des->encryptToHex(text);
}
