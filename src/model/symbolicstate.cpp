/*
 * Runs the life cycle of symbolic states and the operations on their zones. allocateState takes a
 * state from the pool or builds one, the clone operations fill it from another state, and release
 * puts it back. A pooled state keeps its old contents, so whoever allocates one must overwrite it.
 * Delay, comparison and clock operations work on the federation, with the system supplying stopped
 * clocks and the optional measure; the printing functions write the same data as text or as a
 * trace record.
 */
#include "model/symbolicstate.h"

#include "base/exceptions.h"
#include "dbm/mingraph.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"

#include <cstring>
#include <memory>
#include <ostream>

namespace {

// Whether a state can serve the system's current layout; the pool must never hand out a state of an
// older one (clocks, words or processes added or removed since it was made).
bool fitsLayout(const SymbolicState &state, const System &system) {
    return state.getProcessCount() == system.getProcesses().size() &&
           state.getIntArray().count == system.getStateWords() &&
           state.getMetaArray().count == system.getMetaWords() &&
           state.getZone().getDimension() == system.getClockCount();
}

// Words on the stack up to N, on the heap beyond: large models must not overflow the stack.
template <size_t N> class WordBuffer {
public:
    explicit WordBuffer(size_t words) : data(words <= N ? local : new uint32_t[words]) {}
    // data may point into the object's own array, so a member-wise copy would leave two objects
    // sharing one buffer, and beyond N words both would delete it.
    WordBuffer(const WordBuffer &) = delete;
    WordBuffer &operator=(const WordBuffer &) = delete;
    ~WordBuffer() {
        if (data != local)
            delete[] data;
    }
    uint32_t *get() { return data; }

private:
    uint32_t local[N];
    uint32_t *data;
};

std::string clockName(const System &system, uint32_t clock) {
    return system.getVariables()[system.getClocks()[clock]]->getName();
}

// One zone as "c1, c2, ..."; lower bounds x >= 0 are left out since every zone has them.
void printDBM(std::ostream &os, const System &system, const dbm::dbm_t &zone) {
    const uint32_t dim = zone.getDimension();
    const raw_t *m = zone.const_dbm();
    const char *separator = "";
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t r = m[i * dim + j];
            if (r > RAW_MAX_FINITE || i == j)
                continue;
            const int32_t b = dbm_raw2bound(r);
            const bool strict = dbm_rawIsStrict(r);
            if (i == 0) {
                if (b == 0 && !strict)
                    continue;
                os << separator << clockName(system, j);
                if (b == 0)
                    os << ">0";
                else
                    os << (strict ? ">" : ">=") << -static_cast<int64_t>(b);
            } else {
                os << separator << clockName(system, i);
                if (j > 0)
                    os << '-' << clockName(system, j);
                os << (strict ? "<" : "<=") << b;
            }
            separator = ", ";
        }
    }
}

} // namespace

// ---- The pool --------------------------------------------------------------------------------------

SymbolicState *System::allocateState() {
    // The state released last is tried first. One that no longer fits is deleted and the search
    // goes on, until one fits or the pool is empty.
    while (!statePool.empty()) {
        SymbolicState *state = statePool.back();
        statePool.pop_back();
        if (fitsLayout(*state, *this)) {
            state->pooled = false;
            return state;
        }
        delete state;
    }
    return new SymbolicState(this);
}

void System::clearStatePool() {
    for (SymbolicState *state : statePool)
        delete state;
    statePool.clear();
}

SymbolicState::SymbolicState(System *system)
    : DiscreteState(system), zone(static_cast<uint32_t>(system->getClockCount())), keep(0), traceIndex(-1),
      pooled(false) {}

SymbolicState::~SymbolicState() = default;

SymbolicState &SymbolicState::operator=(const SymbolicState &source) {
    zone = source.zone; // takes the new reference before dropping the old one
    // Sizes are taken from this state, so both must have the same layout. pooled is left alone
    // because it describes the object, not its contents.
    if (this != &source) {
        std::memcpy(locations, source.locations, processCount * sizeof(Location *));
        variables.copyFrom(source.variables);
        metaVariables.copyFrom(source.metaVariables);
        traceIndex = source.traceIndex;
        keep = source.keep;
    }
    return *this;
}

void SymbolicState::release() {
    // The flag is set on the way into the pool and cleared by allocateState, so if it is still
    // true here the state was already handed back.
    if (pooled)
        throw Bug("State released twice");
    if (!fitsLayout(*this, *system)) {
        delete this;
        return;
    }
    pooled = true;
    system->getStatePool().push_back(this);
}

SymbolicState *SymbolicState::clone() const {
    SymbolicState *copy = system->allocateState();
    *copy = *this;
    return copy;
}

SymbolicState *SymbolicState::lazyClone() const {
    SymbolicState *copy = cloneDiscrete();
    copy->zone = zone;
    return copy;
}

SymbolicState *SymbolicState::cloneDiscrete() const {
    SymbolicState *copy = system->allocateState();
    copyDiscreteTo(*copy);
    return copy;
}

void SymbolicState::copyDiscreteTo(SymbolicState &target) const {
    if (&target == this)
        return;
    std::memcpy(target.locations, locations, processCount * sizeof(Location *));
    target.variables.copyFrom(variables);
    target.metaVariables.copyFrom(metaVariables);
    target.traceIndex = traceIndex;
    target.keep = keep;
}

// ---- Zone operations -------------------------------------------------------------------------------

void SymbolicState::delay() {
    if (!system->getHasStopwatches()) {
        zone.up();
        return;
    }
    // One bit per clock, rounded up to whole words, in two sets: 33 clocks take 2 words each, 4 in
    // all. getStoppedClocks puts the stopped clocks in the first set and its own bookkeeping in
    // the second.
    const size_t words = (system->getClockCount() + 31) / 32;
    WordBuffer<16> bits(2 * words);
    // On false the buffer may never have been written, so it is read only in this branch.
    if (system->getStoppedClocks(this, bits.get())) {
        system->setStoppedClockSeen(true);
        zone.upStop(bits.get());
    } else {
        zone.up();
    }
}

// With a measure installed, a state covers another only if its zone does and its measure is not
// larger. Equal zones with measures 3 and 5 give SUPERSET; a larger zone with measure 5 against 3
// gives DIFFERENT, since neither state covers the other.
relation_t SymbolicState::relation(const SymbolicState &other) const {
    if (!equalDiscrete(other))
        return DIFFERENT;
    const relation_t r = zone.relation(other.zone);
    if (r < DIFFERENT || r > EQUAL)
        throw Bug("Strange result from relation");
    const StateMeasure measure = system->getMeasure();
    if (measure == nullptr || r == DIFFERENT)
        return r;
    const int32_t mine = measure(const_cast<SymbolicState *>(this));
    const int32_t theirs = measure(const_cast<SymbolicState *>(&other));
    switch (r) {
    case SUPERSET:
        return mine <= theirs ? SUPERSET : DIFFERENT;
    case SUBSET:
        return mine >= theirs ? SUBSET : DIFFERENT;
    default:
        return mine > theirs ? SUBSET : mine < theirs ? SUPERSET : EQUAL;
    }
}

bool SymbolicState::tighten(const constraint_t *constraints, size_t n) {
    return zone.constrain(constraints, n);
}

bool SymbolicState::satisfies(unsigned i, unsigned j, int32_t raw) {
    return zone.satisfies(i, j, raw);
}

void SymbolicState::reset(unsigned clock, int32_t value) {
    zone.updateValue(clock, value);
}

void SymbolicState::assignClock(unsigned i, unsigned j) {
    zone.updateClock(i, j);
}

void SymbolicState::setClock(unsigned, double) {
    throw Bug("SymbolicState: clock <- double");
}

void SymbolicState::getClock(unsigned, double &) {
    throw Bug("SymbolicState: clock -> double");
}

// ---- Queries on the current locations --------------------------------------------------------------

bool SymbolicState::isUrgent(const char *mask) const {
    // A committed location counts as urgent too: time may not pass in either.
    for (size_t p = 0; p < processCount; ++p)
        if ((mask == nullptr || mask[p] != 0) && (locations[p]->isUrgent() || locations[p]->isCommitted()))
            return true;
    return false;
}

bool SymbolicState::isUrgent(int32_t group) const {
    for (size_t p = 0; p < processCount; ++p)
        if (isSelected(p, group, nullptr) && (locations[p]->isUrgent() || locations[p]->isCommitted()))
            return true;
    return false;
}

bool SymbolicState::isCommitted(int32_t group) const {
    for (size_t p = 0; p < processCount; ++p)
        if (isSelected(p, group, nullptr) && locations[p]->isCommitted())
            return true;
    return false;
}

bool SymbolicState::hasUrgentSync(int32_t group, const char *mask) {
    return urgentSyncEnabled(group, mask);
}

bool SymbolicState::noLoopEntry(ConstEdgeArray edges) const {
    // The array ends with a null pointer, so an empty one is recognised by its first entry.
    if (edges == nullptr || edges[0] == nullptr)
        return false;
    // The test looks at the location each edge's process is in now, in this state, not at the ends
    // of the edge.
    for (; *edges != nullptr; ++edges)
        if (locations[(*edges)->getProcess()->getIndex()]->isLoopEntry())
            return false;
    return true;
}

void SymbolicState::canonize(ConstEdgeArray) {}

void SymbolicState::zoneChanged() {}

int32_t SymbolicState::getMeasure() {
    const StateMeasure measure = system->getMeasure();
    return measure == nullptr ? 0 : measure(this);
}

// ---- Printing --------------------------------------------------------------------------------------

void SymbolicState::printLocations(std::ostream &os, const char *mask) {
    system->printLocations(this, os, mask);
}

void SymbolicState::printValues(std::ostream &os) {
    system->printValues(this, os);
}

void SymbolicState::printZone(std::ostream &os) const {
    // Parentheses are needed only when zones are joined: a federation of x<=5 and x>=7 prints
    // "(x<=5) or (x>=7)".
    const bool several = zone.size() > 1;
    const char *separator = "";
    for (const dbm::fdbm_t *node = zone.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        if (node->zone.isEmpty())
            continue;
        os << separator;
        if (several)
            os << '(';
        printDBM(os, *system, node->zone);
        if (several)
            os << ')';
        separator = " or ";
    }
}

void SymbolicState::print(std::ostream &os, const char *mask) {
    os << '\n';
    printLocations(os, mask);
    os << '\n';
    printZone(os);
    os << ' ';
    printValues(os);
    os << '\n';
}

void SymbolicState::writeXtr(std::ostream &os, bool minimal) {
    for (size_t p = 0; p < processCount; ++p)
        os << locations[p]->getLocalIndex() << ' ';
    os << "\n.\n";

    // One zone goes into the record: the first that is not empty. The rest of the federation is
    // left out.
    const dbm::fdbm_t *node = zone.head();
    while (node != dbm::fdbm_t::listEnd && node->zone.isEmpty())
        node = node->next;
    if (node != dbm::fdbm_t::listEnd) {
        dbm::dbm_t first = node->zone; // our own reference: freeing "#tau" copies on write
        const uint32_t dim = first.getDimension();
        const int32_t tauClock = system->getTauClock();
        const bool hasTau = tauClock >= 0 && static_cast<uint32_t>(tauClock) < dim;
        // dim stands for "no such clock": no index reaches it, so the comparisons with tau below
        // then exclude nothing.
        const uint32_t tau = hasTau ? static_cast<uint32_t>(tauClock) : dim;
        // The record inverts the strictness bit: 2 * bound + 1 for strict, 2 * bound for weak.
        auto write = [&os](uint32_t i, uint32_t j, raw_t r) {
            // x <= 5 is raw 11 and is written as 10; x < 5 is raw 10 and is written as 11.
            os << i << ' ' << j << ' ' << (r ^ 1) << "\n.\n";
        };
        if (minimal) {
            // Freed before the reduction: otherwise a bound between two other clocks could be
            // dropped as implied by way of this clock, whose own entries are not written, and be
            // lost. The matrix pointer is taken afterwards because the copy on write may move the
            // matrix.
            if (hasTau)
                first.freeClock(tau);
            const raw_t *m = first.const_dbm();
            WordBuffer<64> graph(dbm::dbm_graphWords(dim));
            dbm::dbm_findMinimalGraph(m, dim, graph.get());
            for (uint32_t i = 0; i < dim; ++i)
                for (uint32_t j = 0; j < dim; ++j) {
                    // The graph has one bit per matrix entry, row by row: with dim 8, entry (5, 3)
                    // is k = 43, which is bit 11 of word 1.
                    const size_t k = static_cast<size_t>(i) * dim + j;
                    if (i != tau && j != tau && (graph.get()[k >> 5] >> (k & 31) & 1) != 0)
                        write(i, j, m[k]);
                }
        } else {
            const raw_t *m = first.const_dbm();
            for (uint32_t i = 0; i < dim; ++i)
                for (uint32_t j = 0; j < dim; ++j)
                    if (i != tau && j != tau && m[i * dim + j] <= RAW_MAX_FINITE)
                        write(i, j, m[i * dim + j]);
        }
    }
    os << ".\n";

    const std::vector<base::Pointer<Variable>> &table = system->getVariables();
    for (size_t index : system->getStateVariables())
        os << table[index]->valueText(this) << ' ';
    for (size_t index : system->getMetaVariables()) {
        const Variable *variable = table[index].get();
        // Names starting with "#" mark variables that the checkers add, such as "#depth"; they are
        // kept out of the record.
        if (variable->getName().compare(0, 1, "#") != 0)
            os << variable->valueText(this) << ' ';
    }
    os << "\n.\n";
}
