#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Value.h"

/// A calendar date and time, as read from the clock or from a text.
struct date_time {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

/// A server time stamp taken apart (see StringFormat::GetDiffTime).
struct TTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

/// Seconds from the start of the year to `time`, in the server's own calendar (every
/// fourth year a leap year; the day counts from 1, which cancels out in differences).
long long GetSecondTime(const TTime& time);
/// Seconds from 2000 to `time` in the same calendar; years before 2000 are not counted.
void DiffTime(const TTime& time, long long& seconds);

/// The small text services of every screen: texts by key, the sensitive-word test,
/// splitting, local date and time, time stamps and display lengths. Holds no state;
/// main thread only (texts are read from the resources).
class StringFormat {
public:
    /// The text of `key` in "Content.json", an override (AppConfig) taking precedence;
    /// "" when the key is missing or its value is not text.
    static std::string getJsonString(const std::string& key);
    /// True when `text` holds any word of "ShieldWord.json" (plain text, words split at
    /// ","), compared byte for byte.
    static bool isHaveSensitive(const std::string& text);
    /// The non-empty pieces of `text` between occurrences of `separator`, as text values.
    static vd::ValueVector split(const std::string& text, const std::string& separator);

    /// Wall-clock milliseconds since 1970, keeping only the low 32 bits (so it may be negative).
    static int32_t getMilliSec();
    /// Local date as YYYY-MM-DD.
    static std::string getCurDate();
    /// Local time as hh:mm:ss.
    static std::string getCurTime();
    /// Seconds since 1970-01-01 00:00 UTC of a date and time of Beijing time (UTC+8).
    static long long getTimeStamp(const date_time& time);
    /// getTimeStamp of "YYYY-MM-DD" and "hh:mm:ss"; missing pieces count as 0.
    static long long getIntTimeStamp(const std::string& date, const std::string& time);
    /// "YYYY-MM-DD..." to "YYYYMMDD".
    static std::string transDate(const std::string& text);
    /// "hh:mm:ss" to "hhmmss".
    static std::string transTime(const std::string& text);
    /// "YYYY-MM-DD hh:mm:ss" to "YYYYMMDDhhmmss".
    static std::string transAllDate(const std::string& text);
    /// Absolute difference in whole seconds between two "YYYYMMDDhhmmss" texts.
    static double GetDiffTime(const std::string& a, const std::string& b);

    /// True for a byte of a multi-byte UTF-8 sequence.
    static bool isChineseChar(unsigned char byte);
    /// Chinese characters of `text`, taking each as three UTF-8 bytes.
    static int getChineseCount(const std::string& text);
    /// Display length: a Chinese character counts one, like an ASCII character.
    static int getTextSize(const std::string& text);
    /// True when `text` holds an ASCII letter.
    static bool isHaveE(const std::string& text);

    /// A match message enciphered with the "DES_KEY" setting, as upper-case hex.
    static std::string getDESString(const std::string& text);
};
