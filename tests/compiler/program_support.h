#pragma once

// Helpers of the byte-code tests: a concrete test state, instruction records and emitting helpers.

#include "compiler/program.h"
#include "model/model.h"

#include <cstring>
#include <ostream>
#include <vector>

/// A concrete state without locations: integer and meta words sized by the system (or given counts)
/// and real clock values, clock 0 staying 0.
class TestState : public PublicState {
public:
    TestState(System *system, size_t words, size_t clocks)
        : system(system), ints(words, 0), metas(4, 0), clockValues(clocks, 0.0) {
        setDoubleResult(0.0);
    }
    // PublicState does not copy its double result cell; a copy starts from 0 like a new state.
    TestState(const TestState &other)
        : PublicState(other), system(other.system), ints(other.ints), metas(other.metas),
          clockValues(other.clockValues) {
        setDoubleResult(0.0);
    }

    int32_t *getVariables() override { return ints.data(); }
    const int32_t *getVariables() const override { return ints.data(); }
    int32_t *getMetaVariables() override { return metas.data(); }
    bool tighten(const constraint_t *, size_t) override { return true; }
    bool satisfies(unsigned i, unsigned j, int32_t raw) override {
        const double d = clockValues.at(i) - clockValues.at(j);
        const double bound = double(raw >> 1);
        return (raw & 1) != 0 ? d <= bound : d < bound;
    }
    void reset(unsigned clock, int32_t value) override { clockValues.at(clock) = value; }
    void assignClock(unsigned i, unsigned j) override { clockValues.at(i) = clockValues.at(j); }
    Location *getLocation(unsigned) override { return nullptr; }
    System *getSystem() const override { return system; }
    void setClock(unsigned clock, double value) override { clockValues.at(clock) = value; }
    void getClock(unsigned clock, double &value) override { value = clockValues.at(clock); }

    System *system;
    std::vector<int32_t> ints;
    std::vector<int32_t> metas;
    std::vector<double> clockValues;
};

/// One instruction as emitted: the operation and up to three operands.
struct Instr {
    op_t op;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    Instr(op_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0) : op(op), a(a), b(b), c(c) {}
    bool operator==(const Instr &o) const { return op == o.op && a == o.a && b == o.b && c == o.c; }
};

inline std::ostream &operator<<(std::ostream &out, const Instr &instr) {
    out << opName(instr.op);
    const unsigned count = Program::operandCount(instr.op);
    const int32_t operands[3] = {instr.a, instr.b, instr.c};
    for (unsigned i = 0; i < count; ++i) {
        out << ' ' << operands[i];
    }
    return out;
}

inline Instr dpush(double d) {
    int32_t lo, hi;
    ByteCode::splitDouble(d, lo, hi);
    return Instr(opDoublePush, lo, hi);
}

/// The position instruction k of a test is emitted at, so that an error names its instruction.
inline base::position_t positionOf(int k) {
    return base::position_t(10 * k, 10 * k + 5);
}

/// Emits the instructions from the program's current end, instruction k at positionOf(k).
inline unsigned emitAll(Program &program, const std::vector<Instr> &code) {
    const unsigned start = program.size();
    for (size_t k = 0; k < code.size(); ++k) {
        program.emit(positionOf(int(k)), code[k].op, code[k].a, code[k].b, code[k].c);
    }
    return start;
}

/// The instructions of the program from an address on.
inline std::vector<Instr> decode(const Program &program, unsigned from = 0) {
    std::vector<Instr> out;
    for (unsigned address = from; address < program.size();) {
        const op_t op = program.getOpcode(address);
        const unsigned count = Program::operandCount(op);
        int32_t operands[3] = {0, 0, 0};
        for (unsigned i = 0; i < count; ++i) {
            operands[i] = program.getOperand(address + 1 + i);
        }
        out.emplace_back(op, operands[0], operands[1], operands[2]);
        address += 1 + count;
    }
    return out;
}

/// Sets the optimiser switch for the lifetime of the object.
class OptimiserSwitch {
public:
    explicit OptimiserSwitch(bool enabled) : saved(Program::isOptimiserDisabled()) {
        Program::setOptimiserDisabled(!enabled);
    }
    ~OptimiserSwitch() { Program::setOptimiserDisabled(saved); }

private:
    bool saved;
};

inline bool sameBits(double x, double y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
}
