#pragma once

#include <string>

// A poem as the importer reads it from the package, in Simplified characters.
struct ImportedPoem {
    std::string collection;  // the importer's collection name
    std::string era;         // "pre-qin", "chu", "tang", "song", "yuan", ...
    std::string genre;       // "shi", "ci", "qu", "shijing", "chuci"
    std::string category;    // the client's category "1".."4"
    std::string author;      // the Shijing gives its section instead
    std::string title;
    std::string body;        // text with punctuation, one paragraph a line, notes removed
    double score = 0;        // from the hit counts; see PoemFame
    bool ranked = false;     // whether the package has counts for it
    double fame = 0;         // percentile across the corpus, set once all are read
};
