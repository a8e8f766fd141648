#pragma once

// The byte code of one compiled model: the code buffer every guard, invariant, update, function body
// and discrete property part is appended to, its interpreter and its peephole optimiser.

#include "base/object.h"
#include "base/pointer.h"
#include "base/position.h"
#include "base/randomgenerator.h"
#include "compiler/bytecode.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Expression;
class PublicState;
class System;

/// Code of one model for a direct-threaded stack machine. An instruction is one operation word, the
/// address of the interpreter's handler for its op_t, followed by 0 to 3 operand words (32-bit values
/// stored sign-extended); code addresses and jump targets are word indexes. Every word carries the
/// source position of the instruction it belongs to, and run-time errors are reported there.
///
/// Emitting runs the peephole optimiser over the current straight-line block (the window: the
/// instructions since the last label, reserve, mark, halt or return), so callers must take every jump
/// target and every address they will patch through label() or reserve(). Nothing checks addresses.
///
/// The int and double stacks belong to the program and are sized from counts kept while emitting; no
/// bound is checked while running. One evaluation runs at a time, and no code is emitted during one.
class Program : public base::Object {
public:
    /// The system's variable table is what the code addresses. A null system is allowed for code that
    /// addresses no variable (tests, benchmarks of the machine alone). The program does not hold the
    /// system: the system owns the expressions made from the program, so a counted reference back would
    /// keep every compiled model alive. The system must outlive every evaluation.
    explicit Program(System *system);
    ~Program() override;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    /// The optimiser switch: set at start-up when KALMUR_DISABLE_OPTIMISER is defined. When set, emit()
    /// appends exactly what it is given.
    static bool isOptimiserDisabled();
    static void setOptimiserDisabled(bool disabled);

    /// Number of operand words of an operation. Throws Bug "Unsupported operation" beyond the last one.
    static unsigned operandCount(op_t op);

    /// Installs the interpreter's handler addresses, one per operation in op_t order. Called once by
    /// the constructor through execute(nullptr, -1).
    void setLabels(void *const *handlers);

    /// Appends one instruction with operandCount(op) of the operands a, b, c, then optimises.
    void emit(base::position_t position, op_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0);
    /// Ends the current block and gives the address of the next instruction.
    unsigned label();
    /// Ends the block and appends count nop words to be patched later; gives the first one's address.
    int32_t reserve(base::position_t position, unsigned count);
    /// Overwrites the word at the address with a value, sign-extended.
    void patch(unsigned address, int32_t value);
    /// Overwrites the word at the address with the operation word of op.
    void patchOpcode(unsigned address, op_t op);
    /// The operation of the instruction that starts at the address. Throws Bug "Unsupported operation"
    /// when the word is no operation word.
    op_t getOpcode(unsigned address) const;
    /// The operand word at the address, as the interpreter reads it.
    int32_t getOperand(unsigned address) const { return int32_t(code[address]); }
    base::position_t getPosition(unsigned address) const { return positions[address]; }
    /// Size of the code in words: the address of the next instruction.
    unsigned size() const { return unsigned(code.size()); }

    /// Starts temporary code: saves the window, starts an empty one and gives the current size.
    /// Calls nest; each mark is undone by one rollback.
    unsigned mark();
    /// Removes the code from the address on and restores the window saved by the matching mark.
    void rollback(unsigned address);
    /// Removes the code words and positions from the address on, and the window entries with them.
    void truncate(unsigned address);

    /// An expression for the code that starts at the address and ends in halt: a shared Constant for
    /// push v; halt, the system's variable for lid i; halt, else a new ProgramExpression holding the two
    /// sets. The caller takes its own counted reference. The program must be held through a
    /// base::Pointer, since the new expression shares it.
    Expression *makeExpression(unsigned start, const std::set<unsigned> &reads,
                               const std::set<unsigned> &writes);

    /// Runs the code from start until halt and gives the int-stack position of the result (0 when the
    /// code pushed nothing); stackValue(1 ... result) are the values left, in push order. The state may
    /// be null for code that touches no state. Run-time errors throw CannotEvaluateExpression at the
    /// failing instruction's position; what was written before stays written. A negative start only
    /// installs the handler addresses and gives 0.
    int32_t execute(PublicState *state, int32_t start);
    int32_t stackValue(unsigned position) const { return intStack[position]; }
    /// The doubles a run left, from 0 in push order.
    double doubleStackValue(unsigned position) const { return doubleStack[position]; }
    /// Gives the random draws the stream of a generator created now, so that a property's draws are
    /// its own whatever ran before.
    void restartRandom() { random.restart(); }

    /// Rewrites the last instructions of the window; called by emit().
    void optimise();
    /// A one-argument double function (cos, sin, exp, ln, log, sqrt, fabs, ceil, floor) computed as the
    /// interpreter computes it. Throws CannotEvaluateExpression with the interpreter's text at the
    /// whole-file position where the interpreter would refuse the argument, and Bug "Unexpected
    /// operator" for any other operation.
    static double foldDouble(op_t op, double x);

    /// Writes the instruction at the address as one listing line.
    void printListing(std::ostream &out, unsigned address) const;

    System *getSystem() const { return system; }

private:
    void emitDouble(base::position_t position, double value);
    bool optimiseFour();
    bool optimiseThree();
    bool optimisePair();
    bool optimiseSingle();
    void setPositions(unsigned from, unsigned to, base::position_t position);

    [[noreturn]] void fail(const char *message, const int64_t *pc) const;
    /// The random draw `id` (builtins.h) with arguments the caller checked.
    double draw(int32_t id, const double *arguments);

    void *handlers[opCount];
    std::map<uint64_t, op_t> operations;
    System *system;
    std::vector<int64_t> code;
    std::vector<base::position_t> positions;
    std::unique_ptr<int32_t[]> intStack;
    unsigned intCapacity;
    std::unique_ptr<double[]> doubleStack;
    unsigned doubleCapacity;
    unsigned intDepth;
    unsigned doubleDepth;
    std::vector<unsigned> window;
    std::vector<std::vector<unsigned>> savedWindows;
    RandomGenerator random;
};

/// Lists every instruction from address 0.
std::ostream &operator<<(std::ostream &out, const Program &program);
