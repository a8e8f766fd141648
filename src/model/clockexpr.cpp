/*
 * Turns clock constraints and their combinations into calls that narrow or test a state, and reads
 * raw bounds of clocks back out. A constraint holds expressions for two clocks and a bound;
 * evaluating a conjunction computes them into raw form and hands them to the state's tighten,
 * whose answer becomes 1 or 0. On a symbolic state that call narrows the zone as a side effect, so
 * the order of operands matters, and a disjunction has to save and restore the zone between its
 * two sides. Negation builds new expressions by De Morgan's laws, while flags and read sets are
 * gathered from the operands at construction.
 */
#include "model/clockexpr.h"

#include "base/exceptions.h"
#include "dbm/fed.h"
#include "model/concretestate.h"
#include "model/symbolicstate.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <typeinfo>

namespace {

// Raw bound (b << 1) | weak, doubled in 32 bits: a bound the compiler did not range-check wraps
// instead of being undefined.
inline raw_t rawBound(int32_t bound, bool strict) {
    // Bound 5 gives 11 when weak and 10 when strict; bound -3 gives -5 and -6. A smaller raw value
    // is therefore the tighter constraint, with strict just below weak for the same bound.
    return static_cast<raw_t>((static_cast<uint32_t>(bound) << 1) | (strict ? 0u : 1u));
}

// Subtracting in unsigned arithmetic lets the smallest int32 map to itself, where a plain unary
// minus would be undefined.
inline int32_t wrappingNegate(int32_t value) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

// Clock values of long runs may exceed any int32; saturate rather than convert out of range.
inline int32_t toInt32(double value) {
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // ends here and never reaches the cast below.
    if (!(value > std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

// Raw form of a non-strict bound: 4 becomes 9.
inline int32_t weakRaw(int32_t bound) {
    return static_cast<int32_t>((static_cast<uint32_t>(bound) << 1) | 1u);
}

inline bool isLiteral(const base::Pointer<Expression> &e) {
    // Only the exact class: a subclass of Constant may compute its value from the state.
    const Expression &expression = *e; // not inside typeid, where the call would be evaluated anyway
    return typeid(expression) == typeid(Constant);
}

// Stack room of the variable mode; longer conjunctions fall back to the heap.
constexpr size_t STACK_CONSTRAINTS = 64;

} // namespace

Constraint::Constraint(const base::Pointer<Expression> &i, const base::Pointer<Expression> &j,
                       const base::Pointer<Expression> &bound, bool strict, const std::set<unsigned> &clocksI,
                       const std::set<unsigned> &clocksJ, int32_t lower, int32_t upper,
                       const std::set<unsigned> &reads)
    : i(i), j(j), bound(bound), strict(strict), clocksI(clocksI), clocksJ(clocksJ), range{lower, upper},
      reads(reads) {}

Constraint Constraint::negation() const {
    // Not (x_i - x_j <= 5) means x_i - x_j > 5, which is x_j - x_i < -5: clocks swapped, bound
    // negated, strictness flipped. The ends of the range trade places too, so a bound in [2, 7]
    // becomes one in [-7, -2].
    base::Pointer<Expression> negated = new Product(new Constant(-1), bound);
    return Constraint(j, i, negated, !strict, clocksJ, clocksI, wrappingNegate(range.upper),
                      wrappingNegate(range.lower), reads);
}

ClockExpr::ClockExpr(const Constraint &constraint)
    : Expression(false, true), constraints{constraint}, cache(nullptr), mode(UNRESOLVED) {
    reads = constraint.reads;
}

ClockExpr::ClockExpr(const std::vector<Constraint> &constraints)
    : Expression(false, true), constraints(constraints), cache(nullptr), mode(UNRESOLVED) {
    // negate() reads constraints[0] without a check, so the list may never be empty.
    if (constraints.empty()) {
        throw Bug("ClockExpr needs at least one constraint.");
    }
    for (const Constraint &c : constraints) {
        addReads(c.reads);
    }
}

ClockExpr::~ClockExpr() {
    delete[] cache;
}

void ClockExpr::accept(ExpressionVisitor &visitor) {
    visitor.visitClockExpr(this);
}

// De Morgan: the conjunction fails when at least one constraint fails, so each is negated into its
// own ClockExpr and these are joined by OrExpr, nested to the left. Three constraints a, b, c give
// ((not a or not b) or not c); a single one gives a plain ClockExpr.
base::Pointer<Expression> ClockExpr::negate() {
    base::Pointer<Expression> result = new ClockExpr(constraints[0].negation());
    for (size_t k = 1; k < constraints.size(); ++k) {
        result = new OrExpr(result, new ClockExpr(constraints[k].negation()));
    }
    return result;
}

int32_t ClockExpr::evaluate(PublicState *state) {
    const size_t n = constraints.size();
    if (mode == UNRESOLVED) {
        std::unique_ptr<constraint_t[]> raw(new constraint_t[n]);
        // Assumed constant until a clock or bound turns out not to be a literal. The first such
        // operand ends the loop, and the partly filled array is freed with its unique_ptr.
        mode = CONSTANT;
        for (size_t k = 0; k < n; ++k) {
            const Constraint &c = constraints[k];
            if (!isLiteral(c.i) || !isLiteral(c.j) || !isLiteral(c.bound)) {
                mode = VARIABLE;
                break;
            }
            // Only exact Constants get this far, and their value does not depend on a state, so
            // null is passed.
            raw[k] = constraint_t(static_cast<uint32_t>(c.i->evaluate(nullptr)),
                                  static_cast<uint32_t>(c.j->evaluate(nullptr)),
                                  rawBound(c.bound->evaluate(nullptr), c.strict));
        }
        if (mode == CONSTANT) {
            // The cache takes over the array; the destructor and append() delete it.
            cache = raw.release();
        }
    }
    if (mode == CONSTANT) {
        return state->tighten(cache, n) ? 1 : 0;
    }

    // Evaluation is on the hot path of every successor: no heap for the usual sizes.
    // Raw bytes rather than constraint_t[]: default-constructing the whole buffer on every call
    // would cost more than the constraints that are actually used.
    alignas(constraint_t) unsigned char local[STACK_CONSTRAINTS * sizeof(constraint_t)];
    // Stays empty for up to 64 constraints; beyond that it owns the array for this call only.
    std::unique_ptr<constraint_t[]> heap;
    constraint_t *raw = reinterpret_cast<constraint_t *>(local);
    if (n > STACK_CONSTRAINTS) {
        heap.reset(new constraint_t[n]);
        raw = heap.get();
    }
    for (size_t k = 0; k < n; ++k) {
        const Constraint &c = constraints[k];
        uint32_t ci = static_cast<uint32_t>(c.i->evaluate(state));
        uint32_t cj = static_cast<uint32_t>(c.j->evaluate(state));
        // Constructs the constraint in place, since the stack buffer is only bytes until then. All
        // clocks and bounds are evaluated before tighten runs, so none of them sees a zone already
        // narrowed by an earlier constraint of the same conjunction.
        new (&raw[k]) constraint_t(ci, cj, rawBound(c.bound->evaluate(state), c.strict));
    }
    return state->tighten(raw, n) ? 1 : 0;
}

void ClockExpr::append(const base::Pointer<ClockExpr> &other) {
    // The cache has one entry per old constraint. Kept in mode CONSTANT, evaluate() would pass the
    // new, larger count with the old array and read past its end.
    delete[] cache;
    cache = nullptr;
    mode = UNRESOLVED;
    if (other.get() == this) {
        // Inserting a vector's own range into it is undefined; double it through a copy.
        std::vector<Constraint> copy = constraints;
        constraints.insert(constraints.end(), copy.begin(), copy.end());
        return; // the read set is already complete
    }
    constraints.insert(constraints.end(), other->constraints.begin(), other->constraints.end());
    addReads(other->getReads());
}

SimpleConstraintExpr::SimpleConstraintExpr(const constraint_t &constraint)
    : Expression(false, true), constraint(constraint) {}

void SimpleConstraintExpr::accept(ExpressionVisitor &visitor) {
    visitor.visitSimpleConstraintExpr(this);
}

base::Pointer<Expression> SimpleConstraintExpr::negate() {
    // On the raw form, 1 - raw negates the bound and flips the strictness in one step: 11 (<= 5)
    // becomes -10 (< -5), and 10 (< 5) becomes -9 (<= -5). Unsigned arithmetic keeps extreme
    // values from overflowing.
    return new SimpleConstraintExpr(constraint_t(
        constraint.j, constraint.i, static_cast<raw_t>(1u - static_cast<uint32_t>(constraint.value))));
}

int32_t SimpleConstraintExpr::evaluate(PublicState *state) {
    return state->tighten(&constraint, 1) ? 1 : 0;
}

// An intersection of convex sets is convex, so both operands being convex is enough here, unlike
// in OrExpr.
AndExpr::AndExpr(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right)
    : Expression(left->isTrivial() && right->isTrivial(), left->isConvex() && right->isConvex()), left(left),
      right(right) {
    addReads(left->getReads());
    addReads(right->getReads());
}

void AndExpr::accept(ExpressionVisitor &visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(this);
}

base::Pointer<Expression> AndExpr::negate() {
    return new OrExpr(left->negate(), right->negate());
}

int32_t AndExpr::evaluate(PublicState *state) {
    // Whatever left did to the state stays in place, so right works on the zone left has already
    // narrowed. Nothing is restored when either side fails.
    if (left->evaluate(state) == 0) {
        return 0;
    }
    return right->evaluate(state) != 0 ? 1 : 0;
}

base::Pointer<Expression> AndExpr::conjoin(const base::Pointer<Expression> &a,
                                           const base::Pointer<Expression> &b) {
    // Null acts as the neutral operand, so a caller can start from an empty pointer and
    // accumulate; two nulls give null.
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    const Expression &first = *a;
    const Expression &second = *b;
    if (typeid(first) == typeid(ClockExpr) && typeid(second) == typeid(ClockExpr)) {
        // One merged conjunction lets the state be tightened in a single call.
        const auto &ca = static_cast<const ClockExpr &>(*a).getConstraints();
        const auto &cb = static_cast<const ClockExpr &>(*b).getConstraints();
        std::vector<Constraint> all;
        all.reserve(ca.size() + cb.size());
        all.insert(all.end(), ca.begin(), ca.end());
        all.insert(all.end(), cb.begin(), cb.end());
        ClockExpr *merged = new ClockExpr(all);
        base::Pointer<Expression> result = merged;
        // The three flags come from a alone, overwriting what the constructor set, while the read
        // set covers both operands.
        merged->setTrivial(a->isTrivial());
        merged->setConvex(a->isConvex());
        merged->setHybrid(a->isHybrid());
        merged->setReads(a->getReads());
        merged->addReads(b->getReads());
        return result;
    }
    return new AndExpr(a, b);
}

// Only the leading run is merged at once. For C1, C2, C3, X, C4 with X of another class, run is 3,
// the merged expression M replaces the first three, and the loop builds ((M and X) and C4); C4
// stays separate because the left side is no longer a ClockExpr.
base::Pointer<Expression> AndExpr::conjoinAll(const std::vector<base::Pointer<Expression>> &operands) {
    auto isClockExpr = [](const base::Pointer<Expression> &e) {
        // A null operand ends the run; conjoin() skips it later, so C1, null, C2 still ends as one
        // merged ClockExpr.
        if (!e) {
            return false;
        }
        const Expression &expression = *e;
        return typeid(expression) == typeid(ClockExpr);
    };
    size_t run = 0;
    while (run < operands.size() && isClockExpr(operands[run])) {
        ++run;
    }
    base::Pointer<Expression> result = operands.empty() ? base::Pointer<Expression>() : operands[0];
    size_t next = 1;
    // A run of 0 or 1 leaves operands[0] as the start, and the loop below continues from the
    // second operand.
    if (run >= 2) {
        // Merging pairwise from the left would copy the constraints gathered so far at every step.
        std::vector<Constraint> all;
        for (size_t k = 0; k < run; ++k) {
            const auto &constraints = static_cast<const ClockExpr &>(*operands[k]).getConstraints();
            all.insert(all.end(), constraints.begin(), constraints.end());
        }
        ClockExpr *merged = new ClockExpr(all);
        result = merged;
        // Flags follow the first operand, which is what repeated conjoin() calls would give.
        merged->setTrivial(operands[0]->isTrivial());
        merged->setConvex(operands[0]->isConvex());
        merged->setHybrid(operands[0]->isHybrid());
        merged->setReads(operands[0]->getReads());
        for (size_t k = 1; k < run; ++k) {
            merged->addReads(operands[k]->getReads());
        }
        next = run;
    }
    for (size_t k = next; k < operands.size(); ++k) {
        result = conjoin(result, operands[k]);
    }
    return result;
}

// A union of convex zones need not be convex, as x <= 1 or x >= 5 shows. The result counts as
// convex only when left is trivial and right is convex.
OrExpr::OrExpr(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right)
    : Expression(left->isTrivial() && right->isTrivial(), left->isTrivial() && right->isConvex()), left(left),
      right(right) {
    addReads(left->getReads());
    addReads(right->getReads());
}

void OrExpr::accept(ExpressionVisitor &visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(this);
}

base::Pointer<Expression> OrExpr::negate() {
    // Going through conjoin() merges two negated ClockExprs into one, so negating a two-constraint
    // ClockExpr twice gives a single ClockExpr again rather than a tree.
    return AndExpr::conjoin(left->negate(), right->negate());
}

int32_t OrExpr::evaluate(PublicState *state) {
    // Stays null when an operand is trivial or the state has no symbolic part; both cases take the
    // short-circuit path.
    SymbolicState *symbolic = nullptr;
    if (left->isTrivial()) {
        // Falls through to the short-circuit below.
    } else if (right->isTrivial()) {
        // A true trivial side must not let the clock side restrict the zone.
        if (right->evaluate(state) != 0) {
            return 1;
        }
        return left->evaluate(state) != 0 ? 1 : 0;
    } else {
        symbolic = state->getSymbolicState();
    }
    if (symbolic == nullptr) {
        // With a trivial left side that holds, right is never evaluated and cannot narrow the
        // zone.
        if (left->evaluate(state) != 0) {
            return 1;
        }
        return right->evaluate(state) != 0 ? 1 : 0;
    }

    // Both sides restrict the zone: evaluate each on the incoming zone and unite the results. The
    // saved handle shares the body; the operands' tightening copies it on write.
    dbm::fed_t saved = symbolic->getZone();
    if (left->evaluate(symbolic) != 0) {
        dbm::fed_t leftZone = symbolic->getZone();
        // Left has narrowed the zone, so right must start again from the incoming one. With x in
        // [0, 10], left x <= 2 and right x >= 8, the union is [0, 2] and [8, 10]; without this
        // step right would find nothing left.
        symbolic->setZone(saved);
        if (right->evaluate(symbolic) != 0) {
            symbolic->getZone() |= leftZone;
        } else {
            // Right failed and may have spoiled the zone, so left's result is put back.
            symbolic->setZone(leftZone);
        }
        return 1;
    }
    // A failed left side may leave a spoiled zone behind; right alone now decides, starting from
    // the saved one.
    symbolic->setZone(saved);
    return right->evaluate(symbolic);
}

// A sum without terms is trivial and convex and evaluates to 0.
SumExpr::SumExpr() : Expression(true, true), first(nullptr) {}

SumExpr::~SumExpr() {
    while (first != nullptr) {
        Node *next = first->next;
        delete first;
        first = next;
    }
}

void SumExpr::accept(ExpressionVisitor &visitor) {
    for (Node *node = first; node != nullptr; node = node->next) {
        node->term->accept(visitor);
    }
    visitor.visitSumExpr(this);
}

base::Pointer<Expression> SumExpr::negate() {
    throw Bug("SumExpr cannot be negated.");
}

int32_t SumExpr::evaluate(PublicState *state) {
    uint32_t sum = 0; // unsigned: overflow wraps
    for (Node *node = first; node != nullptr; node = node->next) {
        sum += static_cast<uint32_t>(node->term->evaluate(state));
    }
    return static_cast<int32_t>(sum);
}

void SumExpr::add(const base::Pointer<Expression> &term) {
    // convex first: it depends on the old trivial flag.
    convex = trivial && term->isConvex();
    // Once a non-trivial term is in, trivial stays false, so the next add() clears convex whatever
    // that term is.
    trivial = trivial && term->isTrivial();
    addReads(term->getReads());
    addWrites(term->getWrites());
    first = new Node{first, term};
}

ClockSupExpr::ClockSupExpr(const base::Pointer<Expression> &index, const std::set<unsigned> &clocks)
    : Expression(false, true), index(index), clocks(clocks) {
    reads = index->getReads();
}

void ClockSupExpr::accept(ExpressionVisitor &visitor) {
    visitor.visitClockSupExpr(this);
}

base::Pointer<Expression> ClockSupExpr::negate() {
    throw Bug("ClockSupExpr cannot be negated.");
}

int32_t ClockSupExpr::evaluate(PublicState *state) {
    uint32_t clock = static_cast<uint32_t>(index->evaluate(state));
    if (SymbolicState *symbolic = state->getSymbolicState()) {
        return symbolic->getZone().getSupremum(clock);
    }
    if (ConcreteState *concrete = state->getConcreteState()) {
        // Rounds up to the smallest integer bound that still covers the value: 3.2 gives 4, raw 9,
        // and 3.0 gives 3, raw 7.
        return weakRaw(toInt32(std::ceil(concrete->getClocks()[clock])));
    }
    throw Bug("ClockIndexExp cannot be evaluated");
}

ClockInfExpr::ClockInfExpr(const base::Pointer<Expression> &index, const std::set<unsigned> &clocks)
    : ClockSupExpr(index, clocks) {}

void ClockInfExpr::accept(ExpressionVisitor &visitor) {
    visitor.visitClockInfExpr(this);
}

int32_t ClockInfExpr::evaluate(PublicState *state) {
    uint32_t clock = static_cast<uint32_t>(index->evaluate(state));
    if (SymbolicState *symbolic = state->getSymbolicState()) {
        // The zone holds a bound on -x: negate the constant, keep the strictness. Unsigned so that
        // the empty federation's smallest int32 maps to itself.
        uint32_t r = static_cast<uint32_t>(symbolic->getZone().getInfimum(clock));
        // Clearing the lowest bit leaves twice the bound, which is negated before the strictness
        // bit returns. For -x <= -3, r is -5: -6 becomes 6, and the result 7 reads as a weak 3.
        // The strict -6 becomes 6, a strict 3.
        return static_cast<int32_t>((0u - (r & ~1u)) | (r & 1u));
    }
    if (ConcreteState *concrete = state->getConcreteState()) {
        // Rounds down, so 3.7 gives 3, raw 7. The clock value is used directly, so no sign has to
        // be undone here.
        return weakRaw(toInt32(std::floor(concrete->getClocks()[clock])));
    }
    throw Bug("ClockIndexExp cannot be evaluated");
}
