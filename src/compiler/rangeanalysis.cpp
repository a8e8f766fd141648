#include "compiler/rangeanalysis.h"

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "model/system.h"
#include "model/variable.h"
#include "zeda/assignmentkinds.h"
#include "zeda/builtins.h"
#include "zeda/statement.h"
#include "zeda/system.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

constexpr int64_t intMin = std::numeric_limits<int32_t>::min();
constexpr int64_t intMax = std::numeric_limits<int32_t>::max();

// Bounds are computed exactly in 64 bits; a bound that leaves int32 means the value may wrap, so any
// int is possible.
range_t fromWide(int64_t lower, int64_t upper) {
    if (lower < intMin || upper > intMax) {
        return range_t(int32_t(intMin), int32_t(intMax));
    }
    return range_t(int32_t(lower), int32_t(upper));
}

range_t corners(int64_t a, int64_t b, int64_t c, int64_t d) {
    return fromWide(std::min({a, b, c, d}), std::max({a, b, c, d}));
}

int bitLength(int64_t m) {
    int k = 0;
    while (m > 0) {
        ++k;
        m >>= 1;
    }
    return k;
}

bool isEmptyRange(const range_t &r) {
    return r.lower > r.upper;
}

} // namespace

ExpressionAnalyser::ExpressionAnalyser(Compiler *compiler) : scope(nullptr), compiler(compiler) {}

range_t ExpressionAnalyser::binaryRange(range_t a, int32_t kind, range_t b) {
    const int64_t alo = a.lower;
    const int64_t ahi = a.upper;
    const int64_t blo = b.lower;
    const int64_t bhi = b.upper;
    // An operand without values (a constant array read out of bounds, say) never gives the operation a
    // value either; only the short-circuit operators can still yield one.
    if ((isEmptyRange(a) || isEmptyRange(b)) && kind != AND && kind != OR) {
        return range_t();
    }
    switch (kind) {
    case PLUS:
        return fromWide(alo + blo, ahi + bhi);
    case MINUS:
        return fromWide(alo - bhi, ahi - blo);
    case MULT:
        return corners(alo * blo, alo * bhi, ahi * blo, ahi * bhi);
    case DIV: {
        int64_t w;
        int64_t v;
        if (blo * bhi > 0) {
            w = blo;
            v = bhi;
        } else if (blo == 0 && bhi == 0) {
            w = 1;
            v = -1;
        } else if (blo == 0) {
            w = 1;
            v = bhi;
        } else if (bhi == 0) {
            w = blo;
            v = -1;
        } else {
            w = -1;
            v = 1;
        }
        return corners(alo / w, alo / v, ahi / w, ahi / v);
    }
    case MOD: {
        if (blo == bhi && alo == ahi && blo != 0) {
            const int64_t r = alo % blo;
            return range_t(int32_t(r), int32_t(r));
        }
        const int64_t m = std::max(blo < 0 ? -blo : blo, bhi < 0 ? -bhi : bhi);
        return range_t(int32_t(std::min<int64_t>(0, std::max(-m, alo))),
                       int32_t(std::max<int64_t>(0, std::min(m, ahi))));
    }
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR: {
        // Operands whose magnitude is at most M lie in [-2^k, 2^k - 1] with k the bit length of M; bitwise
        // operations keep that property.
        const int64_t m = std::max(
            {alo < 0 ? -alo : alo, ahi < 0 ? -ahi : ahi, blo < 0 ? -blo : blo, bhi < 0 ? -bhi : bhi});
        const int k = bitLength(m);
        const bool negative = kind == BIT_AND ? (alo < 0 && blo < 0) : (alo < 0 || blo < 0);
        const int64_t limit = int64_t(1) << k;
        return fromWide(negative ? -limit : 0, limit - 1);
    }
    case BIT_LSHIFT:
        if (blo >= 0 && bhi <= 31) {
            return corners(alo * (int64_t(1) << blo), alo * (int64_t(1) << bhi), ahi * (int64_t(1) << blo),
                           ahi * (int64_t(1) << bhi));
        }
        return range_t(int32_t(intMin), int32_t(intMax));
    case BIT_RSHIFT:
        if (blo >= 0 && bhi <= 31) {
            return corners(alo >> blo, alo >> bhi, ahi >> blo, ahi >> bhi);
        }
        return range_t(int32_t(std::min<int64_t>(alo, 0)), int32_t(std::max<int64_t>(ahi, 0)));
    case AND:
        return range_t(!a.contains(0) && !b.contains(0) ? 1 : 0,
                       !(a == range_t(0, 0)) && !(b == range_t(0, 0)) ? 1 : 0);
    case OR:
        return range_t(!a.contains(0) || !b.contains(0) ? 1 : 0,
                       !(a == range_t(0, 0)) || !(b == range_t(0, 0)) ? 1 : 0);
    case MIN:
        return range_t(std::min(a.lower, b.lower), std::min(a.upper, b.upper));
    case MAX:
        return range_t(std::max(a.lower, b.lower), std::max(a.upper, b.upper));
    case LT:
        return range_t(ahi < blo ? 1 : 0, alo < bhi ? 1 : 0);
    case LE:
        return range_t(ahi <= blo ? 1 : 0, alo <= bhi ? 1 : 0);
    case GE:
        return range_t(alo >= bhi ? 1 : 0, ahi >= blo ? 1 : 0);
    case GT:
        return range_t(alo > bhi ? 1 : 0, ahi > blo ? 1 : 0);
    case EQ: {
        const range_t j = a.join(b);
        return range_t(!isEmptyRange(j) && j.lower == j.upper ? 1 : 0, isEmptyRange(a.intersect(b)) ? 0 : 1);
    }
    case NEQ: {
        const range_t j = a.join(b);
        return range_t(isEmptyRange(a.intersect(b)) ? 1 : 0, !isEmptyRange(j) && j.lower < j.upper ? 1 : 0);
    }
    default:
        throw UndefinedRangeException("rangeOfBinary");
    }
}

range_t ExpressionAnalyser::rangeOfBinary(const expression_t &left, int32_t kind, const expression_t &right) {
    const range_t a = getRange(left);
    const range_t b = getRange(right);
    try {
        return binaryRange(a, kind, b);
    } catch (const UndefinedRangeException &) {
        throw UndefinedRangeException("rangeOfBinary: " + left.toString(false) + " " + right.toString(false));
    }
}

range_t ExpressionAnalyser::getRange(const expression_t &expr) {
    const int32_t kind = expr.getKind();
    if (isAssignment(kind) && expr[0].getType().is(BOOL)) {
        // A bool stores the truth value of what it is given: b = -5 leaves 1.
        return range_t(0, 1);
    }
    if (isAssignment(kind) && kind != ASSIGN) {
        // A compound assignment stores its operator's result, clipped to the declared range.
        static const int32_t ops[] = {PLUS,    MINUS,  DIV,     MOD,        MULT,
                                      BIT_AND, BIT_OR, BIT_XOR, BIT_LSHIFT, BIT_RSHIFT};
        return getDeclaredRange(expr[0]).intersect(rangeOfBinary(expr[0], ops[kind - ASSIGN_PLUS], expr[1]));
    }
    switch (kind) {
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX:
        return rangeOfBinary(expr[0], kind, expr[1]);
    case AND:
    case OR:
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT:
        try {
            return rangeOfBinary(expr[0], kind, expr[1]);
        } catch (const UndefinedRangeException &) {
            // Doubles compared (d > 1.0) have no range, but the comparison is a truth value all the same.
            return range_t(0, 1);
        }
    case ASSIGN:
        return getDeclaredRange(expr[0]).intersect(getRange(expr[1]));
    case IDENTIFIER:
    case DOT:
    case Constants::ARRAY:
        return getDeclaredRange(expr);
    case CONSTANT:
        return range_t(expr.getValue());
    case POST_INCREMENT:
    case POST_DECREMENT:
        return getRange(expr[0]);
    case PRE_INCREMENT: {
        const range_t d = getDeclaredRange(expr[0]);
        if (d.lower == intMax) {
            return range_t();
        }
        return range_t(d.lower + 1, d.upper);
    }
    case PRE_DECREMENT: {
        const range_t d = getDeclaredRange(expr[0]);
        if (d.upper == intMin) {
            return range_t();
        }
        return range_t(d.lower, d.upper - 1);
    }
    case UNARY_MINUS: {
        const range_t r = getRange(expr[0]);
        return fromWide(-int64_t(r.upper), -int64_t(r.lower));
    }
    case COMMA:
        return getRange(expr[1]);
    case FUNCALL:
        return getRange(expr.getType());
    case BUILTIN: {
        if (expr.getValue() != BUILTIN_ABS) {
            // fint: a clock constraint's bound needs the value of fint(D) for a double constant D.
            if (computesConstant(expr[0])) {
                return range_t(compiler->evaluateConstant(expr));
            }
            return range_t(int32_t(intMin), int32_t(intMax));
        }
        const range_t r = getRange(expr[0]);
        if (r.lower >= 0) {
            return r;
        }
        if (r.upper <= 0) {
            return fromWide(-int64_t(r.upper), -int64_t(r.lower));
        }
        return fromWide(0, std::max(-int64_t(r.lower), int64_t(r.upper)));
    }
    case XOR:
    case FORALL:
    case EXISTS:
        // Truth values, wherever an integer may stand (an index, a sup bound).
        return range_t(0, 1);
    case NOT: {
        range_t r;
        try {
            r = getRange(expr[0]);
        } catch (const UndefinedRangeException &) {
            return range_t(0, 1);
        }
        if (r == range_t(0, 0)) {
            return range_t(1, 1);
        }
        return r.contains(0) ? range_t(0, 1) : range_t(0, 0);
    }
    case INLINE_IF: {
        const range_t c = getRange(expr[0]);
        if (!c.contains(0)) {
            return getRange(expr[1]);
        }
        if (c == range_t(0, 0)) {
            return getRange(expr[2]);
        }
        return getRange(expr[1]).join(getRange(expr[2]));
    }
    case SUM: {
        auto [lo, hi] = expr[0].getType().getRange();
        const int32_t lower = compiler->evaluateConstant(lo);
        const int32_t upper = compiler->evaluateConstant(hi);
        if (upper < lower) {
            // A sum of no terms is 0: an empty range would hide that value from sup and inf.
            return range_t(0, 0);
        }
        const symbol_t variable = expr[0].getSymbol();
        int64_t sumLower = 0;
        int64_t sumUpper = 0;
        for (int64_t i = lower; i <= upper; ++i) {
            const range_t r = getRange(Compiler::substitute(expr[1], variable, int32_t(i)));
            // Saturate: once a bound leaves int32 the sum may wrap anywhere.
            sumLower = std::max(sumLower + r.lower, intMin - 1);
            sumUpper = std::min(sumUpper + r.upper, intMax + 1);
        }
        return fromWide(sumLower, sumUpper);
    }
    default:
        throw UndefinedRangeException("getRange: " + expr.toString(false));
    }
}

range_t ExpressionAnalyser::getRange(const type_t &type) {
    switch (type.getKind()) {
    case CONSTANT:
    case URGENT:
    case COMMITTED:
    case META:
    case LABEL:
    case REF:
    case Constants::ARRAY:
        if (type.getSize() > 0) {
            return getRange(type[0]);
        }
        break;
    case BOOL:
    case LOCATION:
        return range_t(0, 1);
    case RANGE: {
        auto [lo, hi] = type.getRange();
        return range_t(compiler->evaluateConstant(lo), compiler->evaluateConstant(hi));
    }
    default:
        break;
    }
    throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.toString());
}

range_t ExpressionAnalyser::getDeclaredRange(const expression_t &expr) {
    Symbol *s = findSymbol(expr);
    if (s == nullptr) {
        return getRange(expr.getType());
    }
    if (!s->parameter) {
        if (s->type.is(CONSTANT)) {
            std::set<PossibleIndex> indices;
            collectPossibleIndex(expr, indices);
            range_t result;
            for (const PossibleIndex &index : indices) {
                Variable *variable = compiler->getVariable(index.second);
                if (!variable->isConstant()) {
                    // A constant local of a function is a cell that each call initialises, so only its
                    // type bounds it (the whole int range when the type gives none).
                    try {
                        return getRange(s->type);
                    } catch (const UndefinedRangeException &) {
                        return range_t(int32_t(intMin), int32_t(intMax));
                    }
                }
                const int32_t value = variable->evaluate(nullptr);
                result = result.join(range_t(value));
            }
            return result;
        }
        return rangeOfCells(expr, s);
    }
    // A reference has the range of what it refers to (the values of a constant, which its type need not
    // bound). A parameter passed by value that is not constant is a variable of the process: its updates
    // may leave the argument's value, so only its declared type bounds it.
    if (!s->value.empty() && (s->reference || s->type.isConstant())) {
        return getRange(s->value);
    }
    return rangeOfCells(expr, s);
}

range_t ExpressionAnalyser::rangeOfCells(const expression_t &expr, Symbol *s) {
    // The bounds the cells were declared with. A process's local may be bounded by the process's
    // parameters (int[0, k] v), which a property, compiled in the global scope, cannot evaluate, and the
    // processes of a template's free parameter each bound it differently.
    std::set<PossibleIndex> indices;
    collectPossibleIndex(expr, indices);
    const size_t count = compiler->getSystem()->getVariables().size();
    range_t result;
    for (const PossibleIndex &index : indices) {
        Variable *cell = index.second < count ? compiler->getVariable(index.second) : nullptr;
        if (dynamic_cast<StateVariable *>(cell) == nullptr && dynamic_cast<MetaVariable *>(cell) == nullptr &&
            dynamic_cast<StateBitVariable *>(cell) == nullptr &&
            dynamic_cast<MetaBitVariable *>(cell) == nullptr &&
            dynamic_cast<StaticVariable *>(cell) == nullptr) {
            return getRange(s->type);
        }
        result = result.join(range_t(cell->getLowerBound(), cell->getUpperBound()));
    }
    return indices.empty() ? getRange(s->type) : result;
}

bool ExpressionAnalyser::computesConstant(const expression_t &expr) {
    const std::function<bool(const expression_t &)> constantName = [this,
                                                                    &constantName](const expression_t &name) {
        const Symbol *s = findSymbol(name);
        if (s == nullptr || s->reference || !s->type.isConstant()) {
            return false;
        }
        // A parameter of a function has no value here; one of a process has its argument's.
        return !s->parameter || (!s->value.empty() && s->value.computesConstant(constantName));
    };
    return expr.computesConstant(constantName);
}

Symbol *ExpressionAnalyser::findSymbol(const expression_t &expr) {
    switch (expr.getKind()) {
    case Constants::ARRAY: {
        Symbol *s = findSymbol(expr[0]);
        // Names that do not resolve here (an expanded template seen from outside) have no Symbol.
        while (s != nullptr && s->reference) {
            s = s->getFirstChild();
        }
        return s == nullptr ? nullptr : s->getFirstChild();
    }
    case DOT: {
        if (expr[0].getKind() == FUNCALL) {
            return nullptr;
        }
        Symbol *s = findSymbol(expr[0]);
        while (s != nullptr && s->reference) {
            s = s->getFirstChild();
        }
        return s == nullptr ? nullptr : s->findChild(uint32_t(expr.getIndex()));
    }
    default: {
        if (scope == nullptr) {
            return nullptr;
        }
        const symbol_t symbol = expr.getSymbol();
        return symbol.empty() ? nullptr : scope->resolve(symbol);
    }
    }
}

void ExpressionAnalyser::collectPossibleIndex(const expression_t &expr, std::set<PossibleIndex> &result) {
    if (expr.empty()) {
        return;
    }
    const int32_t kind = expr.getKind();
    switch (kind) {
    case IDENTIFIER: {
        Symbol *s = scope == nullptr ? nullptr : scope->resolve(expr.getSymbol());
        if (s == nullptr) {
            return;
        }
        if (s->reference) {
            if (!s->parameter) {
                throw Bug(boost::format("Not Implemented: %1%") %
                          "void ExpressionAnalyser::collectPossibleIndex(const ZEDA::expression_t&, "
                          "std::set<PossibleIndex>&)");
            }
            if (!s->value.empty()) {
                collectPossibleIndex(s->value, result);
            }
            return;
        }
        result.emplace(s, s->getAbsoluteOffset());
        return;
    }
    case Constants::ARRAY: {
        range_t r;
        try {
            r = getRange(expr[1]);
        } catch (const UndefinedRangeException &) {
            // An index without a range, such as a function's const int parameter, may be any element.
            r = range_t(int32_t(intMin), int32_t(intMax));
        }
        std::set<PossibleIndex> arrays;
        collectPossibleIndex(expr[0], arrays);
        for (const PossibleIndex &array : arrays) {
            Symbol *a = array.first;
            Symbol *element = a->getFirstChild();
            if (element == nullptr) {
                continue;
            }
            const int64_t l = a->lower;
            const int64_t from = std::max<int64_t>(l, r.lower) - l;
            const int64_t to = std::min<int64_t>(a->upper, r.upper) - l;
            for (int64_t k = from; k <= to; ++k) {
                result.emplace(element, unsigned(array.second + k * element->size));
            }
        }
        return;
    }
    case DOT: {
        std::set<PossibleIndex> records;
        collectPossibleIndex(expr[0], records);
        for (const PossibleIndex &record : records) {
            Symbol *f = record.first->findChild(uint32_t(expr.getIndex()));
            if (f == nullptr) {
                continue;
            }
            if (f->reference) {
                if (!f->parameter) {
                    throw Bug(boost::format("Not Implemented: %1%") %
                              "void ExpressionAnalyser::collectPossibleIndex(const ZEDA::expression_t&, "
                              "std::set<PossibleIndex>&)");
                }
                collectPossibleIndex(f->value, result);
            } else {
                result.emplace(f, record.second + f->relativeOffset);
            }
        }
        return;
    }
    case INLINE_IF:
        collectPossibleIndex(expr[1], result);
        collectPossibleIndex(expr[2], result);
        return;
    case COMMA:
        collectPossibleIndex(expr[1], result);
        return;
    default:
        break;
    }
    if (isAssignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT) {
        collectPossibleIndex(expr[0], result);
        return;
    }
    // A logical xor designates no variable, as && and || do not.
    if ((kind >= 23 && kind <= 29) || (kind >= 61 && kind <= 89) || kind == 91 ||
        (kind >= 108 && kind != BUILTIN)) {
        throw Bug(boost::format("Expression not supported (%1%)") % kind);
    }
}

PossibleIndex ExpressionAnalyser::uniqueIndex(const expression_t &expr) {
    std::set<PossibleIndex> indices;
    collectPossibleIndex(expr, indices);
    if (indices.size() == 1) {
        return *indices.begin();
    }
    return PossibleIndex(nullptr, 0);
}

void ExpressionAnalyser::addDesignated(const expression_t &expr, std::set<unsigned> &reads) {
    std::set<PossibleIndex> indices;
    collectPossibleIndex(expr, indices);
    for (const PossibleIndex &index : indices) {
        for (unsigned i = 0; i < index.first->size; ++i) {
            reads.insert(index.second + i);
        }
    }
}

void ExpressionAnalyser::collectReads(const expression_t &expr, std::set<unsigned> &reads) {
    if (expr.empty()) {
        return;
    }
    const int32_t kind = expr.getKind();
    if ((kind >= PLUS && kind <= MAX) || (kind >= FRACTION && kind <= GT)) {
        collectReads(expr[0], reads);
        collectReads(expr[1], reads);
        addDesignated(expr[0], reads);
        addDesignated(expr[1], reads);
        return;
    }
    // The mathematical functions read their arguments like any operator.
    if (kind == RATE || kind == NOT || kind == UNARY_MINUS || (kind >= COS && kind <= FLOOR) ||
        kind == BUILTIN || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            collectReads(expr[i], reads);
            addDesignated(expr[i], reads);
        }
        return;
    }
    switch (kind) {
    case FORALL:
    case EXISTS:
    case SUM:
        collectReads(expr[1], reads);
        return;
    case IDENTIFIER:
    case CONSTANT:
    case DOUBLE:
        return;
    case Constants::ARRAY:
        collectReads(expr[0], reads);
        collectReads(expr[1], reads);
        addDesignated(expr[1], reads);
        return;
    case LIST:
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            collectReads(expr[i], reads);
            addDesignated(expr[i], reads);
        }
        return;
    case DOT:
        collectReads(expr[0], reads);
        return;
    case INLINE_IF:
        collectReads(expr[0], reads);
        collectReads(expr[1], reads);
        collectReads(expr[2], reads);
        addDesignated(expr[0], reads);
        return;
    case COMMA:
        collectReads(expr[0], reads);
        collectReads(expr[1], reads);
        return;
    case SYNC:
        collectReads(expr[0], reads);
        return;
    case FUNCALL: {
        for (uint32_t i = 1; i < expr.getSize(); ++i) {
            collectReads(expr[i], reads);
            addDesignated(expr[i], reads);
        }
        if (expr[0].getKind() != DOT && scope != nullptr) {
            if (Symbol *function = scope->resolve(expr[0].getSymbol())) {
                collectBody(function, reads);
            }
        }
        return;
    }
    default:
        break;
    }
    if (isAssignment(kind)) {
        collectReads(expr[0], reads);
        collectReads(expr[1], reads);
        addDesignated(expr[1], reads);
        return;
    }
    std::cerr << expr.toString(false) << std::endl;
    throw Bug(boost::format("Expression not supported (%1%)") % kind);
}

void ExpressionAnalyser::collectWrites(const expression_t &expr, std::set<unsigned> &writes) {
    if (expr.empty()) {
        return;
    }
    const int32_t kind = expr.getKind();
    auto addUnique = [&](const expression_t &lvalue) {
        const PossibleIndex index = uniqueIndex(lvalue);
        if (index.first != nullptr) {
            for (unsigned i = 0; i < index.first->size; ++i) {
                writes.insert(index.second + i);
            }
        }
    };
    if ((kind >= PLUS && kind <= BIT_RSHIFT) || kind == MIN || kind == MAX ||
        (kind >= FRACTION && kind <= GT) || kind == Constants::ARRAY || kind == COMMA) {
        collectWrites(expr[0], writes);
        collectWrites(expr[1], writes);
        return;
    }
    if (kind == AND || kind == OR || kind == XOR) {
        collectWrites(expr[0], writes);
        return;
    }
    if (kind == RATE || kind == NOT || kind == UNARY_MINUS || kind == DOT || kind == SYNC) {
        collectWrites(expr[0], writes);
        return;
    }
    if (kind == FORALL || kind == EXISTS || kind == SUM) {
        collectWrites(expr[1], writes);
        return;
    }
    if (kind == BUILTIN) {
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            collectWrites(expr[i], writes);
        }
        return;
    }
    if ((kind >= COS && kind <= FLOOR) || kind == IDENTIFIER || kind == CONSTANT || kind == FUNCALL ||
        kind == DOUBLE) {
        return;
    }
    if (isAssignment(kind)) {
        collectWrites(expr[0], writes);
        collectWrites(expr[1], writes);
        addUnique(expr[0]);
        return;
    }
    if (kind >= POST_INCREMENT && kind <= PRE_DECREMENT) {
        collectWrites(expr[0], writes);
        addUnique(expr[0]);
        return;
    }
    if (kind == INLINE_IF) {
        collectWrites(expr[0], writes);
        std::set<unsigned> first;
        std::set<unsigned> second;
        collectWrites(expr[1], first);
        collectWrites(expr[2], second);
        std::set_intersection(first.begin(), first.end(), second.begin(), second.end(),
                              std::inserter(writes, writes.end()));
        return;
    }
    if (kind == LIST) {
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            collectWrites(expr[i], writes);
        }
        return;
    }
    throw Bug(boost::format("Expression not supported (%1%)") % kind);
}

void ExpressionAnalyser::collectBody(Symbol *function, std::set<unsigned> &reads) {
    auto *record = static_cast<function_t *>(function->record);
    if (record == nullptr || record->body == nullptr) {
        return;
    }
    // A body adds the same reads wherever it is called from, so one walk per outermost call is enough:
    // walking it at each call took time exponential in the depth of functions that call another one
    // several times. A recursive call is skipped likewise. A body called from one being walked is queued
    // rather than walked at once, so a chain of calls thousands deep does not nest as deep here.
    if (walkingBodies) {
        if (walkedBodies.insert(function).second) {
            pendingBodies.emplace_back(function, &reads);
        }
        return;
    }
    walkedBodies.clear();
    walkedBodies.insert(function);
    pendingBodies.assign(1, {function, &reads});
    // The body's names resolve in the function's scope; the caller's comes back however the walk ends.
    struct Walk {
        ExpressionAnalyser &analyser;
        Symbol *const caller;
        explicit Walk(ExpressionAnalyser &analyser) : analyser(analyser), caller(analyser.scope) {
            analyser.walkingBodies = true;
        }
        ~Walk() {
            analyser.scope = caller;
            analyser.walkingBodies = false;
            analyser.pendingBodies.clear();
        }
    } walk(*this);
    while (!pendingBodies.empty()) {
        const auto [next, into] = pendingBodies.back();
        pendingBodies.pop_back();
        scope = next;
        FunctionAnalyserRead visitor(this, into);
        static_cast<function_t *>(next->record)->body->accept(&visitor);
    }
}

void FunctionAnalyserRead::visitExpression(expression_t expr) {
    analyser->collectReads(expr, *reads);
    // A statement's own expression is read where it stands alone: a returned or asserted variable, a
    // condition that is a variable or an element. Only a plain assignment uses its target unread.
    if (!expr.empty() && expr.getKind() != ASSIGN) {
        analyser->addDesignated(expr, *reads);
    }
}
