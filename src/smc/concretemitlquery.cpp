#include "smc/concretemitlquery.h"

#include "pipeline/propertykeys.h"
#include "smc/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/// The earliest bound > 0 of an interval of formula that counts from now: those under a next
/// operator count from the next state on.
double earliestBound(const MitlExpr &formula) {
    double earliest = std::numeric_limits<double>::infinity();
    auto consider = [&earliest](double bound) {
        if (bound > 0) {
            earliest = std::min(earliest, bound);
        }
    };
    if (const auto *interval = dynamic_cast<const MitlInterval *>(&formula)) {
        consider(interval->getLower());
        consider(interval->getUpper());
    }
    if (const auto *binary = dynamic_cast<const MitlBinary *>(&formula)) {
        earliest =
            std::min({earliest, earliestBound(*binary->getLeft()), earliestBound(*binary->getRight())});
    }
    return earliest;
}

/// How far from now the run must go for formula to be decided: the latest moment an interval reaches,
/// with what the operands ask from there; infinite with a next operator, which waits for a transition
/// however late.
double horizonOf(const MitlExpr &formula) {
    if (dynamic_cast<const MitlNext *>(&formula) != nullptr) {
        return std::numeric_limits<double>::infinity();
    }
    const auto *binary = dynamic_cast<const MitlBinary *>(&formula);
    if (binary == nullptr) {
        return 0;
    }
    double upper = 0;
    if (const auto *interval = dynamic_cast<const MitlInterval *>(&formula)) {
        upper = std::max(0.0, interval->getUpper());
    }
    return upper + std::max(horizonOf(*binary->getLeft()), horizonOf(*binary->getRight()));
}

} // namespace

ConcreteMitlQuery::~ConcreteMitlQuery() = default;

void ConcreteMitlQuery::decideRun() {
    nextDecision = run.size() + run.size() / 8;
    decidedSize = run.size();
    const MitlRun::Truth truth = run.decide();
    if (truth == MitlRun::Truth::True) {
        current = new MitlTrue();
    } else if (truth == MitlRun::Truth::False) {
        current = new MitlFalse();
    }
}

void ConcreteMitlQuery::settle() {
    if (!recording || *decided || decidedSize == run.size()) {
        return;
    }
    decideRun();
    if (current->isTrue() || current->isFalse()) {
        *satisfied = current->isTrue();
        *decided = true;
    }
}

void ConcreteMitlQuery::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::EXPRESSION) {
        current = dynamic_cast<MitlExpr *>(pipeline::key::EXPRESSION.read(value));
    }
}

void ConcreteMitlQuery::setFlags(bool *decided, bool *satisfied, double *delay, const int64_t *transitions) {
    this->decided = decided;
    this->satisfied = satisfied;
    this->delay = delay;
    this->transitions = transitions;
}

void ConcreteMitlQuery::startRun(const base::Pointer<MitlExpr> &formula, const ConcreteState &state) {
    current = formula;
    largest = formula;
    previous = std::make_unique<ConcreteState>(state);
    recording = nestsTemporalOperators(*formula);
    nextDecision = 0;
    decidedSize = 0;
    if (recording) {
        run.start(formula);
        // The sets meet every bound wherever the run is looked at.
        deadline = std::numeric_limits<double>::infinity();
    } else {
        deadline = earliestBound(*formula);
    }
    horizon = horizonOf(*formula);
    runHorizon = horizon;
    transitionsSeen = transitions != nullptr ? *transitions : 0;
}

bool ConcreteMitlQuery::tryPut(ConcreteState *state) {
    // An endless delay is the run's last stay, which stands for every later state.
    const int64_t taken = transitions != nullptr ? *transitions : transitionsSeen + 1;
    const bool moved = taken != transitionsSeen || *delay == std::numeric_limits<double>::infinity();
    transitionsSeen = taken;
    if (recording) {
        run.add(previous.get(), *delay, moved);
        // A decision is a pass over the whole run: in a long run it is made again only once the run
        // has grown by an eighth, or has reached the horizon, so that the passes cost a few times the
        // last. A run's verdict stays the same; it may be found a little later.
        if (run.size() >= nextDecision || run.length() >= runHorizon - SAME_MOMENT) {
            decideRun();
        }
    } else {
        current = alterator.progress(current, previous.get(), *delay, moved);
    }
    if (!largestSet || current->getDepth() >= largest->getDepth()) {
        largest = current;
        largestSet = true;
    }
    if (current->isTrue()) {
        *satisfied = true;
        *decided = true;
    } else if (current->isFalse()) {
        *satisfied = false;
        *decided = true;
    }
    previous = std::make_unique<ConcreteState>(*state);
    if (recording) {
        // Measured from the run's start; infinite with a next operator.
        horizon = std::isfinite(runHorizon) ? std::max(0.0, runHorizon - run.length()) : runHorizon;
    } else {
        deadline = earliestBound(*current);
        horizon = horizonOf(*current);
    }
    return *satisfied;
}
