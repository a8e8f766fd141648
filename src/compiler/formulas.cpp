// State formulas, clock constraints, sup/inf expressions and MITL formulas.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/limits.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/clockexpr.h"
#include "model/location.h"
#include "model/mitl.h"
#include "model/system.h"
#include "zeda/statement.h"

#include <boost/format.hpp>

#include <set>
#include <vector>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

// Turns formulas, clock comparisons and MITL formulas into the expression objects of the model.
// compileFormula walks the logical structure and hands comparisons to compileClockConstraint,
// which reduces them to upper bounds on clock differences that compileClockBound builds as
// ClockExpr. Integral subformulas leave this path at once for compileExpression, and rate
// equations are recorded on currentLocation and leave the constant 1 behind. A second group of
// functions asks whether edge updates may set a clock above 0, walking the updates first and then
// the bodies of the functions they call. Both groups depend on the current scope and analyser, so
// these must be set for the expression at hand before a call.
const base::position_t wholeFile(0, 2147483647);
// Largest magnitude, for either sign, that compileClockBound accepts for a bound: a range reaching
// 1073741822 passes, one reaching 1073741823 is refused.
constexpr int32_t maxBound = 1073741822;

// Whether a rate keeps its value while time passes: it reads no clock, calls no function and draws
// nothing. Such a rate is constant until the next transition.
bool fixedWhileDelaying(const expression_t &value) {
    // An absent operand cannot make a rate vary, so it counts as fixed.
    if (value.empty()) {
        return true;
    }
    const int32_t kind = value.getKind();
    if (value.getType().is(CLOCK) || kind == FUNCALL || kind == BUILTIN || kind == RANDOM) {
        return false;
    }
    // One varying operand is enough: in 2 * x the product is rejected because the walk reaches the
    // clock x.
    for (uint32_t i = 0; i < value.getSize(); ++i) {
        if (!fixedWhileDelaying(value[i])) {
            return false;
        }
    }
    return true;
}

// The operands, left to right, of the formula's chain of its own kind (&& or ||) over formulas, however
// the chain is grouped; an integral operand is one operand. Walked without recursion, since a chain may
// hold any number of operands.
std::vector<expression_t> chainOperands(const expression_t &expr) {
    const int32_t kind = expr.getKind();
    std::vector<expression_t> operands;
    std::vector<expression_t> pending{expr};
    while (!pending.empty()) {
        expression_t e = std::move(pending.back());
        pending.pop_back();
        // An integral operand stays whole because compileFormula gives it to compileExpression in
        // one piece.
        if (e.getKind() == kind && !e.getType().isIntegral()) {
            // The right operand goes in first so that the left one is popped first. For (a && b)
            // && c the stack holds c and a && b, then c, b and a, which yields a, b, c.
            pending.push_back(e[1]);
            pending.push_back(e[0]);
        } else {
            operands.push_back(std::move(e));
        }
    }
    return operands;
}

} // namespace

// Looks at the conjuncts one by one so that a rate equation can be left out:
// compileClockConstraint replaces it with a constant, so a double-valued rate causes no comparison
// in floating point. With x' == 1.5 && x <= 3 the first conjunct is skipped and the second
// decides.
bool Compiler::comparesInFloatingPoint(const expression_t &invariant) {
    for (const expression_t &conjunct : chainOperands(invariant)) {
        const bool rate = conjunct.getKind() == EQ && conjunct.getType().is(RATE_INVARIANT);
        if (!rate && conjunct.usesFloatingPoint()) {
            return true;
        }
    }
    return false;
}

// Searches the whole expression tree, arguments of calls included, for a call to a function marked
// readsClockValues. Function bodies are not walked here, so the mark must be set on the symbol
// before this is asked.
bool Compiler::callsClockReader(const expression_t &expr) {
    if (expr.empty()) {
        return false;
    }
    if (expr.getKind() == FUNCALL) {
        const Symbol *function = analyser->findSymbol(expr[0]);
        // A callee that does not resolve to a symbol is passed over, but its arguments are still
        // searched below.
        if (function != nullptr && function->readsClockValues) {
            return true;
        }
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (callsClockReader(expr[i])) {
            return true;
        }
    }
    return false;
}

// Compiles by recursion over the formula. The deadlock argument is what a DEADLOCK leaf compiles
// to and is handed down through the connectives and quantifiers; callers that have no such
// expression pass nullptr.
base::Pointer<Expression> Compiler::compileFormula(const expression_t &expr,
                                                   const base::Pointer<Expression> &deadlock) {
    // Tested before the kind, so an && or a comparison over plain integers becomes one compiled
    // expression, and the cases below deal with formulas that are not integral.
    if (expr.getType().isIntegral()) {
        return compileExpression(expr, false);
    }
    const int32_t kind = expr.getKind();
    switch (kind) {
    case AND: {
        // Compiled from the last operand to the first, as the nested calls did before chains were
        // taken whole; conjoined as from the left.
        const std::vector<expression_t> operands = chainOperands(expr);
        std::vector<base::Pointer<Expression>> compiled(operands.size());
        // The test compares before it decrements, so the unsigned k visits 2, 1, 0 for three
        // operands and stops without wrapping.
        for (size_t k = operands.size(); k-- > 0;) {
            compiled[k] = compileFormula(operands[k], deadlock);
        }
        return AndExpr::conjoinAll(compiled);
    }
    case OR: {
        const std::vector<expression_t> operands = chainOperands(expr);
        // An OR that reaches this case is not integral, so the chain has at least two operands and
        // operands[0] exists. The result nests to the left: a || b || c becomes (a || b) || c.
        base::Pointer<Expression> result = compileFormula(operands[0], deadlock);
        for (size_t k = 1; k < operands.size(); ++k) {
            result = new OrExpr(result, compileFormula(operands[k], deadlock));
        }
        return result;
    }
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT:
        return compileClockConstraint(expr);
    case NOT:
        // The operand is compiled first and the finished expression negates itself, so no negated
        // source formula is built.
        return compileFormula(expr[0], deadlock)->negate();
    case FORALL:
    case EXISTS:
    case SUM: {
        int32_t lo;
        int32_t hi;
        rangeBounds(expr[0].getType(), lo, hi);
        // Over an empty range FORALL holds, while EXISTS and SUM give 0. The returns below rely on
        // this exit, since they need at least one operand.
        if (hi < lo) {
            return makeConstant(kind == FORALL ? 1 : 0);
        }
        // The count is taken in 64 bits because a full int32 range has 4294967296 values. The
        // scope object lives until the end of this case, so quantifiers compiled inside the body
        // are counted together with this one.
        const limits::ExpansionScope expansion(expansionCopies, uint64_t(int64_t(hi) - lo + 1),
                                               expr.getPosition());
        const symbol_t variable = expr[0].getSymbol();
        if (kind == SUM) {
            base::Pointer<SumExpr> sum = new SumExpr();
            // The counter is 64 bits wide so that the loop ends even when hi is the largest int32
            // value.
            for (int64_t i = lo; i <= hi; ++i) {
                sum->add(compileFormula(substitute(expr[1], variable, int32_t(i)), deadlock));
            }
            return sum;
        }
        std::vector<base::Pointer<Expression>> operands;
        operands.reserve(size_t(int64_t(hi) - lo + 1));
        for (int64_t i = lo; i <= hi; ++i) {
            // The body is compiled anew for each value, with the bound variable replaced by that
            // number: forall over 0..2 gives three independent operands.
            operands.push_back(compileFormula(substitute(expr[1], variable, int32_t(i)), deadlock));
        }
        if (kind == FORALL) {
            return AndExpr::conjoinAll(operands);
        }
        // EXISTS remains here, folded to the left in the order of the values.
        base::Pointer<Expression> result = operands[0];
        for (size_t k = 1; k < operands.size(); ++k) {
            result = new OrExpr(result, operands[k]);
        }
        return result;
    }
    case DEADLOCK:
        return deadlock;
    default:
        throw Bug(boost::format("Operation %1% not supported.") % kind);
    }
}

// Builds the constraint slots[0] - slots[1] < slots[2], or <= when strict is false. The slots hold
// the positive clock, the negative clock and the integer bound, and each may be empty. Besides the
// compiled parts, the result carries the clocks each side may denote, the range of the bound and
// the variables it reads.
base::Pointer<Expression> Compiler::compileClockBound(const expression_t slots[3], bool strict,
                                                      base::position_t position) {
    std::set<unsigned> reads;
    base::Pointer<Expression> index[2];
    std::set<unsigned> clocks[2];
    for (int k = 0; k < 2; ++k) {
        // A missing clock becomes index 0 with an empty clock set, so x <= 5 is built as x minus
        // index 0, at most 5.
        if (slots[k].empty()) {
            index[k] = makeConstant(0);
            continue;
        }
        // With an index such as x[i] several clock variables are possible. All of them are
        // collected, both to find the clocks of this side and to count as read.
        std::set<PossibleIndex> possible;
        analyser->collectPossibleIndex(slots[k], possible);
        std::set<unsigned> indices;
        for (const PossibleIndex &p : possible) {
            indices.insert(p.second);
            reads.insert(p.second);
        }
        // Adds the variables read by the slot's own expression, such as i in x[i].
        analyser->collectReads(slots[k], reads);
        index[k] = compileExpression(slots[k], false);
        clocks[k] = system->clocksOf(indices);
    }
    base::Pointer<Expression> bound;
    // This range matches the constant 0 used when there is no bound expression.
    range_t range(0, 0);
    if (slots[2].empty()) {
        bound = makeConstant(0);
    } else {
        bound = compileExpression(slots[2], false);
        range = analyser->getRange(slots[2]);
        analyser->collectReads(slots[2], reads);
    }
    // The check uses the range the analyser derives, not a value at run time, so a bound whose
    // range is too wide is refused even if its values would stay small.
    if (range.lower < -maxBound || range.upper > maxBound) {
        throw ClockBoundOutOfRange("$Out_of_range_clock_constraint", position);
    }
    return new ClockExpr(
        Constraint(index[0], index[1], bound, strict, clocks[0], clocks[1], range.lower, range.upper, reads));
}

// Reduces a comparison to differences bounded from above. The four inequalities are built
// directly; NEQ and EQ are rewritten into two inequalities each, which come back here through
// compileFormula.
base::Pointer<Expression> Compiler::compileClockConstraint(const expression_t &expr) {
    const int32_t kind = expr.getKind();
    const base::position_t pos = expr.getPosition();
    const type_t type = expr.getType();
    switch (kind) {
    case LT:
    case LE:
    case GE:
    case GT: {
        if (expr.usesFloatingPoint()) {
            // A bound without a range (fint of a double variable) is compared with the clock's value,
            // when evaluated: no zone can hold it.
            noteClockValue();
            return compileExpression(expr, false);
        }
        // Both sides share the same slots, the flag telling the left side from the right, so that
        // terms of the right side count with the opposite sign.
        expression_t slots[3];
        splitClockDifference(slots, expr[0], true);
        splitClockDifference(slots, expr[1], false);
        // A lower bound is turned into an upper bound by swapping the clocks and negating the
        // bound: x >= 5 becomes 0 - x <= -5. An empty bound stands for 0 and needs no negation.
        if (kind == GE || kind == GT) {
            std::swap(slots[0], slots[1]);
            if (!slots[2].empty()) {
                slots[2] = expression_t::createUnary(UNARY_MINUS, slots[2], wholeFile,
                                                     type_t::create(INT, wholeFile));
            }
        }
        // Swapping and negating keep strictness, so x > 5 becomes 0 - x < -5, still strict.
        return compileClockBound(slots, kind == LT || kind == GT, pos);
    }
    // No single bound can express inequality: x != 5 becomes x < 5 || x > 5. The new nodes keep
    // the position and type of the comparison.
    case NEQ: {
        expression_t lt = expression_t::createBinary(LT, expr[0], expr[1], pos, type);
        expression_t gt = expression_t::createBinary(GT, expr[0], expr[1], pos, type);
        return compileFormula(expression_t::createBinary(OR, lt, gt, pos, type), nullptr);
    }
    case EQ: {
        if (type.is(RATE_INVARIANT)) {
            // A cost rate is not recorded on the location here; it only leaves the neutral
            // constant.
            if (type.is(COST) || expr[0].getType().is(COST) || expr[1].getType().is(COST)) {
                return makeConstant(1);
            }
            // The rate may stand on either side, so x' == 2 and 2 == x' are treated alike.
            const bool leftIsRate = expr[0].getType().is(RATE) || expr[0].getKind() == RATE;
            const expression_t &rate = leftIsRate ? expr[0] : expr[1];
            const expression_t &value = leftIsRate ? expr[1] : expr[0];
            // The rate is stored on currentLocation, so the caller must have set it before
            // compiling an invariant.
            if (currentLocation == nullptr) {
                throw Bug("Rate outside a location's invariant");
            }
            base::Pointer<Expression> compiledValue = compileExpression(value, true);
            // The operand of the rate node is the clock itself.
            base::Pointer<Expression> clock = compileExpression(rate[0], false);
            const bool isDouble = value.getType().is(FLOATING);
            // The last argument is true when the value may change while time passes, for instance
            // because it reads a clock or calls a function.
            currentLocation->addRate(clock, compiledValue, isDouble, !fixedWhileDelaying(value));
            // A single double-valued rate switches the setting for the whole system, not just for
            // this location.
            if (isDouble) {
                system->setFloatClockConstraints(true);
            }
            // The equation now lives on the location, and 1 leaves the surrounding conjunction
            // unchanged.
            return makeConstant(1);
        }
        // Equality is two bounds that hold together: x == 5 becomes x <= 5 && x >= 5.
        expression_t le = expression_t::createBinary(LE, expr[0], expr[1], pos, type);
        expression_t ge = expression_t::createBinary(GE, expr[0], expr[1], pos, type);
        return compileFormula(expression_t::createBinary(AND, le, ge, pos, type), nullptr);
    }
    default:
        throw Bug("Cannot normalise constraint of this kind");
    }
}

// Strips a conjunction down to the guards that are not integral and returns an empty expression if
// none remain: i == 1 && x < 5 gives x < 5. Only AND is taken apart; a formula of another kind is
// kept or dropped whole.
expression_t Compiler::clockPart(const expression_t &expr) {
    if (expr.empty()) {
        return expr;
    }
    if (expr.getKind() == AND) {
        expression_t left = clockPart(expr[0]);
        expression_t right = clockPart(expr[1]);
        // If one side vanished the other is returned as it is, which may itself be empty, so no
        // AND is built with an empty operand.
        if (left.empty()) {
            return right;
        }
        if (right.empty()) {
            return left;
        }
        // The rebuilt AND needs a type of its own: CONSTRAINT if either side is one, otherwise
        // INVARIANT.
        const bool constraint = left.getType().isConstraint() || right.getType().isConstraint();
        return expression_t::createBinary(AND, left, right, wholeFile,
                                          type_t::create(constraint ? CONSTRAINT : INVARIANT, wholeFile));
    }
    const type_t type = expr.getType();
    if (type.isGuard() && !type.isIntegral()) {
        return expr;
    }
    return expression_t();
}

namespace {

/// The functions met by one question, and those of them whose bodies are still to walk.
struct WalkedFunctions {
    // Functions stay in this set after their walk, which keeps recursive functions from being
    // queued again.
    std::set<Symbol *> met;
    std::vector<Symbol *> pending;
};

/// Whether an update may assign a clock a value other than 0 itself; the functions it calls are queued in
/// walked for the caller. Ranges are taken in the scope of the analyser, which is the function's own
/// inside a body.
bool mayResetClockAboveZero(const expression_t &expr, ExpressionAnalyser &analyser, WalkedFunctions &walked);

/// Hands every expression of a function body to mayResetClockAboveZero until one qualifies.
class ClockResetVisitor : public ZEDA::ExpressionVisitor {
public:
    ClockResetVisitor(ExpressionAnalyser &analyser, WalkedFunctions &walked)
        : analyser(analyser), walked(walked) {}
    void visitExpression(expression_t expr) override {
        // Once something was found, the remaining expressions of the body are not examined.
        found = found || mayResetClockAboveZero(expr, analyser, walked);
    }
    bool found = false;

private:
    ExpressionAnalyser &analyser;
    WalkedFunctions &walked;
};

// Queues the called function for a later walk instead of entering its body here. A call through a
// DOT, an unresolved name and a function without a body are left out.
void queueCalledFunction(const expression_t &call, ExpressionAnalyser &analyser, WalkedFunctions &walked) {
    Symbol *scope = analyser.getScope();
    Symbol *function =
        call[0].getKind() == DOT || scope == nullptr ? nullptr : scope->resolve(call[0].getSymbol());
    auto *record = function == nullptr ? nullptr : static_cast<function_t *>(function->record);
    // The insertion succeeds only the first time a function is met. The test for a body comes
    // before it, so whatever is in pending has a record and a body that can be visited.
    if (record != nullptr && record->body != nullptr && walked.met.insert(function).second) {
        walked.pending.push_back(function);
    }
}

bool mayResetClockAboveZero(const expression_t &expr, ExpressionAnalyser &analyser, WalkedFunctions &walked) {
    if (expr.empty()) {
        return false;
    }
    if (expr.getKind() == ASSIGN && expr[0].getType().is(CLOCK)) {
        const expression_t &right = expr[1];
        const type_t t = right.getType();
        // A floating-point right side qualifies without a look at its value, so even the literal
        // 0.0 counts.
        if (right.getKind() == DOUBLE || t.getKind() == kind_t(107) || t.is(FLOATING)) {
            return true;
        }
        // Copying another clock does not count. For other values the upper end of the range
        // decides: with i in 0..3, x = i qualifies, while x = 0 does not.
        if (!t.is(CLOCK)) {
            try {
                if (analyser.getRange(right).upper > 0) {
                    return true;
                }
            } catch (const UndefinedRangeException &) {
                // Without a known range the value might be above 0, so the answer errs towards
                // true.
                return true;
            }
        }
    }
    // A clock assigned inside a function body is as much the update's as one assigned on the edge.
    if (expr.getKind() == FUNCALL) {
        queueCalledFunction(expr, analyser, walked);
    }
    // Assignments may be nested anywhere in an update, so the operands are searched as well.
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (mayResetClockAboveZero(expr[i], analyser, walked)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Answers for one update and whatever functions it reaches. Names are resolved from the analyser's
// present scope, so that must be the scope of the update's process.
bool Compiler::isNonZeroClockReset(const expression_t &expr) {
    // Each function is walked once, when the walk that met it first is done: walking it at each call took
    // time exponential in the depth of functions that call another one several times, and walking it
    // at the call nested as deep as the chain of calls.
    WalkedFunctions walked;
    if (mayResetClockAboveZero(expr, *analyser, walked)) {
        return true;
    }
    // Walking a body may queue further functions. The loop still ends, because a function enters
    // the queue at most once.
    while (!walked.pending.empty()) {
        Symbol *function = walked.pending.back();
        walked.pending.pop_back();
        // The body's parameters and locals have their ranges in the function's own scope.
        base::Pointer<ExpressionAnalyser> inner = new ExpressionAnalyser(analyser->getCompiler());
        inner->setScope(function);
        ClockResetVisitor visitor(*inner, walked);
        static_cast<function_t *>(function->record)->body->accept(&visitor);
        if (visitor.found) {
            return true;
        }
    }
    return false;
}

// Examines the edges of the processes and stops at the first update that qualifies. The scope is
// moved for each process and put back, so the caller finds it unchanged.
bool Compiler::hasNonZeroClockResets() {
    Symbol *outer = scope;
    for (instance_t &instance : parsed->getProcesses()) {
        Symbol *process = scope->resolve(instance.symbol);
        if (process == nullptr) {
            continue;
        }
        // Names of an expanded template live below the chain of parameter levels.
        Symbol *inner = process;
        // Goes down one level for each unbound parameter, or fewer if the chain of child scopes
        // ends earlier.
        for (size_t i = 0; i < instance.unbound && inner->getFirstChild() != nullptr; ++i) {
            inner = inner->getFirstChild();
        }
        setScope(inner);
        bool found = false;
        for (const edge_t &edge : instance.instantiated->edges) {
            if (isNonZeroClockReset(edge.assignment)) {
                found = true;
                break;
            }
        }
        // Restored before the return and before the next process, whose symbol must be resolved
        // from the outer scope.
        setScope(outer);
        if (found) {
            return true;
        }
    }
    return false;
}

// Keeps just the variable index of each possible reference; the set drops duplicates.
std::set<unsigned> Compiler::possibleVariables(const expression_t &expr) {
    std::set<PossibleIndex> possible;
    analyser->collectPossibleIndex(expr, possible);
    std::set<unsigned> indices;
    for (const PossibleIndex &p : possible) {
        indices.insert(p.second);
    }
    return indices;
}

// The clocks the expression may denote are passed along with its compiled value, since an index
// such as x[i] does not settle on one clock while compiling. compileInfExpression does the same
// for the infimum.
base::Pointer<Expression> Compiler::compileSupExpression(const expression_t &expr) {
    const std::set<unsigned> indices = possibleVariables(expr);
    base::Pointer<Expression> value = compileExpression(expr, false);
    return new ClockSupExpr(value, system->clocksOf(indices));
}

base::Pointer<Expression> Compiler::compileInfExpression(const expression_t &expr) {
    const std::set<unsigned> indices = possibleVariables(expr);
    base::Pointer<Expression> value = compileExpression(expr, false);
    return new ClockInfExpr(value, system->clocksOf(indices));
}

// Compiles the temporal operators recursively and leaves their atoms to compileFormula. In until
// and release, operands 0 and 3 are the subformulas and operands 1 and 2 the time bounds.
base::Pointer<MitlExpr> Compiler::compileMitlFormula(const expression_t &expr) {
    switch (expr.getKind()) {
    case MITL_RELEASE:
    case MITL_UNTIL: {
        base::Pointer<MitlExpr> left = compileMitlFormula(expr[0]);
        base::Pointer<MitlExpr> right = compileMitlFormula(expr[3]);
        // The time bounds are evaluated now and stored as numbers, so they must be constant
        // expressions.
        const double lower = evaluateConstant(expr[1]);
        const double upper = evaluateConstant(expr[2]);
        if (expr.getKind() == MITL_RELEASE) {
            return new MitlRelease(left, right, false, lower, upper);
        }
        return new MitlUntil(left, right, false, lower, upper);
    }
    case MITL_CONJ: {
        // The left side is compiled in its own statement because C++ does not fix the order in
        // which constructor arguments are evaluated.
        base::Pointer<MitlExpr> left = compileMitlFormula(expr[0]);
        return new MitlConj(left, compileMitlFormula(expr[1]));
    }
    case MITL_DISJ: {
        base::Pointer<MitlExpr> left = compileMitlFormula(expr[0]);
        return new MitlDisj(left, compileMitlFormula(expr[1]));
    }
    case MITL_NEXT:
        return new MitlNext(compileMitlFormula(expr[0]));
    case MITL_ATOM:
        // The atom keeps its source text beside the compiled formula. No deadlock expression is
        // available inside an atom.
        return new MitlAtom(compileFormula(expr[0], nullptr), expr[0].toString(false));
    default:
        throw Bug("Not an MITL formula");
    }
}
