#pragma once

#include <map>
#include <string>
#include <vector>

class Database;

// A small bank of lines in the tables the fly-flower judge reads: three known lines for
// every key word, and a long line stored whole and as its two clauses.
namespace flybank {

struct Poem {
    const char* title;
    const char* author;
    std::vector<const char*> lines;
};

const std::vector<Poem>& poems();
/// Known lines (normal form) that hold `word`.
std::vector<std::string> linesWith(const std::string& word);
/// Creates the tables when missing and adds the poems.
void fill(Database& db);

}  // namespace flybank
