#pragma once

// Loading and compiling small models for the compiler's tests.

#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "zeda/modelloader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

/// A parsed model and its compiler. Compiled code holds its program, which holds the system, which
/// holds the compiled code: the destructor cuts the system's links to compiled code so that the model
/// is freed.
struct CompiledModel {
    std::unique_ptr<ZEDA::TimedAutomataSystem> parsed = std::make_unique<ZEDA::TimedAutomataSystem>();
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;

    /// Loads the text; fails the test when the model has errors. Clears the channel table first.
    ::testing::AssertionResult load(const std::string &text) {
        if (!ZEDA::loadTextModelString(text.c_str(), parsed.get(), true)) {
            std::string errors;
            for (const ZEDA::error_t &e : parsed->getErrors()) {
                errors += e.message + " at " + std::to_string(e.position.start) + "; ";
            }
            return ::testing::AssertionFailure() << "model errors: " << errors;
        }
        compiler = new Compiler(parsed.get());
        return ::testing::AssertionSuccess();
    }

    /// Loads and compiles; the system is kept on success.
    ::testing::AssertionResult compile(const std::string &text) {
        ::testing::AssertionResult loaded = load(text);
        if (!loaded) {
            return loaded;
        }
        system = compiler->compile();
        return ::testing::AssertionSuccess();
    }

    /// The offset within the model text of a position the compiler reported.
    int32_t offsetOf(base::position_t position) const {
        const ZEDA::Positions::line_t &line = parsed->findPosition(uint32_t(position.start));
        return line.offset + (position.start - int32_t(line.position));
    }
};
