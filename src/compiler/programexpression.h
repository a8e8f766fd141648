#pragma once

// Expressions whose value is computed by byte code.

#include "base/pointer.h"
#include "compiler/program.h"
#include "model/expression.h"

#include <cstdint>
#include <set>

/// A trivial expression evaluated by running its program from a start address to halt. The value is
/// the int left on top of the stack, 0 when the code leaves none; code ending in opDoubleRet leaves a
/// double in the state's double result cell instead. CannotEvaluateExpression from the run passes to
/// the caller. Holds its program, so the program lives as long as any of its expressions.
class ProgramExpression : public TrivialExpression {
public:
    ProgramExpression(const base::Pointer<Program> &program, int32_t start, const std::set<unsigned> &reads,
                      const std::set<unsigned> &writes);

    /// Visitors do not enter byte code.
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;

    const base::Pointer<Program> &getProgram() const { return program; }
    int32_t getStart() const { return start; }

private:
    base::Pointer<Program> program;
    int32_t start;
};
