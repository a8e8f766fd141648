/*
 * Maps words to parser tokens and back through one table that gives each word its token and a mask
 * of the syntaxes in which it counts. The table is sorted once, on first use, and only read
 * afterwards. Lookup by word is a binary search, lookup by token a linear walk. findKeyword
 * ignores the mask, so a caller that cares about the syntax tests the entry's bits itself, as
 * isKeyword does.
 */
#include "zeda/keywords.h"

#include "zeda_parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace ZEDA {

namespace {

constexpr int32_t ALL = SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY;
// The old and new syntaxes, 1 | 2 = 3. This is not the separate bit SYNTAX_MODEL (8), which no
// entry carries.
constexpr int32_t MODEL = SYNTAX_OLD | SYNTAX_NEW;
constexpr int32_t NEW = SYNTAX_NEW;
constexpr int32_t NEW_PROPERTY = SYNTAX_NEW | SYNTAX_PROPERTY;
constexpr int32_t PROPERTY = SYNTAX_PROPERTY;
// Includes the property bit (4 | 16 = 20), so these words also match a mask that holds
// SYNTAX_PROPERTY alone.
constexpr int32_t RESERVED = SYNTAX_PROPERTY | SYNTAX_RESERVED;

// break, continue, switch and case are deliberately absent: stored models use them as names (record
// fields, variables), so the grammar's statements for them are never reached from model text.
using Table = std::array<keyword_t, 74>;

Table sortedTable() {
    // Built to the size of its entries, so that a table of another length than Table fails to compile
    // instead of being padded with empty entries.
    auto table = std::to_array<keyword_t>({
        {"and", T_KW_AND, ALL},
        {"false", T_FALSE, ALL},
        {"imply", T_KW_IMPLY, ALL},
        {"int", T_INT, ALL},
        {"not", T_KW_NOT, ALL},
        {"or", T_KW_OR, ALL},
        {"scalar", T_SCALAR, ALL},
        {"system", T_SYSTEM, ALL},
        {"true", T_TRUE, ALL},

        {"assign", T_ASSIGN, MODEL},
        {"bool", T_BOOL, MODEL},
        {"branch", T_BRANCH, MODEL},
        {"broadcast", T_BROADCAST, MODEL},
        {"chan", T_CHAN, MODEL},
        {"clock", T_CLOCK, MODEL},
        {"commit", T_COMMIT, MODEL},
        {"const", T_CONST, MODEL},
        {"guard", T_GUARD, MODEL},
        {"init", T_INIT, MODEL},
        {"priority", T_PRIORITY, MODEL},
        {"process", T_PROCESS, MODEL},
        {"state", T_STATE, MODEL},
        {"sync", T_SYNC, MODEL},
        {"trans", T_TRANS, MODEL},
        {"urgent", T_URGENT, MODEL},
        {"void", T_VOID, MODEL},

        {"IO", T_IO, NEW},
        {"LABELS", T_LABELS, NEW},
        {"after_update", T_AFTER, NEW},
        {"assert", T_ASSERT, NEW},
        {"before_update", T_BEFORE, NEW},
        {"default", T_DEFAULT, NEW},
        {"do", T_DO, NEW},
        {"else", T_ELSE, NEW},
        {"for", T_FOR, NEW},
        {"gantt", T_GANTT, NEW},
        {"if", T_IF, NEW},
        {"meta", T_META, NEW},
        {"progress", T_PROGRESS, NEW},
        {"return", T_RETURN, NEW},
        {"select", T_SELECT, NEW},
        {"struct", T_STRUCT, NEW},
        {"typedef", T_TYPEDEF, NEW},
        {"while", T_WHILE, NEW},
        {"xor", T_KW_XOR, NEW},

        {"ceil", T_CEIL, NEW_PROPERTY},
        {"cos", T_COS, NEW_PROPERTY},
        {"exists", T_EXISTS, NEW_PROPERTY},
        {"exp", T_EXP, NEW_PROPERTY},
        {"fabs", T_FABS, NEW_PROPERTY},
        {"floor", T_FLOOR, NEW_PROPERTY},
        {"forall", T_FORALL, NEW_PROPERTY},
        {"ln", T_LN, NEW_PROPERTY},
        {"log", T_LOG, NEW_PROPERTY},
        {"pow", T_POW, NEW_PROPERTY},
        {"random", T_RANDOM, NEW_PROPERTY},
        {"sin", T_SIN, NEW_PROPERTY},
        {"sqrt", T_SQRT, NEW_PROPERTY},
        {"sum", T_SUM, NEW_PROPERTY},

        {"Pr", T_PROBA, PROPERTY},
        {"Pmax", T_PMAX, PROPERTY},
        {"X", T_MITL_NEXT, PROPERTY},
        {"deadlock", T_DEADLOCK, PROPERTY},
        {"inf", T_INF, PROPERTY},
        {"sat", T_SCENARIO, PROPERTY},
        {"simulate", T_SIMULATE, PROPERTY},
        {"sup", T_SUP, PROPERTY},

        {"consistency", T_CONSISTENCY, RESERVED},
        {"control", T_CONTROL, RESERVED},
        {"control_t", T_CONTROL_T, RESERVED},
        {"implementation", T_IMPLEMENTATION, RESERVED},
        {"refinement", T_REFINEMENT, RESERVED},
        {"simulation", T_SIMULATION, RESERVED},
        {"specification", T_SPECIFICATION, RESERVED},
    });
    // The binary search in findKeyword needs this order; sorting here leaves the entries above
    // free to be grouped by syntax. Capitals sort before small letters, so "X" precedes "and".
    std::sort(table.begin(), table.end(), [](const keyword_t &a, const keyword_t &b) {
        // Comparing the bare pointers would order the entries by address, not by spelling.
        return std::string_view(a.word) < std::string_view(b.word);
    });
    return table;
}

// Built on the first call and kept for the rest of the program, which is why findKeyword may hand
// out pointers into it.
const Table &keywords() {
    static const Table table = sortedTable();
    return table;
}

} // namespace

const keyword_t *findKeyword(const char *word, size_t length) {
    // A word longer than MAX_KEYWORD_LENGTH added to the table would never be found unless that
    // constant grows with it.
    if (length == 0 || length > MAX_KEYWORD_LENGTH) {
        return nullptr;
    }
    std::string_view wanted(word, length);
    const Table &table = keywords();
    auto it =
        std::lower_bound(table.begin(), table.end(), wanted,
                         [](const keyword_t &k, std::string_view w) { return std::string_view(k.word) < w; });
    // The search yields the first entry not less than the word, which need not be equal: "contro"
    // lands on "control" and must give null.
    if (it == table.end() || std::string_view(it->word) != wanted) {
        return nullptr;
    }
    return &*it;
}

// One shared bit is enough: "struct" has mask 2, so it is a keyword for mask 3 but not for mask 4.
bool isKeyword(const char *word, int32_t mask) {
    const keyword_t *keyword = findKeyword(word, std::strlen(word));
    return keyword != nullptr && (keyword->syntax & mask) != 0;
}

const char *keywordText(int32_t token) {
    // The table lists "const" under T_CONST only, so without this case T_OLDCONST would give null.
    if (token == T_OLDCONST) {
        return "const";
    }
    // The table is ordered by word, not by token, so the search has to visit the entries in turn.
    for (const keyword_t &keyword : keywords()) {
        if (keyword.token == token) {
            return keyword.word;
        }
    }
    return nullptr;
}

} // namespace ZEDA
