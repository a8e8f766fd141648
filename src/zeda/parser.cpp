/*
 * Runs the generated parser over a file or a string, with one process-wide state object shared by
 * scanner, parser and entry points. A ParseSession claims the state, the input is loaded, newText
 * opens a fresh stretch of the position space, and a start token selects the grammar rule to begin
 * with. The session's destructor releases the state again, also on an exception. skipText and
 * newLines move the same counters for text that is read without scanning.
 */
#include "zeda/parser.h"

#include "zeda/keywords.h"
#include "zeda/parserdriver.h"

#include "zeda_parser.hpp"

#include <cstdlib>
#include <stdexcept>

namespace ZEDA {

namespace parser {

ParserState &state() {
    static ParserState instance;
    return instance;
}

} // namespace parser

namespace {

using parser::state;

// Read once at start-up: being defined is what counts, not the value.
const bool oldSyntaxDefined = std::getenv("KALMUR_OLD_SYNTAX") != nullptr;

// The rows are indexed by the ModelPart value, so they must stay in the order of the enum. Column
// 0 is for the new syntax and column 1 for the old: PART_GUARD is 9, and row 9 gives T_NEW_GUARD
// or T_OLD_GUARD. Parts with one token in both columns start the same way in either syntax.
int32_t startToken(ModelPart part, bool newSyntax) {
    static const int32_t tokens[][2] = {
        {T_NEW, T_OLD},
        {T_NEW_DECLARATION, T_OLD_DECLARATION},
        {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
        {T_NEW_INST, T_OLD_INST},
        {T_NEW_SYSTEM, T_NEW_SYSTEM},
        {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
        {T_NEW_INVARIANT, T_OLD_INVARIANT},
        {T_EXPONENTIALRATE, T_EXPONENTIALRATE},
        {T_NEW_SELECT, T_NEW_SELECT},
        {T_NEW_GUARD, T_OLD_GUARD},
        {T_NEW_SYNC, T_NEW_SYNC},
        {T_NEW_ASSIGN, T_OLD_ASSIGN},
        {T_EXPRESSION, T_EXPRESSION},
        {T_EXPRESSION_LIST, T_EXPRESSION_LIST},
        {T_PROPERTY, T_PROPERTY},
        {T_XTA_PROCESS, T_XTA_PROCESS},
        {T_PROBABILITY, T_PROBABILITY},
        {T_INSTANCELINE, T_INSTANCELINE},
        {T_MESSAGE, T_MESSAGE},
        {T_UPDATE, T_UPDATE},
        {T_CONDITION, T_CONDITION},
    };
    // Guards the table lookup below; a part added after PART_CONDITION needs a new row and a new
    // upper bound here.
    if (part < PART_MODEL || part > PART_CONDITION) {
        throw std::invalid_argument("Unknown model part");
    }
    return tokens[part][newSyntax ? 0 : 1];
}

/// Leaves the process-wide reader state clean when a parse ends, normally or by an exception.
class ParseSession {
public:
    ParseSession(ParserBuilder *builder, int32_t syntax, int32_t token) {
        auto &s = state();
        // Checked before anything is changed. When a constructor throws, its destructor does not
        // run, so the state of the parse already in progress stays intact.
        if (s.active) {
            throw std::logic_error("The textual parser is already running");
        }
        s.active = true;
        s.builder = builder;
        s.syntax = syntax;
        s.startToken = token;
        s.arrayCounter = 0;
        s.lastSource[0] = '\0';
        s.stringRefused = false;
    }
    // The position is left alone because it runs on over all texts. Line, offset and path are set
    // again by the next newText.
    ~ParseSession() {
        auto &s = state();
        parser::resetScanner();
        s.builder = nullptr;
        s.syntax = 0;
        s.startToken = 0;
        s.arrayCounter = 0;
        s.lastSource[0] = '\0';
        s.active = false;
    }
    // A copy would clear the shared state a second time when destroyed, possibly during a later
    // parse.
    ParseSession(const ParseSession &) = delete;
    ParseSession &operator=(const ParseSession &) = delete;
};

int32_t parse(ParserBuilder *builder, int32_t syntax, int32_t token, const std::string &path, FILE *file,
              const char *text) {
    // Must come before the input is loaded, so that the scanner is reset even if loading throws.
    ParseSession session(builder, syntax, token);
    if (file != nullptr) {
        parser::scanFile(file);
    } else {
        parser::scanString(text);
    }
    newText(builder, path);
    // The start token is not read from the text; it sits where the text begins.
    int32_t start = static_cast<int32_t>(state().position);
    parser::setStartLocation(start, start);
    // Giving up (1) and exhausted stacks (2) both become -1 for the caller.
    return parser::runParser() == 0 ? 0 : -1;
}

int32_t modelSyntax(bool newSyntax) {
    return SYNTAX_MODEL | (newSyntax ? SYNTAX_NEW : SYNTAX_OLD);
}

} // namespace

bool newSyntaxSelected() {
    return !oldSyntaxDefined;
}

int32_t parseModelFile(FILE *file, ParserBuilder *builder, bool newSyntax) {
    return parse(builder, modelSyntax(newSyntax), startToken(PART_MODEL, newSyntax), "", file, nullptr);
}

int32_t parseModelString(const char *text, ParserBuilder *builder, bool newSyntax) {
    return parseModelPart(text, builder, newSyntax, PART_MODEL, "");
}

int32_t parseModelPart(const char *text, ParserBuilder *builder, bool newSyntax, ModelPart part,
                       std::string path) {
    return parse(builder, modelSyntax(newSyntax), startToken(part, newSyntax), path, nullptr, text);
}

int32_t parsePropertyFile(FILE *file, ParserBuilder *builder) {
    return parse(builder, SYNTAX_PROPERTY, T_PROPERTY, "", file, nullptr);
}

int32_t parsePropertyString(const char *text, ParserBuilder *builder) {
    return parse(builder, SYNTAX_PROPERTY, T_PROPERTY, "", nullptr, text);
}

void newText(ParserBuilder *builder, std::string path) {
    auto &s = state();
    // The skipped position keeps neighbouring texts apart. If the last text ended at 40, the new
    // one starts at 41, and a span ending at 40 still belongs to the old text.
    s.position += 1;
    s.line = 1;
    s.offset = 0;
    s.path = std::move(path);
    builder->addPosition(s.position, 0, 1, s.path);
}

uint32_t skipText(ParserBuilder *builder, uint32_t length) {
    auto &s = state();
    uint32_t start = s.position;
    // The span is set from the old position, before the counters advance. Line ends inside the
    // skipped text are not counted here; newLines does that.
    builder->setPosition(start, start + length);
    s.position += length;
    s.offset += static_cast<int32_t>(length);
    return start;
}

void newLines(ParserBuilder *builder, int32_t count) {
    auto &s = state();
    s.line += count;
    builder->addPosition(s.position, s.offset, s.line, s.path);
}

} // namespace ZEDA
