/*
 * Finds the poem behind a line with one query that matches the stored text exactly, so the caller
 * must pass it already normalised.
 */
#include "server/VerseIndex.h"

#include "server/Database.h"

std::optional<VerseSource> VerseIndex::find(const std::string& normalisedLine) const {
    if (normalisedLine.empty()) return std::nullopt;
    // Ties in fame go to the lowest id, so the answer is stable.
    Statement st(m_db,
                 "SELECT p.id, p.title, p.author, p.collection, p.fame FROM verse_lines v "
                 "JOIN poems p ON p.id = v.poem_id WHERE v.line = ? ORDER BY p.fame DESC, p.id LIMIT 1");
    st.bind(1, normalisedLine);
    if (!st.step()) return std::nullopt;
    VerseSource s;
    s.poemId = st.columnInt(0);
    s.title = st.columnText(1);
    s.author = st.columnText(2);
    s.collection = st.columnText(3);
    s.fame = st.columnDouble(4);
    return s;
}
