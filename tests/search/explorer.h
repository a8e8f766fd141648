#pragma once
// The reachability search of the end-to-end tests: loads a model text, compiles it and explores it
// through the registry's chain transition -> copy -> successor -> delay -> canonize -> extrapolation
// -> exact store, the way the checker does.

#include "dbm/fed.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/propertykeys.h"
#include "search/broadcastfilter.h"
#include "search/deadlock.h"
#include "search/filters.h"
#include "storage/css.h"
#include "storage/passedwaitinglist.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace searchtest {

/// A compiled model with its processes analysed, as the searches need.
struct Model : support::CompiledModel {
    ::testing::AssertionResult compile(const std::string &text) {
        return CompiledModel::compile(text, support::Analysis::processes);
    }
};

/// "P.loc Q.loc ... | v1 v2 ..." of a state.
inline std::string discreteText(SymbolicState *state) {
    std::ostringstream os;
    for (size_t p = 0; p < state->getProcessCount(); ++p) {
        os << state->getLocation(unsigned(p))->getName() << ' ';
    }
    os << '|';
    const IntArray &values = state->getIntArray();
    for (uint32_t k = 0; k < values.count; ++k) {
        os << ' ' << values.values[k];
    }
    return os.str();
}

struct Exploration {
    size_t stored = 0;                     ///< getTotalSize at the end
    size_t handedOut = 0;                  ///< states taken from the store
    size_t deadlocked = 0;                 ///< handed-out states on which DeadlockExpr holds
    std::multiset<std::string> seen;       ///< discrete parts of the handed-out states
    std::set<std::string> deadlockedParts; ///< discrete parts of the deadlocked handed-out states
    std::set<std::string> discrete() const { return {seen.begin(), seen.end()}; }
};

struct ExploreOptions {
    const char *extrapolation = "extrapolation-filter";
    int spaceOptimisation = 0;
    int order = 0; ///< 0 queue, 1 stack
    bool deadlocks = true;
    /// Called for each handed-out state before its expansion.
    std::function<void(SymbolicState *)> visit;
};

/// Explores the model's zone graph with the registry's filters and an exact store.
inline Exploration explore(System *system, const ExploreOptions &options = {}) {
    registerSearchFilters();
    FilterConfiguration configuration;
    configuration.set("passed-waiting-list", [](const FilterConfiguration *) -> pipeline::Connectable * {
        return CSSPassedWaitingList::newInstance();
    });
    if (system->getHasPriorities()) {
        // As the model checker does: the priority filter takes the copy stage's place.
        configuration.alias("copy-filter", "priority-filter");
    }
    if (system->getBroadcastClockGuards()) {
        // As the model checker does: a receiver's clock guard splits the zone where it must take part.
        configuration.set("successor-filter", SuccessorFilterBroadcast::newInstance);
    }
    std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> copy, successor, delay, canonize, extrapolation;
    std::unique_ptr<PassedWaitingList> store;
    auto make = [&configuration](auto &holder, const char *name) {
        typename std::remove_reference_t<decltype(holder)>::pointer raw = nullptr;
        configuration.createObject(raw, name);
        holder.reset(raw);
        EXPECT_NE(raw, nullptr) << name;
    };
    make(transition, "transition-filter");
    make(copy, "copy-filter");
    make(successor, "successor-filter");
    make(delay, "delay-filter");
    make(canonize, "canonize-filter");
    make(extrapolation, options.extrapolation);
    make(store, "passed-waiting-list");

    // The end of the chain: the store keeps encodings only and hands the new states on.
    struct Release : pipeline::Sink<Successor> {
        bool tryPut(Successor *successor) override {
            successor->state->release();
            return true;
        }
    } release;
    store->setSink(&release);
    transition->setSink(copy.get());
    copy->setSink(successor.get());
    successor->setSink(delay.get());
    delay->setSink(canonize.get());
    canonize->setSink(extrapolation.get());
    extrapolation->setSink(store.get());

    base::Pointer<CSS> table = new CSS(system, true);
    const std::vector<pipeline::Connectable *> elements{transition.get(), copy.get(),     successor.get(),
                                                        delay.get(),      canonize.get(), extrapolation.get(),
                                                        store.get()};
    for (pipeline::Connectable *element : elements) {
        element->setProperty(pipeline::key::SYSTEM, system);
        element->setProperty(pipeline::key::SPACEOPT, &options.spaceOptimisation);
        element->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        element->setProperty(pipeline::key::STATE_ORDER, &options.order);
    }
    for (pipeline::Connectable *element : elements) {
        element->prepare();
    }
    base::Pointer<Expression> deadlock = new DeadlockExpr(&configuration, system);

    Exploration result;
    const size_t poolBefore = system->getStatePool().size();
    SymbolicState *initial = system->getInitialState();
    initial->setKeep(1);
    Successor first(initial, emptyEdgeArray);
    delay->tryPut(&first);
    SymbolicStateReference *reference = nullptr;
    while (store->tryGet(reference)) {
        SymbolicState *state = system->allocateState();
        reference->read(state);
        reference->release(state->getKeep() == 0);
        ++result.handedOut;
        result.seen.insert(discreteText(state));
        if (options.deadlocks) {
            SymbolicState *probe = state->clone();
            if (deadlock->evaluate(probe) != 0) {
                ++result.deadlocked;
                result.deadlockedParts.insert(discreteText(state));
            }
            probe->release();
        }
        if (options.visit) {
            options.visit(state);
        }
        transition->tryPut(state);
    }
    result.stored = store->getTotalSize();
    EXPECT_GE(system->getStatePool().size(), poolBefore) << "states went missing";
    for (pipeline::Connectable *element : elements) {
        element->unprepare();
    }
    store->clear();
    return result;
}

} // namespace searchtest
