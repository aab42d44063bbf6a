/*
 * Turns SQLite text into PostgreSQL text in two passes. Whole triggers are rebuilt first by text
 * search, and only then is the result cut into tokens, so a trigger's body gets the same word
 * rewrites as the SQL around it. The second pass walks the tokens once, copying each or replacing
 * it after a look at the words that follow. Literals and comments are single tokens there, so a ?
 * or INTEGER inside one is copied as it stands.
 */
#include "server/PgDialect.h"

#include <cctype>
#include <vector>

namespace {

struct Token {
    enum Kind { Word, Space, Literal, Placeholder, Punct } kind;
    std::string text;
};

// isalnum takes no negative value, hence the cast: bytes of UTF-8 text are negative where char is
// signed.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Joining the tokens' texts gives the input back, since each starts where the last one ended. A
// comment counts as Space, so looking ahead steps over it.
std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        size_t j = i + 1;
        Token::Kind kind = Token::Punct;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
            kind = Token::Space;
        } else if (c == '\'' || c == '"') {
            // A doubled quote stays inside the literal.
            for (;;) {
                while (j < sql.size() && sql[j] != c) ++j;
                if (j + 1 < sql.size() && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                if (j < sql.size()) ++j;
                break;
            }
            kind = Token::Literal;
        } else if (c == '-' && j < sql.size() && sql[j] == '-') {
            while (j < sql.size() && sql[j] != '\n') ++j;
            kind = Token::Space;
        } else if (c == '?') {
            while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            kind = Token::Placeholder;
        } else if (wordChar(c)) {
            while (j < sql.size() && wordChar(sql[j])) ++j;
            kind = Token::Word;
        }
        out.push_back({kind, std::string(sql.substr(i, j - i))});
        i = j;
    }
    return out;
}

std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// SQLite's "CREATE TRIGGER n AFTER e ON t [WHEN c] BEGIN body END;" as a trigger function
// and a row trigger. Only this form is written by the services.
std::string rewriteTriggers(std::string_view sql) {
    // "CREATE TRIGGER t AFTER INSERT ON a BEGIN x; END;" gives the name t, the event "AFTER INSERT
    // ON a" and the body " x; ", which become function t_fn and a trigger running it. Without a
    // BEGIN or END; the search stops and the rest is copied unchanged.
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t start = sql.find("CREATE TRIGGER ", at);
        const size_t begin = start == std::string_view::npos ? start : sql.find(" BEGIN", start);
        const size_t end = begin == std::string_view::npos ? begin : sql.find("END;", begin);
        if (end == std::string_view::npos) break;
        out.append(sql.substr(at, start - at));
        std::string_view head = sql.substr(start + 15, begin - start - 15);
        const std::string_view body = sql.substr(begin + 6, end - begin - 6);
        const size_t nameEnd = head.find(' ');
        const std::string name(head.substr(0, nameEnd));
        head.remove_prefix(nameEnd + 1);
        const size_t when = head.find(" WHEN ");
        const std::string event(head.substr(0, when));
        // plpgsql demands a return, and PostgreSQL ignores the value an AFTER row trigger gives,
        // so NULL will do.
        out += "CREATE FUNCTION " + name + "_fn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n" +
               std::string(body) + "RETURN NULL; END $$;\nCREATE TRIGGER " + name + " " + event + " FOR EACH ROW ";
        if (when != std::string_view::npos) out += "WHEN (" + std::string(head.substr(when + 6)) + ") ";
        out += "EXECUTE FUNCTION " + name + "_fn();";
        at = end + 4;
    }
    out.append(sql.substr(at));
    return out;
}

}  // namespace

std::string PgDialect::translate(std::string_view sql, std::vector<bool>& used) {
    const std::vector<Token> tokens = tokenize(rewriteTriggers(sql));
    used.clear();
    std::string out;
    out.reserve(sql.size() + 32);
    bool ignoreConflicts = false;  // an INSERT OR IGNORE is open until its statement ends
    auto nextWord = [&](size_t i, size_t skip) -> std::string {
        for (size_t k = i + 1; k < tokens.size(); ++k) {
            if (tokens[k].kind == Token::Space) continue;
            if (skip-- > 0) continue;
            return tokens[k].kind == Token::Word ? upper(tokens[k].text) : tokens[k].text;
        }
        return {};
    };
    // Returns the index of the last token skipped; the main loop's ++i then moves past it.
    auto skipWords = [&](size_t i, size_t n) {
        while (n > 0 && i + 1 < tokens.size()) {
            ++i;
            if (tokens[i].kind != Token::Space) --n;
        }
        return i;
    };
    auto endStatement = [&] {
        if (ignoreConflicts) out += " ON CONFLICT DO NOTHING";
        ignoreConflicts = false;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Placeholder) {
            // A bare ? takes the number after the highest so far, as SQLite numbers them.
            const size_t n = t.text.size() > 1 ? std::stoul(t.text.substr(1)) : used.size() + 1;
            if (n > used.size()) used.resize(n, false);
            // "?3, ?" becomes "$3, $4" and leaves used as false, false, true, true.
            used[n - 1] = true;
            out += "$" + std::to_string(n);
            continue;
        }
        if (t.kind == Token::Punct && t.text == ";") {
            endStatement();
            out += t.text;
            continue;
        }
        if (t.kind != Token::Word) {
            out += t.text;
            continue;
        }
        const std::string w = upper(t.text);
        if (w == "INSERT" && nextWord(i, 0) == "OR" && nextWord(i, 1) == "IGNORE") {
            // PostgreSQL wants the clause at the end of the statement, so only a flag is set here
            // and endStatement writes the text.
            out += "INSERT";
            i = skipWords(i, 2);
            ignoreConflicts = true;
        } else if (w == "INTEGER" && nextWord(i, 0) == "PRIMARY") {
            // Has to be tested before plain INTEGER. PRIMARY KEY itself is copied by later turns
            // of the loop.
            out += "BIGSERIAL";
        } else if (w == "INTEGER") {
            out += "BIGINT";
        } else if (w == "REAL") {
            out += "DOUBLE PRECISION";
        } else if (w == "BLOB") {
            out += "BYTEA";
        } else if (w == "AUTOINCREMENT") {
        } else if (w == "WITHOUT" && nextWord(i, 0) == "ROWID") {
            i = skipWords(i, 1);
        } else if (w == "IS" && nextWord(i, 0) == "NOT" && nextWord(i, 1) != "NULL" && nextWord(i, 1) != "DISTINCT" &&
                   nextWord(i, 1) != "TRUE" && nextWord(i, 1) != "FALSE") {
            // "a IS NOT ?" becomes "a IS DISTINCT FROM $1", which also treats NULL as a comparable
            // value.
            out += "IS DISTINCT FROM";
            i = skipWords(i, 1);
        } else if (w == "PRAGMA") {
            // The skip stops short of the semicolon, so the loop still copies it and ends the
            // statement there.
            out += "SELECT -1";
            while (i + 1 < tokens.size() && tokens[i + 1].text != ";") ++i;
        } else {
            out += t.text;
        }
    }
    // The last statement may have no semicolon, and its ON CONFLICT clause would be lost without
    // this call.
    endStatement();
    return out;
}
