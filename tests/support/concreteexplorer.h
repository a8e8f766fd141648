#pragma once
// A brute-force explorer of a compiled system's concrete semantics over integer clock values: the
// reference against which the symbolic chain's reachable discrete parts are checked. It shares with
// the chain only the model's evaluation (guards, synchronisation values, updates, invariants and the
// urgency test of a state); committed locations, priorities and the pairing of synchronisations are
// decided here.
//
// For a closed model (no strict clock constraint, integer resets) integer valuations reach exactly
// the discrete parts that real ones reach. A clock value above the largest constant compared with it
// satisfies the same constraints as any other such value, so values are capped at one above it. Where
// clocks are compared with each other, a difference within the constants must stay as it is: the
// explorer then keeps the valuations' gaps instead (sorted, each gap capped), which no delay changes
// while the clocks run together.

#include "model/channel.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace support {

class ConcreteExplorer {
public:
    /// How valuations above the constants are folded into finitely many.
    enum class Fold {
        CAP,  ///< each clock capped at cap
        GAPS, ///< the gaps between the sorted values (0 first) capped at cap: differences kept
        /// Regions: a clock's whole part and the rank of its fraction among the clocks' (0 for a whole
        /// value), or only that it lies above cap; a delay leads to the next region. Exact for strict
        /// constraints too, but not for differences of clocks above cap.
        REGIONS,
    };

    /// cap: a value above every constant that any clock, or any difference of two, is compared with.
    /// GAPS needs clocks that run together (no stopwatch).
    ConcreteExplorer(System *system, int32_t cap, Fold fold = Fold::CAP)
        : system(system), cap(cap), fold(fold) {}

    /// The discrete parts, as discreteText writes them, of every reachable concrete state.
    std::set<std::string> reachableDiscreteParts() {
        seen.clear();
        waiting.clear();
        std::set<std::string> parts;
        std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(system));
        add(*initial);
        while (!waiting.empty()) {
            const std::vector<int32_t> key = waiting.front();
            waiting.pop_front();
            std::unique_ptr<ConcreteState> state = decode(key);
            parts.insert(text(*state));
            expand(*state);
        }
        return parts;
    }

    /// The discrete parts of the reached concrete states from which no transition can be taken, now or
    /// after any delay. Call after reachableDiscreteParts.
    std::set<std::string> deadlockedDiscreteParts() {
        std::set<std::string> parts;
        std::map<std::vector<int32_t>, bool> known;
        for (const std::vector<int32_t> &key : seen) {
            if (deadlocked(key, known)) {
                parts.insert(text(*decode(key)));
            }
        }
        return parts;
    }

    size_t concreteStates() const { return seen.size(); }

    /// Calls visit with every concrete state reachableDiscreteParts reached; clock values are capped.
    template <class Visit> void forEachReached(const Visit &visit) const {
        for (const std::vector<int32_t> &key : seen) {
            std::unique_ptr<ConcreteState> state = decode(key);
            visit(*state);
        }
    }

    /// Whether the state may let delay time units pass: urgency allows it and the invariants hold at
    /// the end (they bound clocks from above only). The state moves on by the delay.
    bool wait(ConcreteState &state, double delay) const {
        if (delay < 0 || (delay > 0 && !state.canDelay(nullptr))) {
            return false;
        }
        const std::vector<bool> running = runningClocks(state);
        for (size_t c = 1; c < system->getClockCount(); ++c) {
            state.getClocks()[c] += running[c] ? delay : 0;
        }
        return system->checkInvariants(&state);
    }

    /// The state after the transition of the edges (in any order), or null when the state does not
    /// allow it: a guard fails, a process that could receive a broadcast is left out, no participant
    /// leaves a committed location where one must, a transition of higher priority could be taken, or
    /// an invariant fails after it.
    std::unique_ptr<ConcreteState> follow(ConcreteState &state, std::vector<const Edge *> edges) {
        collectMoves(state);
        std::sort(edges.begin(), edges.end());
        const std::vector<const Edge *> *found = nullptr;
        for (const std::vector<const Edge *> &move : moves) {
            std::vector<const Edge *> sorted = move;
            std::sort(sorted.begin(), sorted.end());
            if (sorted == edges) {
                found = &move;
                break;
            }
        }
        std::unique_ptr<ConcreteState> target;
        if (found != nullptr && !blocked(state, *found)) {
            target = take(state, *found);
        }
        moves.clear();
        return target;
    }

    /// Whether no transition can be taken from the state, now or after any delay it allows. Clock values
    /// need not be whole; horizon must exceed every constant that a clock is compared with. What a
    /// state allows changes only where a clock reaches a whole value, so those delays are tried, and
    /// for strict constraints one between each two of them and one after the last.
    bool stuck(const ConcreteState &state, int32_t horizon) {
        std::vector<double> delays{0};
        for (size_t c = 1; c < system->getClockCount(); ++c) {
            const double value = state.getClocks()[c];
            for (double whole = std::ceil(value); whole <= horizon; ++whole) {
                delays.push_back(whole - value);
            }
        }
        std::sort(delays.begin(), delays.end());
        delays.erase(std::unique(delays.begin(), delays.end()), delays.end());
        for (size_t k = 0, count = delays.size(); k < count; ++k) {
            delays.push_back(k + 1 < count ? (delays[k] + delays[k + 1]) / 2 : delays[k] + 0.5);
        }
        std::sort(delays.begin(), delays.end());
        for (const double delay : delays) {
            ConcreteState later(state);
            if (!wait(later, delay)) {
                return true; // later delays break the same invariant or urgency
            }
            if (canMove(later)) {
                return false;
            }
        }
        return true;
    }

    /// A state of a model without clocks, as the liveness oracles see it: its locations (global
    /// indices) and integer values.
    using Key = std::vector<int32_t>;

    Key initialKey() const {
        std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(system));
        return encode(*initial);
    }

    /// The keys of the states one transition leads to.
    std::vector<Key> successorKeys(const Key &key) {
        std::unique_ptr<ConcreteState> state = decode(key);
        std::vector<Key> keys;
        for (const std::unique_ptr<ConcreteState> &target : successors(*state)) {
            keys.push_back(encode(*target));
        }
        return keys;
    }

    /// Whether time may pass in the state (urgency allows it; without clocks, then for ever).
    bool mayDelay(const Key &key) const { return decode(key)->canDelay(nullptr); }

    /// The key of the state one delay leads to (a time unit, or the next region), if any: the key
    /// itself where time passes for ever without changing it.
    std::optional<Key> delayedKey(const Key &key) const {
        std::unique_ptr<ConcreteState> later = delayed(*decode(key));
        return later != nullptr ? std::optional<Key>(encode(*later)) : std::nullopt;
    }

    /// The state of a key, clock values as the fold keeps them.
    std::unique_ptr<ConcreteState> stateOf(const Key &key) const { return decode(key); }

    /// The key of a state whose clock values the fold can keep (region samples under REGIONS).
    Key keyOf(ConcreteState &state) const { return encode(state); }

    /// Whether no transition can be taken in the state of key, now or after any delay it allows.
    bool deadlockedKey(const Key &key) { return deadlocked(key, deadlocks); }

    /// What cheapest() counts: transitions, or time units of delay.
    enum class Cost { transitions, time };

    /// The least number of transitions, or the least time, in which a run reaches a state where goal
    /// holds; -1 when none does. Closed models need only delays of whole time units for either.
    int cheapest(const std::function<bool(ConcreteState &)> &goal, Cost cost) {
        std::map<Key, int> best;
        std::deque<std::pair<Key, int>> work;
        // Steps that cost nothing go to the front: a 0-1 breadth-first search.
        auto relax = [&](ConcreteState &target, int price, bool free) {
            Key key = encode(target);
            const auto known = best.find(key);
            if (known == best.end() || price < known->second) {
                best[key] = price;
                if (free) {
                    work.emplace_front(std::move(key), price);
                } else {
                    work.emplace_back(std::move(key), price);
                }
            }
        };
        std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(system));
        relax(*initial, 0, true);
        while (!work.empty()) {
            const auto [key, price] = work.front();
            work.pop_front();
            if (best.at(key) < price) {
                continue;
            }
            std::unique_ptr<ConcreteState> state = decode(key);
            if (goal(*state)) {
                return price;
            }
            if (std::unique_ptr<ConcreteState> later = delayed(*state)) {
                relax(*later, price + (cost == Cost::time ? 1 : 0), cost != Cost::time);
            }
            for (const std::unique_ptr<ConcreteState> &target : successors(*state)) {
                relax(*target, price + (cost == Cost::transitions ? 1 : 0), cost != Cost::transitions);
            }
        }
        return -1;
    }

    static std::string text(ConcreteState &state) {
        std::ostringstream os;
        for (size_t p = 0; p < state.getProcessCount(); ++p) {
            os << state.getLocation(unsigned(p))->getName() << ' ';
        }
        os << '|';
        const IntArray &values = state.getIntArray();
        for (uint32_t k = 0; k < values.count; ++k) {
            os << ' ' << values.values[k];
        }
        return os.str();
    }

private:
    /// Locations (global indices), integer variables, clocks 1.. as integers.
    std::vector<int32_t> encode(ConcreteState &state) const {
        std::vector<int32_t> key;
        for (size_t p = 0; p < state.getProcessCount(); ++p) {
            key.push_back(state.getLocation(unsigned(p))->getGlobalIndex());
        }
        const IntArray &values = state.getIntArray();
        key.insert(key.end(), values.values, values.values + values.count);
        if (fold == Fold::REGIONS) {
            encodeRegion(state, key);
            return key;
        }
        const size_t first = key.size();
        for (size_t c = 1; c < system->getClockCount(); ++c) {
            const double value = state.getClocks()[c];
            EXPECT_EQ(value, std::floor(value)) << "a clock left the integers";
            key.push_back(int32_t(fold == Fold::CAP ? std::min<double>(value, cap) : value));
        }
        if (fold == Fold::GAPS) {
            foldGaps(key.data() + first, key.size() - first);
        }
        return key;
    }

    /// Appends each clock's whole part (cap + 1 above cap) and fraction rank. Clock values are whole
    /// numbers plus multiples of 1 / getClockCount(), as region samples are.
    void encodeRegion(ConcreteState &state, std::vector<int32_t> &key) const {
        const size_t count = system->getClockCount();
        std::vector<int32_t> wholes, fractions;
        for (size_t c = 1; c < count; ++c) {
            const double value = state.getClocks()[c];
            const bool above = value > cap;
            const double whole = std::floor(value);
            wholes.push_back(above ? cap + 1 : int32_t(whole));
            fractions.push_back(above ? 0 : int32_t(std::lround((value - whole) * double(count))));
        }
        std::vector<int32_t> distinct;
        for (int32_t fraction : fractions) {
            if (fraction != 0) {
                distinct.push_back(fraction);
            }
        }
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (size_t c = 0; c + 1 < count; ++c) {
            const int32_t rank =
                fractions[c] == 0 ? 0
                                  : int32_t(std::lower_bound(distinct.begin(), distinct.end(), fractions[c]) -
                                            distinct.begin()) +
                                        1;
            key.push_back(wholes[c]);
            key.push_back(rank);
        }
    }

    /// The sample of the region after the one of state in time, in state: the clocks of a whole value
    /// (at or below cap) take the smallest fraction, or else those of the largest fraction reach the
    /// next whole value. False when every clock lies above cap: time passes there for ever.
    bool nextRegion(ConcreteState &state) const {
        const Key key = encode(state);
        const size_t count = system->getClockCount();
        const size_t first = key.size() - 2 * (count - 1);
        std::vector<int32_t> wholes, ranks;
        bool bounded = false, someWhole = false;
        int32_t largest = 0;
        for (size_t c = 0; c + 1 < count; ++c) {
            wholes.push_back(key[first + 2 * c]);
            ranks.push_back(key[first + 2 * c + 1]);
            if (wholes[c] <= cap) {
                bounded = true;
                someWhole = someWhole || ranks[c] == 0;
                largest = std::max(largest, ranks[c]);
            }
        }
        if (!bounded) {
            return false;
        }
        for (size_t c = 0; c + 1 < count; ++c) {
            if (wholes[c] > cap) {
                continue;
            }
            if (someWhole) {
                ++ranks[c];
                if (wholes[c] == cap) {
                    wholes[c] = cap + 1; // any fraction above cap is above every constant
                    ranks[c] = 0;
                }
            } else if (ranks[c] == largest) {
                ++wholes[c];
                ranks[c] = 0;
            }
        }
        for (size_t c = 0; c + 1 < count; ++c) {
            state.getClocks()[c + 1] = wholes[c] + double(ranks[c]) / double(count);
        }
        return true;
    }

    /// Caps each gap between consecutive values, in sorted order from 0, at cap.
    void foldGaps(int32_t *clocks, size_t count) const {
        std::vector<size_t> order(count);
        for (size_t k = 0; k < count; ++k) {
            order[k] = k;
        }
        std::sort(order.begin(), order.end(), [clocks](size_t a, size_t b) { return clocks[a] < clocks[b]; });
        int32_t previous = 0;
        int32_t folded = 0;
        for (size_t k : order) {
            const int32_t value = clocks[k];
            folded += std::min(value - previous, cap);
            previous = value;
            clocks[k] = folded;
        }
    }

    std::unique_ptr<ConcreteState> decode(const std::vector<int32_t> &key) const {
        std::unique_ptr<ConcreteState> state(new ConcreteState(system));
        size_t k = 0;
        for (size_t p = 0; p < state->getProcessCount(); ++p) {
            state->setLocation(unsigned(p), &system->getLocations().at(size_t(key[k++])));
        }
        IntArray &values = state->getIntArray();
        for (uint32_t v = 0; v < values.count; ++v) {
            values.values[v] = key[k++];
        }
        for (size_t c = 1; c < system->getClockCount(); ++c) {
            if (fold == Fold::REGIONS) {
                state->getClocks()[c] = key[k] + double(key[k + 1]) / double(system->getClockCount());
                k += 2;
            } else {
                state->getClocks()[c] = key[k++];
            }
        }
        return state;
    }

    /// Follows the states that delays reach from key until one can take a transition, none can be
    /// reached, or the delays no longer change the state (every clock at the cap).
    bool deadlocked(const std::vector<int32_t> &key, std::map<std::vector<int32_t>, bool> &known) {
        std::vector<std::vector<int32_t>> path;
        std::vector<int32_t> current = key;
        bool result = true;
        for (;;) {
            const auto found = known.find(current);
            if (found != known.end()) {
                result = found->second;
                break;
            }
            std::unique_ptr<ConcreteState> state = decode(current);
            path.push_back(current);
            if (canMove(*state)) {
                result = false;
                break;
            }
            std::unique_ptr<ConcreteState> later = delayed(*state);
            if (later == nullptr) {
                break;
            }
            std::vector<int32_t> next = encode(*later);
            if (next == current) {
                break;
            }
            current = std::move(next);
        }
        for (const std::vector<int32_t> &visited : path) {
            known[visited] = result;
        }
        return result;
    }

    void add(ConcreteState &state) {
        std::vector<int32_t> key = encode(state);
        if (seen.insert(key).second) {
            waiting.push_back(std::move(key));
        }
    }

    bool anyCommitted(ConcreteState &state) const {
        for (size_t p = 0; p < state.getProcessCount(); ++p) {
            if (state.getLocation(unsigned(p))->isCommitted()) {
                return true;
            }
        }
        return false;
    }

    /// The state after the transition, or null when an invariant fails after it.
    std::unique_ptr<ConcreteState> take(ConcreteState &source, const std::vector<const Edge *> &edges) const {
        std::vector<const Edge *> array(edges);
        array.push_back(nullptr);
        auto target = std::make_unique<ConcreteState>(source);
        for (const Edge *edge : edges) {
            target->setLocation(unsigned(edge->getProcess()->getIndex()), edge->getTarget());
        }
        system->applyUpdates(target.get(), array.data());
        return system->checkInvariants(target.get()) ? std::move(target) : nullptr;
    }

    /// Per clock, whether time moves it in the state: the locations' rates stop some clocks.
    std::vector<bool> runningClocks(ConcreteState &state) const {
        const size_t count = system->getClockCount();
        std::vector<bool> running(count, true);
        if (system->getHasStopwatches()) {
            std::vector<uint32_t> bits(2 * ((count + 31) / 32), 0);
            if (system->getStoppedClocks(&state, bits.data())) {
                for (size_t c = 0; c < count; ++c) {
                    running[c] = (bits[c / 32] & (uint32_t(1) << (c % 32))) == 0;
                }
            }
        }
        return running;
    }

    /// The state one time unit later (in the next region), or null when urgency forbids the delay or an
    /// invariant breaks.
    std::unique_ptr<ConcreteState> delayed(ConcreteState &state) const {
        if (!state.canDelay(nullptr)) {
            return nullptr;
        }
        auto later = std::make_unique<ConcreteState>(state);
        if (fold == Fold::REGIONS) {
            EXPECT_FALSE(system->getHasStopwatches()) << "regions of stopped clocks";
            nextRegion(*later);
            return system->checkInvariants(later.get()) ? std::move(later) : nullptr;
        }
        const std::vector<bool> running = runningClocks(state);
        for (size_t c = 1; c < system->getClockCount(); ++c) {
            const double value = later->getClocks()[c] + (running[c] ? 1 : 0);
            // encode folds the gaps; a value capped here would change them.
            later->getClocks()[c] = fold == Fold::CAP ? std::min<double>(value, cap) : value;
        }
        return system->checkInvariants(later.get()) ? std::move(later) : nullptr;
    }

    void expand(ConcreteState &state) {
        if (std::unique_ptr<ConcreteState> later = delayed(state)) {
            add(*later);
        }
        moveOn(state);
    }

    /// Takes every transition that the state allows.
    void moveOn(ConcreteState &state) {
        for (const std::unique_ptr<ConcreteState> &target : successors(state)) {
            add(*target);
        }
    }

    /// Whether the state allows some transition.
    bool canMove(ConcreteState &state) { return !successors(state).empty(); }

    /// The states that the transitions the state allows lead to. blocked() weighs a move against all
    /// of them, so the list of moves is cleared only at the end.
    std::vector<std::unique_ptr<ConcreteState>> successors(ConcreteState &state) {
        collectMoves(state);
        std::vector<std::unique_ptr<ConcreteState>> targets;
        for (const std::vector<const Edge *> &move : moves) {
            if (!blocked(state, move)) {
                if (std::unique_ptr<ConcreteState> target = take(state, move)) {
                    targets.push_back(std::move(target));
                }
            }
        }
        moves.clear();
        return targets;
    }

    /// Fills moves with the edge combinations that guards, synchronisation and committed locations
    /// allow in the state, before priorities.
    void collectMoves(ConcreteState &state) {
        moves.clear();
        // The enabled edges of every process with their synchronisation values.
        struct Enabled {
            const Edge *edge;
            int32_t sync;
        };
        const size_t processCount = state.getProcessCount();
        std::vector<std::vector<Enabled>> enabled(processCount);
        for (size_t p = 0; p < processCount; ++p) {
            const Location *here = state.getLocation(unsigned(p));
            for (const base::Pointer<Edge> &edge : system->getProcesses()[p]->getEdges()) {
                if (edge->getSource() == here && edge->evaluateGuard(&state) && edge->applyGuard(&state)) {
                    enabled[p].push_back(
                        {edge.get(), edge->getSync() ? edge->getSync()->evaluate(&state) : 0});
                }
            }
        }
        // In a committed state some participant must leave a committed location.
        const bool committed = anyCommitted(state);
        auto allowed = [committed](const std::vector<const Edge *> &edges) {
            if (!committed) {
                return true;
            }
            for (const Edge *edge : edges) {
                if (edge->getSource()->isCommitted()) {
                    return true;
                }
            }
            return false;
        };
        const std::vector<ChannelInfo> &channels = system->getChannelTable().getChannels();
        if (system->getSyncStyle() == 2) {
            collectRendezvous(enabled, allowed);
            return;
        }
        for (size_t p = 0; p < processCount; ++p) {
            for (const Enabled &sender : enabled[p]) {
                if (sender.sync == 0) {
                    if (allowed({sender.edge})) {
                        moves.push_back({sender.edge});
                    }
                    continue;
                }
                if (sender.sync < 0) {
                    continue;
                }
                if (!channels.at(size_t(sender.sync - 1)).broadcast) {
                    for (size_t q = 0; q < processCount; ++q) {
                        for (const Enabled &receiver : enabled[q]) {
                            if (q != p && receiver.sync == -sender.sync &&
                                allowed({sender.edge, receiver.edge})) {
                                moves.push_back({sender.edge, receiver.edge});
                            }
                        }
                    }
                    continue;
                }
                // Broadcast: every other process with an enabled receiving edge takes one of them.
                std::vector<std::vector<const Edge *>> choices;
                for (size_t q = 0; q < processCount; ++q) {
                    std::vector<const Edge *> mine;
                    for (const Enabled &receiver : enabled[q]) {
                        if (q != p && receiver.sync == -sender.sync) {
                            mine.push_back(receiver.edge);
                        }
                    }
                    if (!mine.empty()) {
                        choices.push_back(std::move(mine));
                    }
                }
                std::vector<const Edge *> edges{sender.edge};
                combine(choices, 0, edges, allowed);
            }
        }
    }

    /// Multi-way rendezvous: a channel that two or more processes declare moves every process with an
    /// enabled edge on it, one edge each, and none while a declaring process has no such edge; any
    /// other edge moves alone.
    template <typename Enabled, typename Allowed>
    void collectRendezvous(const std::vector<std::vector<Enabled>> &enabled, const Allowed &allowed) {
        const std::vector<base::Pointer<Process>> &processes = system->getProcesses();
        auto declarers = [&processes](int32_t channel) {
            size_t count = 0;
            for (const base::Pointer<Process> &process : processes) {
                count += process->hasCSPChannel(uint32_t(channel)) ? 1 : 0;
            }
            return count;
        };
        std::set<int32_t> shared;
        for (const std::vector<Enabled> &edges : enabled) {
            for (const Enabled &e : edges) {
                if (e.sync > 0 && declarers(e.sync) >= 2) {
                    shared.insert(e.sync);
                } else if (allowed({e.edge})) {
                    moves.push_back({e.edge});
                }
            }
        }
        for (const int32_t channel : shared) {
            std::vector<std::vector<const Edge *>> choices;
            bool blocked = false;
            for (size_t p = 0; p < enabled.size(); ++p) {
                std::vector<const Edge *> mine;
                for (const Enabled &e : enabled[p]) {
                    if (e.sync == channel) {
                        mine.push_back(e.edge);
                    }
                }
                blocked = blocked || (mine.empty() && processes[p]->hasCSPChannel(uint32_t(channel)));
                if (!mine.empty()) {
                    choices.push_back(std::move(mine));
                }
            }
            if (!blocked) {
                std::vector<const Edge *> edges;
                combine(choices, 0, edges, allowed);
            }
        }
    }

    /// A move waits while a move of higher priority can be taken: of a higher channel, or, where the
    /// channels are not ordered, of a process of higher priority (a broadcast's sender, otherwise the
    /// highest of the participants).
    bool blocked(ConcreteState &state, const std::vector<const Edge *> &move) const {
        if (!system->getHasPriorities()) {
            return false;
        }
        for (const std::vector<const Edge *> &other : moves) {
            if (above(state, other, move)) {
                return true;
            }
        }
        return false;
    }

    bool above(ConcreteState &state, const std::vector<const Edge *> &b,
               const std::vector<const Edge *> &a) const {
        if (a == b) {
            return false;
        }
        const size_t x = channelOf(state, b), y = channelOf(state, a);
        const ChannelPriorities &priorities = system->getChannelPriorities();
        if (priorities.above(x, y) || priorities.above(y, x)) {
            return priorities.above(x, y);
        }
        return processPriority(state, b) > processPriority(state, a);
    }

    size_t channelOf(ConcreteState &state, const std::vector<const Edge *> &move) const {
        const Edge *first = move.front();
        return first->getSync() ? size_t(std::abs(first->getSync()->evaluate(&state))) : 0;
    }

    int32_t processPriority(ConcreteState &state, const std::vector<const Edge *> &move) const {
        const size_t channel = channelOf(state, move);
        if (channel > 0 && system->getChannelTable().getChannels().at(channel - 1).broadcast) {
            return move.front()->getProcess()->getPriority();
        }
        int32_t highest = INT32_MIN;
        for (const Edge *edge : move) {
            highest = std::max(highest, edge->getProcess()->getPriority());
        }
        return highest;
    }

    template <typename Allowed>
    void combine(const std::vector<std::vector<const Edge *>> &choices, size_t next,
                 std::vector<const Edge *> &edges, const Allowed &allowed) {
        if (next == choices.size()) {
            if (allowed(edges)) {
                moves.push_back(edges);
            }
            return;
        }
        for (const Edge *edge : choices[next]) {
            edges.push_back(edge);
            combine(choices, next + 1, edges, allowed);
            edges.pop_back();
        }
    }

    System *system;
    int32_t cap;
    Fold fold;
    std::map<std::vector<int32_t>, bool> deadlocks; ///< of deadlockedKey
    std::set<std::vector<int32_t>> seen;
    std::deque<std::vector<int32_t>> waiting;
    std::vector<std::vector<const Edge *>> moves; ///< of the state being expanded
};

} // namespace support
