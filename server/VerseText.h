#pragma once

#include <string>
#include <vector>

// Brings verse text to one comparable form: Traditional characters become Simplified
// (OpenCC's t2s tables) and punctuation and spaces, full- or half-width, are dropped.
//
// Not thread-safe: the converter keeps no promise about concurrent use, so each thread takes
// its own instance (forThisThread() hands out one per thread; loading one costs a few ms).
class VerseText {
public:
    VerseText();
    ~VerseText();
    VerseText(const VerseText&) = delete;
    VerseText& operator=(const VerseText&) = delete;

    /// The calling thread's instance, loaded on first use.
    static VerseText& forThisThread();

    /// False when OpenCC's data could not be loaded; the converting calls then return the
    /// text unconverted (the punctuation is still removed).
    bool ok() const { return m_converter != nullptr; }
    const std::string& error() const { return m_error; }

    /// Traditional to Simplified, everything else (punctuation included) kept as it is.
    std::string toSimplified(const std::string& text) const;
    /// toSimplified, then every punctuation mark and space removed: the form lines are
    /// stored, looked up and compared in.
    std::string normalise(const std::string& text) const;

    /// Whether a code point is punctuation or space of either width (what normalise drops).
    static bool isPunctuation(char32_t cp);
    /// `text` without punctuation or spaces; no character conversion.
    static std::string stripPunctuation(const std::string& text);
    /// `text` without its bracketed passages (（…）, (…), 【…】, […]): editors' notes,
    /// variant readings and stage directions, never part of the verse.
    static std::string withoutNotes(const std::string& text);

private:
    void* m_converter = nullptr;
    std::string m_error;
};
