#pragma once
// Random state formulas over a system's locations, v and its clocks, with their meaning on concrete
// states, for the oracles that evaluate formulas on the states they reach.

#include "model/concretestate.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "support/names.h"
#include "support/randommodels.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace checkertest {

/// A formula as query text and as a test on concrete states.
struct Goal {
    std::string text;
    std::function<bool(ConcreteState &)> holds;
};

/// Comparison operators of the atoms, in the order compare() takes them.
inline const char *const COMPARISONS[] = {" < ", " <= ", " == ", " != ", " >= ", " > "};

inline bool compare(double value, int op, int constant) {
    const bool results[] = {
        value<constant, value <= constant, value == constant, value != constant, value >= constant, value>
            constant};
    return results[op];
}

/// A random formula of the given depth, strict comparisons and != among its atoms. Clock constants are
/// multiples of scale, as the random models' are. With differences, atoms may also compare x0 - x1
/// with a constant.
inline Goal randomGoal(std::mt19937 &random, System &system, int depth, bool differences = false,
                       int scale = support::SCALE) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    if (depth == 0 || pick(3) == 0) {
        switch (pick(differences ? 4 : 3)) {
        case 0: {
            const size_t p = size_t(pick(int(system.getProcesses().size())));
            const std::vector<Location *> &locations = system.getProcesses()[p]->getLocations();
            const Location *location = locations[size_t(pick(int(locations.size())))];
            return {system.getProcesses()[p]->getName() + "." + location->getName(),
                    [p, location](ConcreteState &s) { return s.getLocation(unsigned(p)) == location; }};
        }
        case 1: {
            const int value = pick(3);
            return {"v == " + std::to_string(value),
                    [value](ConcreteState &s) { return s.getIntArray().values[0] == value; }};
        }
        default: {
            const int op = pick(6);
            const size_t clock = 1 + size_t(pick(int(system.getClockCount()) - 1));
            const int constant = scale * pick(4);
            return {support::numbered("x", long(clock) - 1) + COMPARISONS[op] + std::to_string(constant),
                    [op, clock, constant](ConcreteState &s) {
                        return compare(s.getClocks()[clock], op, constant);
                    }};
        }
        case 3: {
            const int op = pick(6);
            const int constant = scale * (pick(5) - 2);
            return {"x0 - x1" + std::string(COMPARISONS[op]) + std::to_string(constant),
                    [op, constant](ConcreteState &s) {
                        return compare(s.getClocks()[1] - s.getClocks()[2], op, constant);
                    }};
        }
        }
    }
    const Goal left = randomGoal(random, system, depth - 1, differences, scale);
    const int connective = pick(4);
    if (connective == 0) {
        return {"!(" + left.text + ")", [left](ConcreteState &s) { return !left.holds(s); }};
    }
    const Goal right = randomGoal(random, system, depth - 1, differences, scale);
    switch (connective) {
    case 1:
        return {"(" + left.text + " && " + right.text + ")",
                [left, right](ConcreteState &s) { return left.holds(s) && right.holds(s); }};
    case 2:
        return {"(" + left.text + " || " + right.text + ")",
                [left, right](ConcreteState &s) { return left.holds(s) || right.holds(s); }};
    default:
        return {"(" + left.text + " imply " + right.text + ")",
                [left, right](ConcreteState &s) { return !left.holds(s) || right.holds(s); }};
    }
}

} // namespace checkertest
