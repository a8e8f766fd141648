#pragma once

#include "zeda/expression.h"
#include "zeda/position.h"
#include "zeda/symbols.h"
#include "zeda/type.h"

#include <boost/format/format_fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZEDA {

class BlockStatement;
class SystemVisitor;
class TimedAutomataSystem;

/// The exception through which model-building operations refuse a model element. The readers catch it
/// around every builder call and report its text as an error at the current position.
class TypeException : public std::runtime_error {
public:
    explicit TypeException(const std::string &message);
    explicit TypeException(const boost::format &message);
};

/// One variable or constant; the user data of its symbol.
struct variable_t {
    symbol_t symbol;
    expression_t initialiser; ///< empty when there is none

    /// The variable as declaration text (model text printing).
    std::string toString() const;
};

/// One user function; the user data of its symbol. Owns its body. A copy does not take over the body
/// (it holds none), so a body is never deleted twice.
struct function_t {
    symbol_t symbol;                 ///< of function type: child 0 the return type, then the parameters
    std::set<symbol_t> changes;      ///< what the function may assign
    std::set<symbol_t> dependencies; ///< what the function may read
    std::list<variable_t> locals;    ///< local variables of the body
    BlockStatement *body = nullptr;  ///< owned

    function_t() = default;
    function_t(const function_t &other);
    function_t &operator=(const function_t &other) = delete;
    ~function_t();

    /// The function as source text (model text printing).
    std::string toString() const;
};

/// One progress measure.
struct progress_t {
    expression_t guard; ///< empty when the measure has no guard
    expression_t measure;
};

/// One I/O declaration of the system section.
struct iodecl_t {
    std::string instanceName;
    std::vector<expression_t> arguments;
    std::list<expression_t> inputs;  ///< synchronisations declared with "?"
    std::list<expression_t> outputs; ///< synchronisations declared with "!"
    std::list<expression_t> csp;     ///< synchronisations without mark
};

/// One entry of a gantt chart.
struct ganttmap_t {
    frame_t parameters; ///< the entry's select bindings
    expression_t predicate;
    expression_t mapping;
};

/// One gantt chart declaration.
struct gantt_t {
    std::string name;
    frame_t parameters;
    std::list<ganttmap_t> entries;
};

/// One block of declarations: the globals, each template, each statement block. Records are only ever
/// appended, so references to them stay valid.
struct declarations_t {
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;
    std::list<iodecl_t> ioDeclarations;
    std::list<gantt_t> ganttCharts;

    /// Appends an empty function, points `out` at it and declares its symbol (with the record as user
    /// data) in this block's frame. Answers false when the frame already held the name; the function is
    /// added all the same.
    bool addFunction(type_t type, const std::string &name, function_t *&out);

    // Model text printing.
    std::string constantsText() const;
    std::string typedefsText() const;
    std::string variablesText(bool skipFirst) const;
    std::string functionsText() const;
    std::string toString(bool skipFirst = false) const;
};

struct template_t;

/// One template application: a template's own view of itself, a partial instantiation, a process of the
/// system line or an LSC instance line.
struct instance_t {
    symbol_t symbol;
    frame_t parameters;                       ///< the `unbound` free parameters first
    std::map<symbol_t, expression_t> mapping; ///< bound parameter to argument
    size_t arguments = 0;
    size_t unbound = 0;
    template_t *instantiated = nullptr; ///< a template points to itself
    std::set<symbol_t> restricted;      ///< symbols that scalar-set sizes or index ranges depend on

    // Model text printing.
    std::string parametersText() const;
    std::string argumentsText() const;
    std::string mappingText() const;
};

/// One location.
struct state_t {
    symbol_t symbol;
    expression_t invariant;
    expression_t exponentialRate; ///< empty when none
    expression_t costRate;        ///< empty until the type checker moves it out of the invariant
    int32_t number = 0;           ///< position in the template's location queue

    std::string toString() const;
};

/// One branchpoint.
struct branchpoint_t {
    symbol_t symbol;
    int32_t number = 0;
};

/// One edge. Exactly one of source / sourceBranchpoint and one of target / targetBranchpoint is set.
struct edge_t {
    int32_t number = 0;
    bool controllable = false;
    std::string actionName;
    state_t *source = nullptr;
    branchpoint_t *sourceBranchpoint = nullptr;
    state_t *target = nullptr;
    branchpoint_t *targetBranchpoint = nullptr;
    frame_t select;
    expression_t guard;
    expression_t assignment;
    expression_t sync;
    expression_t probability;

    std::string toString() const;
};

struct simregion_t;

/// One vertical line of a live sequence chart, standing for an instance.
struct instanceLine_t : public instance_t {
    int32_t number = 0; ///< position in the chart's instance-line queue

    /// Makes the line an instantiation of `instance` with its own parameters and the arguments.
    void addParameters(instance_t &instance, frame_t params, const std::vector<expression_t> &arguments);
    /// The regions that involve this line, by ascending vertical location.
    std::vector<simregion_t> getSimregions(const std::vector<simregion_t> &simregions);
};

/// One chart message.
struct message_t {
    int32_t number = -1; ///< -1 for none
    int32_t location = 0;
    instanceLine_t *source = nullptr;
    instanceLine_t *target = nullptr;
    expression_t label;
    bool inPrechart = false;
};

/// One chart condition.
struct condition_t {
    int32_t number = -1; ///< -1 for none
    int32_t location = 0;
    std::vector<instanceLine_t *> anchors;
    expression_t label;
    bool inPrechart = false;
    bool hot = false;
};

/// One chart update.
struct update_t {
    int32_t number = -1; ///< -1 for none
    int32_t location = 0;
    instanceLine_t *anchor = nullptr;
    expression_t label;
    bool inPrechart = false;
};

/// What happens at one vertical location of a chart: a message, a condition and an update, each present
/// when its number is not -1. The three pointers are always set: an absent part points at a placeholder
/// record (number -1) that the region and its copies keep alive.
struct simregion_t {
    int32_t number = 0;
    message_t *message;
    condition_t *condition;
    update_t *update;

    simregion_t();

    /// The location of the first present part (message, condition, update), else -1.
    int32_t getLocation() const;
    /// The in-prechart flag of the first present part, else false.
    bool isInPrechart() const;

    void setMessage(std::list<message_t> &messages, int32_t number);
    void setCondition(std::list<condition_t> &conditions, int32_t number);
    void setUpdate(std::list<update_t> &updates, int32_t number);

    std::string toString() const;

private:
    struct placeholders_t;
    std::shared_ptr<placeholders_t> placeholders;
};

/// Orders regions by vertical location.
struct compare_simregion {
    bool operator()(const simregion_t &a, const simregion_t &b) const {
        return a.getLocation() < b.getLocation();
    }
};

/// A set of regions cutting across a chart; regions are identified by their numbers.
struct chartcut_t {
    int32_t number = 0;
    std::vector<simregion_t> simregions;

    void erase(simregion_t region);
    bool contains(simregion_t region) const;
    bool isInPrechart() const;
    bool isInPrechart(simregion_t region) const;
    bool equals(const chartcut_t &other) const;
};

/// A template (timed automaton) or a live sequence chart: its own instance view, its declarations (frame
/// parented by the global frame, holding the parameters too) and its elements. Queues only grow at the
/// back, so references to their elements stay valid.
/// Lists rather than deques keep the elements' addresses and cost nothing while empty: a model may
/// declare a hundred thousand small templates.
struct template_t : public instance_t, public declarations_t {
    symbol_t initialLocation;
    std::list<state_t> locations;
    std::list<branchpoint_t> branchpoints;
    std::list<edge_t> edges;
    bool isTimedAutomaton = true;
    std::list<instanceLine_t> instanceLines;
    std::list<message_t> messages;
    std::list<update_t> updates;
    std::list<condition_t> conditions;
    std::string chartType;
    std::string chartMode;
    bool hasPrechart = false;

    /// Appends a location numbered by its index and declares it (kind 114) in the declarations frame.
    /// Throws TypeException "$Duplicate_definition_of <name>" after adding when the name was there.
    state_t &addLocation(const std::string &name, expression_t invariant, expression_t exponentialRate);
    /// The same for a branchpoint (kind 124).
    branchpoint_t &addBranchpoint(const std::string &name);
    /// Appends an edge numbered one above the last edge. Each end is a location when its symbol's type is
    /// a location, else a branchpoint.
    edge_t &addEdge(symbol_t source, symbol_t target, bool controllable, const std::string &actionName);

    // Live sequence charts.
    instanceLine_t &addInstanceLine();
    message_t &addMessage(symbol_t source, symbol_t target, int32_t location, bool inPrechart);
    condition_t &addCondition(std::vector<symbol_t> anchors, int32_t location, bool inPrechart, bool hot);
    update_t &addUpdate(symbol_t anchor, int32_t location, bool inPrechart);
    bool isInvariantChart() const;
    bool getCondition(instanceLine_t &line, int32_t location, condition_t *&condition);
    bool getUpdate(instanceLine_t &line, int32_t location, update_t *&update);
    bool getUpdate(std::vector<instanceLine_t *> &lines, int32_t location, update_t *&update);
    std::vector<simregion_t> getSimregions();
};

/// One channel-priority line: the head and the following channels with the separator before each (','
/// same level, '<' higher level). An empty expression stands for the default priority.
struct chan_priority_t {
    expression_t head;
    std::list<std::pair<char, expression_t>> tail;

    /// E.g. "chan priority a, b < c".
    std::string toString() const;
};

/// The parsed form of one model. It owns every record; symbols point at their records through their user
/// data, which stays valid because records are stored in containers that never move their elements and
/// nothing is removed while the system lives.
class TimedAutomataSystem {
public:
    /// An empty system whose global frame holds the global clock "t(0)" as its first symbol.
    TimedAutomataSystem();
    TimedAutomataSystem(const TimedAutomataSystem &) = delete;
    TimedAutomataSystem &operator=(const TimedAutomataSystem &) = delete;
    virtual ~TimedAutomataSystem();

    std::list<template_t> &getTemplates() { return templates; }
    std::list<instance_t> &getProcesses() { return processes; }
    declarations_t &getGlobals() { return globals; }
    std::list<chan_priority_t> &getChanPriorities() { return chanPriorities; }
    const std::list<chan_priority_t> &getChanPriorities() const { return chanPriorities; }
    expression_t getBeforeUpdate() const { return beforeUpdate; }
    expression_t getAfterUpdate() const { return afterUpdate; }
    void setBeforeUpdate(expression_t e) { beforeUpdate = e; }
    void setAfterUpdate(expression_t e) { afterUpdate = e; }

    bool hasPriorityDeclaration() const { return priorities; }
    void recordStrictInvariant() { strictInvariants = true; }
    bool hasStrictInvariants() const { return strictInvariants; }
    void recordStopWatch() { stopWatch = true; }
    bool hasStopWatch() const { return stopWatch; }
    void recordStrictLowerBoundOnControllableEdges() { strictLowerBoundOnControllableEdges = true; }
    bool hasStrictLowerBoundOnControllableEdges() const { return strictLowerBoundOnControllableEdges; }

    std::vector<error_t> &getErrors() { return errors; }
    const std::vector<error_t> &getErrors() const { return errors; }
    std::vector<error_t> &getWarnings() { return warnings; }
    const std::vector<error_t> &getWarnings() const { return warnings; }
    bool hasErrors() const { return !errors.empty(); }
    bool hasWarnings() const { return !warnings.empty(); }
    void clearErrors() { errors.clear(); }
    void clearWarnings() { warnings.clear(); }

    /// Records a diagnostic located through the position table. Throws std::logic_error "No positions have
    /// been added" (and records nothing) when no text was registered.
    void addError(position_t position, const std::string &message);
    void addWarning(position_t position, const std::string &message);

    /// Positions::add on the system's table.
    void addPosition(uint32_t position, int32_t offset, int32_t line, const std::string &path);
    /// Positions::find on the system's table.
    const Positions::line_t &findPosition(uint32_t position) const;

    /// Starts a channel-priority line (an empty head is the default priority) and sets the priorities flag.
    void beginChanPriority(expression_t head);
    /// Extends the last channel-priority line; raises Bug when beginChanPriority was never called.
    void addChanPriority(char separator, expression_t channel);
    /// Stores the priority under the name; a non-zero priority sets the priorities flag.
    void setProcPriority(const char *name, int32_t priority);
    /// The stored priority of the name; 0 for a name never stored.
    int32_t getProcPriority(const char *name) const;

    /// Appends an empty IO declaration to the globals and returns it for the caller to fill.
    iodecl_t &addIODecl();
    void addProgressMeasure(declarations_t *declarations, expression_t guard, expression_t measure);
    void addGantt(declarations_t *declarations, const gantt_t &gantt);

    /// Appends a variable to the list and declares it in the frame. Throws TypeException
    /// "$Duplicate_definition_of <name>" after adding when the frame already held the name.
    variable_t *addVariable(std::list<variable_t> &variables, frame_t frame, type_t type,
                            const std::string &name);
    /// Into a declarations block; the initialiser is stored only when no duplicate was thrown.
    variable_t *addVariable(declarations_t *declarations, type_t type, const std::string &name,
                            expression_t initialiser);
    /// Into a function's locals, declared in the given (innermost) scope.
    variable_t *addVariable(function_t *function, frame_t frame, type_t type, const std::string &name,
                            expression_t initialiser);

    /// Appends a template whose declarations frame (parent: the global frame) holds the parameters, and
    /// declares it in the global frame with an instance (or LSC instance) type. No duplicate check.
    template_t &addTemplate(const std::string &name, frame_t parameters, bool isTimedAutomaton = true,
                            const std::string &chartType = "", const std::string &chartMode = "");
    /// Appends an instance of `source` with its own parameters and the arguments for the source's first
    /// parameters, declared in the global frame. No duplicate check.
    instance_t *addInstance(const std::string &name, instance_t &source, frame_t parameters,
                            const std::vector<expression_t> &arguments);
    instance_t *addLscInstance(const std::string &name, instance_t &source, frame_t parameters,
                               const std::vector<expression_t> &arguments);
    /// Appends a copy of the instance as a process with its own symbol in the global frame.
    void addProcess(instance_t &instance);
    void removeProcess(symbol_t symbol);
    void copyVariablesFromTo(template_t *from, template_t *to);

    /// Walks the whole system with the visitor in the fixed order of SystemVisitor.
    void accept(SystemVisitor &visitor);
    /// Walks the symbols of one frame (typedefs, variables, locations, functions, instance lines).
    void visitFrame(SystemVisitor &visitor, frame_t frame);

    // Facts recorded by the type checker for the model compiler.
    bool urgentClockGuard = false;
    bool priorities = false;
    bool strictInvariants = false;
    bool stopWatch = false;
    bool strictLowerBoundOnControllableEdges = false;
    bool broadcastReceiveClockGuard = false;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> processPriorities;
    /// 0 none recorded, 1 "?"/"!" synchronisation, 2 CSP synchronisation, -1 both mixed.
    int32_t syncMode = 0;
    std::list<template_t> templates;
    std::list<instance_t> instances;
    std::list<instance_t> lscInstances;
    std::list<instance_t> processes;
    declarations_t globals;
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    Positions positions;

private:
    instance_t *addInstance(std::list<instance_t> &list, type_t type, const std::string &name,
                            instance_t &source, frame_t parameters,
                            const std::vector<expression_t> &arguments);
};

} // namespace ZEDA
