#pragma once

#include "zeda/systembuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

/// A parsed system with one registered text and a system builder on it, plus shorthands for the
/// builder calls a reader makes. Every call is preceded by a setPosition, as the readers do.
class BuilderFixture : public ::testing::Test {
protected:
    ZEDA::TimedAutomataSystem system;
    std::unique_ptr<ZEDA::SystemBuilder> builder;

    BuilderFixture() {
        system.addPosition(0, 0, 1, "model");
        builder = std::make_unique<ZEDA::SystemBuilder>(&system);
    }

    /// Sets the span of the next calls.
    ZEDA::SystemBuilder &at(uint32_t start, uint32_t end) {
        builder->setPosition(start, end);
        return *builder;
    }
    ZEDA::SystemBuilder &b() { return *builder; }

    ZEDA::ExpressionBuilder::ExpressionFragments &fragments() { return builder->getExpressions(); }
    ZEDA::expression_t top() { return fragments().back(); }

    std::vector<std::string> errors() const {
        std::vector<std::string> result;
        for (const ZEDA::error_t &e : system.getErrors()) {
            result.push_back(e.message);
        }
        return result;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> result;
        for (const ZEDA::error_t &e : system.getWarnings()) {
            result.push_back(e.message);
        }
        return result;
    }

    /// Declares `int name = value;` in the current scope.
    void declareInt(const char *name, int value) {
        b().typeInt(0);
        b().exprNar(value);
        b().declVar(name, true);
    }
    /// Declares `const int name = value;`.
    void declareConst(const char *name, int value) {
        b().typeInt(1);
        b().exprNar(value);
        b().declVar(name, true);
    }
    ZEDA::symbol_t lookup(const std::string &name) {
        ZEDA::symbol_t symbol;
        EXPECT_TRUE(builder->resolve(name, symbol)) << name;
        return symbol;
    }
};
