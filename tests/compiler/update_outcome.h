#pragma once

// What the differential tests of functions compare: a model whose one process has one edge, whose
// update is run once on the initial state; and the integer arithmetic of the language, which their
// evaluators share.

#include "base/exceptions.h"
#include "compiler/program.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/variable.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace updatetest {

/// A run-time error of the language, with its message.
struct Failure {
    std::string message;
};

/// The named variables after the run, and the error that ended it or "".
struct Outcome {
    std::map<std::string, int32_t> values;
    std::string error;
};

inline std::string describe(const Outcome &o) {
    std::ostringstream os;
    for (const auto &[name, value] : o.values) {
        os << name << '=' << value << ' ';
    }
    os << (o.error.empty() ? "(no error)" : o.error);
    return os.str();
}

/// Compiles the model and runs its one update; a compile-time error counts as the run's error, with
/// the values left at the initial ones.
inline Outcome runUpdate(const std::string &model, const std::vector<std::string> &names,
                         const std::map<std::string, int32_t> &initial, bool optimise) {
    Program::setOptimiserDisabled(!optimise);
    support::CompiledModel m;
    Outcome outcome;
    try {
        const ::testing::AssertionResult compiled = m.compile(model);
        Program::setOptimiserDisabled(false);
        if (!compiled) {
            ADD_FAILURE() << "not accepted:\n" << model << support::errorText(*m.parsed);
            return outcome;
        }
    } catch (const std::exception &e) {
        Program::setOptimiserDisabled(false);
        for (const std::string &name : names) {
            outcome.values[name] = initial.at(name);
        }
        outcome.error = std::string("compile time: ") + e.what();
        return outcome;
    }
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    try {
        m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    } catch (const CannotEvaluateExpression &e) {
        outcome.error = e.what();
    } catch (const std::exception &e) {
        outcome.error = std::string("unexpected: ") + e.what();
    }
    for (const std::string &name : names) {
        outcome.values[name] = m.system->findVariable(name)->getValue(state.get());
    }
    return outcome;
}

inline int32_t wrap(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

/// The integer operator written as text (<? and >? for minimum and maximum): 32-bit wrapping
/// arithmetic, division truncated toward zero, shift counts taken modulo 32, 0 or 1 for comparisons.
inline int32_t binary(const std::string &op, int32_t a, int32_t b) {
    if (op == "+") {
        return wrap(int64_t(a) + b);
    }
    if (op == "-") {
        return wrap(int64_t(a) - b);
    }
    if (op == "*") {
        return wrap(int64_t(a) * b);
    }
    if (op == "/" || op == "%") {
        if (b == 0) {
            throw Failure{"Division by zero"};
        }
        return op == "/" ? wrap(int64_t(a) / b) : wrap(int64_t(a) % b);
    }
    if (op == "<<" || op == ">>") {
        if (b < 0) {
            throw Failure{op == "<<" ? "Left shift count is negative" : "Right shift count is negative"};
        }
        return op == "<<" ? int32_t(uint32_t(a) << (b % 32)) : a >> (b % 32);
    }
    static const std::map<std::string, int32_t (*)(int32_t, int32_t)> OTHERS = {
        {"&", [](int32_t x, int32_t y) { return x & y; }},
        {"|", [](int32_t x, int32_t y) { return x | y; }},
        {"^", [](int32_t x, int32_t y) { return x ^ y; }},
        {"<?", [](int32_t x, int32_t y) { return x < y ? x : y; }},
        {">?", [](int32_t x, int32_t y) { return x > y ? x : y; }},
        {"<", [](int32_t x, int32_t y) { return int32_t(x < y); }},
        {"<=", [](int32_t x, int32_t y) { return int32_t(x <= y); }},
        {"==", [](int32_t x, int32_t y) { return int32_t(x == y); }},
        {"!=", [](int32_t x, int32_t y) { return int32_t(x != y); }},
        {">=", [](int32_t x, int32_t y) { return int32_t(x >= y); }},
        {">", [](int32_t x, int32_t y) { return int32_t(x > y); }}};
    return OTHERS.at(op)(a, b);
}

} // namespace updatetest
