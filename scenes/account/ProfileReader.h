#pragma once

#include <rapidjson/document.h>

/// Applies the login reply's profile to the player state and derives the timed-tool ids,
/// the gift clock and the task-slot counters from it. Keys that are absent (or of another
/// kind than expected) leave their fields unchanged.
class ProfileReader {
public:
    /// The reply's keys in their order, then the timed tools, the gift clock, `IsConed`
    /// and the task slots.
    static void apply(const rapidjson::Value& root);
    /// The task-slot timer and the network check (the gift timer starts in `apply`).
    static void startTimers();
};
