// Compiled expressions and compile-time evaluation.

#include "base/exceptions.h"
#include "compiler/clockreference.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/expression.h"
#include "model/system.h"
#include "model/variable.h"

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

const base::position_t wholeFile(0, 2147483647);

} // namespace

// Emits the code between start and the closing opHalt, then wraps that start label with the
// variables the code may touch. With asDouble, each form is first brought to a double, and
// opDoubleRet follows before the halt.
base::Pointer<Expression> Compiler::compileExpression(const expression_t &expr, bool asDouble) {
    const unsigned start = program->label();
    if (!asDouble) {
        emitValue(expr);
    } else {
        const type_t type = expr.getType();
        if (expr.getKind() == FRACTION) {
            // Numerator and denominator are pushed in this order, and opRational2Double turns the
            // pair into one double.
            emitValue(expr[0]);
            emitValue(expr[1]);
            program->emit(expr.getPosition(), opRational2Double);
        } else if (expr.getKind() == DOUBLE) {
            emitDoublePush(expr.getPosition(), expr.getDoubleValue());
        } else if (type.is(FLOATING)) {
            emitFloat(expr, expr.getPosition());
        } else {
            emitValue(expr);
            // An integral result is converted, while a clock reference is loaded as a double
            // instead; the two cases exclude each other.
            if (type.isIntegral()) {
                program->emit(expr.getPosition(), opInt2Double);
            } else if (isClockReference(expr)) {
                program->emit(expr.getPosition(), opDoubleLoad);
            }
        }
        program->emit(expr.getPosition(), opDoubleRet);
    }
    program->emit(expr.getPosition(), opHalt);
    std::set<unsigned> reads;
    std::set<unsigned> writes;
    analyser->collectReads(expr, reads);
    std::set<PossibleIndex> indices;
    analyser->collectPossibleIndex(expr, indices);
    // The range analysis may find further variables the expression can index, so they join the
    // reads; the set may therefore name more than a single run touches.
    for (const PossibleIndex &index : indices) {
        reads.insert(index.second);
    }
    analyser->collectWrites(expr, writes);
    dumpExpression(start, reads, writes, expr);
    return program->makeExpression(start, reads, writes);
}

// Uses emitExpression rather than emitValue, so the code may leave an address instead of a value
// before it halts.
base::Pointer<Expression> Compiler::compileUpdate(const expression_t &expr) {
    const unsigned start = program->label();
    emitExpression(expr);
    program->emit(expr.getPosition(), opHalt);
    std::set<unsigned> reads;
    std::set<unsigned> writes;
    analyser->collectReads(expr, reads);
    analyser->collectWrites(expr, writes);
    dumpExpression(start, reads, writes, expr);
    return program->makeExpression(start, reads, writes);
}

// Runs the expression as throwaway code at the end of the program: mark, emit, execute, then roll
// back the code and any variables added meanwhile. The result is read from the stack after the
// rollback, at the index execute returned.
int32_t Compiler::evaluateConstant(const expression_t &expr) {
    const unsigned mark = program->mark();
    const size_t variables = system->getVariables().size();
    emitValue(expr);
    program->emit(expr.getPosition(), opHalt);
    const int32_t top = program->execute(nullptr, int32_t(mark));
    program->rollback(mark);
    system->eraseVariables(variables);
    return program->stackValue(unsigned(top));
}

bool Compiler::evaluateInto(const expression_t &expr, std::vector<int32_t> &values, bool asReference) {
    const unsigned mark = program->mark();
    const size_t variables = system->getVariables().size();
    bool isReference = false;
    if (asReference) {
        isReference = emitExpression(expr) != nullptr;
    } else {
        emitValue(expr);
    }
    program->emit(expr.getPosition(), opHalt);
    const int32_t top = program->execute(nullptr, int32_t(mark));
    program->rollback(mark);
    // A reference may point at a variable made during this evaluation, so variables are dropped
    // only when a plain value came back.
    if (!isReference) {
        system->eraseVariables(variables);
    }
    std::vector<int32_t> words;
    // Stack words count from 1, so a top of 0 copies nothing. The words go before what values
    // already holds: 1, 2 put into {7} gives {1, 2, 7}.
    for (int32_t i = 1; i <= top; ++i) {
        words.push_back(program->stackValue(unsigned(i)));
    }
    values.insert(values.begin(), words.begin(), words.end());
    return isReference;
}

base::Pointer<Expression> Compiler::makeConstant(int32_t value) {
    const unsigned start = program->label();
    program->emit(wholeFile, opPush, value);
    program->emit(wholeFile, opHalt);
    return program->makeExpression(start, {}, {});
}

void Compiler::collectChannelValues(const std::set<PossibleIndex> &indices, std::set<int32_t> &values) {
    for (const PossibleIndex &index : indices) {
        values.insert(getVariable(index.second)->evaluate(nullptr));
    }
}
