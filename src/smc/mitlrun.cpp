#include "smc/mitlrun.h"

#include "smc/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

using Truth = MitlRun::Truth;

Truth both(Truth a, Truth b) {
    return std::min(a, b);
}

Truth either(Truth a, Truth b) {
    return std::max(a, b);
}

Truth negation(Truth a) {
    return static_cast<Truth>(2 - static_cast<int>(a));
}

/// Whether formula is an until or release; if so, lower and upper are its interval's bounds.
bool temporalInterval(const MitlExpr &formula, double &lower, double &upper) {
    if (const auto *interval = dynamic_cast<const MitlInterval *>(&formula)) {
        lower = interval->getLower();
        upper = interval->getUpper();
        return true;
    }
    return false;
}

bool isTemporal(const MitlExpr &formula) {
    return dynamic_cast<const MitlInterval *>(&formula) != nullptr;
}

/// Whether formula is an until or release, or a conjunction or disjunction with one outside a next
/// operator.
bool hasTemporalOperator(const MitlExpr &formula) {
    if (isTemporal(formula)) {
        return true;
    }
    const auto *binary = dynamic_cast<const MitlBinary *>(&formula);
    return binary != nullptr &&
           (hasTemporalOperator(*binary->getLeft()) || hasTemporalOperator(*binary->getRight()));
}

/// Sorts moments and keeps one of those within rounding of each other: the first.
void mergeMoments(std::vector<double> &moments) {
    std::sort(moments.begin(), moments.end());
    size_t kept = 0;
    for (double moment : moments) {
        if (kept == 0 || moment - moments[kept - 1] > SAME_MOMENT) {
            moments[kept++] = moment;
        }
    }
    moments.resize(kept);
}

} // namespace

bool mitlIntervalEmpty(double lower, double upper) {
    return lower > upper + 0.5;
}

bool nestsTemporalOperators(const MitlExpr &formula) {
    if (const auto *next = dynamic_cast<const MitlNext *>(&formula)) {
        return nestsTemporalOperators(*next->getSub());
    }
    const auto *binary = dynamic_cast<const MitlBinary *>(&formula);
    if (binary == nullptr) {
        return false;
    }
    if (isTemporal(formula) &&
        (hasTemporalOperator(*binary->getLeft()) || hasTemporalOperator(*binary->getRight()))) {
        return true;
    }
    return nestsTemporalOperators(*binary->getLeft()) || nestsTemporalOperators(*binary->getRight());
}

void MitlRun::start(const base::Pointer<MitlExpr> &formula) {
    if (this->formula != formula) {
        this->formula = formula;
        atomIndex.clear();
        atoms.clear();
        collectAtoms(*formula);
    }
    stays.clear();
    atomValues.clear();
    end = 0;
}

void MitlRun::collectAtoms(const MitlExpr &formula) {
    if (const auto *atom = dynamic_cast<const MitlAtom *>(&formula)) {
        if (atomIndex.emplace(atom, atoms.size()).second) {
            atoms.push_back(atom);
        }
    } else if (const auto *next = dynamic_cast<const MitlNext *>(&formula)) {
        collectAtoms(*next->getSub());
    } else if (const auto *binary = dynamic_cast<const MitlBinary *>(&formula)) {
        collectAtoms(*binary->getLeft());
        collectAtoms(*binary->getRight());
    }
}

void MitlRun::add(ConcreteState *state, double delay, bool moved) {
    // A transition after a delay leaves from the state the delay reached: the stay ends in that point,
    // where its atoms still hold (the delay stops where one changes).
    const bool point = moved && delay > 0 && std::isfinite(delay);
    stays.push_back({end, delay, moved && !point});
    for (const MitlAtom *atom : atoms) {
        atomValues.push_back(atom->getExpr()->evaluate(state) != 0 ? 1 : 0);
    }
    end += delay;
    if (point) {
        stays.push_back({end, 0, true});
        const size_t from = atomValues.size() - atoms.size();
        for (size_t k = 0; k < atoms.size(); ++k) {
            const uint8_t value = atomValues[from + k];
            atomValues.push_back(value);
        }
    }
}

MitlRun::Truth MitlRun::decide() {
    if (stays.empty()) {
        return Truth::Unknown;
    }
    std::vector<double> starts;
    starts.reserve(stays.size() + 1);
    for (const Stay &stay : stays) {
        starts.push_back(stay.start);
    }
    if (std::isfinite(end)) {
        starts.push_back(end);
    }
    std::vector<double> moments = breakpoints(*formula, starts);
    moments.insert(moments.end(), starts.begin(), starts.end());
    mergeMoments(moments);
    buildSegments(moments);
    memo.clear();
    const Truth truth = values(*formula, 0)[0];
    memo.clear();
    return truth;
}

std::vector<double> MitlRun::breakpoints(const MitlExpr &formula, const std::vector<double> &starts) const {
    std::vector<double> moments;
    if (const auto *next = dynamic_cast<const MitlNext *>(&formula)) {
        moments = breakpoints(*next->getSub(), starts);
    }
    const auto *binary = dynamic_cast<const MitlBinary *>(&formula);
    if (binary == nullptr) {
        return moments;
    }
    moments = breakpoints(*binary->getLeft(), starts);
    const std::vector<double> right = breakpoints(*binary->getRight(), starts);
    moments.insert(moments.end(), right.begin(), right.end());
    double lower = 0;
    double upper = 0;
    if (!temporalInterval(formula, lower, upper)) {
        mergeMoments(moments);
        return moments;
    }
    // The value at a moment changes where the ends of its interval cross a change of an operand or
    // the start of a stay. Beyond the recorded stays nothing is known, and before the run nothing asked.
    moments.insert(moments.end(), starts.begin(), starts.end());
    const size_t changes = moments.size();
    for (size_t i = 0; i < changes; ++i) {
        moments.push_back(moments[i] - lower);
        moments.push_back(moments[i] - upper);
    }
    std::erase_if(moments,
                  [this](double moment) { return moment < -SAME_MOMENT || moment > end + SAME_MOMENT; });
    mergeMoments(moments);
    return moments;
}

void MitlRun::buildSegments(const std::vector<double> &moments) {
    // Every start of a stay and the end lie within rounding above one of the merged moments.
    auto canonical = [&moments](double time) {
        return std::isfinite(time) ? *std::lower_bound(moments.begin(), moments.end(), time - SAME_MOMENT)
                                   : INF;
    };
    segments.clear();
    firstSegment.assign(stays.size(), 0);
    for (size_t i = 0; i < stays.size(); ++i) {
        const double from = canonical(stays[i].start);
        const double to = canonical(i + 1 < stays.size() ? stays[i + 1].start : end);
        const auto stay = static_cast<int32_t>(i);
        firstSegment[i] = static_cast<int32_t>(segments.size());
        segments.push_back({from, from, stay, true});
        if (to > from) {
            double last = from;
            for (auto it = std::upper_bound(moments.begin(), moments.end(), from);
                 it != moments.end() && *it < to; ++it) {
                segments.push_back({last, *it, stay, false});
                segments.push_back({*it, *it, stay, true});
                last = *it;
            }
            segments.push_back({last, to, stay, false});
        }
    }
    if (std::isfinite(end)) {
        segments.push_back({canonical(end), INF, -1, false});
    }
}

const MitlRun::Values &MitlRun::values(const MitlExpr &formula, double within) {
    auto found = memo.find(&formula);
    if (found != memo.end() && found->second.first >= within) {
        return found->second.second;
    }
    Values result(segments.size(), Truth::Unknown);
    if (formula.isTrue() || formula.isFalse()) {
        std::fill(result.begin(), result.end(), formula.isTrue() ? Truth::True : Truth::False);
    } else if (const auto *atom = dynamic_cast<const MitlAtom *>(&formula)) {
        const size_t index = atomIndex.at(atom);
        for (size_t k = 0; k < segments.size(); ++k) {
            if (segments[k].stay >= 0) {
                const size_t stay = static_cast<size_t>(segments[k].stay);
                result[k] = atomValues[stay * atoms.size() + index] != 0 ? Truth::True : Truth::False;
            }
        }
    } else if (const auto *nextFormula = dynamic_cast<const MitlNext *>(&formula)) {
        // The next state may come however late.
        result = nextValues(*nextFormula->getSub(), values(*nextFormula->getSub(), INF));
    } else if (const auto *binary = dynamic_cast<const MitlBinary *>(&formula)) {
        double lower = 0;
        double upper = 0;
        const bool temporal = temporalInterval(formula, lower, upper);
        const Values &left = values(*binary->getLeft(), within + std::max(upper, 0.0));
        const Values &right = values(*binary->getRight(), within + std::max(upper, 0.0));
        if (dynamic_cast<const MitlConj *>(&formula) != nullptr) {
            std::transform(left.begin(), left.end(), right.begin(), result.begin(), both);
        } else if (dynamic_cast<const MitlDisj *>(&formula) != nullptr) {
            std::transform(left.begin(), left.end(), right.begin(), result.begin(), either);
        } else if (temporal && dynamic_cast<const MitlUntil *>(&formula) != nullptr) {
            result = untilValues(left, right, lower, upper, within);
        } else if (temporal) {
            // left R right is not (not left U not right).
            Values notLeft(left.size());
            Values notRight(right.size());
            std::transform(left.begin(), left.end(), notLeft.begin(), negation);
            std::transform(right.begin(), right.end(), notRight.begin(), negation);
            result = untilValues(notLeft, notRight, lower, upper, within);
            std::transform(result.begin(), result.end(), result.begin(), negation);
        }
    }
    // A formula met again further on is computed anew in place: what holds references to it keeps them.
    if (found != memo.end()) {
        found->second = {within, std::move(result)};
        return found->second.second;
    }
    return memo.emplace(&formula, std::make_pair(within, std::move(result))).first->second.second;
}

MitlRun::Values MitlRun::nextValues(const MitlExpr &formula, const Values &sub) const {
    // Each stay sees the state entered by the first transition that ends it or a later stay. Of a state
    // not recorded (yet) only the constants are known, as progression folds them.
    const Truth unseen = formula.isTrue() ? Truth::True : formula.isFalse() ? Truth::False : Truth::Unknown;
    std::vector<Truth> after(stays.size(), Truth::Unknown);
    Truth pending = unseen;
    for (size_t i = stays.size(); i-- > 0;) {
        if (stays[i].moved) {
            pending = i + 1 < stays.size() ? sub[static_cast<size_t>(firstSegment[i + 1])] : unseen;
        }
        after[i] = pending;
    }
    Values result(segments.size(), Truth::Unknown);
    for (size_t k = 0; k < segments.size(); ++k) {
        if (segments[k].stay >= 0) {
            result[k] = after[static_cast<size_t>(segments[k].stay)];
        }
    }
    return result;
}

MitlRun::Values MitlRun::untilValues(const Values &left, const Values &right, double lower, double upper,
                                     double within) const {
    Values result(segments.size(), Truth::False);
    if (mitlIntervalEmpty(lower, upper)) {
        return result;
    }
    for (size_t k = 0; k < segments.size() && segments[k].from <= within + SAME_MOMENT; ++k) {
        // Between the moments of the segments every value is constant, so one moment of an open
        // segment stands for all of it.
        const Segment &now = segments[k];
        const double at = now.point ? now.from : std::isinf(now.to) ? now.from + 1 : (now.from + now.to) / 2;
        const double first = at + lower;
        const double last = at + upper;
        Truth holds = Truth::False;
        if (lower <= SAME_MOMENT) {
            holds = right[k];
        }
        if (!now.point && first < now.to - SAME_MOMENT) {
            holds = either(holds, both(left[k], right[k]));
        }
        // left over every moment from now up to the witness, the witness excluded.
        Truth held = left[k];
        for (size_t m = k + 1; m < segments.size() && holds != Truth::True && held != Truth::False; ++m) {
            const Segment &later = segments[m];
            if (later.from > last + SAME_MOMENT) {
                break;
            }
            if (later.stay < 0) {
                // The unknown rest of the run: its first moment, or one after, where left is asked too.
                const Truth witness = later.from >= first - SAME_MOMENT ? right[m] : both(left[m], right[m]);
                holds = either(holds, both(held, witness));
            } else if (later.point) {
                if (later.from >= first - SAME_MOMENT) {
                    holds = either(holds, both(held, right[m]));
                }
            } else if (later.from < last - SAME_MOMENT && later.to > first + SAME_MOMENT) {
                holds = either(holds, both(held, both(left[m], right[m])));
            }
            held = both(held, left[m]);
        }
        result[k] = holds;
    }
    return result;
}
