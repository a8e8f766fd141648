/*
 * Builds and walks the in-memory model: templates, variables, functions, edges, instances and
 * processes, plus diagnostics and priorities. An adder typically appends a record to a container,
 * then registers a symbol in a frame with the record's address as user data. That address is the
 * link back: `accept` goes through the frames, picks a record type from the symbol's type and
 * casts the user data accordingly. The pointer stored by an adder and the cast in the walk
 * therefore have to agree, and records must stay at their address while their symbol is in use.
 */
#include "zeda/system.h"
#include "base/exceptions.h"
#include "zeda/statement.h"
#include "zeda/systemvisitor.h"

#include <boost/format.hpp>

namespace ZEDA {

using namespace Constants;

TypeException::TypeException(const std::string &message) : std::runtime_error(message) {}
TypeException::TypeException(const boost::format &message) : std::runtime_error(message.str()) {}

// Returns the exception instead of throwing it, so that callers can finish registering the record
// before they raise it.
static TypeException duplicateDefinition(const std::string &name) {
    return TypeException(boost::format("$Duplicate_definition_of %1%") % name);
}

// ---- records ----

function_t::function_t(const function_t &other)
    : symbol(other.symbol), changes(other.changes), dependencies(other.dependencies), locals(other.locals),
      body(nullptr) {}

function_t::~function_t() {
    // The record owns its body. The copy constructor sets the copy's body to null, which keeps two
    // records from deleting the same statement.
    delete body;
}

bool declarations_t::addFunction(type_t type, const std::string &name, function_t *&out) {
    // Has to be read before addSymbol, after which a non-empty name would always be found. A
    // duplicate is still added and takes the name over; unlike addVariable, this reports it
    // through the result and does not throw.
    bool fresh = frame.getIndexOf(name) == -1;
    functions.emplace_back();
    out = &functions.back();
    out->symbol = frame.addSymbol(name, std::move(type), out);
    return fresh;
}

struct simregion_t::placeholders_t {
    message_t message;
    condition_t condition;
    update_t update;
};

simregion_t::simregion_t() : placeholders(std::make_shared<placeholders_t>()) {
    // Pointing at blank records of its own lets getLocation and isInPrechart read `number` without
    // null tests. They take -1 there as "not present".
    message = &placeholders->message;
    condition = &placeholders->condition;
    update = &placeholders->update;
}

int32_t simregion_t::getLocation() const {
    // The first part present decides, in the order message, condition, update. With message number
    // -1 and a condition numbered 2 at location 5, the answer is 5.
    if (message->number != -1) {
        return message->location;
    }
    if (condition->number != -1) {
        return condition->location;
    }
    if (update->number != -1) {
        return update->location;
    }
    return -1;
}

bool simregion_t::isInPrechart() const {
    // Uses the same order as getLocation, so both answers come from the same part of the region.
    if (message->number != -1) {
        return message->inPrechart;
    }
    if (condition->number != -1) {
        return condition->inPrechart;
    }
    if (update->number != -1) {
        return update->inPrechart;
    }
    return false;
}

std::string chan_priority_t::toString() const {
    std::string text = "chan priority ";
    text += head.empty() ? std::string("default") : head.toString(false);
    for (const auto &[separator, channel] : tail) {
        // Only '<' gets a blank in front; other separators stick to the preceding channel. Head a
        // with tail (',', b), ('<', empty) gives "chan priority a, b < default".
        if (separator == '<') {
            text += ' ';
        }
        text += separator;
        text += ' ';
        text += channel.empty() ? std::string("default") : channel.toString(false);
    }
    return text;
}

// ---- templates ----

state_t &template_t::addLocation(const std::string &name, expression_t invariant,
                                 expression_t exponentialRate) {
    // Tested before the symbol is added, since the lookup would otherwise find the new one.
    // Unnamed locations are never indexed and so never count as duplicates.
    bool duplicate = frame.getIndexOf(name) != -1;
    locations.emplace_back();
    state_t &state = locations.back();
    state.symbol = frame.addSymbol(name, type_t::create(LOCATION), &state);
    state.number = static_cast<int32_t>(locations.size() - 1);
    state.invariant = std::move(invariant);
    state.exponentialRate = std::move(exponentialRate);
    // Thrown only once the state is complete, so a caller that catches the exception still has a
    // numbered location with its symbol, invariant and rate in the template.
    if (duplicate) {
        throw duplicateDefinition(name);
    }
    return state;
}

branchpoint_t &template_t::addBranchpoint(const std::string &name) {
    bool duplicate = frame.getIndexOf(name) != -1;
    branchpoints.emplace_back();
    branchpoint_t &branchpoint = branchpoints.back();
    branchpoint.symbol = frame.addSymbol(name, type_t::create(BRANCHPOINT), &branchpoint);
    // Branchpoints are numbered from 0 in their own sequence, independent of the locations, though
    // both share the template's frame and hence its names.
    branchpoint.number = static_cast<int32_t>(branchpoints.size() - 1);
    if (duplicate) {
        throw duplicateDefinition(name);
    }
    return branchpoint;
}

edge_t &template_t::addEdge(symbol_t source, symbol_t target, bool controllable,
                            const std::string &actionName) {
    // Continues from the last edge rather than from the count: if edges 0, 1, 2 lose number 1, the
    // next is still 3. It must be computed before emplace_back, after which back() is the new
    // edge.
    int32_t number = edges.empty() ? 0 : edges.back().number + 1;
    edges.emplace_back();
    edge_t &edge = edges.back();
    if (!source.empty()) {
        // Any non-empty symbol that is not a location is cast to a branchpoint unchecked, so
        // callers must pass one of the two. An empty symbol leaves both source pointers as the
        // edge was constructed.
        if (source.getType().is(LOCATION)) {
            edge.source = static_cast<state_t *>(source.getData());
        } else {
            edge.sourceBranchpoint = static_cast<branchpoint_t *>(source.getData());
        }
    }
    if (!target.empty()) {
        if (target.getType().is(LOCATION)) {
            edge.target = static_cast<state_t *>(target.getData());
        } else {
            edge.targetBranchpoint = static_cast<branchpoint_t *>(target.getData());
        }
    }
    edge.controllable = controllable;
    edge.actionName = actionName;
    edge.number = number;
    return edge;
}

// ---- the system ----

TimedAutomataSystem::TimedAutomataSystem() {
    // The frame must exist before addVariable, which looks up and adds names in it. This makes
    // "t(0)" the first global symbol, at index 0.
    globals.frame = frame_t::createFrame();
    addVariable(&globals, type_t::create(CLOCK, position_t()), "t(0)", expression_t());
}

TimedAutomataSystem::~TimedAutomataSystem() = default;

void TimedAutomataSystem::addError(position_t position, const std::string &message) {
    // Both ends are looked up at the time of the call, so the addPosition calls covering this text
    // have to come first.
    const Positions::line_t &end = positions.find(static_cast<uint32_t>(position.end));
    const Positions::line_t &start = positions.find(static_cast<uint32_t>(position.start));
    errors.emplace_back(start, end, position, message);
}

void TimedAutomataSystem::addWarning(position_t position, const std::string &message) {
    const Positions::line_t &end = positions.find(static_cast<uint32_t>(position.end));
    const Positions::line_t &start = positions.find(static_cast<uint32_t>(position.start));
    warnings.emplace_back(start, end, position, message);
}

void TimedAutomataSystem::addPosition(uint32_t position, int32_t offset, int32_t line,
                                      const std::string &path) {
    positions.add(position, offset, line, path);
}

const Positions::line_t &TimedAutomataSystem::findPosition(uint32_t position) const {
    return positions.find(position);
}

void TimedAutomataSystem::beginChanPriority(expression_t head) {
    priorities = true;
    // Opens a new declaration; later addChanPriority calls extend this one until the next begin.
    // An empty head stands for the default priority, as toString shows.
    chanPriorities.emplace_back();
    chanPriorities.back().head = std::move(head);
}

void TimedAutomataSystem::addChanPriority(char separator, expression_t channel) {
    if (chanPriorities.empty()) {
        throw Bug("addChanPriority called before beginChanPriority");
    }
    chanPriorities.back().tail.emplace_back(separator, std::move(channel));
}

void TimedAutomataSystem::setProcPriority(const char *name, int32_t priority) {
    // A zero priority is recorded but does not raise the flag, as it equals what getProcPriority
    // answers for an unknown name. Setting a process back to 0 does not lower the flag either.
    if (priority != 0) {
        priorities = true;
    }
    processPriorities[name] = priority;
}

int32_t TimedAutomataSystem::getProcPriority(const char *name) const {
    // Uses find instead of the subscript operator, so asking for an unknown name adds no entry.
    auto it = processPriorities.find(name);
    return it == processPriorities.end() ? 0 : it->second;
}

iodecl_t &TimedAutomataSystem::addIODecl() {
    globals.ioDeclarations.emplace_back();
    return globals.ioDeclarations.back();
}

void TimedAutomataSystem::addProgressMeasure(declarations_t *declarations, expression_t guard,
                                             expression_t measure) {
    declarations->progress.push_back(progress_t{std::move(guard), std::move(measure)});
}

void TimedAutomataSystem::addGantt(declarations_t *declarations, const gantt_t &gantt) {
    declarations->ganttCharts.push_back(gantt);
}

variable_t *TimedAutomataSystem::addVariable(std::list<variable_t> &variables, frame_t frame, type_t type,
                                             const std::string &name) {
    bool duplicate = frame.getIndexOf(name) != -1;
    variables.emplace_back();
    // The symbol keeps this address as its user data. A std::list does not relocate its elements
    // when others are added, so the pointer stays valid as the list grows.
    variable_t *variable = &variables.back();
    variable->symbol = frame.addSymbol(name, std::move(type), variable);
    if (duplicate) {
        throw duplicateDefinition(name);
    }
    return variable;
}

variable_t *TimedAutomataSystem::addVariable(declarations_t *declarations, type_t type,
                                             const std::string &name, expression_t initialiser) {
    variable_t *variable = addVariable(declarations->variables, declarations->frame, std::move(type), name);
    // Reached only for a name new to the frame; on a duplicate the call above throws with the
    // variable already in the list.
    variable->initialiser = std::move(initialiser);
    return variable;
}

variable_t *TimedAutomataSystem::addVariable(function_t *function, frame_t frame, type_t type,
                                             const std::string &name, expression_t initialiser) {
    // The function's list holds the locals of all its blocks, while the name goes into the frame
    // passed in. Duplicates are tested in that frame alone, so an inner block can reuse a name
    // from an outer one.
    variable_t *variable = addVariable(function->locals, std::move(frame), std::move(type), name);
    variable->initialiser = std::move(initialiser);
    return variable;
}

template_t &TimedAutomataSystem::addTemplate(const std::string &name, frame_t parameters,
                                             bool isTimedAutomaton, const std::string &chartType,
                                             const std::string &chartMode) {
    // An empty handle has no record to read, and getSize below would dereference it, so a template
    // without parameters gets a real frame with no symbols.
    if (parameters.empty()) {
        parameters = frame_t::createFrame();
    }
    type_t type =
        isTimedAutomaton ? type_t::createInstance(parameters) : type_t::createLscInstance(parameters);
    templates.emplace_back();
    template_t &templ = templates.back();
    templ.parameters = parameters;
    templ.frame = frame_t::createFrame(globals.frame);
    // Shares the parameter symbols without changing their owner. They come first in the template's
    // frame, so names in the body resolve to parameters and locals before the globals reached
    // through the parent.
    templ.frame.add(parameters);
    // A template counts as an instance of itself, so instances copy this pointer from their source
    // and reach the template however long the chain is.
    templ.instantiated = &templ;
    // The cast to the base matters because user data is a void pointer: the walk reads it back as
    // instance_t, not as template_t.
    templ.symbol = globals.frame.addSymbol(name, type, static_cast<instance_t *>(&templ));
    templ.arguments = 0;
    templ.unbound = parameters.getSize();
    templ.isTimedAutomaton = isTimedAutomaton;
    templ.chartType = chartType;
    templ.chartMode = chartMode;
    return templ;
}

instance_t *TimedAutomataSystem::addInstance(std::list<instance_t> &list, type_t type,
                                             const std::string &name, instance_t &source, frame_t parameters,
                                             const std::vector<expression_t> &arguments) {
    list.emplace_back();
    instance_t &instance = list.back();
    instance.symbol = globals.frame.addSymbol(name, std::move(type), &instance);
    // Counted before the source's parameters are appended below. The handle shares its frame, so
    // that step also extends the frame the caller passed in.
    instance.unbound = parameters.getSize();
    instance.parameters = parameters;
    if (!source.parameters.empty()) {
        // New parameters go first, then the source's. For Q(c) = P(c, 3) with P(a, b), this gives
        // (c, a, b) with one unbound.
        instance.parameters.add(source.parameters);
    }
    instance.mapping = source.mapping;
    instance.arguments = arguments.size();
    instance.instantiated = source.instantiated;
    uint32_t bindable = source.parameters.empty() ? 0 : source.parameters.getSize();
    // Arguments bind to the source's leading parameters, which are its unbound ones. With Q as
    // above, R = Q(5) keeps a -> c and b -> 3 from the copied mapping and adds c -> 5; expressions
    // are not substituted into each other. Arguments beyond the source's parameters are counted
    // but not mapped.
    for (size_t i = 0; i < arguments.size() && i < bindable; ++i) {
        instance.mapping[source.parameters.getSymbol(static_cast<int32_t>(i))] = arguments[i];
    }
    return &instance;
}

instance_t *TimedAutomataSystem::addInstance(const std::string &name, instance_t &source, frame_t parameters,
                                             const std::vector<expression_t> &arguments) {
    // addInstance reads the size of this frame and extends it, so an empty handle has to be
    // replaced first.
    if (parameters.empty()) {
        parameters = frame_t::createFrame();
    }
    return addInstance(instances, type_t::createInstance(parameters), name, source, parameters, arguments);
}

instance_t *TimedAutomataSystem::addLscInstance(const std::string &name, instance_t &source,
                                                frame_t parameters,
                                                const std::vector<expression_t> &arguments) {
    if (parameters.empty()) {
        parameters = frame_t::createFrame();
    }
    return addInstance(lscInstances, type_t::createLscInstance(parameters), name, source, parameters,
                       arguments);
}

void TimedAutomataSystem::addProcess(instance_t &instance) {
    processes.push_back(instance);
    // The process is a copy with a symbol of its own; the instance keeps its record and symbol.
    // Both have the same name, and the later one, the process, is what a lookup in the global
    // frame then finds.
    instance_t &process = processes.back();
    type_t type;
    // With parameters left open there is no single process yet, so the type wraps the instance's
    // type. Otherwise it is built over the template's frame.
    if (instance.unbound > 0) {
        type = type_t::createPartialInstance(instance.symbol.empty() ? type_t() : instance.symbol.getType());
    } else {
        frame_t declarations = instance.instantiated != nullptr ? instance.instantiated->frame : frame_t();
        type = type_t::createProcess(declarations.empty() ? frame_t::createFrame() : declarations);
    }
    std::string name = instance.symbol.empty() ? std::string() : instance.symbol.getName();
    process.symbol = globals.frame.addSymbol(name, type, &process);
}

void TimedAutomataSystem::removeProcess(symbol_t symbol) {
    // Taken out of the frame first, so that no symbol there leads to the record erased below. The
    // rebuilt index lets the name fall back to an earlier symbol, such as the instance the process
    // was made from.
    globals.frame.remove(symbol);
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        if (it->symbol == symbol) {
            processes.erase(it);
            return;
        }
    }
}

void TimedAutomataSystem::copyVariablesFromTo(template_t *from, template_t *to) {
    for (const variable_t &variable : from->variables) {
        to->variables.push_back(variable);
        // The symbol is shared, not cloned: its user data and owning frame remain those of `from`,
        // so a walk over the frame of `to` reaches the original records.
        to->frame.add(variable.symbol);
    }
}

// ---- the walk ----

void TimedAutomataSystem::visitFrame(SystemVisitor &visitor, frame_t frame) {
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame.getSymbol(static_cast<int32_t>(i));
        type_t type = symbol.getType();
        // Tested ahead of the user data, because a type definition is passed on as a symbol and
        // needs no record.
        if (type.getKind() == TYPEDEF) {
            visitor.visitTypeDef(symbol);
            continue;
        }
        // Records are reached only through the user data; a symbol without one is not visited.
        void *record = symbol.getData();
        if (record == nullptr) {
            continue;
        }
        // Arrays are classified by their element type, so an array of clocks is visited as one
        // variable.
        type_t base = type.stripArray();
        // Kinds not listed here, such as processes and instances, are passed over; `accept`
        // handles those two in a later loop.
        if (base.is(INT) || base.is(BOOL) || base.is(CLOCK) || base.is(CHANNEL) || base.is(SCALAR) ||
            base.is(FLOATING) || base.getKind() == RECORD) {
            visitor.visitVariable(*static_cast<variable_t *>(record));
        } else if (base.is(LOCATION)) {
            visitor.visitState(*static_cast<state_t *>(record));
        } else if (base.is(FUNCTION)) {
            visitor.visitFunction(*static_cast<function_t *>(record));
        } else if (base.is(INSTANCE_LINE)) {
            visitor.visitInstanceLine(*static_cast<instanceLine_t *>(record));
        }
    }
}

void TimedAutomataSystem::accept(SystemVisitor &visitor) {
    visitor.visitSystemBefore(this);
    frame_t global = globals.frame;
    visitFrame(visitor, global);

    for (template_t &templ : templates) {
        // A false answer skips the whole template, including visitTemplateAfter, so a visitor must
        // not rely on that call to undo work done before refusing.
        if (!visitor.visitTemplateBefore(templ)) {
            continue;
        }
        visitFrame(visitor, templ.frame);
        for (edge_t &edge : templ.edges) {
            visitor.visitEdge(edge);
        }
        for (message_t &message : templ.messages) {
            visitor.visitMessage(message);
        }
        for (update_t &update : templ.updates) {
            visitor.visitUpdate(update);
        }
        for (condition_t &condition : templ.conditions) {
            visitor.visitCondition(condition);
        }
        visitor.visitTemplateAfter(templ);
    }

    // A second pass over the global symbols, so that processes and instances arrive after the
    // templates they refer to. Template symbols get the same instance types in addTemplate, which
    // is why their user data must also be an instance_t pointer.
    for (uint32_t i = 0; i < global.getSize(); ++i) {
        symbol_t symbol = global.getSymbol(static_cast<int32_t>(i));
        void *record = symbol.getData();
        if (record == nullptr) {
            continue;
        }
        type_t base = symbol.getType().stripArray();
        if (base.is(PROCESS) || base.is(PROCESS_FROM_INSTANCE)) {
            visitor.visitProcess(*static_cast<instance_t *>(record));
        } else if (base.is(INSTANCE) || base.is(LSC_INSTANCE)) {
            visitor.visitInstance(*static_cast<instance_t *>(record));
        }
    }

    // These three lists are taken from the global declarations only; they follow the processes and
    // instances and precede the closing call.
    for (iodecl_t &decl : globals.ioDeclarations) {
        visitor.visitIODecl(decl);
    }
    for (progress_t &progress : globals.progress) {
        visitor.visitProgressMeasure(progress);
    }
    for (gantt_t &gantt : globals.ganttCharts) {
        visitor.visitGanttChart(gantt);
    }
    visitor.visitSystemAfter(this);
}

} // namespace ZEDA
