/*
 * Builds a chain of filters that expands a clone of a source state and then puts the source itself
 * into each resulting item. CopySource notes the pointer and sends the clone on; the transition
 * stage and the optional priority and broadcast stages work on it; RestoreSource ends the chain.
 * The constructor creates the stages and prepare links them, so prepare has to run before the
 * first state is put.
 */
#include "search/livenesstransitionfilter.h"

#include "base/exceptions.h"
#include "pipeline/filterconfiguration.h"
#include "search/broadcastfilter.h"
#include "search/copyfilters.h"
#include "search/priorityfilter.h"

// The source is noted before the clone goes on, because RestoreSource reads it while this call is
// still running.
bool CopySource::tryPut(SymbolicState *state) {
    source = state;
    return sink->tryPut(state->clone());
}

bool RestoreSource::tryPut(Successor *successor) {
    if (successor == nullptr) {
        return true;
    }
    // The item's own state is released first, since the assignment drops the last pointer the item
    // has to it. Items of one expansion then share a single source pointer.
    successor->state->release();
    successor->state = copy->getSource();
    return sink->tryPut(successor);
}

pipeline::Connectable *
SpecialLivenessTransitionFilter::newBroadcastInstance(const FilterConfiguration *configuration) {
    return new SpecialLivenessTransitionFilter(configuration, false, true);
}

pipeline::Connectable *
SpecialLivenessTransitionFilter::newPriorityInstance(const FilterConfiguration *configuration) {
    return new SpecialLivenessTransitionFilter(configuration, true, false);
}

pipeline::Connectable *
SpecialLivenessTransitionFilter::newPriorityBroadcastInstance(const FilterConfiguration *configuration) {
    return new SpecialLivenessTransitionFilter(configuration, true, true);
}

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(const FilterConfiguration *configuration,
                                                                 bool priorities, bool broadcasts)
    : transition(nullptr), priority(nullptr), broadcast(nullptr) {
    copySource = new CopySource();
    members.add(copySource);
    configuration->createObject(transition, "transition-filter");
    members.add(transition);
    if (transition == nullptr) {
        throw Bug("The liveness transition chain needs a transition filter");
    }
    lazyCopy =
        dynamic_cast<pipeline::Filter<Successor, Successor> *>(LazyCopyFilter::newInstance(configuration));
    members.add(lazyCopy);
    if (priorities) {
        priority = dynamic_cast<pipeline::Filter<Successor, Successor> *>(
            PriorityFilter::newInstance(configuration));
        members.add(priority);
    }
    if (broadcasts) {
        broadcast = dynamic_cast<pipeline::Filter<Successor, Successor> *>(
            SuccessorFilterBroadcast::newInstance(configuration));
        members.add(broadcast);
    }
    restore = new RestoreSource(copySource);
    members.add(restore);
}

// Here last is the tail of the chain so far. With both options the order is transition, priority,
// broadcast, restore; with broadcasts alone lazyCopy takes the place of priority; with priorities
// alone restore follows priority directly.
void SpecialLivenessTransitionFilter::prepare() {
    copySource->setSink(transition);
    pipeline::Generator<Successor> *last = transition;
    if (priority != nullptr) {
        last->setSink(priority);
        last = priority;
    } else if (broadcast != nullptr) {
        // Without a priority stage nothing else gives every item its own state.
        last->setSink(lazyCopy);
        last = lazyCopy;
    }
    if (broadcast != nullptr) {
        last->setSink(broadcast);
        last = broadcast;
    }
    last->setSink(restore);
    restore->setSink(sink);
    CompoundFilter::prepare();
}

bool SpecialLivenessTransitionFilter::tryPut(SymbolicState *state) {
    return copySource->tryPut(state);
}
