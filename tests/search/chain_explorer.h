/*
 * Runs a reachability search over a system through a filter chain assembled from registry names
 * and returns what the search saw. States handed out by the store enter at the transition stage,
 * pass copying, successor computation, delay, canonisation, extrapolation and, if scalarsets are
 * given, the symmetry stage, and end in the store again. The initial state enters at the delay
 * stage instead. The elements share one system, one CSS table and one set of option values. The
 * chain is linked first, then given its properties, then prepared, and only then fed.
 */
#pragma once
// explorer.h's search with a configurable chain: the transition, copy and successor stages by
// registry name, and an optional symmetry stage in front of the store.

#include "explorer.h"
#include "model/scalarset.h"
#include "search/broadcastfilter.h"
#include "search/csptransitionfilter.h"
#include "search/symmetryfilter.h"

namespace searchtest {

// The names are looked up when exploreChain builds its chain, so a test swaps a stage by changing
// one string. The vector behind scalarsets is only borrowed and must outlive the call.
struct ChainOptions {
    const char *transition = "transition-filter";
    const char *copy = "copy-filter";
    const char *successor = "successor-filter";
    /// "canonize-filter" keeps zones exact (for models whose zone graph is finite anyway).
    const char *extrapolation = "extrapolation-filter";
    /// Scalarsets for a symmetry stage; none when null.
    const std::vector<ScalarsetRecord> *scalarsets = nullptr;
    /// Called for each handed-out state before its expansion.
    std::function<void(SymbolicState *)> visit;
};

inline Exploration exploreChain(System *system, const ChainOptions &chain) {
    registerSearchFilters();
    FilterConfiguration configuration;
    // Set before the first make call, since make looks the names up in this configuration. The
    // lambda drops the configuration argument, which CSSPassedWaitingList::newInstance does not
    // take here.
    configuration.set("passed-waiting-list", [](const FilterConfiguration *) -> pipeline::Connectable * {
        return CSSPassedWaitingList::newInstance();
    });
    configuration.set("symmetry-filter", &SymmetryFilter::newInstance);
    configuration.set("csp-transition-filter", &CSPTransitionFilter::newInstance);
    configuration.set("broadcast-successor-filter", &SuccessorFilterBroadcast::newInstance);
    std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> copy, successor, delay, canonize, extrapolation,
        symmetry;
    std::unique_ptr<PassedWaitingList> store;
    // Takes the raw pointer type from the holder, so one lambda serves the stages and the store
    // alike. The holder owns the object before the check is made.
    auto make = [&configuration](auto &holder, const char *name) {
        typename std::remove_reference_t<decltype(holder)>::pointer raw = nullptr;
        configuration.createObject(raw, name);
        holder.reset(raw);
        EXPECT_NE(raw, nullptr) << name;
    };
    make(transition, chain.transition);
    make(copy, chain.copy);
    make(successor, chain.successor);
    make(delay, "delay-filter");
    make(canonize, "canonize-filter");
    make(extrapolation, chain.extrapolation);
    make(store, "passed-waiting-list");
    if (chain.scalarsets != nullptr) {
        make(symmetry, "symmetry-filter");
    }
    // Ends the chain behind the store: a state that the store passes on has no further taker and
    // is released here.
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
    if (symmetry) {
        extrapolation->setSink(symmetry.get());
        symmetry->setSink(store.get());
    } else {
        extrapolation->setSink(store.get());
    }

    base::Pointer<CSS> table = new CSS(system, true);
    std::vector<pipeline::Connectable *> elements{transition.get(), copy.get(),     successor.get(),
                                                  delay.get(),      canonize.get(), extrapolation.get(),
                                                  store.get()};
    if (symmetry) {
        elements.push_back(symmetry.get());
    }
    // Properties are passed by address, so this value is declared outside the loop and lives until
    // the search is over.
    const int zero = 0;
    for (pipeline::Connectable *element : elements) {
        element->setProperty(pipeline::key::SYSTEM, system);
        element->setProperty(pipeline::key::SPACEOPT, &zero);
        element->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        element->setProperty(pipeline::key::STATE_ORDER, &zero);
        element->setProperty(pipeline::key::SCALARSET_INFO, chain.scalarsets);
    }
    // A loop of its own, so that every element has its properties before the first one is
    // prepared.
    for (pipeline::Connectable *element : elements) {
        element->prepare();
    }

    Exploration result;
    SymbolicState *initial = system->getInitialState();
    initial->setKeep(1);
    Successor first(initial, emptyEdgeArray);
    // No transition led to the initial state, hence the empty array and the entry behind the
    // successor stage. It is still delayed, canonised and extrapolated before it is stored.
    delay->tryPut(&first);
    SymbolicStateReference *reference = nullptr;
    while (store->tryGet(reference)) {
        SymbolicState *state = system->allocateState();
        reference->read(state);
        // The state is read out first, because its keep value decides the argument with which the
        // reference is given up.
        reference->release(state->getKeep() == 0);
        ++result.handedOut;
        result.seen.insert(discreteText(state));
        // Must come before the transition stage gets the state: from then on the chain owns it,
        // and this loop neither uses nor releases it again.
        if (chain.visit) {
            chain.visit(state);
        }
        transition->tryPut(state);
    }
    // Read before clear() empties the store.
    result.stored = store->getTotalSize();
    for (pipeline::Connectable *element : elements) {
        element->unprepare();
    }
    store->clear();
    return result;
}

} // namespace searchtest
