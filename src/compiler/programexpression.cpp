#include "compiler/programexpression.h"

#include "model/model.h"

#include <map>

namespace {

// One Constant per value for every program of the process: constant code of any model yields the
// same object. Never pruned.
std::map<int32_t, base::Pointer<Constant>> &constantCache() {
    static std::map<int32_t, base::Pointer<Constant>> cache;
    return cache;
}

} // namespace

ProgramExpression::ProgramExpression(const base::Pointer<Program> &program, int32_t start,
                                     const std::set<unsigned> &reads, const std::set<unsigned> &writes)
    : program(program), start(start) {
    setReads(reads);
    setWrites(writes);
}

void ProgramExpression::accept(ExpressionVisitor &) {}

int32_t ProgramExpression::evaluate(PublicState *state) {
    const int32_t position = program->execute(state, start);
    return position == 0 ? 0 : program->stackValue(unsigned(position));
}

Expression *Program::makeExpression(unsigned start, const std::set<unsigned> &reads,
                                    const std::set<unsigned> &writes) {
    // Only a single push or lid before halt: the two-word step cannot land inside an operand.
    const op_t first = getOpcode(start);
    if ((first == opPush || first == opLid) && start + 2 < size() && getOpcode(start + 2) == opHalt) {
        const int32_t operand = getOperand(start + 1);
        if (first == opPush) {
            base::Pointer<Constant> &cached = constantCache()[operand];
            if (!cached) {
                cached = new Constant(operand);
            }
            return cached.get();
        }
        if (system) {
            return system->getVariables()[unsigned(operand)].get();
        }
    }
    return new ProgramExpression(this, int32_t(start), reads, writes);
}
