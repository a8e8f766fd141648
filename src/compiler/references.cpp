// Code generation for storage: names, array elements, record fields, assignments and calls.

#include "base/exceptions.h"
#include "compiler/clockreference.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/system.h"
#include "model/variable.h"

#include <set>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

// A literal is recognised by its node kind or by the kind of its type. emitAssignment asks this
// before its other tests, so that a constant is pushed straight from getDoubleValue and no code is
// emitted to evaluate it.
bool isFloatConstant(const expression_t &e) {
    return e.getKind() == DOUBLE || e.getType().getKind() == kind_t(107);
}

} // namespace

// This emits no code. It tells the system which variables the source of a clock copy may
// designate, collected in a set so that a variable reached in several ways is reported once.
void Compiler::noteClockCopy(const expression_t &source) {
    std::set<unsigned> variables;
    analyser->addDesignated(source, variables);
    system->noteCopiedClocks(variables);
}

// The target's address is emitted once and duplicated, so side effects in an index happen once.
// One copy is used up by the load, while the other waits below for the store. The operands
// themselves are on the double stack. The address is still on the stack at the end, which lets the
// compound assignment serve as a place.
Symbol *Compiler::emitDoubleCompound(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    noteDoubleWrite(expr[0]);
    Symbol *ra = emitReference(expr[0]);
    program->emit(pos, opCopy);
    program->emit(pos, opDoubleLoadVar);
    emitFloat(expr[1], pos);
    switch (expr.getKind()) {
    case ASSIGN_PLUS:
        program->emit(pos, opDoublePlus);
        break;
    case ASSIGN_MINUS:
        program->emit(pos, opDoubleMinus);
        break;
    case ASSIGN_MULT:
        program->emit(pos, opDoubleMul);
        break;
    // The range test in emitAssignment lets through only plus, minus, multiply and divide, so this
    // branch is division.
    default:
        program->emit(pos, opDoubleDiv);
        break;
    }
    program->emit(pos, opDoubleStoreVar);
    return ra;
}

// Indexing and field access are peeled off until the underlying name is reached, so a[i].x is
// judged by a. The flag stays untouched only when that name resolves to a non-reference whose
// first cell is a static variable. A name that does not resolve, a reference, or a base that is
// not a name sets it, which is the cautious answer.
void Compiler::noteDoubleWrite(const expression_t &lhs) {
    expression_t base = lhs;
    while (base.getKind() == Constants::ARRAY || base.getKind() == DOT) {
        base = base[0];
    }
    if (base.getKind() == IDENTIFIER) {
        Symbol *s = scope->resolve(base.getSymbol());
        // A function's own parameter or local lives outside the state; a reference may not.
        if (s != nullptr && !s->reference) {
            Variable *first = getVariable(s->getAbsoluteOffset());
            if (dynamic_cast<StaticVariable *>(first) != nullptr ||
                dynamic_cast<DoubleStaticVariable *>(first) != nullptr) {
                return;
            }
        }
    }
    system->setChangingDoubles(true);
}

// Each case except the post-increments leaves the address of the place on the stack and returns
// the symbol describing what lies there. The post-increments leave a plain value and return null,
// and callers use that difference to choose between copying from an address and storing a value.
Symbol *Compiler::emitAssignment(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    const int32_t kind = expr.getKind();
    // This has to come before the switch, whose compound cases load and store int cells. The range
    // test relies on the order of the enumerators from ASSIGN_PLUS to ASSIGN_MULT.
    if (kind >= ASSIGN_PLUS && kind <= ASSIGN_MULT && kind != ASSIGN_MOD && expr[0].getType().is(FLOATING)) {
        return emitDoubleCompound(expr);
    }
    switch (kind) {
    case IDENTIFIER: {
        Symbol *s = scope->resolve(expr.getSymbol());
        if (s == nullptr) {
            throw Bug("Identifier without symbol: " + expr.toString(false));
        }
        program->emit(pos, opPush, int32_t(s->getAbsoluteOffset()));
        // A reference's cell holds the address of its target, so one load turns the cell's address
        // into the target's. The first child describes the target, as Symbol::addDeclaration sets
        // it up.
        if (s->reference) {
            program->emit(pos, opLoad);
            return s->getFirstChild();
        }
        return s;
    }
    case Constants::ARRAY: {
        Symbol *a = emitReference(expr[0]);
        emitValue(expr[1]);
        // The index is made zero-based by adding the negated lower bound. With bounds 2 to 5 and
        // index 4 the stack holds 2, and opArray is given the element count 4 and the size of one
        // element.
        program->emit(pos, opPush, ByteCode::negate(a->lower));
        program->emit(pos, opPlus);
        program->emit(pos, opArray, int32_t(int64_t(a->upper) - a->lower + 1),
                      int32_t(a->getFirstChild()->size));
        return a->getFirstChild();
    }
    case DOT: {
        Symbol *r = emitReference(expr[0]);
        // Fields are found by position, not by name: addDeclaration gives each field its index in
        // the record as key.
        Symbol *f = r->findChild(uint32_t(expr.getIndex()));
        if (f == nullptr) {
            throw Bug("Field without symbol: " + expr.toString(false));
        }
        program->emit(pos, opPush, int32_t(f->relativeOffset));
        program->emit(pos, opPlus);
        if (f->reference) {
            program->emit(pos, opLoad);
            return f->getFirstChild();
        }
        return f;
    }
    case ASSIGN: {
        // The target's address goes on the stack before the value, because the stores below expect
        // the address underneath. They leave it there as the result.
        Symbol *ra = emitReference(expr[0]);
        // A reference is assigned what it refers to.
        const type_t t = Symbol::stripReferences(expr[0].getType());
        const expression_t &b = expr[1];
        // This test comes before the array and record case, since a record with a single double
        // among its ints must also be copied with the double instructions. A whole array or record
        // has to come from a place here, so the source is emitted as a reference.
        if (Symbol::holdsDoubles(t)) {
            noteDoubleWrite(expr[0]);
            if (t.is(FLOATING)) {
                emitFloat(b, pos);
                program->emit(pos, opDoubleStoreVar);
            } else {
                emitReference(b);
                program->emit(pos, opDoubleAssignN, int32_t(ra->size));
            }
        } else if (t.is(Constants::ARRAY) || t.is(RECORD)) {
            Symbol *rb = emitExpression(b);
            // A symbol means that the source left an address to copy from. Null means that it left
            // its cells as separate values, which opStoreN takes from the stack.
            if (rb != nullptr) {
                const bool clocks = t.stripArray().is(CLOCK);
                if (clocks) {
                    noteClockCopy(b);
                }
                program->emit(pos, clocks ? opClockCopyN : opAssignN, int32_t(ra->size));
            } else {
                program->emit(pos, opStoreN, int32_t(ra->size));
            }
        } else if (t.is(INT) || t.is(SCALAR) || t.is(CLOCK)) {
            if (isFloatConstant(b)) {
                emitDoublePush(b.getPosition(), b.getDoubleValue());
                program->emit(pos, opDoubleStore);
            } else if (isClockExpression(b) || b.getType().is(FLOATING)) {
                // A double variable or call leaves a reference, whose int reading would truncate.
                emitFloat(b, pos);
                program->emit(pos, opDoubleStore);
            } else {
                emitValue(b);
                // Copying one clock to another uses an instruction of its own and is reported to
                // the system; other int values take the plain store.
                if (isClockReference(b)) {
                    noteClockCopy(b);
                    program->emit(pos, opClockCopy);
                } else {
                    program->emit(pos, opStore);
                }
            }
        } else if (t.is(BOOL)) {
            // Negating twice turns any nonzero value into 1, so a bool cell holds just 0 or 1: 5
            // becomes 0, then 1.
            emitValue(b);
            program->emit(pos, opNot);
            program->emit(pos, opNot);
            program->emit(pos, opStore);
        } else {
            throw Bug("Not supported");
        }
        return ra;
    }
    case ASSIGN_PLUS:
    case ASSIGN_MINUS: {
        Symbol *ra = emitReference(expr[0]);
        emitValue(expr[1]);
        // Subtraction is an increment by the negated value, so x -= 3 adds -3. The old value need
        // not be loaded first.
        if (kind == ASSIGN_MINUS) {
            program->emit(pos, opUminus);
        }
        program->emit(pos, opIncrement);
        return ra;
    }
    case ASSIGN_DIV:
    case ASSIGN_MOD:
    case ASSIGN_MULT:
    case ASSIGN_AND:
    case ASSIGN_OR:
    case ASSIGN_XOR:
    case ASSIGN_LSHIFT:
    case ASSIGN_RSHIFT: {
        // The table is indexed by the distance from ASSIGN_DIV, so its order must follow the
        // enumerators up to ASSIGN_RSHIFT.
        static const op_t ops[] = {opDiv, opMod, opMult, opBand, opBor, opBxor, opBlsh, opBrsh};
        Symbol *ra = emitReference(expr[0]);
        program->emit(pos, opCopy);
        program->emit(pos, opLoad);
        emitValue(expr[1]);
        program->emit(pos, ops[kind - ASSIGN_DIV]);
        // A bitwise or with 4 would otherwise leave a value other than 0 or 1 in a bool.
        if (expr[0].getType().is(BOOL)) {
            program->emit(pos, opNot);
            program->emit(pos, opNot);
        }
        program->emit(pos, opStore);
        return ra;
    }
    case PRE_INCREMENT:
    case PRE_DECREMENT: {
        Symbol *ra = emitReference(expr[0]);
        program->emit(pos, opCopy);
        program->emit(pos, opLoad);
        program->emit(pos, opPush, kind == PRE_INCREMENT ? 1 : -1);
        program->emit(pos, opPlus);
        program->emit(pos, opStore);
        return ra;
    }
    default: { // post-increment and post-decrement
        // The old value is kept under the address while the cell is updated. With a cell holding
        // 7, the stack goes from address, 7 to 7, address after the swap; 8 is then stored and the
        // address popped, leaving 7. What remains is a value and no place, hence the null.
        emitReference(expr[0]);
        program->emit(pos, opCopy);
        program->emit(pos, opLoad);
        program->emit(pos, opSwap);
        program->emit(pos, opCopy);
        program->emit(pos, opLoad);
        program->emit(pos, opPush, kind == POST_INCREMENT ? 1 : -1);
        program->emit(pos, opPlus);
        program->emit(pos, opStore);
        program->emit(pos, opPop);
        return nullptr;
    }
    }
}

// The callee's first child is its return value and the siblings after it are the parameters, in
// order. Exactly one entry is left for the caller: the address of the return variables, or 0 for a
// void function.
Symbol *Compiler::emitCall(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    const expression_t &callee = expr[0];
    Symbol *f = emitReference(callee);
    if (f->readsClockValues) {
        noteClockValue();
    }
    Symbol *r = f->getFirstChild();
    const bool isVoid = r == nullptr || r->type.is(VOID_TYPE);
    // The count is taken before addVariable runs, so n is the index of the first cell added for
    // this call.
    const int32_t n = int32_t(system->getVariables().size());
    if (!isVoid) {
        // Every call gets return variables of its own.
        addVariable("return ", r);
        program->emit(pos, opCopy);
        program->emit(pos, opPush, 1);
        program->emit(pos, opPlus);
        program->emit(pos, opPush, n);
        program->emit(pos, opStore);
        program->emit(pos, opPop);
    }
    // All arguments are evaluated before any is stored. In f(1, f(2, 3)) the inner call writes the
    // same parameter cells, so storing the 1 early would lose it. The flag records whether an
    // argument left an address or a value.
    std::vector<std::pair<Symbol *, bool>> pending;
    Symbol *parameter = r == nullptr ? nullptr : r->getNextSibling();
    for (uint32_t k = 1; k < expr.getSize(); ++k, parameter = parameter->getNextSibling()) {
        if (parameter == nullptr) {
            throw Bug("Call with more arguments than parameters");
        }
        const expression_t &argument = expr[k];
        emitReference(callee);
        program->emit(pos, opPush, int32_t(parameter->relativeOffset));
        program->emit(pos, opPlus);
        // A double taken by value, or by reference to a value, is passed on the double stack; a place,
        // a choice between places included, is passed by its reference, so that writes reach it.
        const bool doubleValue =
            parameter->type.is(FLOATING) &&
            (!parameter->reference || !argument.getType().is(FLOATING) || !designatesPlace(argument));
        // A bool taken by value from a non-bool is its truth value, whether the argument is a variable
        // or an expression.
        const bool truthValue =
            !parameter->reference && parameter->type.is(BOOL) && !argument.getType().is(BOOL);
        Symbol *rk = nullptr;
        if (doubleValue) {
            emitFloat(argument, pos);
        } else if (truthValue) {
            emitValue(argument);
        } else {
            rk = emitExpression(argument);
        }
        if (!isVoid) {
            // An argument may have called the function and so moved its return cell.
            program->emit(pos, opPush, int32_t(f->frameBase));
            program->emit(pos, opPush, n);
            program->emit(pos, opStore);
            program->emit(pos, opPop);
        }
        // This also covers a reference to bool that is given a plain non-bool value, which
        // truthValue leaves out.
        if (rk == nullptr && parameter->type.is(BOOL) && !argument.getType().is(BOOL)) {
            program->emit(pos, opNot);
            program->emit(pos, opNot);
        }
        pending.emplace_back(parameter, rk != nullptr);
    }
    // The last argument evaluated is on top of the stack, so storing runs backwards.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        Symbol *p = it->first;
        const bool byReference = it->second;
        if (p->reference && byReference) {
            program->emit(pos, opStore);
        } else if (p->reference && p->type.is(FLOATING)) {
            // A reference needs a place to refer to, so a value gets a static double cell of its
            // own. The first store fills that cell and leaves its address, which the second store
            // puts into the parameter.
            system->addDoubleStaticVariable("", 0.0, false);
            program->emit(pos, opPush, int32_t(system->getVariables().size() - 1));
            program->emit(pos, opDoubleStoreVar);
            program->emit(pos, opStore);
        } else if (p->reference) {
            Variable *cell = system->addStaticVariable("", -2147483647 - 1, 2147483647);
            program->emit(pos, opPush, int32_t(system->getVariables().size() - 1));
            (void)cell;
            // The stack holds parameter, value, cell. The swap brings the cell below the value, so
            // the first store fills the cell and the second puts the cell's address into the
            // parameter.
            program->emit(pos, opSwap);
            program->emit(pos, opStore);
            program->emit(pos, opStore);
        } else if (!byReference) {
            program->emit(pos, p->type.is(FLOATING) ? opDoubleStoreVar : opStore);
        } else {
            program->emit(pos, Symbol::holdsDoubles(p->type) ? opDoubleAssignN : opAssignN, int32_t(p->size));
        }
        // Each store leaves its target address; dropping it uncovers the entries of the argument
        // before.
        program->emit(pos, opPop);
    }
    program->emit(pos, opCall);
    if (isVoid) {
        // A void call pushes a dummy value so that a caller can discard one entry whatever the
        // function returns.
        program->emit(pos, opPush, 0);
        return nullptr;
    }
    program->emit(pos, opPush, n);
    return r;
}
