/*
 * Carries out the discrete half of a simulation step, changing the successor's state in place.
 * tryPut gathers the enabled edges of all processes, draws one for the acting process, adds the
 * receivers if it sends, then moves locations, runs updates and checks invariants before passing
 * the state on. Channel values are signed: positive sends, negative receives, 0 does not
 * synchronise. The buffers are shared by these phases and refilled on each call, so prepare must
 * run after the system is set and before the first tryPut.
 */
#include "smc/concretetrans.h"

#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"
#include "smc/concretetrace.h"

#include <algorithm>
#include <span>

namespace {

int32_t syncValue(const Edge *edge, PublicState *state) {
    return edge->getSync() ? edge->getSync()->evaluate(state) : 0;
}

// A null list admits every value; an empty one admits none.
bool admitted(const std::vector<int32_t> *admissible, int32_t sync) {
    return admissible == nullptr ||
           std::find(admissible->begin(), admissible->end(), sync) != admissible->end();
}

} // namespace

ConcreteTrans::ConcreteTrans() = default;

ConcreteTrans::~ConcreteTrans() = default;

void ConcreteTrans::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::FEEDBACK) {
        feedback = pipeline::key::FEEDBACK.read(value);
    } else if (key == pipeline::key::SMCCOVER) {
        coverage = value != nullptr && *pipeline::key::SMCCOVER.read(value);
    }
}

void ConcreteTrans::prepare() {
    const std::vector<base::Pointer<Process>> &processes = system->getProcesses();
    processCount = static_cast<int32_t>(processes.size());
    channelCount = static_cast<int32_t>(system->getChannelTable().size());

    // Channel c's block holds, per process, the most edges receiving on c that leave one location.
    const std::vector<size_t> capacity = channelLoad(*system, SyncEnd::Receive).total;
    // No location has more outgoing edges than this, which bounds both candidates and branches for
    // the acting process.
    size_t widest = 0;
    for (const base::Pointer<Process> &process : processes) {
        for (size_t l = 0; l < process->getLocations().size(); ++l) {
            widest = std::max(widest, process->getOutgoing(l).size());
        }
    }
    // Running sums of the capacities, with one extra entry as the end of the last block:
    // capacities 2, 0, 3 give starts 0, 2, 2, 5.
    receiverStart.assign(size_t(channelCount) + 1, 0);
    for (size_t c = 0; c < capacity.size(); ++c) {
        receiverStart[c + 1] = receiverStart[c] + capacity[c];
    }
    receivers.assign(receiverStart.back(), nullptr);
    receiverFill.assign(size_t(channelCount), 0);
    candidates.clear();
    candidates.reserve(widest);
    branches.clear();
    branches.reserve(widest);
    transition.clear();
    // Each process takes part with at most one edge, and one more place holds the closing null.
    transition.reserve(std::max<size_t>(size_t(processCount) + 1, 3));
    marks.assign(size_t(processCount), 0);
}

// A channel's block holds the receivers in process order: the edges of one process lie together, and
// only those are looked at.
bool ConcreteTrans::sameBranchBefore(size_t channel, size_t r) const {
    const Edge *edge = receivers[r];
    // Walks back from r and stops at the block's start or at the first edge of another process,
    // since branch numbers are compared only within one process.
    for (size_t k = r; k > receiverStart[channel] && receivers[k - 1]->getProcess() == edge->getProcess();
         --k) {
        if (receivers[k - 1]->getBranch() == edge->getBranch()) {
            return true;
        }
    }
    return false;
}

template <typename Items, typename EdgeOf>
const Edge *ConcreteTrans::drawBranch(const Items &items, EdgeOf edgeOf, int32_t branch, PublicState *state) {
    // Two passes: the first sums the weights, the second stops at the first edge whose running sum
    // exceeds the draw. With weights 2, 0, 3 the draws 0 and 1 give the first edge and 2 to 4 the
    // third; a weight of 0 is never picked. The state must not change between the passes, or the
    // sums would disagree.
    int64_t total = 0;
    for (const auto &item : items) {
        if (edgeOf(item)->getBranch() == branch) {
            total += branchWeight(edgeOf(item), state);
        }
    }
    // Returns before drawing, since there is no index to draw from an empty range.
    if (total == 0) {
        return nullptr;
    }
    // Weights may sum past 32 bits: the draw covers the whole sum.
    const int64_t r = static_cast<int64_t>(random.uniformIndex(static_cast<uint64_t>(total)));
    int64_t running = 0;
    const Edge *last = nullptr;
    for (const auto &item : items) {
        if (edgeOf(item)->getBranch() == branch) {
            last = edgeOf(item);
            running += branchWeight(last, state);
            if (running >= r + 1) {
                break;
            }
        }
    }
    return last;
}

const Edge *ConcreteTrans::pickReceivingBranch(size_t channel, size_t first, PublicState *state) {
    const Edge *edge = receivers[first];
    size_t end = first;
    // The span covers all receivers of this process from first on; drawBranch then skips those of
    // its other branch points. Stopping at the fill mark keeps out entries left from earlier
    // steps.
    while (end < receiverFill[channel] && receivers[end]->getProcess() == edge->getProcess()) {
        ++end;
    }
    return drawBranch(
        std::span(receivers).subspan(first, end - first), [](const Edge *e) { return e; }, edge->getBranch(),
        state);
}

bool ConcreteTrans::tryPut(ConcreteSuccessor *successor) {
    const int64_t acting = successor->process;
    // Nobody acts in this step, so the state is neither checked nor passed to the sink.
    if (acting == -1) {
        return true;
    }
    ConcreteState *state = successor->state;
    const size_t p = static_cast<size_t>(acting);
    const std::vector<base::Pointer<Process>> &processes = system->getProcesses();

    // Empties every channel's block by moving its fill mark back to its start. The extra end entry
    // of receiverStart has no fill mark.
    std::copy(receiverStart.begin(), receiverStart.end() - 1, receiverFill.begin());
    candidates.clear();
    branches.clear();
    for (size_t q = 0; q < size_t(processCount); ++q) {
        const Location *location = state->getLocation(static_cast<unsigned>(q));
        for (const base::Pointer<Edge> &edge : processes[q]->getOutgoing(size_t(location->getLocalIndex()))) {
            // Guards and channel values, those of possible receivers included, are evaluated in
            // the state before the transition, so they are collected before the acting process has
            // chosen.
            if (!edge->evaluateGuard(state)) {
                continue;
            }
            const int32_t sync = syncValue(edge.get(), state);
            if (q == p) {
                // The acting process cannot start a receiving edge by itself; it needs a sender.
                if (sync < 0) {
                    continue;
                }
                const int32_t branch = edge->getBranch();
                if (branch != 0) {
                    // Each enabled branch goes into branches for the weighted draw, but only the
                    // first can become a candidate, so a branch point counts once in the uniform
                    // choice. With a plain edge A and branches B and C of one point, the
                    // candidates are A and B: A has one half, and B and C share the other half by
                    // weight.
                    const bool seen =
                        std::any_of(branches.begin(), branches.end(),
                                    [branch](const auto &entry) { return entry.first == branch; });
                    branches.emplace_back(branch, edge.get());
                    if (seen) {
                        continue;
                    }
                }
                if (!admitted(successor->admissible, sync)) {
                    continue;
                }
                candidates.push_back({edge.get(), sync});
            } else if (sync < 0 && -sync <= channelCount) {
                // Channels count from 1 in the value and from 0 in the arrays: a value of -3 goes
                // to index 2.
                const size_t c = size_t(-sync - 1);
                // Writing stops at the block's end, so one channel cannot overwrite the receivers
                // of the next.
                if (receiverFill[c] < receiverStart[c + 1]) {
                    receivers[receiverFill[c]++] = edge.get();
                }
            }
        }
    }

    const Edge *chosen = nullptr;
    int32_t sync = 0;
    // A round either chooses an edge or removes a candidate, so the loop ends. A branch point
    // whose enabled branches all weigh 0 drops out, and the draw is repeated among the rest.
    while (!candidates.empty() && chosen == nullptr) {
        const size_t k = size_t(random.uniformInt(static_cast<int32_t>(candidates.size()) - 1));
        const Candidate candidate = candidates[k];
        const int32_t branch = candidate.edge->getBranch();
        if (branch == 0) {
            chosen = candidate.edge;
            sync = candidate.sync;
            break;
        }
        chosen = drawBranch(
            branches, [](const auto &entry) { return entry.second; }, branch, state);
        if (chosen == nullptr) {
            // The last candidate fills the gap; order does not matter to a uniform draw.
            candidates[k] = candidates.back();
            candidates.pop_back();
            continue;
        }
        // The draw may land on another branch than the candidate, whose channel value is then
        // evaluated anew.
        sync = chosen == candidate.edge ? candidate.sync : syncValue(chosen, state);
    }

    transition.clear();
    if (chosen == nullptr) {
        // Nothing can be taken, so the process's entry in the delay stage is marked invalid.
        // Without a zero delay this is no error: the invariants are still checked and the state
        // goes on unchanged.
        clearCache(p);
        if (successor->zeroDelay) {
            reportTimeLock(state, -1);
            return false;
        }
    } else {
        transition.push_back(chosen);
        if (sync > 0) {
            std::fill(marks.begin(), marks.end(), 0);
            // The sender is marked as well, so that a process can appear only once in the
            // transition.
            marks[p] = 1;
            const size_t c = size_t(sync - 1);
            if (sync <= channelCount) {
                for (size_t r = receiverStart[c]; r < receiverFill[c]; ++r) {
                    const Edge *received = receivers[r];
                    if (received->getBranch() != 0) {
                        // A receiving edge into a branch point is one edge: its branches share it by
                        // weight, and a weightless one receives nothing.
                        if (sameBranchBefore(c, r)) {
                            continue;
                        }
                        received = pickReceivingBranch(c, r, state);
                        if (received == nullptr) {
                            continue;
                        }
                    }
                    const size_t q = size_t(received->getProcess()->getIndex());
                    // A second receiving edge of the same process, either a plain one or from
                    // another branch point, makes the choice ambiguous. The state has not been
                    // touched yet when this is reported.
                    if (marks[q] != 0) {
                        transition.push_back(nullptr);
                        reportNondeterminism(state, static_cast<int>(q));
                        return false;
                    }
                    marks[q] = 1;
                    transition.push_back(received);
                }
            }
        }
        transition.push_back(nullptr);

        // All locations are set before any update runs. Each process that moves also loses its
        // cached entry in the delay stage, since that was made for the location it leaves.
        for (const Edge *edge : transition) {
            if (edge == nullptr) {
                break;
            }
            const size_t q = size_t(edge->getProcess()->getIndex());
            clearCache(q);
            state->setLocation(static_cast<unsigned>(q), edge->getTarget());
        }
        system->applyUpdates(state, transition.data());
        if (trace != nullptr) {
            // Recorded after the updates, because the trace may keep this state as the
            // transition's outcome.
            trace->addTransition(transition.data(), state);
        }
        if (coverage && successor->counted) {
            for (const Edge *edge : transition) {
                if (edge == nullptr) {
                    break;
                }
                // The counters are the simulation's own bookkeeping on otherwise read-only edges.
                Edge *counted = const_cast<Edge *>(edge);
                counted->setVisits(counted->getVisits() + 1);
                edge->getTarget()->setEntries(edge->getTarget()->getEntries() + 1);
            }
        }
        // Counted before the invariant check, so a transition that ends in a violation counts too.
        if (steps != nullptr) {
            ++*steps;
        }
    }

    // Every process is checked, not just those that moved: an update can break the invariant of a
    // process that stayed where it was.
    for (size_t q = 0; q < size_t(processCount); ++q) {
        const base::Pointer<Expression> &invariant =
            state->getLocation(static_cast<unsigned>(q))->getInvariant();
        if (invariant && invariant->evaluate(state) == 0) {
            // When nothing was taken, transition is empty and lacks its closing null, so the
            // shared empty array stands in for it.
            reportSanityViolation(state, transition.empty() ? emptyEdgeArray : transition.data(),
                                  static_cast<int>(q));
            return false;
        }
    }
    return sink->tryPut(state);
}
