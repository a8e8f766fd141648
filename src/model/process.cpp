/*
 * Stores locations at fixed addresses and works out for each process what its locations need: edge
 * lists, channel sets, loop entries, clock bounds, live variables and active clocks. LocationTable
 * has to be filled first, because processes and edges refer to locations by raw pointer.
 * Process::analyse then runs the helper steps in a fixed order, and they pass results on through
 * the locations and the outgoing lists. Bounds and live variables start from local facts and are
 * carried backwards over the edges by one shared fixed point.
 */
#include "model/process.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/system.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>

// ---------------------------------------------------------------------------------------------------
// Location

Location::Location(int32_t globalIndex, int32_t processIndex, int32_t localIndex, const std::string &name,
                   bool committed, bool urgent)
    : globalIndex(globalIndex), localIndex(localIndex), committed(committed), urgent(urgent),
      loopEntry(false), hybridEdge(false), name(name), processIndex(processIndex), activeClocks(nullptr),
      activeClockWords(0), distance(-1), distanceMark(false), entries(0), timeSpent(0.0) {}

namespace {

// Null stays null, so a location without a clock set is copied as one without. A count of 0 still
// gets one zeroed word. The caller owns the result and must free it with delete[].
int32_t *copyWords(const int32_t *words, size_t count) {
    if (words == nullptr) {
        return nullptr;
    }
    int32_t *copy = new int32_t[count == 0 ? 1 : count]();
    std::copy(words, words + count, copy);
    return copy;
}

} // namespace

// The activeClocks array is duplicated because each location deletes its own in the destructor;
// copying the bare pointer would free the same array twice.
Location::Location(const Location &other)
    : ModelElement(other), globalIndex(other.globalIndex), localIndex(other.localIndex),
      committed(other.committed), urgent(other.urgent), loopEntry(other.loopEntry),
      hybridEdge(other.hybridEdge), floatInvariant(other.floatInvariant), name(other.name),
      receiveChannels(other.receiveChannels), sendChannels(other.sendChannels),
      urgentReceiveChannels(other.urgentReceiveChannels), urgentSendChannels(other.urgentSendChannels),
      urgentEdges(other.urgentEdges), urgentBroadcastEdges(other.urgentBroadcastEdges),
      costRate(other.costRate), rates(other.rates), invariant(other.invariant),
      exponentialRate(other.exponentialRate), invariantText(other.invariantText),
      exponentialRateText(other.exponentialRateText), processIndex(other.processIndex), bounds(other.bounds),
      activeClocks(copyWords(other.activeClocks, other.activeClockWords)),
      activeClockWords(other.activeClockWords), liveVariables(other.liveVariables), distance(other.distance),
      distanceMark(other.distanceMark), entries(other.entries), timeSpent(other.timeSpent) {}

Location &Location::operator=(const Location &other) {
    if (this != &other) {
        // The copy is built before anything here changes, so an exception while copying leaves
        // this location as it was. After the swaps the old activeClocks array belongs to copy and
        // is freed when copy goes out of scope.
        Location copy(other);
        std::swap(globalIndex, copy.globalIndex);
        std::swap(localIndex, copy.localIndex);
        std::swap(committed, copy.committed);
        std::swap(urgent, copy.urgent);
        std::swap(loopEntry, copy.loopEntry);
        std::swap(hybridEdge, copy.hybridEdge);
        std::swap(name, copy.name);
        std::swap(receiveChannels, copy.receiveChannels);
        std::swap(sendChannels, copy.sendChannels);
        std::swap(urgentReceiveChannels, copy.urgentReceiveChannels);
        std::swap(urgentSendChannels, copy.urgentSendChannels);
        std::swap(urgentEdges, copy.urgentEdges);
        std::swap(urgentBroadcastEdges, copy.urgentBroadcastEdges);
        std::swap(costRate, copy.costRate);
        std::swap(rates, copy.rates);
        std::swap(invariant, copy.invariant);
        std::swap(exponentialRate, copy.exponentialRate);
        std::swap(invariantText, copy.invariantText);
        std::swap(exponentialRateText, copy.exponentialRateText);
        std::swap(processIndex, copy.processIndex);
        std::swap(bounds, copy.bounds);
        std::swap(activeClocks, copy.activeClocks);
        std::swap(activeClockWords, copy.activeClockWords);
        std::swap(liveVariables, copy.liveVariables);
        std::swap(distance, copy.distance);
        std::swap(distanceMark, copy.distanceMark);
        std::swap(entries, copy.entries);
        std::swap(timeSpent, copy.timeSpent);
    }
    return *this;
}

Location::~Location() {
    delete[] activeClocks;
}

void Location::accept(ModelVisitor &visitor) {
    visitor.visitLocation(*this);
}

// Besides storing the expression, this seeds liveVariables with the variables it reads.
// Process::analyse does not look at the invariant's reads itself, so the invariant must be set
// before analyse for them to be carried to the source locations. A null expression adds nothing.
void Location::setInvariant(const base::Pointer<Expression> &expression, const std::string &text) {
    invariant = expression;
    invariantText = text;
    if (expression) {
        const std::set<unsigned> &reads = expression->getReads();
        liveVariables.insert(reads.begin(), reads.end());
    }
}

void Location::setExponentialRate(const base::Pointer<Expression> &rate, const std::string &text) {
    exponentialRate = rate;
    exponentialRateText = text;
}

void Location::addRate(const base::Pointer<Expression> &clock, const base::Pointer<Expression> &rate,
                       bool isDouble, bool varies) {
    rates.push_back(ExpressionPair{clock, rate, isDouble ? 1 : 0, varies});
}

// Urgent broadcast channels do not count, because linkEdges keeps broadcast channels out of both
// lists. The answer is meaningful once Process::analyse has filled them.
bool Location::hasUrgentChannels() const {
    return !urgentReceiveChannels.empty() || !urgentSendChannels.empty();
}

namespace {

// Walks both lists in step, which works only if each is sorted in ascending order. For {1, 4} and
// {2, 4}, 1 is passed, then 2, and the two 4s meet. An empty list never intersects.
bool intersect(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j) {
            return true;
        }
        if (*i < *j) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

} // namespace

// One side has to receive on a channel that the other sends on; two senders or two receivers do
// not match. Both locations need their process analysed first, since normalise is what sorts the
// lists that intersect walks.
bool Location::canSyncUrgently(const Location &other) const {
    return intersect(urgentReceiveChannels, other.urgentSendChannels) ||
           intersect(urgentSendChannels, other.urgentReceiveChannels);
}

void Location::print(std::ostream &os) const {
    os << "{ " << invariantText << "}\n";
}

// Takes ownership of bits, which must come from new[] because it is freed with delete[]. Passing
// the array already held only updates the word count, and passing null drops the set and makes the
// count 0.
void Location::setActiveClocks(int32_t *bits, size_t words) {
    if (bits != activeClocks) {
        delete[] activeClocks;
    }
    activeClocks = bits;
    activeClockWords = bits != nullptr ? words : 0;
}

// ---------------------------------------------------------------------------------------------------
// LocationTable

void LocationTable::reserve(size_t count) {
    if (count > MAX_LOCATIONS) {
        throw RuntimeError("Cannot handle systems with more than 16777216 locations");
    }
    // While the table is empty no pointer has been handed out, so it may still be enlarged by
    // another call.
    if (count > locations.capacity() && !locations.empty()) {
        // Growing would move every stored location under the pointers handed out.
        throw Bug("LocationTable::reserve after the first add would move the locations");
    }
    locations.reserve(count);
}

Location *LocationTable::add(int32_t processIndex, int32_t localIndex, const std::string &name,
                             bool committed, bool urgent) {
    // Appending at full capacity would reallocate and leave the Location pointers in processes and
    // edges dangling. A fresh table has no room, so reserve must come before the first add.
    if (locations.size() >= locations.capacity()) {
        throw Bug("LocationTable::add beyond the reserved room");
    }
    // The global index is the position in the table: the first location added gets 0, the next 1,
    // whichever process they belong to.
    const int32_t globalIndex = static_cast<int32_t>(locations.size());
    locations.emplace_back(globalIndex, processIndex, localIndex, name, committed, urgent);
    return &locations.back();
}

// ---------------------------------------------------------------------------------------------------
// Process

Process::Process(size_t locationCount, const std::string &name)
    : initial(nullptr), locations(locationCount, nullptr), outgoing(locationCount), incoming(locationCount),
      index(-1), name(name), priority(0), group(-1) {}

// Memberwise: the copy has its own channel vectors, but its Location pointers name the same
// locations as the original's, since the LocationTable owns those.
Process::Process(const Process &other) = default;
Process &Process::operator=(const Process &other) = default;
Process::~Process() = default;

void Process::accept(ModelVisitor &visitor) {
    for (Location *location : locations) {
        // The constructor fills the slots with null, and a slot that setLocation never reached is
        // skipped.
        if (location != nullptr) {
            location->accept(visitor);
        }
    }
    for (const base::Pointer<Edge> &edge : edges) {
        edge->accept(visitor);
    }
    visitor.visitProcess(*this);
}

namespace {

// Adds a channel id to a sorted set; ids past the registry (and its word of bits, as the sets once
// were) are refused.
void addChannel(std::vector<uint32_t> &set, uint32_t id, size_t channelCount) {
    // The test works in whole words of 32 ids. With channelCount 40 there are 72 / 32 = 2 words,
    // so ids 0 to 63 pass and 64 raises Bug. An id equal to channelCount passes for every count.
    if (id / 32 >= (channelCount + 32) / 32) {
        throw Bug("Process: channel bit beyond the channel registry");
    }
    if (set.empty() || set.back() < id) {
        set.push_back(id); // declarations usually come in order
        return;
    }
    const auto at = std::lower_bound(set.begin(), set.end(), id);
    // Dereferencing is valid here: the set is not empty and its last element is at least id, or
    // the branch above would have returned, so lower_bound cannot give end().
    if (*at != id) {
        set.insert(at, id);
    }
}

// Sorts a channel list and drops repeats.
void normalise(std::vector<uint32_t> &channels) {
    // unique drops only neighbouring repeats, so the sort has to come first: {5, 2, 5} becomes {2,
    // 5, 5} and then {2, 5}.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
}

// The steps of Process::analyse, in order.

using EdgeLists = std::vector<std::vector<base::Pointer<Edge>>>;

// linkEdges only appends, so without this step a second analysis would list every edge twice.
// normalise would remove repeated channels but does not touch the edge lists.
void resetChannelSets(const std::vector<Location *> &locations, EdgeLists &outgoing, EdgeLists &incoming) {
    // Fresh sets and lists, so that a second analysis gives the same result.
    for (Location *location : locations) {
        if (location == nullptr) {
            continue;
        }
        location->getReceiveChannels().clear();
        location->getSendChannels().clear();
        location->getUrgentReceiveChannels().clear();
        location->getUrgentSendChannels().clear();
        location->getUrgentEdges().clear();
        location->getUrgentBroadcastEdges().clear();
    }
    for (size_t l = 0; l < locations.size(); ++l) {
        outgoing[l].clear();
        incoming[l].clear();
    }
}

// Files each edge under the local indexes of its two ends and its channels under the source
// location. The local indexes are used unchecked, so they must lie within the process's own
// location slots. Channels are pushed as they come; analyse sorts them and drops repeats
// afterwards.
void linkEdges(Process *process, const std::vector<base::Pointer<Edge>> &edges,
               const std::vector<ChannelInfo> &registry, EdgeLists &outgoing, EdgeLists &incoming) {
    const size_t channelCount = registry.size();
    for (const base::Pointer<Edge> &edge : edges) {
        Location *source = edge->getSource();
        Location *target = edge->getTarget();
        if (source == nullptr || target == nullptr) {
            throw Bug("Process::analyse: an edge without source or target");
        }
        edge->setProcess(process);
        outgoing[size_t(source->getLocalIndex())].push_back(edge);
        incoming[size_t(target->getLocalIndex())].push_back(edge);

        bool anyUrgent = false;
        bool anyBroadcast = false;
        for (int32_t id : edge->getChannels()) {
            // The sign gives the direction and the magnitude minus one the registry index: 3 sends
            // on entry 2, -3 receives on it. Widening to 64 bits keeps the negation of the
            // smallest int32_t from overflowing.
            const size_t k = size_t(id < 0 ? -int64_t(id) : int64_t(id)) - 1;
            if (id == 0 || k >= channelCount) {
                throw Bug("Process::analyse: a channel id outside the channel registry");
            }
            const bool urgentChannel = registry[k].urgent;
            anyUrgent = anyUrgent || urgentChannel;
            // A broadcast channel stays out of the location's channel sets, but its urgency has
            // already been counted in anyUrgent, which decides the edge lists below.
            if (registry[k].broadcast) {
                anyBroadcast = true;
                continue;
            }
            if (id < 0) {
                source->getReceiveChannels().push_back(uint32_t(k));
                if (urgentChannel) {
                    source->getUrgentReceiveChannels().push_back(uint32_t(k));
                }
            } else {
                source->getSendChannels().push_back(uint32_t(k));
                if (urgentChannel) {
                    source->getUrgentSendChannels().push_back(uint32_t(k));
                }
            }
        }
        // Urgent edges without a broadcast channel go to one list whatever their direction. With a
        // broadcast channel, the first id must be positive, so only a sending edge is listed: if
        // registry entry 3 is urgent and broadcast, an edge with channel 4 is added and one with
        // -4 is not. anyUrgent implies at least one channel, so begin() can be dereferenced.
        if (anyUrgent) {
            if (!anyBroadcast) {
                source->getUrgentEdges().push_back(edge);
            } else if (*edge->getChannels().begin() > 0) {
                source->getUrgentBroadcastEdges().push_back(edge);
            }
        }
    }
}

// An edge that leads to a location still on the stack closes a cycle, and its target becomes a
// loop entry. For 0 to 1, 1 to 2 and 2 to 1, the search holds 0, 1, 2 when it meets 1 again, so 1
// is marked and 0 is not. A self-loop marks its own location. Each cycle reachable from the
// initial location gets at least one loop entry; unreachable locations are not visited.
void markLoopEntries(Location *initial, const EdgeLists &outgoing, size_t count) {
    if (initial == nullptr) {
        return;
    }
    // Depth-first search from the initial location (iterative: processes may be large).
    std::vector<uint8_t> mark(count, 0);          // 0 unvisited, 1 on the stack, 2 finished
    std::vector<std::pair<size_t, size_t>> stack; // (location, next outgoing edge)
    const size_t start = size_t(initial->getLocalIndex());
    mark[start] = 1;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
        // l and next refer into the stack, and emplace_back may reallocate it. That is why next is
        // advanced before the push and neither name is used after it in the same round.
        auto &[l, next] = stack.back();
        if (next < outgoing[l].size()) {
            Location *t = outgoing[l][next++]->getTarget();
            const size_t ti = size_t(t->getLocalIndex());
            if (mark[ti] == 1) {
                t->setLoopEntry(true);
            } else if (mark[ti] == 0) {
                mark[ti] = 1;
                stack.emplace_back(ti, 0);
            }
        } else {
            mark[l] = 2;
            stack.pop_back();
        }
    }
}

/// Each location's own bounds: its invariant's and its outgoing edges'.
void collectLocalBounds(const std::vector<Location *> &locations, const EdgeLists &outgoing) {
    for (size_t l = 0; l < locations.size(); ++l) {
        Location *location = locations[l];
        if (location == nullptr) {
            continue;
        }
        ExtrapolationInfo local;
        local.visitLocation(*location);
        for (const base::Pointer<Edge> &edge : outgoing[l]) {
            local.visitEdge(*edge);
        }
        // Merged into the bounds the location already holds rather than replacing them. The result
        // is the starting point for propagateBounds.
        location->getBounds().merge(local);
    }
}

/// The backward fixed point shared by bounds and live variables: relax(edge index, source, target)
/// joins what the target needs into the source and returns whether the source grew. Round after round,
/// only edges whose target grew in the previous or the current round are relaxed.
template <typename Relax>
void propagateBackwards(const std::vector<base::Pointer<Edge>> &edges, size_t count, Relax relax) {
    // Marking every location as grown makes the first round look at all edges. relax must return
    // true only on real growth, or the loop would not end. For edges A to B and B to C in that
    // order, C's needs reach B in round one and A in round two; round three changes nothing and
    // stops. Listed the other way round, A is reached in round one already.
    std::vector<uint8_t> previous(count, 1);
    std::vector<uint8_t> current(count, 0);
    for (;;) {
        bool changed = false;
        for (size_t e = 0; e < edges.size(); ++e) {
            Location *source = edges[e]->getSource();
            Location *target = edges[e]->getTarget();
            const size_t ti = size_t(target->getLocalIndex());
            // A self-loop can only offer a location what it already has. The current marks let
            // growth from earlier in this round be used at once instead of waiting for the next.
            if (source == target || (!previous[ti] && !current[ti])) {
                continue;
            }
            if (relax(e, *source, *target)) {
                current[size_t(source->getLocalIndex())] = 1;
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
        previous.swap(current);
        // After the swap this vector holds the marks of the round before, which would cause
        // needless relaxing if they stayed.
        std::fill(current.begin(), current.end(), 0);
    }
}

/// Carries the bounds backwards over the edges to a fixed point.
void propagateBounds(const System &system, const std::vector<base::Pointer<Edge>> &edges, size_t count) {
    // An edge's update stops the bounds of the clocks it writes.
    std::vector<std::set<unsigned>> writtenClocks;
    writtenClocks.reserve(edges.size());
    for (const base::Pointer<Edge> &edge : edges) {
        // Worked out once per edge, because the fixed point may relax an edge many times. Entry e
        // belongs to edges[e], so the two vectors must keep the same order.
        writtenClocks.push_back(system.clocksOf(edge->getWrites()));
    }
    propagateBackwards(edges, count, [&writtenClocks](size_t e, Location &source, Location &target) {
        return source.getBounds().merge(target.getBounds(), writtenClocks[e]);
    });
}

void collectLiveVariables(const std::vector<Location *> &locations, const EdgeLists &outgoing) {
    // The reads of the outgoing edges; setInvariant added the invariant's.
    for (size_t l = 0; l < locations.size(); ++l) {
        Location *location = locations[l];
        if (location == nullptr) {
            continue;
        }
        for (const base::Pointer<Edge> &edge : outgoing[l]) {
            // Held in a local so that begin and end come from the same set.
            const std::set<unsigned> reads = edge->getReads();
            location->getLiveVariables().insert(reads.begin(), reads.end());
        }
    }
}

/// Carries live variables backwards over the edges to a fixed point.
void propagateLiveVariables(const std::vector<base::Pointer<Edge>> &edges, size_t count) {
    // What the target needs and the update does not write.
    std::vector<std::set<unsigned>> writes;
    writes.reserve(edges.size());
    for (const base::Pointer<Edge> &edge : edges) {
        writes.push_back(edge->getWrites());
    }
    // With {1, 2} live at the target and an edge that writes 2, the source gains only 1. A
    // variable that the edge both reads and writes is still live at the source, because
    // collectLiveVariables put it there beforehand; that step therefore has to run first.
    propagateBackwards(edges, count, [&writes](size_t e, Location &source, Location &target) {
        std::set<unsigned> &live = source.getLiveVariables();
        bool grew = false;
        for (unsigned v : target.getLiveVariables()) {
            if (writes[e].count(v) == 0 && live.insert(v).second) {
                grew = true;
            }
        }
        return grew;
    });
}

// Needs the bounds after propagation: run earlier, it would miss clocks that matter only further
// along the edges. The word count rounds up, so 33 clocks take (33 + 31) / 32 = 2 words.
void markActiveClocks(const std::vector<Location *> &locations, size_t clockCount) {
    // A clock is active where it has a lower or an upper bound.
    const size_t clockWords = (clockCount + 31) / 32;
    for (Location *location : locations) {
        if (location == nullptr) {
            continue;
        }
        // Starts zeroed, with at least one word even if the system has no clocks. setActiveClocks
        // takes the array over and frees the one from an earlier analysis.
        int32_t *bits = new int32_t[clockWords == 0 ? 1 : clockWords]();
        const ExtrapolationInfo &bounds = location->getBounds();
        for (size_t c = 0; c < clockCount; ++c) {
            // A clock missing from a bounds map counts as having no bound on that side.
            int32_t lower = BOUND_MINUS_INFINITY;
            int32_t upper = BOUND_MINUS_INFINITY;
            auto lo = bounds.getLowerBounds().find(uint32_t(c));
            if (lo != bounds.getLowerBounds().end()) {
                lower = lo->second;
            }
            auto up = bounds.getUpperBounds().find(uint32_t(c));
            if (up != bounds.getUpperBounds().end()) {
                upper = up->second;
            }
            // One bound is enough: a clock with no lower bound and an upper bound of 5 is active.
            if (std::max(lower, upper) >= -1073741822) {
                // Clock 37 is bit 5 of word 1. The shift is done on an unsigned value so that bit
                // 31 does not run into the sign of int32_t.
                bits[c / 32] = static_cast<int32_t>(uint32_t(bits[c / 32]) | (uint32_t(1) << (c % 32)));
            }
        }
        location->setActiveClocks(bits, clockWords == 0 ? 1 : clockWords);
    }
}

} // namespace

void Process::addInputChannel(uint32_t id, size_t channelCount) {
    addChannel(inputChannels, id, channelCount);
}

void Process::addOutputChannel(uint32_t id, size_t channelCount) {
    addChannel(outputChannels, id, channelCount);
}

void Process::addCSPChannel(uint32_t id, size_t channelCount) {
    addChannel(cspChannels, id, channelCount);
}

bool Process::hasCSPChannel(uint32_t id) const {
    // The binary search relies on addChannel keeping the ids sorted.
    return std::binary_search(cspChannels.begin(), cspChannels.end(), id);
}

// The order of the steps matters. linkEdges fills the outgoing lists that the loop search and both
// collect steps read, each collect step must precede its propagation, and the active clocks are
// derived from the finished bounds. Channels, clocks, edges and invariants must be in place before
// the call, as their data is read here.
void Process::analyse(System &system) {
    const size_t count = locations.size();
    const std::vector<ChannelInfo> &registry = system.getChannelTable().getChannels();
    resetChannelSets(locations, outgoing, incoming);
    linkEdges(this, edges, registry, outgoing, incoming);
    for (Location *location : locations) {
        if (location != nullptr) {
            // Several edges leaving one location may use the same channel, which leaves repeats in
            // edge order. Sorting must wait until linkEdges has finished.
            normalise(location->getReceiveChannels());
            normalise(location->getSendChannels());
            normalise(location->getUrgentReceiveChannels());
            normalise(location->getUrgentSendChannels());
        }
    }
    markLoopEntries(initial, outgoing, count);
    collectLocalBounds(locations, outgoing);
    propagateBounds(system, edges, count);
    collectLiveVariables(locations, outgoing);
    propagateLiveVariables(edges, count);
    markActiveClocks(locations, system.getClockCount());
    for (const base::Pointer<Edge> &edge : edges) {
        edge->analyseClocks(system);
    }
}

void Process::print(std::ostream &os) const {
    os << "Process: " << name << "\n";
    // This number counts the slots, empty ones included, whereas the list below leaves empty slots
    // out.
    os << "  Process with " << locations.size() << " states.\n";
    os << "States:\n";
    for (const Location *location : locations) {
        if (location == nullptr) {
            continue;
        }
        // A loop entry named L1 prints as +L1+. The flag starts out false and is set by analyse,
        // so a process printed before that shows plain names.
        if (location->isLoopEntry()) {
            os << "  +" << location->getName() << "+ ";
        } else {
            os << "  " << location->getName() << " ";
        }
        location->print(os);
        os << "\n";
    }
    os << "Edges: \n";
    for (const base::Pointer<Edge> &edge : edges) {
        os << "  ";
        edge->print(os, 0);
        os << "\n";
    }
}
