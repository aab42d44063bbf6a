#pragma once

#include <map>
#include <string>
#include <vector>

class Database;

// A small bank of poems in the poem store: three known lines or more for every key word, and
// a line of two clauses.
namespace flybank {

struct Poem {
    const char* title;
    const char* author;
    std::vector<const char*> lines;
};

const std::vector<Poem>& poems();
/// Known lines and clauses (normal form) that hold `word`, each once.
std::vector<std::string> linesWith(const std::string& word);
/// Creates the poem store's tables and adds the poems.
void fill(Database& db);

}  // namespace flybank
