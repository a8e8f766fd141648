#pragma once

// A model text loaded and compiled for the tests of the compiler and the folders above it.

#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "support/modelerrors.h"
#include "zeda/modelloader.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace support {

/// Whether compile() also analyses the processes (per-location edge lists), as the searches need.
enum class Analysis { none, processes };

/// A parsed model and its compiler. Compiled code holds its program, which holds the system, which
/// holds the compiled code: the destructor cuts the system's links to compiled code so that the model
/// is freed. The parsed model is declared first so that it is destroyed last.
struct CompiledModel {
    std::unique_ptr<ZEDA::TimedAutomataSystem> parsed = std::make_unique<ZEDA::TimedAutomataSystem>();
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;

    CompiledModel() = default;
    CompiledModel(const CompiledModel &) = delete;
    CompiledModel &operator=(const CompiledModel &) = delete;

    ~CompiledModel() {
        const base::Pointer<System> &s = compiler ? compiler->getSystem() : system;
        if (!s) {
            return;
        }
        s->clearStatePool();
        for (const base::Pointer<Process> &process : s->getProcesses()) {
            process->getEdges().clear();
        }
        s->analyseProcesses(); // empties the per-location edge lists
        for (size_t i = 0; i < s->getLocations().size(); ++i) {
            Location &location = s->getLocations().at(i);
            location = Location(location.getGlobalIndex(), location.getProcessIndex(),
                                location.getLocalIndex(), location.getName(), false, false);
        }
        s->getProgressMeasures().clear();
        s->getGanttCharts().clear();
    }

    /// Loads the text and makes its compiler; fails the test when the model has errors.
    ::testing::AssertionResult load(const std::string &text) {
        if (!ZEDA::loadTextModelString(text.c_str(), parsed.get(), true)) {
            return ::testing::AssertionFailure() << "model errors: " << errorText(*parsed);
        }
        compiler = new Compiler(parsed.get());
        return ::testing::AssertionSuccess();
    }

    /// Loads and compiles; the system is kept on success.
    ::testing::AssertionResult compile(const std::string &text, Analysis analysis = Analysis::none) {
        ::testing::AssertionResult loaded = load(text);
        if (!loaded) {
            return loaded;
        }
        system = compiler->compile();
        if (analysis == Analysis::processes) {
            system->analyseProcesses();
        }
        return ::testing::AssertionSuccess();
    }

    /// The offset within the model text of a position the compiler reported.
    int32_t offsetOf(base::position_t position) const {
        const ZEDA::Positions::line_t &line = parsed->findPosition(uint32_t(position.start));
        return line.offset + (position.start - int32_t(line.position));
    }
};

/// Expects each named variable of system to hold the double given beside it in state.
inline void expectDoubles(System &system, PublicState *state,
                          std::initializer_list<std::pair<const char *, double>> expected) {
    for (const auto &[name, value] : expected) {
        Variable *variable = system.findVariable(name);
        ASSERT_NE(variable, nullptr) << name;
        EXPECT_EQ(variable->getDouble(state), value) << name;
    }
}

} // namespace support
