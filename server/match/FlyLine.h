#pragma once

#include <string>
#include <vector>

// An accepted line of a fly-flower match: who gave it (0 = "A", 1 = "B") and its poem.
struct FlyLine {
    int side = 0;
    std::string line;
    std::string title;
    std::string author;
};

// What the result of a fly-flower match adds to the quiz's result.
struct FlyOutcome {
    std::string word;
    std::string reason;  // "timeout", "leave", "lost" or "limit"
    std::vector<FlyLine> lines;
};
