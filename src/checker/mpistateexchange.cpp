#include "base/exceptions.h"
#include "base/interrupt.h"
#include "checker/reachability.h"
#include "checker/stateexchange.h"
#include "checker/statewire.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"
#include "model/system.h"
#include "storage/css.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mpi.h>
#include <new>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

constexpr int BATCH_TAG = 1;
constexpr int TRACE_TAG = 2;
constexpr int CONTROL_TAG = 3;
constexpr int SHARE_TAG = 4;
/// A batch is sent once it holds this many bytes (3 KiB), so that with its last state it usually stays
/// under the shared-memory transport's eager limit (4 KiB): such a send completes without the receiver,
/// a larger one waits until the receiver matches it. Smaller batches go at the next round or when the
/// sender is idle.
constexpr size_t BATCH_BYTES = 3072;
/// Sends not yet completed; beyond this a process receives until some complete, so memory stays flat.
constexpr size_t MAX_PENDING_SENDS = 64;
/// States explored between two looks at the network.
constexpr int EXPLORE_CHUNK = 32;
/// The same while a level's states are shared: a process that asks for states waits until the giver
/// looks.
constexpr int SHARING_CHUNK = 8;
/// A process hands states of its level to one that asks only when it has more than this many left:
/// it explores a few before the asker could have them.
constexpr uint64_t SHARE_MINIMUM = 8;
/// At most this many states go in one reply, half of those left when fewer: the asker explores them
/// while the giver explores its own, and asks again.
constexpr uint64_t SHARE_MAXIMUM = 64;

// Read once: the dump is a debugging aid, not a setting that changes during a run.
const bool dumpTraceParts = std::getenv("KALMUR_DUMP_STATE") != nullptr;
// Read once: sends the compact form on one machine too, as between machines (to test and measure it).
const bool compactEverywhere = std::getenv("KALMUR_WIRE_COMPACT") != nullptr;
// Read once: turns the sharing of a level's states off, to compare the search with and without it.
const bool shareOff = std::getenv("KALMUR_SHARE_OFF") != nullptr;
// Read once: every process asks for states before it explores its own, and gives half of what it has
// left whenever it has two or more, so that small models share states on every level (to test it).
const bool shareEagerly = std::getenv("KALMUR_SHARE_EAGERLY") != nullptr;

/// The counters of one termination round, summed over the processes by a non-blocking all-reduce, or
/// of the end of a breadth-first level, summed by a blocking one.
enum RoundField {
    SENT,
    RECEIVED,
    IDLE,
    FOUND,
    FAILED,
    INTERRUPTED,
    EXPLORED,
    WAITING, ///< processes with states of the next level
    KEPT,    ///< processes that kept a cheapest goal
    STOPS,   ///< processes that told the others to stop
    ROUND_FIELDS
};

/// A control message of the level-synchronous search: its kind, then a 64-bit count in two words.
enum class Control : uint32_t {
    LEVEL_END,    ///< the sender has explored its level; count: the batches it sent to the receiver so far
    STOP,         ///< the sender met a goal, an error or an interrupt: the group stops after this level
    WORK_REQUEST, ///< the sender asks for waiting states of the level; a reply on SHARE_TAG follows
};
constexpr int CONTROL_WORDS = 3;

/// Ends the breadth-first levels of a slice on every exit.
class LevelScope {
public:
    explicit LevelScope(SearchSlice &slice) : slice(slice) {}
    ~LevelScope() { slice.endLevels(); }
    LevelScope(const LevelScope &) = delete;
    LevelScope &operator=(const LevelScope &) = delete;

private:
    SearchSlice &slice;
};

struct Round {
    uint64_t value[ROUND_FIELDS] = {};
    uint64_t operator[](RoundField field) const { return value[field]; }
};

/// The cheapest goal's cost of the group, taken beside each termination round of a search that prunes
/// by a cost, so that every store prunes by it and not only the one that found the goal.
class CostRound {
public:
    void start(SearchSlice &slice, MPI_Comm comm) {
        if (slice.boundsCost()) {
            here = slice.costBound();
            MPI_Iallreduce(&here, &everywhere, 1, MPI_INT32_T, MPI_MIN, comm, &request);
        }
    }
    /// Once the termination round started with it has completed: every process started both, so this
    /// one completes too.
    void finish(SearchSlice &slice) {
        if (request == MPI_REQUEST_NULL) {
            return;
        }
        MPI_Wait(&request, MPI_STATUS_IGNORE);
        // A store told again restarts its pruning pass: only a new bound is told.
        const int32_t own = slice.costBound();
        if (everywhere < own && (everywhere != shared || own != ownWhenShared)) {
            slice.shareCostBound(everywhere);
            shared = everywhere;
            ownWhenShared = own;
        }
    }

private:
    int32_t here = 0;
    int32_t everywhere = 0;
    int32_t shared = INT32_MAX;
    int32_t ownWhenShared = INT32_MAX;
    MPI_Request request = MPI_REQUEST_NULL;
};

/// A batch on its way: the buffer must live until the send completes.
struct PendingSend {
    MPI_Request request;
    std::vector<uint8_t> bytes;
};

/// Numbers the edges of a system alike on every process, so that a transition can travel as numbers.
class EdgeNumbers {
public:
    explicit EdgeNumbers(const System &system);
    /// Puts the step: 0 for none (a root's), else its edge count plus one and the edges' numbers.
    template <class Put> void encode(ConstEdgeArray step, Put put) const;
    /// Gets a step that encode put, interned in system.
    template <class Get> ConstEdgeArray decode(Get get, System &system);
    void encode(ConstEdgeArray step, std::vector<uint32_t> &words) const {
        encode(step, [&](uint32_t word) { words.push_back(word); });
    }
    /// The step at cursor, and moves the cursor past it.
    ConstEdgeArray decode(const uint32_t *&cursor, System &system) {
        return decode([&] { return *cursor++; }, system);
    }

private:
    std::vector<const Edge *> edges;
    std::unordered_map<const Edge *, uint32_t> numbers;
    std::vector<const Edge *> scratch;
};

EdgeNumbers::EdgeNumbers(const System &system) {
    for (const base::Pointer<Process> &process : system.getProcesses()) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            numbers.emplace(edge.get(), static_cast<uint32_t>(edges.size()));
            edges.push_back(edge.get());
        }
    }
}

template <class Put> void EdgeNumbers::encode(ConstEdgeArray step, Put put) const {
    if (step == nullptr) {
        put(0);
        return;
    }
    const size_t count = edgeArrayLength(step) - 1;
    put(static_cast<uint32_t>(count + 1));
    for (size_t i = 0; i < count; ++i) {
        put(numbers.at(step[i]));
    }
}

template <class Get> ConstEdgeArray EdgeNumbers::decode(Get get, System &system) {
    const uint64_t header = get();
    if (header == 0) {
        return nullptr;
    }
    scratch.clear();
    for (uint64_t i = 1; i < header; ++i) {
        scratch.push_back(edges.at(get()));
    }
    scratch.push_back(nullptr);
    return system.internEdgeArray(scratch.data());
}

/// For each process of comm: RAW when it runs on this machine, COMPACT otherwise (or everywhere when
/// asked). Collective.
std::vector<ZoneForm> zoneFormsOf(MPI_Comm comm, int size) {
    MPI_Comm local;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local);
    int localSize = 0;
    MPI_Comm_size(local, &localSize);
    MPI_Group localGroup;
    MPI_Group group;
    MPI_Comm_group(local, &localGroup);
    MPI_Comm_group(comm, &group);
    std::vector<int> localRanks(static_cast<size_t>(localSize));
    std::vector<int> ranks(static_cast<size_t>(localSize));
    for (int i = 0; i < localSize; ++i) {
        localRanks[static_cast<size_t>(i)] = i;
    }
    MPI_Group_translate_ranks(localGroup, localSize, localRanks.data(), group, ranks.data());
    MPI_Group_free(&localGroup);
    MPI_Group_free(&group);
    MPI_Comm_free(&local);
    std::vector<ZoneForm> forms(static_cast<size_t>(size), ZoneForm::COMPACT);
    for (const int other : ranks) {
        forms[static_cast<size_t>(other)] = compactEverywhere ? ZoneForm::COMPACT : ZoneForm::RAW;
    }
    return forms;
}

class MpiStateExchange : public StateExchange {
public:
    MpiStateExchange(System *system, bool traced, RemoteProgress progress, void *progressContext);
    ~MpiStateExchange() override;
    MpiStateExchange(const MpiStateExchange &) = delete;
    MpiStateExchange &operator=(const MpiStateExchange &) = delete;

    bool startsSearch() const override { return rank == 0; }
    bool owns(const SymbolicState &state) const override {
        asked = &state;
        askedOwner = ownerOf(state);
        return askedOwner == rank;
    }
    void forward(SymbolicState *state, const TraceLink *from) override;
    ExchangeOutcome run(SearchSlice &slice) override;
    void reduce(std::vector<SupFeedback> &records) override;
    bool collectTrace(const TraceStore &store, int32_t goal, int32_t cost,
                      std::vector<ConstEdgeArray> &steps) override;

private:
    int ownerOf(const SymbolicState &state) const;
    void encode(const SymbolicState &state, const dbm::dbm_t &zone, const TraceLink *from, ZoneForm form,
                WireWriter &batch) const;
    /// Every zone of state, as encode puts one.
    void encodeZones(const SymbolicState &state, const TraceLink *from, ZoneForm form,
                     WireWriter &batch) const;
    /// The next state of the batch; link gets its trace link when the states carry them.
    SymbolicState *decode(WireReader &batch, ZoneForm form, TraceLink &link);
    /// The steps of store's chain from index back to the first link to another process or to the root,
    /// last step first; the next holder of the chain, or -1 at the root, and its index.
    void walkLocal(const TraceStore &store, int32_t index, std::vector<uint32_t> &words, int32_t next[2]);
    void send(int destination);
    /// Sends bytes without waiting; they live in sends until the send completes.
    void post(std::deque<PendingSend> &sends, int destination, int tag, std::vector<uint8_t> bytes);
    void flushAll();
    void completeSends(bool all);
    /// Receives the byte message that status describes (from a probe) into bytes.
    void receiveProbed(const MPI_Status &status, std::vector<uint8_t> &bytes);
    /// Receives every batch that has arrived; true when there was one.
    bool receiveBatches();
    void receiveInto(const std::vector<uint8_t> &batch, int source);
    /// A step of the local search: explores up to chunk states; true when no state waits.
    bool exploreChunk(int chunk);
    /// Runs explore, which explores states of the slice; a model error it meets stops the group.
    template <class Explore> void guarded(Explore explore);
    void evaluate(const Round &round, uint64_t exploredHere);
    /// The search without levels: processes explore at their own pace, and rounds of non-blocking
    /// all-reduces detect that all are idle with nothing in transit.
    void runFreely();
    /// The breadth-first search by levels: a level starts everywhere once every successor of the
    /// previous one is in its owner's store, and the search ends after a level that leaves nothing
    /// waiting anywhere or that stopped.
    void runLevels();
    /// Explores this process's states of the current level, taking in what arrives meanwhile, until
    /// they are done or the group stops.
    void exploreLevel();
    /// Explores the states of the level that the other processes hand out, until each has answered
    /// that it has none to give.
    void shareLevel();
    /// Asks giver for states of the level until it has none to give, and explores those it hands out.
    void drawFrom(int giver);
    /// Waits for giver's reply to this process's request.
    std::vector<uint8_t> awaitReply(int giver);
    /// Answers a process's request for states of the level, with none unless this one has enough left.
    void answerRequest(int asker);
    /// How many states of the level a process that asks gets now.
    uint64_t statesToGive() const;
    /// Takes what has arrived (batches, controls, completed sends) and tells of a stop.
    void look();
    /// Sends the rest of the level's successors and receives until every process has ended the level
    /// and every batch it sent here has arrived.
    void closeLevel();
    /// Starts the next level everywhere; false when the search ends.
    bool nextLevel();
    /// Tells every other process to stop, once, when this one met a goal, an error or an interrupt.
    void announceStop();
    void sendControl(int destination, Control kind, uint64_t count);
    void receiveControl(int source);
    void receiveControls();
    /// Receives the stop messages not taken yet: every process that stopped sent one to each other.
    void drainStops(uint64_t stoppers);

    System *system;
    /// Set when the states carry their trace links.
    std::unique_ptr<EdgeNumbers> edgeNumbers;
    RemoteProgress progress;
    void *progressContext;
    MPI_Comm comm;
    int rank;
    int size;
    /// The state owns() was last asked about and its owner: the search forwards a state right after
    /// asking, and the owner's hash need not be computed twice.
    mutable const SymbolicState *asked = nullptr;
    mutable int askedOwner = 0;
    /// The form of the zones exchanged with each process: raw with those of this machine.
    std::vector<ZoneForm> zoneForms;
    std::vector<std::vector<uint8_t>> outboxes;
    std::deque<PendingSend> pending;
    /// Replies with states of the level, apart from the batches: one completes only once its asker
    /// takes it, and a process that waits for room for its batches must not wait for that.
    std::deque<PendingSend> replies;
    std::vector<uint8_t> inbox;
    uint64_t sent;
    uint64_t received;
    /// Batches sent to each process, and the batches each process announced it sent here.
    std::vector<uint64_t> sentTo;
    std::vector<uint64_t> announced;
    int levelEnds = 0;    ///< other processes that ended the current level
    bool sharing = false; ///< the breadth-first levels' states are shared between the processes
    bool giving = false;  ///< while exploring a level: states of it are handed to a process that asks
    /// This process's states of the level neither explored nor handed out (may count some the store
    /// dropped meanwhile).
    uint64_t levelLeft = 0;
    bool stopSent = false;
    uint64_t stopsReceived = 0;
    uint64_t explored;
    uint64_t handedIn = 0; ///< states explored here that other processes handed out
    uint64_t remoteReported;

    SearchSlice *slice;
    bool exploring; ///< false once the group stops: arriving batches are then dropped
    bool failedHere;
    ExchangeOutcome outcome;
};

MpiStateExchange::MpiStateExchange(System *system, bool traced, RemoteProgress progress,
                                   void *progressContext)
    : system(system), edgeNumbers(traced ? std::make_unique<EdgeNumbers>(*system) : nullptr),
      progress(progress), progressContext(progressContext), comm(MPI_COMM_NULL), rank(0), size(1), sent(0),
      received(0), explored(0), remoteReported(0), slice(nullptr), exploring(true), failedHere(false) {
    // A communicator of its own: nothing of this search can be mistaken for another's messages.
    MPI_Comm_dup(MPI_COMM_WORLD, &comm);
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    outboxes.resize(static_cast<size_t>(size));
    sentTo.resize(static_cast<size_t>(size));
    announced.resize(static_cast<size_t>(size));
    zoneForms = zoneFormsOf(comm, size);
}

MpiStateExchange::~MpiStateExchange() {
    // run() returns with every batch received; an exception that left it ends the group instead.
    if (pending.empty() && replies.empty()) {
        MPI_Comm_free(&comm);
    }
}

int MpiStateExchange::ownerOf(const SymbolicState &state) const {
    const uint32_t hash = CSS::tableHash(CSS::keyOf(&state));
    // The high bits of a multiplicative mix: the store's own table indexes by the low bits of the same
    // hash, which must not be all alike among the parts one process owns.
    const uint64_t mixed = static_cast<uint32_t>(hash * 0x9e3779b1U);
    return static_cast<int>((mixed * static_cast<uint64_t>(size)) >> 32);
}

void MpiStateExchange::encode(const SymbolicState &state, const dbm::dbm_t &zone, const TraceLink *from,
                              ZoneForm form, WireWriter &batch) const {
    const Location *first = &system->getLocations().at(0);
    Location *const *locations = state.getLocations();
    for (size_t p = 0; p < state.getProcessCount(); ++p) {
        batch.putUnsigned(static_cast<uint64_t>(locations[p] - first));
    }
    for (const IntArray *values : {&state.getIntArray(), &state.getMetaArray()}) {
        for (uint32_t i = 0; i < values->count; ++i) {
            batch.putSigned(values->values[i]);
        }
    }
    batch.putSigned(state.getKeep());
    if (edgeNumbers) {
        batch.putSigned(from->predecessor);
        edgeNumbers->encode(from->step, [&](uint32_t number) { batch.putUnsigned(number); });
    }
    batch.putZone(zone.const_dbm(), zone.getDimension(), form);
}

void MpiStateExchange::encodeZones(const SymbolicState &state, const TraceLink *from, ZoneForm form,
                                   WireWriter &batch) const {
    for (const dbm::fdbm_t *node = state.getZone().head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        encode(state, node->zone, from, form, batch);
    }
}

SymbolicState *MpiStateExchange::decode(WireReader &batch, ZoneForm form, TraceLink &link) {
    OwnedState state(system->allocateState());
    LocationTable &table = system->getLocations();
    for (size_t p = 0; p < state->getProcessCount(); ++p) {
        state->setLocation(static_cast<unsigned>(p), &table.at(batch.getUnsigned()));
    }
    for (IntArray *values : {&state->getIntArray(), &state->getMetaArray()}) {
        for (uint32_t i = 0; i < values->count; ++i) {
            values->values[i] = static_cast<int32_t>(batch.getSigned());
        }
    }
    state->setKeep(static_cast<int32_t>(batch.getSigned()));
    state->setTraceIndex(-1);
    if (edgeNumbers) {
        link.predecessor = static_cast<int32_t>(batch.getSigned());
        link.step = edgeNumbers->decode([&] { return batch.getUnsigned(); }, *system);
    }
    state->setZone(dbm::fed_t(batch.getZone(form)));
    return state.handOn();
}

void MpiStateExchange::forward(SymbolicState *state, const TraceLink *from) {
    if (edgeNumbers && (from == nullptr || from->process != TraceLink::LOCAL)) {
        throw Bug("A forwarded state needs its own trace entry");
    }
    const int owner = state == asked ? askedOwner : ownerOf(*state);
    asked = nullptr;
    std::vector<uint8_t> &batch = outboxes[static_cast<size_t>(owner)];
    {
        const OwnedState owned(state);
        WireWriter writer(batch);
        encodeZones(*state, from, zoneForms[static_cast<size_t>(owner)], writer);
    }
    if (batch.size() >= BATCH_BYTES) {
        send(owner);
    }
}

void MpiStateExchange::send(int destination) {
    std::vector<uint8_t> &batch = outboxes[static_cast<size_t>(destination)];
    if (batch.empty()) {
        return;
    }
    // Receiving while waiting for room: the peers may be waiting for this process to receive.
    while (pending.size() >= MAX_PENDING_SENDS) {
        completeSends(false);
        if (!receiveBatches()) {
            sched_yield();
        }
    }
    post(pending, destination, BATCH_TAG, std::move(batch));
    batch = std::vector<uint8_t>();
    batch.reserve(BATCH_BYTES + 1024);
    ++sent;
    ++sentTo[static_cast<size_t>(destination)];
}

void MpiStateExchange::post(std::deque<PendingSend> &sends, int destination, int tag,
                            std::vector<uint8_t> bytes) {
    sends.push_back(PendingSend{MPI_REQUEST_NULL, std::move(bytes)});
    PendingSend &item = sends.back();
    MPI_Isend(item.bytes.data(), static_cast<int>(item.bytes.size()), MPI_BYTE, destination, tag, comm,
              &item.request);
}

void MpiStateExchange::flushAll() {
    for (int destination = 0; destination < size; ++destination) {
        send(destination);
    }
}

void MpiStateExchange::completeSends(bool all) {
    // With all, waits for each send; otherwise tells whether it has completed.
    const auto complete = [all](PendingSend &item) {
        int done = 1;
        if (all) {
            MPI_Wait(&item.request, MPI_STATUS_IGNORE);
        } else {
            MPI_Test(&item.request, &done, MPI_STATUS_IGNORE);
        }
        return done != 0;
    };
    while (!pending.empty() && complete(pending.front())) {
        pending.pop_front();
    }
    std::erase_if(replies, complete);
}

void MpiStateExchange::receiveProbed(const MPI_Status &status, std::vector<uint8_t> &bytes) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    bytes.resize(static_cast<size_t>(count));
    MPI_Recv(bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, comm, MPI_STATUS_IGNORE);
}

bool MpiStateExchange::receiveBatches() {
    bool any = false;
    for (;;) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, BATCH_TAG, comm, &arrived, &status);
        if (arrived == 0) {
            return any;
        }
        receiveProbed(status, inbox);
        ++received;
        any = true;
        if (slice != nullptr && exploring && !failedHere) {
            receiveInto(inbox, status.MPI_SOURCE);
        }
    }
}

void MpiStateExchange::receiveInto(const std::vector<uint8_t> &batch, int source) {
    WireReader reader(batch.data(), batch.data() + batch.size());
    TraceLink link{nullptr, source, -1};
    try {
        while (!reader.atEnd()) {
            SymbolicState *state = decode(reader, zoneForms[static_cast<size_t>(source)], link);
            slice->receive(state, edgeNumbers ? &link : nullptr);
        }
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const Bug &) {
        // A batch this program could not have written.
        throw;
    } catch (const std::exception &) {
        // A model error met by the goal test: the group stops, and process 0 repeats the property alone.
        failedHere = true;
    }
}

bool MpiStateExchange::exploreChunk(int chunk) {
    if (!exploring || failedHere || slice->goalReached()) {
        return true;
    }
    bool done = true;
    guarded([&] {
        for (int i = 0; i < chunk; ++i) {
            if (!slice->exploreOne()) {
                levelLeft = 0;
                return;
            }
            ++explored;
            levelLeft -= levelLeft != 0 ? 1 : 0;
            if (slice->goalReached()) {
                return;
            }
        }
        done = false;
    });
    return done;
}

template <class Explore> void MpiStateExchange::guarded(Explore explore) {
    try {
        explore();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        failedHere = true;
    }
}

void MpiStateExchange::evaluate(const Round &round, uint64_t exploredHere) {
    outcome.found = outcome.found || round[FOUND] != 0;
    outcome.failed = outcome.failed || round[FAILED] != 0;
    outcome.interrupted = outcome.interrupted || round[INTERRUPTED] != 0;
    if (outcome.found || outcome.failed || outcome.interrupted) {
        exploring = false;
    }
    outcome.explored = round[EXPLORED];
    if (progress != nullptr && rank == 0) {
        const uint64_t remote = round[EXPLORED] - exploredHere;
        if (remote > remoteReported) {
            progress(progressContext, remote - remoteReported);
            remoteReported = remote;
        }
    }
}

ExchangeOutcome MpiStateExchange::run(SearchSlice &search) {
    slice = &search;
    // The initial state's goal test or invariant may fail like any other state's.
    if (startsSearch()) {
        guarded([&] { slice->start(); });
    }
    // The order is the same on every process, and so is the protocol.
    if (slice->hasLevels()) {
        runLevels();
    } else {
        runFreely();
    }
    completeSends(true);
    uint64_t totals[2] = {slice->storedStates(), system->getStoppedClockSeen() ? 1U : 0U};
    MPI_Allreduce(MPI_IN_PLACE, totals, 2, MPI_UINT64_T, MPI_SUM, comm);
    outcome.stored = totals[0];
    outcome.stoppedClockSeen = totals[1] != 0;
    if (outcome.interrupted) {
        requestInterrupt();
    }
    if (shareEagerly) {
        // Tells a test that the states were shared indeed; one write, so that the lines of the
        // processes do not interleave.
        std::cerr << "Process " + std::to_string(rank) + " explored " + std::to_string(handedIn) +
                         " states handed in\n";
    }
    handedIn = 0;
    slice = nullptr;
    return outcome;
}

void MpiStateExchange::runFreely() {
    Round mine;
    Round sums;
    Round previous;
    bool havePrevious = false;
    MPI_Request round = MPI_REQUEST_NULL;
    CostRound cost;
    for (;;) {
        const bool exhausted = exploreChunk(EXPLORE_CHUNK);
        // Without levels a path of the search crosses to another process at each step whose state
        // that process owns: a successor left in a small batch until the round ends held every such
        // step up for a round, and a deep goal took tens to hundreds of times the serial states.
        flushAll();
        const bool arrived = receiveBatches();
        const bool idle = exhausted && !arrived;
        completeSends(false);
        if (round == MPI_REQUEST_NULL) {
            mine.value[SENT] = sent;
            mine.value[RECEIVED] = received;
            mine.value[IDLE] = idle ? 1 : 0;
            mine.value[FOUND] = exploring && slice->goalReached() ? 1 : 0;
            mine.value[FAILED] = failedHere ? 1 : 0;
            mine.value[INTERRUPTED] = interruptRequested() ? 1 : 0;
            mine.value[EXPLORED] = explored;
            MPI_Iallreduce(mine.value, sums.value, ROUND_FIELDS, MPI_UINT64_T, MPI_SUM, comm, &round);
            cost.start(*slice, comm);
            continue;
        }
        int done = 0;
        MPI_Test(&round, &done, MPI_STATUS_IGNORE);
        if (done == 0) {
            if (idle) {
                sched_yield();
            }
            continue;
        }
        cost.finish(*slice);
        evaluate(sums, mine[EXPLORED]);
        // Every process idle in two consecutive rounds with the same counts: none received anything
        // between its two contributions, so at the moment between the rounds all were idle together,
        // and as many batches had been received as sent.
        const uint64_t everyone = static_cast<uint64_t>(size);
        if (havePrevious && sums[IDLE] == everyone && previous[IDLE] == everyone &&
            sums[SENT] == sums[RECEIVED] && previous[SENT] == sums[SENT] &&
            previous[RECEIVED] == sums[RECEIVED]) {
            break;
        }
        previous = sums;
        havePrevious = true;
    }
}

void MpiStateExchange::runLevels() {
    const LevelScope levels(*slice);
    // Successors need their predecessors' trace entries, which stay with the owners.
    sharing = !shareOff && !edgeNumbers && slice->sharesStates();
    // The states waiting now, the initial one on its owner or still in an outbox, are the first level.
    levelLeft = slice->startLevel();
    do {
        exploreLevel();
        closeLevel();
    } while (nextLevel());
}

void MpiStateExchange::exploreLevel() {
    giving = sharing;
    if (sharing && shareEagerly) {
        shareLevel();
    }
    bool done = false;
    while (!done && exploring) {
        done = exploreChunk(sharing ? SHARING_CHUNK : EXPLORE_CHUNK);
        look();
    }
    if (sharing) {
        shareLevel();
    }
    giving = false;
    announceStop();
}

void MpiStateExchange::look() {
    announceStop();
    receiveBatches();
    receiveControls();
    completeSends(false);
}

// A process asks one other process at a time, with at most one request outstanding, and waits for
// its reply taking batches, stops and the requests of others meanwhile; requests are answered wherever
// controls are taken (exploring, sharing, closing a level), and a reply is kept apart from the batch
// sends, so a process that waits for room for its batches never waits for an asker to take a reply.
// Every process thus answers every request, and nothing waits forever. A process that has answered
// empty has nothing left to give in this level (its level's states are fixed when the level starts,
// and states handed in are explored, never handed on), so after one empty reply from each other
// process the level is over here. Nothing of a level is left over into the next: a process sends
// LEVEL_END only after the reply to its last request, and no process leaves closeLevel before every
// other process's LEVEL_END, so every request of the level has been answered and every reply taken
// before the level's all-reduce.
void MpiStateExchange::shareLevel() {
    for (int step = 1; step < size && exploring; ++step) {
        drawFrom((rank + step) % size);
    }
}

void MpiStateExchange::drawFrom(int giver) {
    // The next request goes out once half of a reply is explored, so that its reply arrives while
    // the rest is explored; there is still one request outstanding at most.
    bool asked = false;
    for (;;) {
        if (!asked) {
            if (!exploring) {
                return;
            }
            sendControl(giver, Control::WORK_REQUEST, 0);
        }
        const std::vector<uint8_t> reply = awaitReply(giver);
        asked = false;
        if (reply.empty()) {
            return;
        }
        // After a stop the states handed in are dropped: the reply was still taken.
        WireReader reader(reply.data(), reply.data() + reply.size());
        TraceLink link{nullptr, giver, -1};
        for (int count = 1; !reader.atEnd(); ++count) {
            if (!asked && exploring && 2 * reader.left() <= reply.size()) {
                sendControl(giver, Control::WORK_REQUEST, 0);
                asked = true;
            }
            OwnedState state(decode(reader, zoneForms[static_cast<size_t>(giver)], link));
            if (exploring && !failedHere && !slice->goalReached()) {
                guarded([&] { slice->exploreHandedIn(state.handOn()); });
                ++explored;
                ++handedIn;
            }
            if (count % SHARING_CHUNK == 0) {
                look();
            }
        }
    }
}

std::vector<uint8_t> MpiStateExchange::awaitReply(int giver) {
    for (;;) {
        look();
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(giver, SHARE_TAG, comm, &arrived, &status);
        if (arrived != 0) {
            std::vector<uint8_t> reply;
            receiveProbed(status, reply);
            return reply;
        }
        sched_yield();
    }
}

void MpiStateExchange::answerRequest(int asker) {
    std::vector<uint8_t> bytes;
    WireWriter writer(bytes);
    for (uint64_t count = statesToGive(); count != 0; --count) {
        SymbolicState *state = slice->handOut();
        if (state == nullptr) {
            levelLeft = 0;
            break;
        }
        --levelLeft;
        const OwnedState owned(state);
        encodeZones(*state, nullptr, zoneForms[static_cast<size_t>(asker)], writer);
    }
    post(replies, asker, SHARE_TAG, std::move(bytes));
}

uint64_t MpiStateExchange::statesToGive() const {
    if (!giving || !exploring || failedHere || slice->goalReached()) {
        return 0;
    }
    if (shareEagerly) {
        return levelLeft >= 2 ? levelLeft / 2 : 0;
    }
    return levelLeft > SHARE_MINIMUM ? std::min(levelLeft / 2, SHARE_MAXIMUM) : 0;
}

void MpiStateExchange::closeLevel() {
    flushAll();
    for (int destination = 0; destination < size; ++destination) {
        if (destination != rank) {
            sendControl(destination, Control::LEVEL_END, sentTo[static_cast<size_t>(destination)]);
        }
    }
    // Each process announces its batches after its last one of the level, but batches and control
    // messages may overtake each other: both counts must be complete.
    const auto allArrived = [this] {
        uint64_t expected = 0;
        for (const uint64_t count : announced) {
            expected += count;
        }
        return levelEnds == size - 1 && received == expected;
    };
    while (!allArrived()) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm, &arrived, &status);
        if (arrived == 0) {
            // An interrupt here must still reach the processes that explore a long level.
            announceStop();
            sched_yield();
        } else if (status.MPI_TAG == CONTROL_TAG) {
            receiveControl(status.MPI_SOURCE);
        } else {
            receiveBatches();
        }
    }
    levelEnds = 0;
}

bool MpiStateExchange::nextLevel() {
    Round mine;
    levelLeft = exploring ? slice->startLevel() : 0;
    mine.value[WAITING] = levelLeft != 0 ? 1 : 0;
    mine.value[FOUND] = slice->goalReached() ? 1 : 0;
    mine.value[KEPT] = slice->goalKept() ? 1 : 0;
    mine.value[FAILED] = failedHere ? 1 : 0;
    mine.value[INTERRUPTED] = interruptRequested() ? 1 : 0;
    mine.value[EXPLORED] = explored;
    mine.value[STOPS] = stopSent ? 1 : 0;
    Round sums;
    MPI_Allreduce(mine.value, sums.value, ROUND_FIELDS, MPI_UINT64_T, MPI_SUM, comm);
    evaluate(sums, explored);
    // Every goal of one breadth-first level lies at the same depth: the first level with a goal holds
    // a shortest trace, and deeper levels only hold dearer ones.
    if (sums[KEPT] != 0) {
        exploring = false;
    }
    if (exploring && sums[WAITING] != 0) {
        return true;
    }
    drainStops(sums[STOPS]);
    return false;
}

void MpiStateExchange::announceStop() {
    // A kept goal ends the search only with its level: the serial search goes on exploring every state
    // cheaper than the goal, and a model error among them ends the property instead.
    if (stopSent || !(failedHere || slice->goalReached() || interruptRequested())) {
        return;
    }
    stopSent = true;
    exploring = false;
    for (int destination = 0; destination < size; ++destination) {
        if (destination != rank) {
            sendControl(destination, Control::STOP, 0);
        }
    }
}

void MpiStateExchange::sendControl(int destination, Control kind, uint64_t count) {
    const uint32_t words[CONTROL_WORDS] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(count),
                                           static_cast<uint32_t>(count >> 32)};
    const auto *first = reinterpret_cast<const uint8_t *>(words);
    post(pending, destination, CONTROL_TAG, std::vector<uint8_t>(first, first + sizeof words));
}

void MpiStateExchange::receiveControl(int source) {
    uint32_t words[CONTROL_WORDS];
    MPI_Recv(words, static_cast<int>(sizeof words), MPI_BYTE, source, CONTROL_TAG, comm, MPI_STATUS_IGNORE);
    switch (static_cast<Control>(words[0])) {
    case Control::STOP:
        ++stopsReceived;
        exploring = false;
        return;
    case Control::WORK_REQUEST:
        answerRequest(source);
        return;
    case Control::LEVEL_END:
        break;
    }
    announced[static_cast<size_t>(source)] = words[1] | static_cast<uint64_t>(words[2]) << 32;
    ++levelEnds;
}

void MpiStateExchange::receiveControls() {
    for (;;) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, CONTROL_TAG, comm, &arrived, &status);
        if (arrived == 0) {
            return;
        }
        receiveControl(status.MPI_SOURCE);
    }
}

void MpiStateExchange::drainStops(uint64_t stoppers) {
    const uint64_t toReceive = stoppers - (stopSent ? 1 : 0);
    while (stopsReceived < toReceive) {
        MPI_Status status;
        MPI_Probe(MPI_ANY_SOURCE, CONTROL_TAG, comm, &status);
        receiveControl(status.MPI_SOURCE);
    }
}

void MpiStateExchange::reduce(std::vector<SupFeedback> &records) {
    // A running supremum is the first field's maximum, a running infimum the second's minimum; the
    // other field is the same constant everywhere. A clock's infimum is a raw lower bound, where x >= c
    // lies below x > c: its weak bit is flipped around the minimum so that the plain order holds.
    const int n = static_cast<int>(records.size());
    std::vector<int32_t> firsts;
    std::vector<int32_t> seconds;
    std::vector<int32_t> seen;
    for (const SupFeedback &record : records) {
        firsts.push_back(record.first);
        seconds.push_back(record.clock ? record.second ^ 1 : record.second);
        seen.push_back(record.seen);
    }
    MPI_Allreduce(MPI_IN_PLACE, firsts.data(), n, MPI_INT32_T, MPI_MAX, comm);
    MPI_Allreduce(MPI_IN_PLACE, seconds.data(), n, MPI_INT32_T, MPI_MIN, comm);
    MPI_Allreduce(MPI_IN_PLACE, seen.data(), n, MPI_INT32_T, MPI_MAX, comm);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].first = firsts[i];
        records[i].second = records[i].clock ? seconds[i] ^ 1 : seconds[i];
        records[i].seen = static_cast<uint8_t>(seen[i]);
    }
}

void MpiStateExchange::walkLocal(const TraceStore &store, int32_t index, std::vector<uint32_t> &words,
                                 int32_t next[2]) {
    for (;;) {
        const TraceLink link = store.link(index);
        if (link.predecessor == -1) {
            next[0] = next[1] = -1;
            return;
        }
        edgeNumbers->encode(link.step, words);
        if (link.process != TraceLink::LOCAL) {
            next[0] = link.process;
            next[1] = link.predecessor;
            return;
        }
        index = link.predecessor;
    }
}

bool MpiStateExchange::collectTrace(const TraceStore &store, int32_t goal, int32_t cost,
                                    std::vector<ConstEdgeArray> &steps) {
    if (!edgeNumbers) {
        throw Bug("No trace links in this exchange");
    }
    struct {
        int32_t cost;
        int32_t rank;
    } best = {goal != -1 ? std::min(cost, INT32_MAX - 1) : INT32_MAX, rank};
    MPI_Allreduce(MPI_IN_PLACE, &best, 1, MPI_2INT, MPI_MINLOC, comm);
    if (best.cost == INT32_MAX) {
        return false;
    }
    // The chain is followed holder by holder; each sends its part, last step first, to process 0 and
    // names the next holder to all.
    std::vector<uint32_t> reversed;
    std::vector<uint32_t> part;
    int32_t next[2] = {best.rank, goal};
    while (next[0] != -1) {
        const int holder = next[0];
        part.clear();
        if (holder == rank) {
            walkLocal(store, next[1], part, next);
            if (rank != 0) {
                MPI_Send(part.data(), static_cast<int>(part.size()), MPI_UINT32_T, 0, TRACE_TAG, comm);
            }
        } else if (rank == 0) {
            MPI_Status status;
            MPI_Probe(holder, TRACE_TAG, comm, &status);
            int words = 0;
            MPI_Get_count(&status, MPI_UINT32_T, &words);
            part.resize(static_cast<size_t>(words));
            MPI_Recv(part.data(), words, MPI_UINT32_T, holder, TRACE_TAG, comm, MPI_STATUS_IGNORE);
        }
        if (rank == 0) {
            reversed.insert(reversed.end(), part.begin(), part.end());
            if (dumpTraceParts) {
                std::cerr << "Trace part from process " << holder << '\n';
            }
        }
        MPI_Bcast(next, 2, MPI_INT32_T, holder, comm);
    }
    steps.clear();
    if (rank == 0) {
        const uint32_t *cursor = reversed.data();
        const uint32_t *end = cursor + reversed.size();
        while (cursor < end) {
            steps.push_back(edgeNumbers->decode(cursor, *system));
        }
        std::reverse(steps.begin(), steps.end());
    }
    return true;
}

} // namespace

std::unique_ptr<StateExchange> createStateExchange(System *system, bool traced, RemoteProgress progress,
                                                   void *progressContext) {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (size < 2) {
        return nullptr;
    }
    return std::make_unique<MpiStateExchange>(system, traced, progress, progressContext);
}
