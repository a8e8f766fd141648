// Layout of the scope tree, declarations of variables, initial values and user functions.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/limits.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/channel.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "zeda/statement.h"

#include <cstdio>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

// Gives declared symbols their sizes, offsets and start values and makes the matching cells in the
// system. layoutSymbol fixes array bounds and relative offsets first, since the counting, default
// values and declaration read them. prepareInitialValues then flattens the initial value into the
// shared list initialisers, and declareVariable walks the same symbol tree and takes values from
// it through cursor, so both walks must visit scalars in the same order. Function frames take
// another path: compileFunction makes static cells through addVariable, which uses no initial
// values. Offsets are positions in the system's variable list, so the order in which cells are
// added is part of the result.
const base::position_t wholeFile(0, 2147483647);

// Sticks at UINT64_MAX instead of wrapping, so that a huge total cannot come out small and pass a
// limit check. The test subtracts because a + b could itself overflow.
uint64_t saturatedAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Saturates like saturatedAdd. The test for zero comes first because b is the divisor in the
// overflow test.
uint64_t saturatedMultiply(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Cells a laid-out declaration adds, leaf giving those of one scalar. Constants and references (bound
// to a fixed cell) add none, nor do channels, functions and locations, whose types no leaf counts.
template <class Leaf> uint64_t cellsOf(const Symbol *x, const Leaf &leaf) {
    const type_t &t = x->type;
    if (x->reference || t.is(CONSTANT)) {
        return 0;
    }
    if (t.is(RECORD)) {
        uint64_t cells = 0;
        for (const Symbol *c = x->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
            cells = saturatedAdd(cells, cellsOf(c, leaf));
        }
        return cells;
    }
    if (t.is(ARRAY)) {
        // Reads the bounds stored by layoutSymbol, which must have run before. The difference is
        // taken in 64 bits: bounds 0 and 2147483647 give 2147483648 elements, one more than
        // int32_t can hold.
        return saturatedMultiply(uint64_t(int64_t(x->upper) - x->lower + 1),
                                 cellsOf(x->getFirstChild(), leaf));
    }
    return leaf(t);
}

// State cells: a double takes two.
uint64_t stateCellsOf(const Symbol *x) {
    // A record of one double and an int array with bounds 0 and 2 counts 2 + 3 * 1 = 5 cells.
    return cellsOf(x, [](const type_t &t) -> uint64_t {
        if (t.is(FLOATING)) {
            return 2;
        }
        return t.is(INT) || t.is(SCALAR) || t.is(BOOL) || t.is(CLOCK) ? 1 : 0;
    });
}

uint64_t clocksOf(const Symbol *x) {
    return cellsOf(x, [](const type_t &t) -> uint64_t { return t.is(CLOCK) ? 1 : 0; });
}

} // namespace

// Evaluates both ends at compile time, so they must be constant expressions. The order of the two
// is not checked here; callers that cannot accept an empty range compare them afterwards.
void Compiler::rangeBounds(const type_t &type, int32_t &lower, int32_t &upper) {
    auto [lo, hi] = type.getRange();
    if (lo.empty() || hi.empty()) {
        throw Bug("Type without range: " + type.toString());
    }
    lower = evaluateConstant(lo);
    upper = evaluateConstant(hi);
}

// Works bottom-up: a child is laid out before its size is used for its parent. Relative offsets
// count from the start of the enclosing record or array, so one layout of the element serves the
// whole array.
void Compiler::layoutSymbol(Symbol *x) {
    const type_t &t = x->type;
    if (x->reference) {
        // The target is laid out too, because its offsets are needed for access through the
        // reference. The reference itself takes one cell however large the target is.
        layoutSymbol(x->getFirstChild());
        x->size = 1;
    } else if (t.is(RECORD)) {
        x->size = 0;
        for (Symbol *c = x->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
            layoutSymbol(c);
            // The size so far is the offset of the next field. Fields of sizes 1, 3 and 1 get
            // offsets 0, 1 and 4, and the record ends with size 5.
            c->relativeOffset = x->size;
            x->size += c->size;
        }
    } else if (t.is(ARRAY)) {
        Symbol *element = x->getFirstChild();
        layoutSymbol(element);
        rangeBounds(t.getArraySize(), x->lower, x->upper);
        if (x->upper < x->lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", t.getPosition());
        }
        // The product is formed and checked in 64 bits before it is narrowed. 65536 elements of
        // 65536 cells make 4294967296, which would become 0 in 32 bits.
        const uint64_t cells = uint64_t(int64_t(x->upper) - x->lower + 1) * element->size;
        limits::checkStateCells(cells, t.getPosition());
        x->size = uint32_t(cells);
        element->relativeOffset = 0;
    } else if (t.is(PROCESS_FROM_INSTANCE)) {
        auto *instance = static_cast<instance_t *>(x->record);
        // The children form a chain with one level per unbound parameter. Level i receives the
        // range of parameter i, then the walk steps down to its first child.
        Symbol *level = x;
        for (size_t i = 0; i < instance->unbound; ++i) {
            type_t paramType = instance->parameters[int32_t(i)].getType();
            rangeBounds(paramType, level->lower, level->upper);
            if (level->upper < level->lower) {
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", paramType.getPosition());
            }
            level = level->getFirstChild();
        }
    } else if (x->getFirstChild() == nullptr) {
        x->size = 1;
    }
}

// Adds one symbol to running totals that last across calls, so a symbol passed twice counts twice.
// Array bounds must already be laid out. A clock counts in both totals, except the reference
// clock, which is left out of the state cells.
void Compiler::countState(const Symbol *symbol) {
    // The zone's side counts the reference clock too.
    zoneClocks = saturatedAdd(zoneClocks, clocksOf(symbol));
    limits::checkZoneClocks(zoneClocks, symbol->type.getPosition());
    // The reference clock is the system's own: a model that fits the state limit exactly still loads.
    if (symbol->name == "t(0)") {
        return;
    }
    stateCells = saturatedAdd(stateCells, stateCellsOf(symbol));
    limits::checkStateCells(stateCells, symbol->type.getPosition());
}

// Takes one initial value and makes one cell, for constants too. Returns true for a state or meta
// variable and false for a constant, which declareVariable passes on in its own result.
bool Compiler::declareInteger(Process *, const std::string &name, Symbol *symbol) {
    const type_t &t = symbol->type;
    Initialiser init = nextInitialiser();
    // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value
    // cannot be written as a negated int literal. An integer without a range gets the full 32-bit
    // span.
    int32_t lower = -2147483647 - 1;
    int32_t upper = 2147483647;
    if (t.is(RANGE)) {
        rangeBounds(t, lower, upper);
        if (upper < lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", t.getPosition());
        }
    }
    // Tested before the constant case, so a constant must lie in its declared range as well. With
    // range 1 to 5, an initial value of 0 is rejected.
    if (init.value < lower || init.value > upper) {
        throw CompileError("$Initial_value_out_of_range", init.position);
    }
    if (t.is(CONSTANT)) {
        system->addConstant(init.value);
        return false;
    }
    if (t.is(META)) {
        scalarInfo.addMetaVariable(t, system->addMetaVariable(name, lower, upper, init.value));
    } else {
        scalarInfo.addVariable(t, system->addStateVariable(name, lower, upper, init.value));
    }
    return true;
}

// Uses the real part of the initial value and checks no range. A constant returns before the
// scalar set test, so constant doubles are accepted inside arrays indexed by a scalar set.
bool Compiler::declareDouble(const std::string &name, Symbol *symbol) {
    const type_t &t = symbol->type;
    const Initialiser init = nextInitialiser();
    if (t.is(CONSTANT)) {
        system->addDoubleStaticVariable(name, init.real, true);
        return false;
    }
    if (scalarInfo.inElementScope()) {
        // Symmetry reduction permutes the values of int cells only.
        throw CompileError("double variables that depend on a scalar set are not supported", t.getPosition());
    }
    system->addDoubleStateVariable(name, init.real, t.is(META));
    return true;
}

// Recurses through records and arrays, extending the name prefix on the way down, and appends
// cells in layout order. Returns true when a global symbol, one with no process, brought in a
// variable other than a constant or the reference clock.
bool Compiler::declareVariable(Process *process, const std::string &prefix, Symbol *symbol) {
    const size_t start = system->getVariables().size();
    // The next free cell becomes the symbol's offset, so no cell may be added between this line
    // and the symbol's own first cell.
    symbol->setAbsoluteOffset(uint32_t(start));
    const type_t &t = symbol->type;
    const std::string name = prefix + symbol->name;
    bool result = false;
    if (symbol->reference) {
        // The cell of a reference is a constant holding the index of the cell it refers to, as
        // left by prepareInitialValues.
        system->addConstant(nextInitialiser().value);
    } else if (t.is(CLOCK)) {
        // A clock may be declared with no value left in the list and then starts at 0. The
        // integer, bool and double cases take a value without this test.
        const double initial = cursor < initialisers.size() ? nextInitialiser().real : 0.0;
        Variable *clock = system->addClock(name);
        // Must directly follow addClock, since setClockInitial acts on the clock added last.
        setClockInitial(initial, t.getPosition());
        if (process != nullptr) {
            process->addLocalVariable(clock);
        }
        scalarInfo.addClock(uint32_t(system->getClockCount() - 1));
        result = name != "t(0)";
    } else if (t.is(CHANNEL)) {
        // The channel's number in the channel table becomes the constant value of its cell. No
        // initial value is taken.
        const int32_t id = system->getChannelTable().add(t.is(URGENT), t.is(BROADCAST), name);
        system->addConstant(id);
    } else if (t.is(FLOATING)) {
        result = declareDouble(name, symbol);
    } else if (t.is(INT) || t.is(SCALAR)) {
        result = declareInteger(process, name, symbol);
    } else if (t.is(BOOL)) {
        // Nonzero values become 1, which keeps the cell within its range of 0 to 1.
        const int32_t value = nextInitialiser().value != 0 ? 1 : 0;
        if (t.is(CONSTANT)) {
            system->addConstant(value);
        } else if (t.is(META)) {
            scalarInfo.addMetaVariable(t, system->addMetaVariable(name, 0, 1, value));
            result = true;
        } else {
            scalarInfo.addVariable(t, system->addStateVariable(name, 0, 1, value));
            result = true;
        }
    } else if (t.is(RECORD)) {
        for (Symbol *field = symbol->getFirstChild(); field != nullptr; field = field->getNextSibling()) {
            // The call stands left of the || so that it runs even when result is already true. The
            // other way round, fields after the first variable would get no cells.
            result = declareVariable(process, name + ".", field) || result;
        }
    } else if (t.is(ARRAY)) {
        if (symbol->upper < symbol->lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", t.getPosition());
        }
        Symbol *element = symbol->getFirstChild();
        const type_t elementType = t.getSub();
        // The innermost dimension of a non-constant bool array is handed to the system in one call
        // with its values as bits. For a two-dimensional bool array the outer dimension takes the
        // general branch below and each inner row comes here.
        if (elementType.is(BOOL) && !elementType.is(ARRAY) && !t.isConstant()) {
            std::vector<bool> bits;
            for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
                bits.push_back(nextInitialiser().value != 0);
            }
            const bool meta = elementType.is(META) || t.is(META);
            std::vector<Variable *> variables = meta
                                                    ? system->addMetaBitVariables(name, symbol->lower, bits)
                                                    : system->addStateBitVariables(name, symbol->lower, bits);
            // The scope tells scalarInfo the index type and each pushed element the index value,
            // so that cells are registered under their position. Pushes and pops must balance, as
            // scopes nest with the array dimensions.
            scalarInfo.pushScope(t.getArraySize());
            for (size_t k = 0; k < variables.size(); ++k) {
                // Variables are numbered from 0 but indices from the lower bound: with lower bound
                // 3, k = 2 registers index 5.
                scalarInfo.pushElement(uint64_t(int64_t(symbol->lower) + int64_t(k)));
                if (meta) {
                    scalarInfo.addMetaVariable(elementType, variables[k]);
                } else {
                    scalarInfo.addVariable(elementType, variables[k]);
                }
                scalarInfo.popElement();
            }
            scalarInfo.popScope();
            result = true;
        } else {
            scalarInfo.pushScope(t.getArraySize());
            // The counter has 64 bits because an upper bound of 2147483647 would overflow a 32-bit
            // one at the last increment.
            for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
                char buffer[256];
                std::snprintf(buffer, sizeof buffer - 1, "%s[%d]", name.c_str(), int32_t(i));
                scalarInfo.pushElement(uint64_t(i));
                result = declareVariable(process, buffer, element) || result;
                scalarInfo.popElement();
            }
            scalarInfo.popScope();
            // Every element is declared at the element's offset in turn; the element's own offset is
            // relative to the array.
            element->relativeOffset = 0;
        }
    } else if (t.is(LOCATION)) {
        declareLocation(symbol);
    } else if (t.is(FUNCTION)) {
        compileFunction(symbol);
    } else if (t.is(COST)) {
        system->declareCost();
    }
    // A location designates its one variable; the return cells of calls in its invariant or rates come
    // after it.
    symbol->size = t.is(LOCATION) ? 1U : uint32_t(system->getVariables().size() - start);
    return process == nullptr && result;
}

// Fills initialisers for one symbol and rewinds cursor, so it must run before declareVariable
// takes the values. A symbol without an initial value gets a default one of the same shape.
void Compiler::prepareInitialValues(Symbol *symbol) {
    initialisers.clear();
    cursor = 0;
    expression_t init = symbol->value;
    if (init.empty()) {
        init = defaultInitialiser(symbol);
    }
    // evaluateInto yields 32-bit integers, so types with doubles or clocks are collected scalar by
    // scalar. References stay on the integer path, as their value is a cell index.
    if (!symbol->reference && (Symbol::holdsDoubles(symbol->type) || symbol->type.stripArray().is(CLOCK))) {
        collectInitialisers(symbol, init);
        return;
    }
    std::vector<int32_t> values;
    const bool isReference = evaluateInto(init, values, symbol->reference);
    for (int32_t v : values) {
        initialisers.push_back(Initialiser{v, init.getPosition()});
    }
    // The new cells must exist before the reference's own cell is made. With 40 cells present and
    // values 3 and 5, cells 40 and 41 are added and the list becomes the single value 40.
    if (symbol->reference && !isReference) {
        // A constant bound to a constant reference: the reference points at constants made for it.
        const size_t first = system->getVariables().size();
        for (int32_t v : values) {
            system->addConstant(v);
        }
        initialisers.assign(1, Initialiser{int32_t(first), init.getPosition()});
    }
}

// Walks the type and the expression side by side and appends one entry per scalar, in the order in
// which declareVariable takes them.
void Compiler::collectInitialisers(Symbol *symbol, const expression_t &init) {
    const type_t &t = symbol->type;
    if (t.is(FLOATING) || t.is(CLOCK)) {
        // Doubles and clocks travel in the third member; the integer member is 0 and is not read
        // for them.
        initialisers.push_back(Initialiser{0, init.getPosition(), evaluateDouble(init)});
        return;
    }
    // A part with neither doubles nor clocks, such as an int array inside a record with a double,
    // is evaluated as a whole.
    if (!Symbol::holdsDoubles(t) && !t.stripArray().is(CLOCK)) {
        std::vector<int32_t> values;
        evaluateInto(init, values, false);
        for (int32_t v : values) {
            initialisers.push_back(Initialiser{v, init.getPosition()});
        }
        return;
    }
    // The type checker puts a list initialiser in the order of the layout, one entry per element or field.
    if (init.getKind() != LIST) {
        // Otherwise it names constant cells of the same type (double b[2] = A): copy them.
        std::vector<int32_t> address;
        // Asks for an address instead of values. Anything but exactly one address cannot be copied
        // from and is an error.
        if (!evaluateInto(init, address, true) || address.size() != 1) {
            throw CompileError("$Invalid_initialiser", init.getPosition());
        }
        size_t next = size_t(address.front());
        copyInitialisers(symbol, next, init.getPosition());
        return;
    }
    if (t.is(ARRAY)) {
        if (int64_t(symbol->upper) - symbol->lower + 1 != int64_t(init.getSize())) {
            throw CompileError("$Wrong_number_of_elements_in_array_initialiser", init.getPosition());
        }
        for (uint32_t i = 0; i < init.getSize(); ++i) {
            collectInitialisers(symbol->getFirstChild(), init[i]);
        }
        return;
    }
    uint32_t i = 0;
    for (Symbol *field = symbol->getFirstChild(); field != nullptr && i < init.getSize();
         field = field->getNextSibling()) {
        collectInitialisers(field, init[i++]);
    }
}

// Appends the values of existing cells in the shape of the symbol. The index next is shared
// through the recursion and moves on by one per scalar, so source and target must have the same
// layout.
void Compiler::copyInitialisers(Symbol *symbol, size_t &next, base::position_t position) {
    const type_t &t = symbol->type;
    if (t.is(ARRAY)) {
        for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
            copyInitialisers(symbol->getFirstChild(), next, position);
        }
    } else if (t.is(RECORD)) {
        for (Symbol *field = symbol->getFirstChild(); field != nullptr; field = field->getNextSibling()) {
            copyInitialisers(field, next, position);
        }
    } else if (t.is(FLOATING)) {
        // Read with a null state, which suits constants because their value does not depend on
        // one.
        initialisers.push_back(Initialiser{0, position, getVariable(next++)->getDouble(nullptr)});
    } else if (t.is(CLOCK)) {
        throw CompileError("$Invalid_initialiser", position);
    } else {
        initialisers.push_back(Initialiser{getVariable(next++)->getValue(nullptr), position});
    }
}

void Compiler::setClockInitial(double value, base::position_t position) {
    // Written as a negation so that NaN is rejected too; value < 0 would be false for it.
    if (!(value >= 0)) {
        throw CompileError("$Initial_value_out_of_range", position);
    }
    if (value != 0) {
        system->setClockInitial(system->getClockCount() - 1, value);
    }
}

// Compiles the expression at the end of the program, runs it and removes it again. It runs with a
// null state, so the expression must not depend on variables of the state.
double Compiler::evaluateDouble(const expression_t &expr) {
    const unsigned mark = program->mark();
    const size_t variables = system->getVariables().size();
    emitFloat(expr, expr.getPosition());
    // Stops the run at the end of the temporary code.
    program->emit(expr.getPosition(), opHalt);
    program->execute(nullptr, int32_t(mark));
    program->rollback(mark);
    // Compiling may have added cells, for instance for calls. They are dropped so that the offsets
    // of later declarations do not shift. The result is read from the stack after this clean-up.
    system->eraseVariables(variables);
    return program->doubleStackValue(0);
}

// Builds an expression with the nesting of the symbol's type, so that it passes through the same
// evaluation as a written initial value. Array bounds must be set before.
expression_t Compiler::defaultInitialiser(Symbol *symbol) {
    const type_t &t = symbol->type;
    if (symbol->reference) {
        return expression_t::createConstant(0, wholeFile);
    }
    if (t.is(INT) || t.is(SCALAR)) {
        int32_t lower = 0;
        int32_t upper = 0;
        if (t.is(RANGE)) {
            rangeBounds(t, lower, upper);
        }
        // Zero if the range contains it, otherwise the lower bound: -3 to 3 gives 0, 1 to 5 gives
        // 1, and -5 to -2 gives -5.
        const int32_t value = lower <= 0 && 0 <= upper ? 0 : lower;
        return expression_t::createConstant(value, wholeFile);
    }
    if (t.is(RECORD)) {
        std::vector<expression_t> fields;
        for (Symbol *field = symbol->getFirstChild(); field != nullptr; field = field->getNextSibling()) {
            fields.push_back(defaultInitialiser(field));
        }
        return expression_t::createNary(LIST, fields, wholeFile, t);
    }
    if (t.is(ARRAY)) {
        int32_t lower = symbol->lower;
        int32_t upper = symbol->upper;
        std::vector<expression_t> elements;
        // Built once and repeated, since the elements share one type and so one default.
        expression_t element = defaultInitialiser(symbol->getFirstChild());
        for (int64_t i = lower; i <= upper; ++i) {
            elements.push_back(element);
        }
        // Typed as a record so that the list's element count is not checked against a range again.
        return expression_t::createNary(LIST, elements, wholeFile, type_t::create(RECORD, wholeFile));
    }
    return expression_t::createConstant(0, wholeFile);
}

// Makes the static cells of function parameters and sets offsets and sizes on the way. Clocks and
// channels are accepted only as references, which is why the reference case is tested first.
void Compiler::addVariable(const std::string &prefix, Symbol *symbol) {
    const size_t start = system->getVariables().size();
    symbol->setAbsoluteOffset(uint32_t(start));
    const type_t &t = symbol->type;
    const std::string name = prefix + symbol->name;
    if (symbol->reference) {
        // The cell will hold a cell index, hence a range without negative values. The target is
        // laid out but gets no cells here.
        system->addStaticVariable(name, 0, 2147483647);
        layoutSymbol(symbol->getFirstChild());
    } else if (t.is(ARRAY)) {
        // Sized and held to the state limit as a global array is, before any of its cells is made.
        layoutSymbol(symbol);
        Symbol *element = symbol->getFirstChild();
        for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
            char buffer[256];
            std::snprintf(buffer, sizeof buffer - 1, "%s[%d]", name.c_str(), int32_t(i));
            addVariable(buffer, element);
        }
        // The loop moved the element's absolute offset with each pass; relative to the array it
        // starts at 0.
        element->relativeOffset = 0;
        if (element->size == 0 && symbol->lower > symbol->upper) {
            element->size = 0;
        }
    } else if (t.is(RECORD)) {
        for (Symbol *field = symbol->getFirstChild(); field != nullptr; field = field->getNextSibling()) {
            addVariable(name + ".", field);
            // Computed after the call, which sets the field's absolute offset. A field at cell 103
            // of a record at cell 100 gets offset 3.
            field->relativeOffset = uint32_t(field->getAbsoluteOffset() - symbol->getAbsoluteOffset());
        }
    } else if (t.is(INT) || t.is(SCALAR)) {
        int32_t lower = -2147483647 - 1;
        int32_t upper = 2147483647;
        if (t.is(RANGE)) {
            rangeBounds(t, lower, upper);
            if (upper < lower) {
                // A loop variable's constant prefix has no place in the text: point at its range.
                type_t range = t;
                while (range.getKind() != RANGE && range.getSize() > 0) {
                    range = range[0];
                }
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", range.getPosition());
            }
        }
        system->addStaticVariable(name, lower, upper);
    } else if (t.is(BOOL)) {
        system->addStaticVariable(name, 0, 1);
    } else if (t.is(FLOATING)) {
        system->addDoubleStaticVariable(name, 0.0, false);
    } else if (t.is(CLOCK)) {
        throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", t.getPosition());
    } else if (t.is(CHANNEL)) {
        throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", t.getPosition());
    } else {
        // Reached by a type with no case above, which is treated as an internal error and not as
        // one in the model.
        throw Bug("Cannot add variable");
    }
    symbol->size = uint32_t(system->getVariables().size() - start);
}

// Adds a constant cell with the entry address, then the frame: the return cell at frameBase,
// followed by the cells of the children after the first. The cells must exist before the body is
// compiled, because its code refers to their offsets.
void Compiler::compileFunction(Symbol *symbol) {
    system->addConstant(int32_t(program->label()));
    symbol->frameBase = system->getVariables().size();
    system->addStaticVariable("return", -2147483647 - 1, 2147483647);
    Symbol *first = symbol->getFirstChild();
    for (Symbol *c = first == nullptr ? nullptr : first->getNextSibling(); c != nullptr;
         c = c->getNextSibling()) {
        // Children that carry a record are not marked as parameters, though they get cells too.
        if (c->record == nullptr) {
            c->parameter = true;
        }
        addVariable("", c);
    }
    Symbol *previous = scope;
    setScope(symbol);
    auto *function = static_cast<function_t *>(symbol->record);
    // The outer function is saved with the scope, so that both are back in place if this
    // compilation happened inside another one.
    Symbol *const caller = compilingFunction;
    compilingFunction = symbol;
    function->body->accept(this);
    compilingFunction = caller;
    setScope(previous);
    // The body of a void function may run off its end without a return statement, and execution
    // would go on into the code that follows.
    if (symbol->type.getSub().is(VOID_TYPE)) {
        program->emit(wholeFile, opReturn);
    }
}
