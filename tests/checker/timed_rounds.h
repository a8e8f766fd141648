#pragma once
// The rounds of the region-graph oracles: random timed models of the search differential whose
// constants the regions keep exact, and the exact options they take in turn.

#include "checker/options.h"
#include "support/compiledmodel.h"
#include "support/concreteexplorer.h"
#include "support/randommodels.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace checkertest {

/// Every clock constant of timedModel lies at or below this.
inline constexpr int TIMED_MAX_CONSTANT = 3;

/// Round's model: strict guards and invariants, clocks set to other values than 0, bounds of v and
/// ranked processes take turns.
inline std::string timedModel(std::mt19937 &random, int round) {
    static const support::ModelShape SHAPES[] = {
        {.scale = 1},
        {.strict = true, .scale = 1},
        {.clockValues = true, .boundsOfV = true, .strict = true, .clockFromV = true, .scale = 1},
        {.strict = true, .processPriorities = true, .clockFromV = true, .scale = 1}};
    return support::randomClosedModel(random, SHAPES[round % 4]);
}

/// Round's search order, store, exact extrapolation and space optimisation.
inline Options timedOptions(int round) {
    Options options;
    options.searchOrder = static_cast<SearchOrder>(round % 2);
    options.representation = round / 2 % 2 == 0 ? Representation::MINIMAL_CONSTRAINT_SYSTEMS
                                                : Representation::DIFFERENCE_BOUND_MATRICES;
    static const ExtrapolationKind EXTRAPOLATIONS[] = {
        ExtrapolationKind::AUTOMATIC, ExtrapolationKind::DIFFERENCE, ExtrapolationKind::LOCATION_BASED};
    options.extrapolation = EXTRAPOLATIONS[round / 4 % 3];
    options.spaceOptimisation = round / 3 % 3;
    return options;
}

/// The round and the options that decide how it searches, for failure messages.
inline std::string describe(int round, const Options &options) {
    return "round " + std::to_string(round) + ": order " + std::to_string(int(options.searchOrder)) +
           ", representation " + std::to_string(int(options.representation)) + ", extrapolation " +
           std::to_string(int(options.extrapolation)) + ", space " +
           std::to_string(options.spaceOptimisation) + ", trace " + std::to_string(int(options.traceKind)) +
           "/" + std::to_string(int(options.traceCriterion));
}

/// The region graph of a model with clocks, for the run graph: its transitions and the delay to the
/// next region. Where every clock lies above the constants time loops on the region itself, so only a
/// region without any move ends a run.
struct RegionNet {
    using Key = support::ConcreteExplorer::Key;
    support::ConcreteExplorer *explorer;

    std::vector<Key> successors(const Key &key) const {
        std::vector<Key> next = explorer->successorKeys(key);
        if (std::optional<Key> later = explorer->delayedKey(key)) {
            next.push_back(std::move(*later));
        }
        return next;
    }
    bool mayStop(const Key &, const std::vector<Key> &next) const { return next.empty(); }
};

/// A round's model, compiled, with the brute-force explorer of its region graph.
struct TimedRound {
    TimedRound(std::mt19937 &random, int round) : text(timedModel(random, round)) {}

    /// False when the model does not compile.
    bool compile() {
        if (!compiled.compile(text, support::Analysis::processes)) {
            return false;
        }
        explorer.emplace(compiled.system.get(), TIMED_MAX_CONSTANT, support::ConcreteExplorer::Fold::REGIONS);
        return true;
    }

    std::string text;
    support::CompiledModel compiled;
    std::optional<support::ConcreteExplorer> explorer;
};

} // namespace checkertest
