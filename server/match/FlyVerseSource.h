#pragma once

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The poem a known line comes from.
struct FlyVerse {
    std::string title;
    std::string author;
};

// The lines of the bank as the fly-flower game judges them. Lines are compared in their
// normal form (no punctuation or spaces, simplified characters), which `normalise` gives.
// Runs on the match thread only.
class FlyVerseSource {
public:
    virtual ~FlyVerseSource() = default;
    /// The normal form of a player's text.
    virtual std::string normalise(const std::string& text) const = 0;
    /// The poem of a normalised whole line or clause; nullopt when the bank has no such line.
    virtual std::optional<FlyVerse> find(const std::string& normalisedLine) const = 0;
    /// Up to `count` normalised lines that hold `word`, for the bot.
    virtual std::vector<std::string> linesWith(const std::string& word, size_t count,
                                               std::mt19937& rng) const = 0;
};
