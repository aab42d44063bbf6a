#pragma once

#include <string>

/// The per-slot task fields of `GameData` by slot number (1 to 3), so that the task
/// screens can loop over slots. A number outside 1 to 3 reads as empty and writes nothing.
class TaskSlot {
public:
    static std::string relationId(int slot);
    static void setRelationId(int slot, const std::string& value);
    static std::string taskDate(int slot);
    static void setTaskDate(int slot, const std::string& value);
    static int calTime(int slot);
    static void setCalTime(int slot, int value);
    /// The slot number of a text "1" to "3"; 0 for anything else.
    static int parse(const std::string& slot);
};
