#pragma once
// Implemented in model/system.cpp; the state pool (allocateState, clearStatePool) in model/symbolicstate.cpp.
//
// The executable model that the compiler fills and every search, simulation and property check reads.

#include "base/object.h"
#include "base/pointer.h"
#include "dbm/fed.h"
#include "model/channel.h"
#include "model/channelpriorities.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/modelvisitor.h"
#include "model/process.h"
#include "model/variable.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

class PublicState;
class SymbolicState;

/// A state measure of the optimising search orders: states of a smaller measure are preferred.
using StateMeasure = int32_t (*)(SymbolicState *);

/// One compiled model: processes, the variable table with the layout of a state (integer words, meta
/// words, clocks), the update expressions run around every transition, the channel priority matrix,
/// the location table, the pool of symbolic states, the channel table, the interned transitions and the
/// checker's state measure and "#tau" clock. Held through base::Pointer<System>; everything a search
/// needs of its model hangs here, so several models can be checked in one process.
///
/// Layout: a StateVariable takes the next integer word, a MetaVariable the next meta word, bit
/// variables share words 32 to a word, clocks are numbered in the order of addClock (clock 0 is the
/// reference clock). A variable's index in the table is its identity in every read and write set.
class System : public base::Object, public ModelElement {
public:
    struct ProgressMeasure {
        base::Pointer<Expression> guard; ///< null when the declaration gives none
        base::Pointer<Expression> measure;
    };

    /// A gantt chart definition, filled by the compiler.
    struct GanttDef {
        std::string name;
        int32_t index;
        std::list<std::pair<base::Pointer<Expression>, base::Pointer<Expression>>>
            entries; ///< (condition, value)
    };

    System();
    System(const System &) = delete;
    System &operator=(const System &) = delete;
    /// Deletes the pooled states and the update buffer; releases variables and processes.
    ~System() override;

    /// Every process in index order, then visitSystem.
    void accept(ModelVisitor &visitor) override;

    // Registration. Every factory ends with registerVariable; those that change the layout of a state
    // empty the state pool.
    Variable *registerVariable(Variable *variable);
    Variable *addStateVariable(const std::string &name, int32_t low, int32_t high, int32_t initial);
    Variable *addMetaVariable(const std::string &name, int32_t low, int32_t high, int32_t initial);
    /// One bit variable per element of bits, named "name[start+j]", 32 to a word.
    std::vector<Variable *> addStateBitVariables(const std::string &name, int32_t start,
                                                 const std::vector<bool> &bits);
    std::vector<Variable *> addMetaBitVariables(const std::string &name, int32_t start,
                                                const std::vector<bool> &bits);
    Variable *addClock(const std::string &name);
    Variable *addStaticVariable(const std::string &name, int32_t low, int32_t high);
    /// A double variable in two new words of the integer array (meta: of the meta array).
    Variable *addDoubleStateVariable(const std::string &name, double initial, bool meta);
    /// A double outside the state (a function's cell, or a constant when constness is set).
    Variable *addDoubleStaticVariable(const std::string &name, double value, bool constness);
    Variable *addConstant(int32_t value);
    Variable *addLocationVariable(size_t processIndex, Location *location);
    /// Records nothing.
    int32_t declareCost();
    /// Erases the table from index from to the end.
    void eraseVariables(size_t from);
    /// Sets the process's index, appends it and registers a constant holding the index.
    Variable *addProcess(const base::Pointer<Process> &process);
    /// Raises RuntimeError "Cannot handle systems with more than 16777216 locations" above the maximum.
    void reserveLocations(size_t count);
    /// Chains after the stored expression with a CommaExpression.
    void addBeforeUpdate(const base::Pointer<Expression> &expression);
    void addAfterUpdate(const base::Pointer<Expression> &expression);
    void analyseProcesses();

    // Channel priorities: indices are 0 for the default level and the channel id otherwise.
    void addChannelPriorities(const std::vector<int32_t> &higher, const std::vector<int32_t> &lower) {
        channelPriorities.add(higher, lower);
    }
    void setDefaultChannelPriority(const std::vector<bool> &mentioned) {
        channelPriorities.setDefault(mentioned);
    }
    /// Closes the relation; false with message "$Inconsistent_priorities_for_channels a $and a" when an
    /// index lies above itself. Sets totalChannelOrder when the levels are totally ordered.
    bool checkChannelPriorities(std::string &message);

    // Additions of the checkers.
    Variable *addTimeClock();
    void removeTimeClock();
    void addDistVariable();
    /// Adds the meta variable "#depth", counting transitions, unless there is one.
    void addDepthVariable();
    /// "#depth" of addDepthVariable, null before.
    Variable *getDepthVariable() const { return depthVariable; }

    Variable *findVariable(const std::string &name) const;
    Process *findProcess(const std::string &name) const;
    /// Clock numbers of the indices whose entry is a ClockVariable.
    std::set<unsigned> clocksOf(const std::set<unsigned> &indices) const;

    // Operations on states. A mask has one byte per process (non-zero selects, null selects all).
    /// Raises InitialStateUndefinedException when an invariant fails; the state goes back to the pool
    /// on every exception.
    SymbolicState *getInitialState(const char *mask = nullptr);
    /// False when an invariant of a selected process's current location fails; restricts a zone.
    bool checkInvariants(PublicState *state, const char *mask = nullptr);
    void applyUpdates(PublicState *state, ConstEdgeArray edges);
    /// Restricts zone, a zone of the transition's target, to the valuations of source from which the
    /// transition leads into it. extra (may be null) restricts the source before the guards.
    void computePredecessor(SymbolicState *source, ConstEdgeArray edges, dbm::fed_t *zone, Expression *extra,
                            int32_t group = -1, const char *mask = nullptr);
    /// bits: 2 * ((clocks + 31) / 32) words, the stopped set first. True when a clock is stopped; raises
    /// RuntimeException for a rate other than 0 or 1 or conflicting rates.
    bool getStoppedClocks(PublicState *state, uint32_t *bits);
    void resetCounters();
    void applyInitialExpression(PublicState *state);
    void setInitialExpression(const base::Pointer<Expression> &expression) { initialExpression = expression; }

    /// The most recently released state of the pool, unchanged, or a new one.
    SymbolicState *allocateState();
    /// Deletes every pooled state (a state of an old layout must never be handed out).
    void clearStatePool();

    void printVariables(std::ostream &os) const;
    void printLocations(PublicState *state, std::ostream &os, const char *mask = nullptr);
    void printValues(PublicState *state, std::ostream &os);
    void printState(PublicState *state, std::ostream &os, const char *mask = nullptr);
    void printStatistics(std::ostream &os) const;
    void printProcesses(std::ostream &os) const;

    bool getModestUpdates() const { return modestUpdates; }
    void setModestUpdates(bool value) { modestUpdates = value; }
    const std::vector<base::Pointer<Process>> &getProcesses() const { return processes; }
    const std::vector<base::Pointer<Variable>> &getVariables() const { return variables; }
    const std::vector<size_t> &getStateVariables() const { return stateVariables; }
    const std::vector<size_t> &getMetaVariables() const { return metaVariables; }
    const std::vector<size_t> &getInitialisedVariables() const { return initialisedVariables; }
    const std::vector<size_t> &getClocks() const { return clocks; }
    size_t getClockCount() const { return clocks.size(); }
    int32_t getTimeClock() const { return timeClock; }
    size_t getStateWords() const { return stateWords; }
    size_t getMetaWords() const { return metaWords; }
    /// Whether the model declares meta variables, besides those that the checkers add ("#depth", "#dist").
    bool hasModelMetaVariables() const { return metaWords > checkerMetaWords; }

    bool getHasPriorities() const { return hasPriorities; }
    void setHasPriorities(bool value) { hasPriorities = value; }
    bool getHasGlobalClocks() const { return hasGlobalClocks; }
    void setHasGlobalClocks(bool value) { hasGlobalClocks = value; }
    int32_t getSyncStyle() const { return syncStyle; }
    void setSyncStyle(int32_t value) { syncStyle = value; }
    bool getHasStopwatches() const { return hasStopwatches; }
    void setHasStopwatches(bool value) { hasStopwatches = value; }
    bool getUrgentClockGuards() const { return urgentClockGuards; }
    void setUrgentClockGuards(bool value) { urgentClockGuards = value; }
    bool getBroadcastClockGuards() const { return broadcastClockGuards; }
    void setBroadcastClockGuards(bool value) { broadcastClockGuards = value; }
    bool getStrictInvariants() const { return strictInvariants; }
    void setStrictInvariants(bool value) { strictInvariants = value; }
    bool getStrictControllableLowerBounds() const { return strictControllableLowerBounds; }
    void setStrictControllableLowerBounds(bool value) { strictControllableLowerBounds = value; }
    bool getStoppedClockSeen() const { return stoppedClockSeen; }
    void setStoppedClockSeen(bool value) { stoppedClockSeen = value; }
    bool getTotalChannelOrder() const { return totalChannelOrder; }
    void setTotalChannelOrder(bool value) { totalChannelOrder = value; }
    bool getFloatClockConstraints() const { return floatClockConstraints; }
    void setFloatClockConstraints(bool value) { floatClockConstraints = value; }
    bool getUsesFloatingPoint() const { return usesFloatingPoint; }
    void setUsesFloatingPoint(bool value) { usesFloatingPoint = value; }
    bool getNonLinear() const { return nonLinear; }
    void setNonLinear(bool value) { nonLinear = value; }
    bool getClockCopies() const { return clockCopies; }
    void setClockCopies(bool value) { clockCopies = value; }
    /// Notes the clocks (variable indices) whose values an assignment copies into other clocks, or, with
    /// none given, that a copy's source could not be told, so that any clock may be copied. Raises the
    /// clock-copy flag.
    void noteCopiedClocks(const std::set<unsigned> &sources);
    /// Raises, in info, the bounds of every clock that may be copied to the largest lower and upper bound
    /// that reference gives any clock ("#tau" aside). The copy meets the constraints of the clock it
    /// lands in, anywhere in the model, so its source must tell apart every value that those do.
    void boundCopiedClocks(ExtrapolationInfo &info, const ExtrapolationInfo &reference) const;
    bool getFloatObservation() const { return floatObservation; }
    /// Whether an update or function writes a double variable of the state; symbolic checking refuses such
    /// a model.
    bool getChangingDoubles() const { return changingDoubles; }
    void setChangingDoubles(bool value) { changingDoubles = value; }
    /// Starts the clock at value (>= 0) in every initial state; clocks start at 0 otherwise.
    void setClockInitial(size_t clock, double value);
    /// The initial value of each clock set so, by clock number; clocks beyond the end start at 0.
    const std::vector<double> &getClockInitials() const { return clockInitials; }
    /// Whether a clock starts at a value a zone cannot hold exactly (not an integer); symbolic checking
    /// refuses such a model.
    bool getFractionalClockInitials() const { return fractionalClockInitials; }
    /// Whether the model draws random numbers; symbolic checking refuses such a model.
    bool getRandomDraws() const { return randomDraws; }
    void setRandomDraws(bool value) { randomDraws = value; }
    void setFloatObservation(bool value) { floatObservation = value; }

    /// Over C+1 indices once the compiler sizes it; unsized in a model without channel priorities.
    ChannelPriorities &getChannelPriorities() { return channelPriorities; }
    const ChannelPriorities &getChannelPriorities() const { return channelPriorities; }
    const base::Pointer<Expression> &getBeforeUpdate() const { return beforeUpdate; }
    const base::Pointer<Expression> &getAfterUpdate() const { return afterUpdate; }
    std::list<ProgressMeasure> &getProgressMeasures() { return progressMeasures; }
    const std::list<ProgressMeasure> &getProgressMeasures() const { return progressMeasures; }
    std::list<GanttDef> &getGanttCharts() { return ganttCharts; }
    const std::list<GanttDef> &getGanttCharts() const { return ganttCharts; }
    LocationTable &getLocations() { return locations; }
    const LocationTable &getLocations() const { return locations; }
    std::deque<SymbolicState *> &getStatePool() { return statePool; }

    ChannelTable &getChannelTable() { return channelTable; }
    const ChannelTable &getChannelTable() const { return channelTable; }
    /// The canonical copy of a transition of this model (see EdgeArrayTable).
    ConstEdgeArray internEdgeArray(ConstEdgeArray edges) { return edgeArrays.intern(edges); }
    EdgeArrayTable &getEdgeArrays() { return edgeArrays; }
    /// The measure that SymbolicState::relation and the stores consult; null when none.
    StateMeasure getMeasure() const { return measure; }
    void setMeasure(StateMeasure value) { measure = value; }
    /// Number of the clock "#tau" of fastest traces, -1 when there is none; left out of trace records.
    int32_t getTauClock() const { return tauClock; }
    void setTauClock(int32_t clock) { tauClock = clock; }
    const base::Pointer<Expression> &getInitialExpression() const { return initialExpression; }

private:
    /// The layout of a state changed: empties the pool and drops the update buffer.
    void layoutChanged();
    template <typename BitVariable>
    std::vector<Variable *> addBitVariables(const std::string &name, int32_t start,
                                            const std::vector<bool> &bits, size_t &words,
                                            std::vector<size_t> &list);

    bool modestUpdates;
    int32_t *updateBuffer; ///< snapshot buffer of applyUpdates, stateWords words, allocated on first use
    std::vector<base::Pointer<Process>> processes;
    std::vector<base::Pointer<Variable>> variables;
    std::vector<size_t> stateVariables;
    std::vector<size_t> metaVariables;
    std::vector<size_t> initialisedVariables;
    std::vector<size_t> clocks; ///< table indices of the clocks; the position is the clock number
    int32_t timeClock;
    size_t stateWords;
    size_t metaWords;
    size_t checkerMetaWords = 0; ///< of addDistVariable and addDepthVariable
    bool hasPriorities;
    bool hasGlobalClocks;
    int32_t syncStyle; ///< 0 none, 1 directed synchronisations, 2 without direction
    bool hasStopwatches;
    bool urgentClockGuards;
    bool broadcastClockGuards;
    bool strictInvariants;
    bool strictControllableLowerBounds;
    bool stoppedClockSeen;
    bool totalChannelOrder;
    bool floatClockConstraints;
    bool usesFloatingPoint;
    bool nonLinear;                  ///< raised by the compiler for non-linear arithmetic
    bool clockCopies;                ///< an assignment copies a clock into a clock
    std::set<unsigned> copiedClocks; ///< clock numbers noted by noteCopiedClocks
    bool anyClockCopied = false;     ///< a copy whose source could not be told
    bool floatObservation;           ///< the property compilation of a simulate query observes floating point
    bool changingDoubles = false;
    bool randomDraws = false;
    bool fractionalClockInitials = false;
    std::vector<double> clockInitials;
    ChannelPriorities channelPriorities;
    base::Pointer<Expression> beforeUpdate;
    base::Pointer<Expression> afterUpdate;
    std::list<ProgressMeasure> progressMeasures;
    std::list<GanttDef> ganttCharts;
    LocationTable locations;
    std::deque<SymbolicState *> statePool;
    base::Pointer<Expression> initialExpression;
    ChannelTable channelTable;
    EdgeArrayTable edgeArrays;
    StateMeasure measure = nullptr;
    int32_t tauClock = -1;
    Variable *depthVariable = nullptr;
};
