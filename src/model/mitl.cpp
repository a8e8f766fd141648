/*
 * Builds, walks and prints formula trees. Constructors compute depth bottom-up, so operands must
 * exist before the node that joins them. Processing goes through accept(MitlVisitor), where each
 * concrete node calls the visitor operation for its own type and leaves any descent into operands
 * to the visitor. obtainAtomicExpressions, hasNext and print recurse through the tree by
 * themselves. The methods inherited from Expression are stubs or raise an error.
 */
#include "model/mitl.h"

#include "base/exceptions.h"

#include <algorithm>
#include <ostream>
#include <utility>

void MitlExpr::accept(ExpressionVisitor &) {}

base::Pointer<Expression> MitlExpr::negate() {
    return this;
}

// The 0 is no verdict: MitlTrue returns it as well. Use isTrue and isFalse to recognise a decided
// formula.
int32_t MitlExpr::evaluate(PublicState *) {
    return 0;
}

// Raises an error because an empty set would claim that the formula depends on no variable.
const std::set<unsigned> &MitlExpr::getReads() const {
    throw Bug("getReads should not be called on MitlExpressions");
}

std::ostream &operator<<(std::ostream &os, const MitlExpr &formula) {
    formula.print(os);
    return os;
}

// expr must not be null, since its flags are read here. In the initialisers the bare names mean
// the parameters, so the base class can be set up before the members exist.
MitlAtom::MitlAtom(const base::Pointer<Expression> &expr, std::string source)
    : MitlExpr(expr->isTrivial(), expr->isConvex(), 1), expr(expr), source(std::move(source)) {}

void MitlAtom::obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) {
    atoms.push_back(expr);
}

// Each accept holds a counted pointer for the call: the progression may drop every other
// reference to the node it is visiting.
void MitlAtom::accept(MitlVisitor &visitor) {
    // Building a counted pointer from this works only if it shares its count with the pointers
    // that already own the node.
    base::Pointer<MitlAtom> self(this);
    visitor.visitMitlAtom(self);
}

bool MitlAtom::hasNext() const {
    return false;
}

void MitlAtom::print(std::ostream &os) const {
    os << source;
}

// Constants have depth 0 and atoms depth 1, so a conjunction of (true) and an atom has depth
// max(0, 1) + 1 = 2.
MitlTrue::MitlTrue() : MitlExpr(true, false, 0) {}

void MitlTrue::obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &) {}

void MitlTrue::accept(MitlVisitor &visitor) {
    base::Pointer<MitlTrue> self(this);
    visitor.visitMitlTrue(self);
}

bool MitlTrue::hasNext() const {
    return false;
}

void MitlTrue::print(std::ostream &os) const {
    os << "(true)";
}

MitlFalse::MitlFalse() : MitlExpr(true, false, 0) {}

void MitlFalse::obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &) {}

void MitlFalse::accept(MitlVisitor &visitor) {
    base::Pointer<MitlFalse> self(this);
    visitor.visitMitlFalse(self);
}

bool MitlFalse::hasNext() const {
    return false;
}

void MitlFalse::print(std::ostream &os) const {
    os << "(false)";
}

MitlNext::MitlNext(const base::Pointer<MitlExpr> &sub)
    : MitlExpr(false, false, sub->getDepth() + 1), sub(sub) {}

void MitlNext::obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) {
    sub->obtainAtomicExpressions(atoms);
}

void MitlNext::accept(MitlVisitor &visitor) {
    base::Pointer<MitlNext> self(this);
    visitor.visitMitlNext(self);
}

// Answers without looking at sub. Since atoms and constants return false and binary nodes ask both
// operands, hasNext is true exactly when a MitlNext occurs somewhere in the tree.
bool MitlNext::hasNext() const {
    return true;
}

void MitlNext::print(std::ostream &os) const {
    os << "(X ";
    sub->print(os);
    os << ")";
}

MitlBinary::MitlBinary(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right)
    : MitlExpr(false, false, std::max(left->getDepth(), right->getDepth()) + 1), left(left), right(right) {}

// Appends to atoms without clearing it or dropping repeats: a formula that uses one atom on both
// sides lists its expression twice. The order matches the printed text.
void MitlBinary::obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) {
    left->obtainAtomicExpressions(atoms);
    right->obtainAtomicExpressions(atoms);
}

bool MitlBinary::hasNext() const {
    return left->hasNext() || right->hasNext();
}

MitlConj::MitlConj(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right)
    : MitlBinary(left, right) {}

void MitlConj::accept(MitlVisitor &visitor) {
    base::Pointer<MitlConj> self(this);
    visitor.visitMitlConj(self);
}

// The brackets are always written, so nesting stays readable without precedence rules: atoms a and
// b give (a/\b).
void MitlConj::print(std::ostream &os) const {
    os << "(";
    left->print(os);
    os << "/\\";
    right->print(os);
    os << ")";
}

MitlDisj::MitlDisj(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right)
    : MitlBinary(left, right) {}

void MitlDisj::accept(MitlVisitor &visitor) {
    base::Pointer<MitlDisj> self(this);
    visitor.visitMitlDisj(self);
}

void MitlDisj::print(std::ostream &os) const {
    os << "(";
    left->print(os);
    os << "\\/";
    right->print(os);
    os << ")";
}

MitlInterval::MitlInterval(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right,
                           bool flag, double lower, double upper)
    : MitlBinary(left, right), lower(lower), upper(upper), flag(flag) {}

// With operands a and b, operator U, interval 0 to 10 and flag set, this prints (aU[0;10]*b). The
// limits use the number format currently set on the stream.
void MitlInterval::printWith(std::ostream &os, const char *op) const {
    os << "(";
    left->print(os);
    os << op << "[" << lower << ";" << upper << "]";
    if (flag) {
        os << "*";
    }
    right->print(os);
    os << ")";
}

MitlUntil::MitlUntil(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right, bool flag,
                     double lower, double upper)
    : MitlInterval(left, right, flag, lower, upper) {}

// Until and release share their data and printing through MitlInterval, so this override is what
// lets a visitor tell them apart.
void MitlUntil::accept(MitlVisitor &visitor) {
    base::Pointer<MitlUntil> self(this);
    visitor.visitMitlUntil(self);
}

void MitlUntil::print(std::ostream &os) const {
    printWith(os, "U");
}

MitlRelease::MitlRelease(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right, bool flag,
                         double lower, double upper)
    : MitlInterval(left, right, flag, lower, upper) {}

void MitlRelease::accept(MitlVisitor &visitor) {
    base::Pointer<MitlRelease> self(this);
    visitor.visitMitlRelease(self);
}

void MitlRelease::print(std::ostream &os) const {
    printWith(os, "R");
}
