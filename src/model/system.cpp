/*
 * Keeps the tables of a model and runs its steps on states. The add functions give every variable
 * an index and, where it lives in a state, a word or clock number. These sizes are the layout that
 * states are built to, so a function that changes them first drops the pooled states and the
 * update buffer. getInitialState, checkInvariants, applyUpdates and computePredecessor then
 * evaluate the model's expressions on a state or a recorder. The checkers add their own clock and
 * meta variables through the same functions, and the printing functions walk the same tables.
 */
#include "model/system.h"

#include "base/exceptions.h"
#include "model/decorators.h"
#include "model/ownedstate.h"
#include "model/symbolicstate.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>

System::System()
    : modestUpdates(false), updateBuffer(nullptr), timeClock(-1), stateWords(0), metaWords(0),
      hasPriorities(false), hasGlobalClocks(false), syncStyle(0), hasStopwatches(false),
      urgentClockGuards(false), broadcastClockGuards(false), strictInvariants(false),
      strictControllableLowerBounds(false), stoppedClockSeen(false), totalChannelOrder(false),
      floatClockConstraints(false), usesFloatingPoint(false), nonLinear(false), clockCopies(false),
      floatObservation(false) {}

System::~System() {
    // Only pooled states are freed here. A state still held by a caller points to this system, and
    // release reads it, so states must be released before the system is destroyed.
    clearStatePool();
    delete[] updateBuffer;
}

// Pooled states and the update buffer are sized for the layout before the change. The null pointer
// makes applyUpdates allocate a buffer of the new size on its next use.
void System::layoutChanged() {
    clearStatePool();
    delete[] updateBuffer;
    updateBuffer = nullptr;
}

void System::accept(ModelVisitor &visitor) {
    for (const base::Pointer<Process> &process : processes) {
        process->accept(visitor);
    }
    visitor.visitSystem(*this);
}

// ---------------------------------------------------------------------------------------------------
// Registration

Variable *System::registerVariable(Variable *variable) {
    const size_t index = variables.size();
    variable->setIndex(index);
    variable->addRead(static_cast<unsigned>(index));
    variables.emplace_back(variable);
    return variable;
}

// The word number is the count before the increment, so the first variable gets word 0.
// initialisedVariables keeps the order of declaration, in which getInitialState initialises the
// values and printValues prints them.
Variable *System::addStateVariable(const std::string &name, int32_t low, int32_t high, int32_t initial) {
    layoutChanged();
    const size_t index = variables.size();
    stateVariables.push_back(index);
    initialisedVariables.push_back(index);
    return registerVariable(new StateVariable(initial, low, high, name, stateWords++));
}

Variable *System::addMetaVariable(const std::string &name, int32_t low, int32_t high, int32_t initial) {
    layoutChanged();
    const size_t index = variables.size();
    metaVariables.push_back(index);
    initialisedVariables.push_back(index);
    return registerVariable(new MetaVariable(initial, low, high, name, metaWords++));
}

// The state and meta forms differ only in the array, word count and variable class they use.
template <typename BitVariable>
std::vector<Variable *> System::addBitVariables(const std::string &name, int32_t start,
                                                const std::vector<bool> &bits, size_t &words,
                                                std::vector<size_t> &list) {
    std::vector<Variable *> result;
    if (bits.empty()) {
        return result;
    }
    layoutChanged();
    result.reserve(bits.size());
    for (size_t j = 0; j < bits.size(); ++j) {
        // Every 32 bits start a new word, and since j starts at 0 each array opens its own: 33
        // bits take 2 words, and j = 35 of a longer array is bit 3 of its second word. words - 1
        // is the word opened last.
        if (j % 32 == 0) {
            ++words;
        }
        const size_t index = variables.size();
        list.push_back(index);
        initialisedVariables.push_back(index);
        // 64-bit arithmetic keeps the printed index from overflowing near the int32 limits. With
        // start -2, j = 3 gets the index 1.
        const std::string bitName = (boost::format("%1%[%2%]") % name % (int64_t(start) + int64_t(j))).str();
        result.push_back(registerVariable(
            new BitVariable(bitName, static_cast<unsigned>(j % 32), bits[j] ? 1 : 0, words - 1)));
    }
    return result;
}

std::vector<Variable *> System::addStateBitVariables(const std::string &name, int32_t start,
                                                     const std::vector<bool> &bits) {
    return addBitVariables<StateBitVariable>(name, start, bits, stateWords, stateVariables);
}

std::vector<Variable *> System::addMetaBitVariables(const std::string &name, int32_t start,
                                                    const std::vector<bool> &bits) {
    return addBitVariables<MetaBitVariable>(name, start, bits, metaWords, metaVariables);
}

Variable *System::addClock(const std::string &name) {
    layoutChanged();
    // The variable's index is listed first, so the new clock's number is the last position of the
    // list; the list thus maps clock numbers to variables.
    clocks.push_back(variables.size());
    return registerVariable(new ClockVariable(name, static_cast<int32_t>(clocks.size() - 1)));
}

Variable *System::addStaticVariable(const std::string &name, int32_t low, int32_t high) {
    return registerVariable(new StaticVariable(low, high, name));
}

Variable *System::addDoubleStateVariable(const std::string &name, double initial, bool meta) {
    layoutChanged();
    const size_t index = variables.size();
    (meta ? metaVariables : stateVariables).push_back(index);
    initialisedVariables.push_back(index);
    size_t &words = meta ? metaWords : stateWords;
    // A double takes two consecutive int32 words: with 3 words in use it starts at word 3 and the
    // count becomes 5.
    const size_t first = words;
    words += 2;
    return registerVariable(new DoubleStateVariable(name, initial, first, meta));
}

Variable *System::addDoubleStaticVariable(const std::string &name, double value, bool constness) {
    return registerVariable(new DoubleStaticVariable(name, value, constness));
}

// Clocks skipped over get 0. The flag is raised by a fraction such as 2.5, whose floor is 2, and
// by a whole value above the limit; getInitialState applies the same test and leaves such clocks
// at 0.
void System::setClockInitial(size_t clock, double value) {
    if (clockInitials.size() <= clock) {
        clockInitials.resize(clock + 1, 0.0);
    }
    clockInitials[clock] = value;
    if (value != std::floor(value) || value > 1073741822.0) {
        fractionalClockInitials = true;
    }
}

Variable *System::addConstant(int32_t value) {
    return registerVariable(new ConstantVariable(value));
}

Variable *System::addLocationVariable(size_t processIndex, Location *location) {
    return registerVariable(new LocationVariable(location->getName(), processIndex, location));
}

int32_t System::declareCost() {
    return 0;
}

// Cuts the table back to its first entries. All lists are checked before anything is removed, so
// the exception leaves the system unchanged. initialisedVariables needs no check of its own, since
// the add functions enter an index there only together with the state or meta list.
void System::eraseVariables(size_t from) {
    if (from >= variables.size()) {
        return;
    }
    // Only entries outside the state layout may go: the index lists would dangle otherwise.
    for (const std::vector<size_t> *list : {&stateVariables, &metaVariables, &clocks}) {
        for (size_t index : *list) {
            if (index >= from) {
                throw Bug("System::eraseVariables would erase a variable of the state layout");
            }
        }
    }
    variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(from), variables.end());
}

Variable *System::addProcess(const base::Pointer<Process> &process) {
    layoutChanged();
    const int32_t index = static_cast<int32_t>(processes.size());
    process->setIndex(index);
    processes.push_back(process);
    return addConstant(index);
}

void System::reserveLocations(size_t count) {
    locations.reserve(count);
}

void System::addBeforeUpdate(const base::Pointer<Expression> &expression) {
    if (!beforeUpdate) {
        beforeUpdate = expression;
    } else {
        beforeUpdate = new CommaExpression(beforeUpdate, expression);
    }
}

void System::addAfterUpdate(const base::Pointer<Expression> &expression) {
    if (!afterUpdate) {
        afterUpdate = expression;
    } else {
        afterUpdate = new CommaExpression(afterUpdate, expression);
    }
}

void System::analyseProcesses() {
    if (clockCopies) {
        // Seeded before the bounds are carried backwards, so that the clocks active in each location
        // count the copied ones.
        ExtrapolationInfo constants;
        // The constants are gathered over the whole model first, because the target of a copy may
        // be compared in any process after the copy.
        accept(constants);
        for (size_t l = 0; l < locations.size(); ++l) {
            boundCopiedClocks(locations.at(l).getBounds(), constants);
        }
    }
    for (const base::Pointer<Process> &process : processes) {
        process->analyse(*this);
    }
}

// ---------------------------------------------------------------------------------------------------
// Additions of the checkers

Variable *System::addTimeClock() {
    timeClock = static_cast<int32_t>(clocks.size());
    return addClock("#time");
}

void System::removeTimeClock() {
    // -1 means that there is no time clock, so a repeated call does nothing.
    if (timeClock == -1) {
        return;
    }
    // Removal pops the ends of both tables. If something was added after the clock, that would
    // take the wrong entry, so it is refused before anything changes.
    if (clocks.empty() || size_t(timeClock) != clocks.size() - 1 || clocks.back() != variables.size() - 1) {
        throw Bug("System::removeTimeClock: \"#time\" is no longer the last clock and variable");
    }
    layoutChanged();
    variables.pop_back();
    clocks.pop_back();
    timeClock = -1;
}

void System::addDistVariable() {
    // The lookup by name makes repeated calls add the variable once. checkerMetaWords counts the
    // meta words added on behalf of the checkers.
    if (findVariable("#dist") == nullptr) {
        addMetaVariable("#dist", INT32_MIN, INT32_MAX, 0);
        ++checkerMetaWords;
    }
}

void System::addDepthVariable() {
    if (depthVariable == nullptr) {
        depthVariable = addMetaVariable("#depth", 0, INT32_MAX, 0);
        ++checkerMetaWords;
        // Hooked into the after-update, so applyUpdates evaluates it once per transition, after
        // the edges' own updates.
        addAfterUpdate(new IncrementVariable(depthVariable));
    }
}

// ---------------------------------------------------------------------------------------------------
// Queries

Variable *System::findVariable(const std::string &name) const {
    for (const base::Pointer<Variable> &variable : variables) {
        if (variable->getName() == name) {
            return variable.get();
        }
    }
    return nullptr;
}

Process *System::findProcess(const std::string &name) const {
    for (const base::Pointer<Process> &process : processes) {
        if (process->getName() == name) {
            return process.get();
        }
    }
    return nullptr;
}

// sources are variable indices, of which only clocks count. When none is a clock the source is
// taken as unknown, and boundCopiedClocks then treats every clock as copied.
void System::noteCopiedClocks(const std::set<unsigned> &sources) {
    clockCopies = true;
    const std::set<unsigned> clocks = clocksOf(sources);
    if (clocks.empty()) {
        anyClockCopied = true;
    }
    copiedClocks.insert(clocks.begin(), clocks.end());
}

// A copy y := x lets the value of x be tested later against constants of y, so a copied clock
// needs bounds as large as the largest of any clock. With upper bounds 4 for clock 1 and 10 for
// clock 2, and clock 1 copied, clock 1 is given 10. Clock 0 and tauClock receive nothing, and
// bounds of tauClock do not count towards the largest.
void System::boundCopiedClocks(ExtrapolationInfo &info, const ExtrapolationInfo &reference) const {
    if (!clockCopies) {
        return;
    }
    const auto largest = [this](const std::map<uint32_t, int32_t> &bounds) {
        int32_t most = BOUND_MINUS_INFINITY;
        for (const auto &[clock, bound] : bounds) {
            if (static_cast<int32_t>(clock) != tauClock) {
                most = std::max(most, bound);
            }
        }
        return most;
    };
    // The flag raised without the clocks noted tells no source either.
    const bool any = anyClockCopied || copiedClocks.empty();
    const int32_t lower = largest(reference.getLowerBounds());
    const int32_t upper = largest(reference.getUpperBounds());
    for (unsigned c = 1; c < clocks.size(); ++c) {
        if ((any || copiedClocks.count(c) != 0) && static_cast<int32_t>(c) != tauClock) {
            if (lower > BOUND_MINUS_INFINITY) {
                info.addLowerBound(c, lower);
            }
            if (upper > BOUND_MINUS_INFINITY) {
                info.addUpperBound(c, upper);
            }
        }
    }
}

// Turns variable indices into clock numbers: a clock at index 7 with clock number 2 yields 2.
// Indices past the table and variables of other kinds are dropped.
std::set<unsigned> System::clocksOf(const std::set<unsigned> &indices) const {
    std::set<unsigned> result;
    for (unsigned index : indices) {
        if (index < variables.size()) {
            if (const ClockVariable *clock = dynamic_cast<const ClockVariable *>(variables[index].get())) {
                result.insert(static_cast<unsigned>(clock->getClockNumber()));
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Operations on states

SymbolicState *System::getInitialState(const char *mask) {
    // A pooled state keeps its old contents, so values, locations, zone, keep flag and trace index
    // are all set again below.
    SymbolicState *state = allocateState();
    OwnedState owned(state);
    IntArray &values = state->getIntArray();
    std::fill(values.values, values.values + values.count, 0);
    IntArray &meta = state->getMetaArray();
    std::fill(meta.values, meta.values + meta.count, 0);
    for (size_t p = 0; p < processes.size(); ++p) {
        state->setLocation(static_cast<unsigned>(p), processes[p]->getInitial());
    }
    dbm::fed_t &zone = state->getZone();
    const uint32_t dim = static_cast<uint32_t>(clocks.size());
    if (zone.getDimension() != dim) {
        zone.setDimension(dim);
    }
    // The order matters from here on: all clocks start at 0, then the clock initials, the
    // variables' initial values and the initial expression are applied, so a later one can
    // override an earlier one. The invariants come last, on the finished state.
    zone.setZero();
    // Only integer values are set here: symbolic checking refuses the others beforehand.
    for (size_t c = 0; c < clockInitials.size(); ++c) {
        const double v = clockInitials[c];
        if (v != 0 && v == std::floor(v) && v <= 1073741822.0) {
            state->reset(static_cast<unsigned>(c), static_cast<int32_t>(v));
        }
    }
    state->setKeep(0);
    state->setTraceIndex(-1);
    for (size_t index : initialisedVariables) {
        variables[index]->initialise(state);
    }
    applyInitialExpression(state);
    if (!checkInvariants(state, mask)) {
        throw InitialStateUndefinedException();
    }
    return owned.handOn();
}

// Stops at the first invariant that fails. Evaluating a clock constraint on a symbolic state also
// narrows its zone, so later invariants are evaluated on what the earlier ones left.
bool System::checkInvariants(PublicState *state, const char *mask) {
    for (size_t p = 0; p < processes.size(); ++p) {
        if (mask != nullptr && mask[p] == 0) {
            continue;
        }
        Location *location = state->getLocation(static_cast<unsigned>(p));
        if (location != nullptr && location->getInvariant() &&
            location->getInvariant()->evaluate(state) == 0) {
            return false;
        }
    }
    return true;
}

// edges ends with a null pointer and must not be null itself. Without modestUpdates each update
// writes straight into the state, so the second edge sees what the first one assigned; with it,
// all of them are evaluated on one snapshot, which is committed at the end.
void System::applyUpdates(PublicState *state, ConstEdgeArray edges) {
    if (modestUpdates) {
        // One buffer serves every call; layoutChanged drops it whenever stateWords is about to
        // grow, so its size stays right.
        if (updateBuffer == nullptr) {
            updateBuffer = new int32_t[stateWords == 0 ? 1 : stateWords]();
        }
        ModestState snapshot(state, updateBuffer, stateWords);
        if (beforeUpdate) {
            beforeUpdate->evaluate(&snapshot);
        }
        for (size_t k = 0; edges[k] != nullptr; ++k) {
            if (edges[k]->getUpdate()) {
                edges[k]->getUpdate()->evaluate(&snapshot);
            }
        }
        if (afterUpdate) {
            afterUpdate->evaluate(&snapshot);
        }
        snapshot.commit();
        return;
    }
    if (beforeUpdate) {
        beforeUpdate->evaluate(state);
    }
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        if (edges[k]->getUpdate()) {
            edges[k]->getUpdate()->evaluate(state);
        }
    }
    if (afterUpdate) {
        afterUpdate->evaluate(state);
    }
}

namespace {

// An int32 buffer on the stack for small sizes, on the heap beyond (no variable-length arrays).
class WordBuffer {
public:
    explicit WordBuffer(size_t count) {
        if (count <= STACK_WORDS) {
            data = local;
        } else {
            heap = std::make_unique<int32_t[]>(count);
            data = heap.get();
        }
    }
    int32_t *get() { return data; }

private:
    static constexpr size_t STACK_WORDS = 256;
    int32_t local[STACK_WORDS];
    std::unique_ptr<int32_t[]> heap;
    int32_t *data;
};

} // namespace

// zone goes in as the zone reached by the transition and comes out as the clock values from which
// the transition leads there. source gives the locations and values before the step; its own zone
// is not intersected here.
void System::computePredecessor(SymbolicState *source, ConstEdgeArray edges, dbm::fed_t *zone,
                                Expression *extra, int32_t group, const char *mask) {
    // 1. A recorder over private copies of the source's integer and meta arrays (the recorder fills
    //    them from the source).
    WordBuffer valueCopy(source->getIntArray().count);
    WordBuffer metaCopy(source->getMetaArray().count);
    StepBackRecorder recorder(source, valueCopy.get(), metaCopy.get());

    // 2. The invariants of the selected processes' source locations.
    for (size_t p = 0; p < processes.size(); ++p) {
        // Both filters apply here: a process must pass the mask and the group, whereas
        // DiscreteState::isSelected ignores the group once a mask is given.
        if ((mask != nullptr && mask[p] == 0) || (group >= 0 && processes[p]->getGroup() != group)) {
            continue;
        }
        Location *location = source->getLocation(static_cast<unsigned>(p));
        if (location != nullptr && location->getInvariant()) {
            location->getInvariant()->evaluate(&recorder);
        }
    }

    // 3. The extra condition restricts the source before the guards. The recorder keeps a conjunction
    //    of constraints: a condition that is not convex (a negated guard of a transition of higher
    //    priority, say) would lose all but one of its disjuncts there, so it narrows the result instead.
    const bool convexExtra = extra == nullptr || extra->isConvex();
    if (extra != nullptr && convexExtra) {
        extra->evaluate(&recorder);
    }

    // 4. The guards.
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        edges[k]->applyGuard(&recorder);
    }

    // 5. The updates: the recorder notes the resets and clock copies.
    applyUpdates(&recorder, edges);

    // 6. Undo the resets, last first.
    const std::vector<StepBackRecorder::reset_t> &resets = recorder.getResets();
    // A later reset may read a clock that an earlier one set, so they are undone backwards. Take x
    // := 0, then y := x, and a zone y == 3: y == x is imposed and y freed, leaving x == 3; then x
    // == 0 leaves nothing, as it must, since y can only be 0 after these updates.
    for (size_t r = resets.size(); r-- > 0;) {
        const uint32_t x = resets[r].clock;
        const int32_t v = resets[r].value;
        // A negative value encodes a copy: -2 means that x took the value of clock 2. Bounding
        // both differences by 0 forces the two clocks equal before x is freed. The negation is
        // done in 64 bits so that it cannot overflow.
        if (v >= 0) {
            zone->constrain(x, v);
        } else {
            const uint32_t y = static_cast<uint32_t>(-int64_t(v));
            zone->constrain(x, y, RAW_LE_ZERO);
            zone->constrain(y, x, RAW_LE_ZERO);
        }
        zone->freeClock(x);
    }

    // 7. The recorded constraints of the source.
    const std::vector<constraint_t> &constraints = recorder.getConstraints();
    // These constraints concern the clock values before the updates, so they can be imposed only
    // once the resets are undone.
    if (!constraints.empty()) {
        zone->constrain(constraints.data(), constraints.size());
    }

    // 8. A condition that is not convex, evaluated on the source's values, where it may split the zone.
    if (!convexExtra && !zone->isEmpty()) {
        // The probe joins the source's values with the zone computed so far, which must be set
        // before the evaluation. A result of 0 means that no valuation meets the condition, so the
        // answer becomes the empty federation of the same dimension.
        const OwnedState probe(source->cloneDiscrete());
        probe->setZone(*zone);
        if (extra->evaluate(probe.get()) == 0) {
            *zone = dbm::fed_t(zone->getDimension());
        } else {
            *zone = probe->getZone();
        }
    }
}

// bits must have room for two sets of words: the stopped clocks first, then the clocks for which a
// rate was met. It is cleared only when the first rate turns up, so without rates it stays as the
// caller passed it and the result is false.
bool System::getStoppedClocks(PublicState *state, uint32_t *bits) {
    if (processes.empty()) {
        return false;
    }
    const size_t words = (clocks.size() + 31) / 32;
    uint32_t *stopped = bits;
    uint32_t *met = bits + words;
    bool first = true;
    bool result = false;
    for (size_t p = 0; p < processes.size(); ++p) {
        Location *location = state->getLocation(static_cast<unsigned>(p));
        if (location == nullptr) {
            continue;
        }
        for (const ExpressionPair &pair : location->getRates()) {
            const int32_t c = pair.clock->evaluate(state);
            pair.rate->evaluate(state);
            // Read at once: the next double-valued expression evaluated on this state overwrites
            // the cell.
            const double r = state->getDoubleResult();
            if (c < 0 || size_t(c) >= clocks.size()) {
                throw Bug("System::getStoppedClocks: a rate for a clock that does not exist");
            }
            if (first) {
                std::memset(bits, 0, 2 * words * sizeof(uint32_t));
                first = false;
            }
            const size_t w = size_t(c) / 32;
            const uint32_t bit = uint32_t(1) << (size_t(c) % 32);
            const char *processName = processes[p]->getName().c_str();
            const char *locationName = location->getName().c_str();
            if (r == 0.0) {
                // Met but not stopped means that an earlier rate for this clock was 1. The same
                // rate given twice is accepted.
                if ((met[w] & bit) != 0 && (stopped[w] & bit) == 0) {
                    throw RuntimeException("[%s.%s] Conflicting %s'==0", processName, locationName,
                                           variables[clocks[size_t(c)]]->getName().c_str());
                }
                stopped[w] |= bit;
                met[w] |= bit;
                result = true;
            } else if (r == 1.0) {
                if ((met[w] & bit) != 0 && (stopped[w] & bit) != 0) {
                    throw RuntimeException("[%s.%s] Conflicting %s'==1", processName, locationName,
                                           variables[clocks[size_t(c)]]->getName().c_str());
                }
                met[w] |= bit;
            } else {
                throw RuntimeException("[%s.%s:%s] Clock rate(%g) must be 0 or 1.", processName, locationName,
                                       variables[clocks[size_t(c)]]->getName().c_str(), r);
            }
        }
    }
    return result;
}

// The counters live in the model's locations and edges, not in the states, so they outlast any
// state until they are cleared here.
void System::resetCounters() {
    for (size_t g = 0; g < locations.size(); ++g) {
        locations.at(g).setEntries(0);
        locations.at(g).setTimeSpent(0.0);
    }
    for (const base::Pointer<Process> &process : processes) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            edge->setVisits(0);
        }
    }
}

void System::applyInitialExpression(PublicState *state) {
    if (initialExpression) {
        initialExpression->evaluate(state);
    }
}

// ---------------------------------------------------------------------------------------------------
// Printing

void System::printVariables(std::ostream &os) const {
    for (const base::Pointer<Variable> &variable : variables) {
        variable->print(os);
        os << "\n";
    }
}

void System::printLocations(PublicState *state, std::ostream &os, const char *mask) {
    os << "( ";
    for (size_t p = 0; p < processes.size(); ++p) {
        if (mask != nullptr && mask[p] == 0) {
            continue;
        }
        Location *location = state->getLocation(static_cast<unsigned>(p));
        os << processes[p]->getName() << "." << (location != nullptr ? location->getName() : std::string("?"))
           << " ";
    }
    os << ")";
}

void System::printValues(PublicState *state, std::ostream &os) {
    // Clocks, constants and location variables are not entered in initialisedVariables, so they do
    // not appear in the output.
    for (size_t index : initialisedVariables) {
        const Variable *variable = variables[index].get();
        os << variable->getName() << "=" << variable->valueText(state) << " ";
    }
}

void System::printState(PublicState *state, std::ostream &os, const char *mask) {
    printLocations(state, os, mask);
    os << " ";
    printValues(state, os);
    os << "\n";
}

void System::printStatistics(std::ostream &os) const {
    os << "\nEntered locations:\n";
    for (size_t g = 0; g < locations.size(); ++g) {
        const Location &location = locations.at(g);
        os << processes[size_t(location.getProcessIndex())]->getName() << "." << location.getName() << " => "
           << location.getEntries() << "\n";
    }
    os << "\nTime spent in locations:\n";
    for (size_t g = 0; g < locations.size(); ++g) {
        const Location &location = locations.at(g);
        os << processes[size_t(location.getProcessIndex())]->getName() << "." << location.getName() << " => "
           << location.getTimeSpent() << "\n";
    }
    os << "\nVisited edges: \n";
    for (const base::Pointer<Process> &process : processes) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            edge->print(os, 0);
            os << " => " << edge->getVisits() << "\n";
        }
    }
}

void System::printProcesses(std::ostream &os) const {
    os << "The system has " << processes.size() << " processes.\n\n";
    for (const base::Pointer<Process> &process : processes) {
        process->print(os);
    }
}

bool System::checkChannelPriorities(std::string &message) {
    bool total = false;
    const bool consistent = channelPriorities.close(message, total);
    // The flag is only raised here, not cleared, and it does not depend on whether the priorities
    // are consistent.
    if (total) {
        totalChannelOrder = true;
    }
    return consistent;
}
