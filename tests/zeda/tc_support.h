#pragma once

// Loading small model texts for the type checker tests.

#include "zeda/parser.h"
#include "zeda/system.h"
#include "zeda/systembuilder.h"
#include "zeda/typechecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tc {

/// One diagnostic as the driver prints it: the line it starts on and its message key.
struct Diagnostic {
    int32_t line;
    std::string message;
    bool operator==(const Diagnostic &other) const { return line == other.line && message == other.message; }
};

inline std::ostream &operator<<(std::ostream &out, const Diagnostic &d) {
    return out << d.line << ": " << d.message;
}

inline std::vector<Diagnostic> diagnostics(const std::vector<ZEDA::error_t> &list) {
    std::vector<Diagnostic> result;
    for (const ZEDA::error_t &e : list) {
        result.push_back({e.start.line, e.message});
    }
    return result;
}

inline std::vector<std::string> messages(const std::vector<ZEDA::error_t> &list) {
    std::vector<std::string> result;
    for (const ZEDA::error_t &e : list) {
        result.push_back(e.message);
    }
    return result;
}

/// A parsed and type-checked model. Parsing must succeed without errors: the texts under test are
/// about the checker, so a parse error is a fault of the test.
struct Model {
    std::unique_ptr<ZEDA::TimedAutomataSystem> system = std::make_unique<ZEDA::TimedAutomataSystem>();

    /// `prepare` may declare what the text format cannot (cost variables) before the text is parsed.
    /// `checkNow` false leaves the check to `check()`, so that a test can add records first.
    explicit Model(const std::string &text,
                   const std::function<void(ZEDA::TimedAutomataSystem &)> &prepare = {},
                   bool checkNow = true) {
        if (prepare) {
            prepare(*system);
        }
        {
            ZEDA::SystemBuilder builder(system.get());
            ZEDA::parseModelString(text.c_str(), &builder, true);
        }
        EXPECT_FALSE(system->hasErrors()) << "parse errors: " << ::testing::PrintToString(errors());
        if (checkNow && !system->hasErrors()) {
            check();
        }
    }

    void check() {
        ZEDA::TypeChecker checker(system.get(), false);
        system->accept(checker);
    }

    std::vector<Diagnostic> errors() const { return diagnostics(system->getErrors()); }
    std::vector<Diagnostic> warnings() const { return diagnostics(system->getWarnings()); }
    std::vector<std::string> errorMessages() const { return messages(system->getErrors()); }
    std::vector<std::string> warningMessages() const { return messages(system->getWarnings()); }

    ZEDA::template_t &templ(const std::string &name) {
        for (ZEDA::template_t &t : system->getTemplates()) {
            if (t.symbol.getName() == name) {
                return t;
            }
        }
        ADD_FAILURE() << "no template " << name;
        return system->getTemplates().front();
    }

    ZEDA::variable_t *global(const std::string &name) {
        for (ZEDA::variable_t &v : system->getGlobals().variables) {
            if (v.symbol.getName() == name) {
                return &v;
            }
        }
        ADD_FAILURE() << "no global " << name;
        return nullptr;
    }
};

/// Declares a global cost variable (the text format has no cost type).
inline void declareCost(ZEDA::TimedAutomataSystem &system, const std::string &name) {
    system.addVariable(&system.getGlobals(), ZEDA::type_t::create(ZEDA::Constants::COST), name,
                       ZEDA::expression_t());
}

/// A model whose global declarations are the given text, with one trivial template and process.
inline std::string withDeclarations(const std::string &declarations) {
    return declarations + "\nprocess P() { state s; init s; }\nsystem P;\n";
}

} // namespace tc
