#pragma once

// MITL by its definition over a whole timed run whose times lie on a grid: every stay starts and ends
// at a multiple of the grain and every bound is a whole multiple of it, so a formula's value is
// constant between neighbouring multiples, and the run is looked at in each multiple (a point per stay
// that lies there) and in the middle of each gap. Kept apart from the checker's own sets and
// progression: it asks the definition at each such moment, witness by witness.

#include "model/mitl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mitloracle {

enum class Truth : uint8_t { False, Unknown, True };

inline Truth both(Truth a, Truth b) {
    return a < b ? a : b;
}
inline Truth either(Truth a, Truth b) {
    return a < b ? b : a;
}

/// A stay of the run: its start, its length (infinite for the last), whether a transition ends it
/// (rather than a cut delay), and the values of the atoms in it.
struct Stay {
    double start;
    double length;
    bool moved;
};

/// The sum of the upper bounds of formula's intervals: no value at the run's start looks further.
inline double reachOf(const MitlExpr &formula) {
    if (const auto *next = dynamic_cast<const MitlNext *>(&formula)) {
        return reachOf(*next->getSub());
    }
    const auto *binary = dynamic_cast<const MitlBinary *>(&formula);
    if (binary == nullptr) {
        return 0;
    }
    double upper = 0;
    if (const auto *until = dynamic_cast<const MitlUntil *>(&formula)) {
        upper = until->getUpper();
    } else if (const auto *release = dynamic_cast<const MitlRelease *>(&formula)) {
        upper = release->getUpper();
    }
    return std::max(upper, 0.0) + reachOf(*binary->getLeft()) + reachOf(*binary->getRight());
}

/// The value of formula at the start of the run. atom(a, i) is atom a's value in stay i. A next
/// operator whose transition lies past the last stay is unknown (unless its operand is the constant
/// true or false), and so is what depends on it.
class Evaluator {
public:
    /// reach: how far past its start the last, endless stay is looked at (beyond every interval the
    /// formula can reach from there).
    Evaluator(std::vector<Stay> stays, double grain, double reach,
              std::function<bool(const MitlAtom &, size_t)> atom)
        : stays(std::move(stays)), atom(std::move(atom)) {
        for (size_t i = 0; i < this->stays.size(); ++i) {
            const Stay &stay = this->stays[i];
            starts.push_back(moments.size());
            moments.push_back({stay.start, i, true});
            const double length = std::isinf(stay.length) ? reach : stay.length;
            const auto cells = static_cast<int64_t>(std::llround(length / grain));
            for (int64_t c = 0; c < cells; ++c) {
                moments.push_back({stay.start + (double(c) + 0.5) * grain, i, false});
                if (c + 1 < cells) {
                    moments.push_back({stay.start + double(c + 1) * grain, i, true});
                }
            }
        }
    }

    Truth operator()(const MitlExpr &formula) { return at(formula, 0); }

private:
    struct Moment {
        double time;
        size_t stay;
        bool point; ///< else the middle of a gap between two multiples
    };
    static constexpr double EPS = 1e-9;

    Truth at(const MitlExpr &formula, size_t i) {
        const auto key = std::make_pair(&formula, i);
        if (auto found = memo.find(key); found != memo.end()) {
            return found->second;
        }
        Truth value = Truth::Unknown;
        if (formula.isTrue() || formula.isFalse()) {
            value = formula.isTrue() ? Truth::True : Truth::False;
        } else if (const auto *a = dynamic_cast<const MitlAtom *>(&formula)) {
            value = atom(*a, moments[i].stay) ? Truth::True : Truth::False;
        } else if (const auto *next = dynamic_cast<const MitlNext *>(&formula)) {
            size_t s = moments[i].stay;
            while (s < stays.size() && !stays[s].moved) {
                ++s;
            }
            // Past the last transition true and false hold as written; the rest is unknown.
            const MitlExpr &sub = *next->getSub();
            value = s + 1 < stays.size() ? at(sub, starts[s + 1])
                    : sub.isTrue()       ? Truth::True
                    : sub.isFalse()      ? Truth::False
                                         : Truth::Unknown;
        } else if (const auto *conj = dynamic_cast<const MitlConj *>(&formula)) {
            value = both(at(*conj->getLeft(), i), at(*conj->getRight(), i));
        } else if (const auto *disj = dynamic_cast<const MitlDisj *>(&formula)) {
            value = either(at(*disj->getLeft(), i), at(*disj->getRight(), i));
        } else if (const auto *until = dynamic_cast<const MitlUntil *>(&formula)) {
            value = untilAt(*until->getLeft(), *until->getRight(), until->getLower(), until->getUpper(), i);
        } else if (const auto *release = dynamic_cast<const MitlRelease *>(&formula)) {
            value = untilAt(*release->getLeft(), *release->getRight(), release->getLower(),
                            release->getUpper(), i, true);
        }
        memo.emplace(key, value);
        return value;
    }

    /// Some witness w in the interval from moment i where right holds, and left at every moment from i
    /// up to w: those before it, and the part of w's gap before w when w is a gap's middle. With
    /// negated, the release: not (not left U not right).
    Truth untilAt(const MitlExpr &left, const MitlExpr &right, double lower, double upper, size_t i,
                  bool negated = false) {
        const auto value = [&](const MitlExpr &formula, size_t w) {
            const Truth truth = at(formula, w);
            return negated ? static_cast<Truth>(2 - static_cast<int>(truth)) : truth;
        };
        Truth result = Truth::False;
        const double now = moments[i].time;
        Truth before = Truth::True; // left over [i, w)
        for (size_t w = i; lower <= upper && w < moments.size() && moments[w].time <= now + upper + EPS;
             ++w) {
            if (moments[w].time >= now + lower - EPS) {
                Truth witness = both(before, value(right, w));
                if (w != i && !moments[w].point) {
                    witness = both(witness, value(left, w));
                }
                result = either(result, witness);
            }
            before = both(before, value(left, w));
        }
        return negated ? static_cast<Truth>(2 - static_cast<int>(result)) : result;
    }

    std::vector<Stay> stays;
    std::function<bool(const MitlAtom &, size_t)> atom;
    std::vector<Moment> moments;
    std::vector<size_t> starts; ///< per stay, its first moment
    std::map<std::pair<const MitlExpr *, size_t>, Truth> memo;
};

/// A random formula of at most depth levels of operators over atom(0) to atom(atoms - 1) and true:
/// intervals start at 0 to 2 and last 0 to 3, and are now and then written backwards.
inline base::Pointer<MitlExpr> randomFormula(std::mt19937 &random, int depth, int atoms,
                                             const std::function<base::Pointer<MitlExpr>(int)> &atom) {
    const int kind = depth == 0 ? 0 : int(random() % 7);
    if (kind == 0) {
        const int which = int(random() % uint32_t(atoms * 2 + 1));
        return which == atoms * 2 ? base::Pointer<MitlExpr>(new MitlTrue()) : atom(which % atoms);
    }
    const auto sub = [&] { return randomFormula(random, depth - 1, atoms, atom); };
    switch (kind) {
    case 1:
        return new MitlConj(sub(), sub());
    case 2:
        return new MitlDisj(sub(), sub());
    case 3:
        return new MitlNext(sub());
    default: {
        const double lower = double(random() % 3);
        const double upper = lower > 0 && random() % 8 == 0 ? lower - 1 : lower + double(random() % 4);
        const base::Pointer<MitlExpr> left = sub();
        const base::Pointer<MitlExpr> right = sub();
        if (kind == 4 || kind == 5) {
            return new MitlUntil(left, right, false, lower, upper);
        }
        return new MitlRelease(left, right, false, lower, upper);
    }
    }
}

/// formula as a query writes it, atoms by their source text.
inline std::string queryText(const MitlExpr &formula) {
    if (formula.isTrue() || formula.isFalse()) {
        return formula.isTrue() ? "true" : "false";
    }
    if (const auto *atom = dynamic_cast<const MitlAtom *>(&formula)) {
        return "(" + atom->getSource() + ")";
    }
    if (const auto *next = dynamic_cast<const MitlNext *>(&formula)) {
        return "(X " + queryText(*next->getSub()) + ")";
    }
    const auto &binary = dynamic_cast<const MitlBinary &>(formula);
    std::string op;
    if (const auto *until = dynamic_cast<const MitlUntil *>(&formula)) {
        op = " U[" + std::to_string(int(until->getLower())) + ";" + std::to_string(int(until->getUpper())) +
             "] ";
    } else if (const auto *release = dynamic_cast<const MitlRelease *>(&formula)) {
        op = " R[" + std::to_string(int(release->getLower())) + ";" +
             std::to_string(int(release->getUpper())) + "] ";
    } else {
        op = dynamic_cast<const MitlConj *>(&formula) != nullptr ? " /\\ " : " \\/ ";
    }
    return "(" + queryText(*binary.getLeft()) + op + queryText(*binary.getRight()) + ")";
}

} // namespace mitloracle
