#pragma once

// Test-only byte code for systems built by hand: expressions that run a function, and clock
// constraints in the compiler's form. Hand-built systems start with the reference clock "t(0)".

#include "model/clockexpr.h"
#include "model/expression.h"
#include "model/system.h"

#include <functional>
#include <set>
#include <utility>

namespace support {

/// Evaluation runs a function; read and write sets as given.
class Code : public TrivialExpression {
public:
    using Function = std::function<int32_t(PublicState *)>;

    explicit Code(Function function, const std::set<unsigned> &readSet = {},
                  const std::set<unsigned> &writeSet = {})
        : function(std::move(function)) {
        setReads(readSet);
        setWrites(writeSet);
    }
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *state) override { return function(state); }

private:
    Function function;
};

inline base::Pointer<Expression> code(Code::Function function, const std::set<unsigned> &reads = {},
                                      const std::set<unsigned> &writes = {}) {
    return new Code(std::move(function), reads, writes);
}

/// x_i - x_j <= bound (< when strict) in the compiler's form; clock 0 stands for the reference clock,
/// whose side is Constant(0) with an empty clock set. The read set holds the clock variables' indices.
inline base::Pointer<ClockExpr> clockConstraint(const System &system, unsigned i, unsigned j, int32_t bound,
                                                bool strict) {
    std::set<unsigned> clocksI, clocksJ, reads;
    if (i != 0) {
        clocksI.insert(i);
        reads.insert(static_cast<unsigned>(system.getClocks()[i]));
    }
    if (j != 0) {
        clocksJ.insert(j);
        reads.insert(static_cast<unsigned>(system.getClocks()[j]));
    }
    Constraint c(new Constant(static_cast<int32_t>(i)), new Constant(static_cast<int32_t>(j)),
                 new Constant(bound), strict, clocksI, clocksJ, bound, bound, reads);
    return new ClockExpr(c);
}

/// x <= bound
inline base::Pointer<ClockExpr> clockLe(const System &system, unsigned x, int32_t bound) {
    return clockConstraint(system, x, 0, bound, false);
}
/// x < bound
inline base::Pointer<ClockExpr> clockLt(const System &system, unsigned x, int32_t bound) {
    return clockConstraint(system, x, 0, bound, true);
}
/// x >= bound
inline base::Pointer<ClockExpr> clockGe(const System &system, unsigned x, int32_t bound) {
    return clockConstraint(system, 0, x, -bound, false);
}
/// x > bound
inline base::Pointer<ClockExpr> clockGt(const System &system, unsigned x, int32_t bound) {
    return clockConstraint(system, 0, x, -bound, true);
}

} // namespace support
