// Statements of user functions.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "zeda/statement.h"

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

// Stands in as the position of instructions that have no expression to take one from.
const base::position_t wholeFile(0, 2147483647);

} // namespace

int32_t Compiler::visitEmptyStatement(EmptyStatement *) {
    return 0;
}

int32_t Compiler::visitExprStatement(ExprStatement *stat) {
    emitDiscarded(stat->expr);
    return 0;
}

int32_t Compiler::visitAssertStatement(AssertStatement *stat) {
    emitValue(stat->expr);
    program->emit(stat->expr.getPosition(), opAssert);
    return 0;
}

// The code is laid out as init, condition, exit jump, body, step, jump back. The exit jump is
// emitted with target 0, since the end is not known yet, and is patched once the body and step are
// out.
int32_t Compiler::visitForStatement(ForStatement *stat) {
    emitDiscarded(stat->init);
    const unsigned loop = program->label();
    emitValue(stat->cond);
    const unsigned exit = program->label();
    program->emit(stat->cond.getPosition(), opJmpz, 0);
    stat->stat->accept(this);
    emitDiscarded(stat->step);
    program->emit(stat->cond.getPosition(), opJmp, int32_t(loop));
    // A jump's operand follows its opcode, so for a jump at 10 the target is written at 11.
    program->patch(exit + 1, int32_t(program->label()));
    return 0;
}

// The bounds are known while compiling, so an empty range emits nothing and the loop can test at
// the bottom. The variable's address is on the stack whenever the loop head is reached, both from
// the first store and from the increment.
int32_t Compiler::visitIterationStatement(IterationStatement *stat) {
    int32_t lo;
    int32_t hi;
    rangeBounds(stat->symbol.getType(), lo, hi);
    // The flag is set before the empty range returns, so it records the iteration even when no
    // code results.
    if (stat->symbol.getType().is(SCALAR)) {
        scalarIteration = true;
    }
    if (hi < lo) {
        return 0;
    }
    Symbol *variable = scope->resolve(stat->symbol);
    if (variable == nullptr) {
        throw Bug("Iteration variable without symbol");
    }
    const int32_t b = int32_t(variable->getAbsoluteOffset());
    program->emit(wholeFile, opPush, b);
    program->emit(wholeFile, opPush, lo);
    program->emit(wholeFile, opStore);
    const unsigned loop = program->label();
    stat->stat->accept(this);
    // The load replaces the address by the current value, and adding -hi gives zero exactly at the
    // last value. For 0 to 2 the body runs with 0, 1 and 2 and the loop leaves at 2. The variable
    // is never raised above hi, so it stays in its range and cannot overflow when hi is the
    // largest int.
    program->emit(wholeFile, opLoad);
    program->emit(wholeFile, opPush, ByteCode::negate(hi));
    program->emit(wholeFile, opPlus);
    const unsigned exit = program->label();
    program->emit(wholeFile, opJmpz, 0);
    program->emit(wholeFile, opPush, b);
    program->emit(wholeFile, opPush, 1);
    program->emit(wholeFile, opIncrement);
    program->emit(wholeFile, opJmp, int32_t(loop));
    program->patch(exit + 1, int32_t(program->label()));
    return 0;
}

// The condition is emitted at the loop head, so it is evaluated again before each round and the
// body may not run at all.
int32_t Compiler::visitWhileStatement(WhileStatement *stat) {
    const unsigned loop = program->label();
    emitValue(stat->cond);
    const unsigned exit = program->label();
    program->emit(stat->cond.getPosition(), opJmpz, 0);
    stat->stat->accept(this);
    program->emit(stat->cond.getPosition(), opJmp, int32_t(loop));
    program->patch(exit + 1, int32_t(program->label()));
    return 0;
}

int32_t Compiler::visitDoWhileStatement(DoWhileStatement *stat) {
    const unsigned loop = program->label();
    stat->stat->accept(this);
    emitValue(stat->cond);
    // The conditional jump is taken on zero, so the condition is negated to jump back while it
    // holds.
    program->emit(stat->cond.getPosition(), opNot);
    program->emit(stat->cond.getPosition(), opJmpz, int32_t(loop));
    return 0;
}

// Double values travel on their own stack, so a mixed initialiser cannot be stored with one
// opStoreN and is written cell by cell instead. The offset is passed down because all elements of
// an array share one symbol, whose own offset cannot tell them apart.
void Compiler::emitDoubleInitialiser(Symbol *local, uint32_t offset, const expression_t &init) {
    const base::position_t pos = init.getPosition();
    const type_t &t = local->type;
    if (!Symbol::holdsDoubles(t) || (init.getKind() != LIST && !t.is(FLOATING))) {
        // Int cells, or a whole array or struct copied from a place.
        program->emit(pos, opPush, int32_t(offset));
        Symbol *s = emitExpression(init);
        if (s != nullptr) {
            program->emit(pos, Symbol::holdsDoubles(t) ? opDoubleAssignN : opAssignN, int32_t(local->size));
        } else {
            // As in an assignment, a bool cell takes the truth value of a non-bool.
            if (t.is(BOOL) && !init.getType().is(BOOL)) {
                program->emit(pos, opNot);
                program->emit(pos, opNot);
            }
            program->emit(pos, opStoreN, int32_t(local->size));
        }
        program->emit(pos, opPop);
        return;
    }
    if (t.is(FLOATING)) {
        program->emit(pos, opPush, int32_t(offset));
        emitFloat(init, pos);
        program->emit(pos, opDoubleStoreVar);
        program->emit(pos, opPop);
        return;
    }
    uint32_t i = 0;
    if (t.is(Constants::ARRAY)) {
        Symbol *element = local->getFirstChild();
        // With the array at offset 10 and elements of size 2, element 3 is written at 16.
        for (; i < init.getSize(); ++i) {
            emitDoubleInitialiser(element, offset + i * element->size, init[i]);
        }
        return;
    }
    // Fields and values are paired in order, and the walk stops when either runs out.
    for (Symbol *field = local->getFirstChild(); field != nullptr && i < init.getSize();
         field = field->getNextSibling()) {
        emitDoubleInitialiser(field, offset + field->relativeOffset, init[i++]);
    }
}

// Only values are pushed here. The single store in initialiseLocal then takes them all, so the
// number pushed has to match the size of the local.
void Compiler::emitInitialValues(Symbol *target, const expression_t &init) {
    // A list gives its elements to the cells one by one, so that a bool cell in an array or a record
    // gets the truth value of an int element, as a bool variable does.
    if (init.getKind() == LIST && (target->type.is(Constants::ARRAY) || target->type.is(RECORD))) {
        Symbol *cell = target->getFirstChild();
        for (uint32_t i = 0; i < init.getSize() && cell != nullptr; ++i) {
            emitInitialValues(cell, init[i]);
            // An array has one symbol for all its elements, so it is used again for each value; a
            // record moves on to the next field.
            if (!target->type.is(Constants::ARRAY)) {
                cell = cell->getNextSibling();
            }
        }
        return;
    }
    emitValue(init);
    if (target->type.is(BOOL) && !init.getType().is(BOOL)) {
        program->emit(init.getPosition(), opNot);
        program->emit(init.getPosition(), opNot);
    }
}

// Locals without doubles are filled by one store: address first, then all the values, then
// opStoreN with the size. Locals with doubles go through emitDoubleInitialiser, which emits its
// own addresses.
void Compiler::initialiseLocal(Symbol *local, const expression_t &initial) {
    if (Symbol::holdsDoubles(local->type)) {
        emitDoubleInitialiser(local, local->getAbsoluteOffset(), initial);
        return;
    }
    const base::position_t pos = initial.getPosition();
    program->emit(pos, opPush, int32_t(local->getAbsoluteOffset()));
    emitInitialValues(local, initial);
    program->emit(pos, opStoreN, int32_t(local->size));
    program->emit(pos, opPop);
}

int32_t Compiler::visitBlockStatement(BlockStatement *stat) {
    // Initialisers run in declaration order ahead of the statements, each time the block is
    // entered, so a local does not keep its value from an earlier run. Names that carry no value
    // are passed over.
    for (uint32_t i = 0; i < stat->frame.getSize(); ++i) {
        Symbol *s = scope->resolve(stat->frame[int32_t(i)]);
        if (s == nullptr || !s->hasValue) {
            continue;
        }
        initialiseLocal(s, s->value.empty() ? defaultInitialiser(s) : s->value);
    }
    for (Statement *child : stat->stats) {
        child->accept(this);
    }
    return 0;
}

int32_t Compiler::visitSwitchStatement(SwitchStatement *) {
    throw Bug("Not implemented");
}
int32_t Compiler::visitCaseStatement(CaseStatement *) {
    throw Bug("Not implemented");
}
int32_t Compiler::visitDefaultStatement(DefaultStatement *) {
    throw Bug("Not implemented");
}
int32_t Compiler::visitBreakStatement(BreakStatement *) {
    throw Bug("Not implemented");
}
int32_t Compiler::visitContinueStatement(ContinueStatement *) {
    throw Bug("Not implemented");
}

int32_t Compiler::visitIfStatement(IfStatement *stat) {
    const base::position_t pos = stat->cond.getPosition();
    emitValue(stat->cond);
    const unsigned skip = program->label();
    program->emit(pos, opJmpz, 0);
    stat->trueCase->accept(this);
    if (stat->falseCase != nullptr) {
        const unsigned over = program->label();
        program->emit(pos, opJmp, 0);
        // The target is patched after the jump over the else branch has been emitted. Patched
        // earlier, a false condition would land on that jump and skip the else branch too.
        program->patch(skip + 1, int32_t(program->label()));
        stat->falseCase->accept(this);
        program->patch(over + 1, int32_t(program->label()));
    } else {
        program->patch(skip + 1, int32_t(program->label()));
    }
    return 0;
}

int32_t Compiler::visitReturnStatement(ReturnStatement *stat) {
    if (!stat->value.empty()) {
        const base::position_t pos = stat->value.getPosition();
        // The cell at frameBase is where emitCall put the index of this call's return variables,
        // so the result is stored through it. The address is emitted first, as the stores expect
        // it below the value.
        program->emit(pos, opLid, int32_t(scope->frameBase));
        const type_t returned = scope->type.getSub();
        Symbol *s = nullptr;
        if (returned.is(FLOATING)) {
            emitFloat(stat->value, pos);
            program->emit(pos, opDoubleStoreVar);
        } else if (returned.is(BOOL) && !stat->value.getType().is(BOOL)) {
            // A bool function returns the truth value of a non-bool, as a bool assignment stores it.
            emitValue(stat->value);
            program->emit(pos, opNot);
            program->emit(pos, opNot);
            program->emit(pos, opStore);
        } else if ((s = emitExpression(stat->value)) != nullptr) {
            program->emit(pos, Symbol::holdsDoubles(returned) ? opDoubleAssignN : opAssignN,
                          int32_t(s->size));
        } else {
            program->emit(pos, opStore);
        }
        program->emit(pos, opReturn);
    } else {
        program->emit(wholeFile, opReturn);
    }
    return 0;
}
