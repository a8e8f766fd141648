// Processes, locations, edges and select expansion.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/dump.h"
#include "compiler/limits.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "zeda/assignmentkinds.h"

using namespace ZEDA;
using namespace ZEDA::Constants;

// Binds the free parameters by recursion, one per level, and builds a process once arguments holds
// as many values as the instance leaves unbound. Each level goes down to the first child of its
// symbol, the same one for each value. For parameters over 0..1 and 0..2, P yields six processes
// in the order P(0,0), P(0,1), P(0,2), P(1,0) and so on. On return, arguments is as the caller
// passed it.
void Compiler::compileProcess(std::string name, Symbol *symbol, std::vector<uint32_t> &arguments) {
    symbol->setAbsoluteOffset(uint32_t(system->getVariables().size()));
    const size_t start = system->getVariables().size();
    auto *instance = static_cast<instance_t *>(symbol->record);
    if (arguments.size() < instance->unbound) {
        if (symbol->upper < symbol->lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", symbol->type.getPosition());
        }
        scalarInfo.pushScope(instance->parameters[int32_t(arguments.size())].getType());
        // The counter has 64 bits, so stepping past an upper bound of 2147483647 does not overflow
        // and the loop ends.
        for (int64_t v = symbol->lower; v <= symbol->upper; ++v) {
            // Negative values survive the unsigned storage: -1 is kept as 4294967295 and cast back
            // to int32_t where it is used.
            arguments.push_back(uint32_t(v));
            scalarInfo.pushElement(uint64_t(v));
            compileProcess(name, symbol->getFirstChild(), arguments);
            scalarInfo.popElement();
            arguments.pop_back();
        }
        scalarInfo.popScope();
        // Holds at the outermost level alone, since deeper levels run with at least one argument
        // pushed. The values are therefore cleared once, after the last instance has been
        // compiled.
        if (arguments.empty()) {
            // The free parameters held each instance's arguments in turn; the instances share their
            // symbols, so a property's P(i).p is only bounded by the parameter's type.
            Symbol *inner = symbol;
            // Goes down one symbol per free parameter to reach the one that the instances were
            // built from, in whose scope the parameters resolve.
            for (size_t i = 0; i < instance->unbound && inner != nullptr; ++i) {
                inner = inner->getFirstChild();
            }
            for (size_t i = 0; inner != nullptr && i < instance->unbound; ++i) {
                if (Symbol *param = inner->resolve(instance->parameters[int32_t(i)])) {
                    param->value = expression_t();
                }
            }
        }
    } else {
        setScope(symbol);
        // Keeps the name without arguments, under which the priority is looked up below, so P(0)
        // and P(1) share the priority given for P.
        const std::string instanceName = name;
        if (!arguments.empty()) {
            name += "(";
            for (size_t i = 0; i < arguments.size(); ++i) {
                if (i > 0) {
                    name += ",";
                }
                name += std::to_string(int32_t(arguments[i]));
            }
            name += ")";
        }
        template_t *tmpl = instance->instantiated;
        base::Pointer<Process> process = new Process(tmpl->locations.size(), name);
        process->setTemplateName(tmpl->symbol.getName());
        // The process has to be in the system before its locations are declared: declareLocation
        // takes the last process added as their owner.
        system->addProcess(process);
        process->setPriority(parsed->getProcPriority(instanceName.c_str()));
        // Parameters receive their values before the children are visited, because the loop below
        // writes each parameter's value into the process.
        for (size_t i = 0; i < instance->unbound; ++i) {
            Symbol *param = symbol->resolve(instance->parameters[int32_t(i)]);
            if (param != nullptr) {
                param->value = expression_t::createConstant(int32_t(arguments[i]));
                param->hasValue = true;
            }
        }
        for (Symbol *child = symbol->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            layoutSymbol(child);
            countState(child);
            if (child->parameter) {
                process->addValueText(child->name, child->value.toString(false));
            }
            prepareInitialValues(child);
            declareVariable(process.get(), name + ".", child);
        }

        std::vector<base::Pointer<Edge>> edges;
        for (const edge_t &edge : tmpl->edges) {
            // An edge without a source location leaves a branch point. It is compiled with the
            // edges that lead into that point, so a branch that no edge reaches yields nothing.
            if (edge.source == nullptr) {
                continue;
            }
            if (edge.target != nullptr) {
                const std::deque<edge_t> copies = expandSelect(edge);
                // Each copy compiles its labels again, quantifiers in them included.
                const limits::ExpansionScope expansion(expansionCopies, copies.size(),
                                                       expansionPosition(edge));
                for (const edge_t &e : copies) {
                    base::Pointer<Edge> compiled = compileEdge(process.get(), e);
                    compiled->addNumber(edge.number);
                    compiled->setBranch(0);
                    edges.push_back(compiled);
                }
            } else if (edge.targetBranchpoint != nullptr) {
                const std::deque<edge_t> intos = expandSelect(edge);
                for (const edge_t &branch : tmpl->edges) {
                    // Looks through the edges of the template for those that leave this branch
                    // point. If the edge into it has 2 select copies and its two branches have 3
                    // and 1, the result is 2 * 3 + 2 * 1 = 8 edges.
                    if (branch.sourceBranchpoint != edge.targetBranchpoint) {
                        continue;
                    }
                    const std::deque<edge_t> branches = expandSelect(branch);
                    // Every copy of the edge into the branch point combines with every copy of the branch.
                    const limits::ExpansionScope expansion(
                        expansionCopies, limits::multiplyCopies(intos.size(), branches.size()),
                        expansionPosition(branch));
                    for (const edge_t &e : intos) {
                        for (const edge_t &f : branches) {
                            base::Pointer<Edge> compiled = combineBranch(process.get(), e, f);
                            // Pushed at the front: the list reads branch number, then first part's.
                            compiled->addNumber(edge.number);
                            compiled->addNumber(branch.number);
                            // Direct edges carry 0, so the edge number is shifted by one to keep
                            // edge 0 distinct. The edges made from one edge into a branch point
                            // share the value, its select copies included: edge 4 gives 5 to each.
                            compiled->setBranch(edge.number + 1);
                            edges.push_back(compiled);
                        }
                    }
                }
            }
        }
        process->setEdges(edges);
        // Must precede the lookup of the initial location, which would otherwise ask for location
        // 0 of a process that has none.
        if (tmpl->locations.empty()) {
            // The textual reader accepts an empty process body; such a process has no state to be in.
            throw CompileError("$Missing_initial_location", tmpl->symbol.getType().getPosition());
        }
        // Without a marked initial location, the location numbered 0 is taken.
        const int32_t initial = tmpl->initialLocation.empty()
                                    ? 0
                                    : static_cast<state_t *>(tmpl->initialLocation.getData())->number;
        process->setInitial(process->getLocation(size_t(initial)));
        if (isCompileOnly()) {
            Symbol *location = symbol->resolve(tmpl->initialLocation);
            DumpBuffers::get().initialLocations.push_back(
                location == nullptr ? -1 : int32_t(location->getAbsoluteOffset()));
        }
        setScope(symbol->getParent());
        scalarInfo.addProcess(process->getIndex());
    }
    // Counts the variables added since entry, so the symbol of an outer level spans the instances
    // below it: three instances of 4 variables each give 12.
    symbol->size = uint32_t(system->getVariables().size() - start);
}

// Creates a location of the process added last, then compiles its invariant and rates and
// registers it under its number. compileEdge fetches source and target by that number, so the
// locations of a process have to be declared before its edges are compiled.
void Compiler::declareLocation(Symbol *symbol) {
    const base::Pointer<Process> &process = system->getProcesses().back();
    auto *state = static_cast<state_t *>(symbol->record);
    const bool urgent = symbol->type.is(URGENT);
    const bool committed = symbol->type.is(COMMITTED);
    Location *location =
        system->getLocations().add(process->getIndex(), state->number, symbol->name, committed, urgent);
    // Marks the location that the expressions below belong to. It is reset at the end, so that
    // code compiled later is not attributed to it.
    currentLocation = location;
    // First, at the symbol's offset: compiling the invariant and the rates adds a return cell for each
    // call they make.
    system->addLocationVariable(size_t(process->getIndex()), location);
    // A missing invariant becomes the constant 1, which holds in each state, so the code below
    // needs no separate case.
    const expression_t invariant = state->invariant.empty()
                                       ? expression_t::createConstant(1, base::position_t(0, 2147483647))
                                       : state->invariant;
    location->setInvariant(compileFormula(invariant, nullptr), invariant.toString(true));
    // An invariant that calls a function reading a clock (inv() for x <= 5) says when it ends only when
    // evaluated, as one that compares clocks in floating point.
    const bool readsClock = callsClockReader(invariant);
    if (invariant.usesFloatingPoint() || readsClock) {
        system->setUsesFloatingPoint(true);
        system->setFloatClockConstraints(true);
        // Narrower than the flags on the system: an invariant may use floating point without
        // comparing clocks in it. The location is then not marked, although the system is.
        location->setFloatInvariant(readsClock || comparesInFloatingPoint(invariant));
    }
    if (!state->exponentialRate.empty()) {
        location->setExponentialRate(compileExpression(state->exponentialRate, true),
                                     state->exponentialRate.toString(false));
    }
    // A missing cost rate counts as 0, whereas a missing exponential rate is left unset above.
    location->setCostRate(state->costRate.empty() ? makeConstant(0) : compileExpression(state->costRate));
    process->setLocation(size_t(state->number), location);
    if (isCompileOnly()) {
        // Compiles the invariant a second time directly behind the label, so that the address
        // written to the dump is where its code begins.
        const unsigned address = program->label();
        compileFormula(invariant, nullptr);
        DumpBuffers::get().locations << symbol->getAbsoluteOffset() << ":" << process->getIndex() << ":"
                                     << address << "\n";
    }
    currentLocation = nullptr;
}

// Compiles the labels of one edge whose select is already expanded and whose target is a location,
// not a branch point. Each address kept for the dump is taken right before its label is compiled
// and so points at the first instruction of that label.
base::Pointer<Edge> Compiler::compileEdge(Process *process, const edge_t &edge) {
    base::Pointer<Edge> result = new Edge();
    Location *source = process->getLocation(size_t(edge.source->number));
    Location *target = process->getLocation(size_t(edge.target->number));
    result->setSource(source);
    result->setTarget(target);
    result->setControllable(edge.controllable);

    result->setProbability(compileExpression(edge.probability), edge.probability.toString(true));

    unsigned guardAddress;
    // A function that compares a clock compares its value at the moment of the call: the guard may
    // come to hold as time passes without any clock constraint of its own saying when.
    if (edge.guard.usesFloatingPoint() || callsClockReader(edge.guard)) {
        system->setUsesFloatingPoint(true);
        guardAddress = program->label();
        base::Pointer<Expression> guard = compileExpression(edge.guard);
        guard->setHybrid(true);
        // The whole guard also serves as the clock constraint here, as no separate clock part is
        // split off. The source location is marked too, so that it can be told from one whose
        // outgoing edges are all of the plain kind.
        result->setGuard(guard, guard, edge.guard.toString(true));
        source->setHybridEdge(true);
    } else {
        // The guard is compiled twice in this case: in full as an expression, and its clock part
        // alone as a formula. A guard without clocks gets the constant 1 as its constraint, so it
        // restricts no clock.
        expression_t clocks = clockPart(edge.guard);
        if (clocks.empty()) {
            clocks = expression_t::createConstant(1, base::position_t(0, 2147483647));
        }
        guardAddress = program->label();
        base::Pointer<Expression> guard = compileExpression(edge.guard);
        base::Pointer<Expression> constraint = compileFormula(clocks, nullptr);
        result->setGuard(guard, constraint, edge.guard.toString(true));
    }

    const unsigned updateAddress = program->label();
    result->setUpdate(compileUpdate(edge.assignment), edge.assignment.toString(true));
    if (edge.assignment.usesFloatingPoint()) {
        system->setUsesFloatingPoint(true);
    }

    unsigned syncAddress;
    if (edge.sync.empty()) {
        syncAddress = program->label();
        // An edge without synchronisation gets the constant 0, an empty channel set and the label
        // tau.
        result->setSync(compileExpression(expression_t::createConstant(0, base::position_t(0, 2147483647))),
                        {}, "tau");
    } else {
        std::set<PossibleIndex> indices;
        // The index of a channel array may be known only at run time, so the set covers the
        // channels it could select. The sign tells the direction: ids 4, 5 and 6 are stored as -4,
        // -5 and -6 when receiving and unchanged when sending.
        analyser->collectPossibleIndex(edge.sync[0], indices);
        std::set<int32_t> values;
        collectChannelValues(indices, values);
        std::set<int32_t> channels;
        const int32_t direction = edge.sync.getSync();
        for (int32_t id : values) {
            if (direction == SYNC_QUE) {
                channels.insert(-id);
            } else if (direction == SYNC_BANG || direction == SYNC_CSP) {
                channels.insert(id);
            }
        }
        syncAddress = program->label();
        result->setSync(compileExpression(edge.sync), channels, edge.sync.toString(false));
        for (const int32_t id : channels) {
            // Negating in 64 bits keeps the operation defined for the smallest int32_t. One
            // broadcast channel among the candidates is enough, because the recorded effects are
            // those of the whole update, whichever channel is taken.
            if (id < 0 && system->getChannelTable().isBroadcast(-int64_t(id))) {
                recordReceiver(process->getIndex(), edge.assignment);
                break;
            }
        }
    }

    if (isCompileOnly()) {
        Symbol *from = scope->resolve(edge.source->symbol);
        Symbol *to = scope->resolve(edge.target->symbol);
        DumpBuffers::get().edges << process->getIndex() << ":" << (from ? from->getAbsoluteOffset() : 0)
                                 << ":" << (to ? to->getAbsoluteOffset() : 0) << ":" << guardAddress << ":"
                                 << syncAddress << ":" << updateAddress << "\n";
    }
    return result;
}

// Joins an edge into a branch point with one branch out of it to form an ordinary edge. Source,
// guard and synchronisation come from the first part, target and probability from the branch.
base::Pointer<Edge> Compiler::combineBranch(Process *process, const edge_t &into, const edge_t &branch) {
    edge_t combined(into);
    combined.target = branch.target;
    combined.targetBranchpoint = nullptr;
    combined.probability = branch.probability;
    if (into.assignment.empty()) {
        combined.assignment = branch.assignment;
    } else if (!branch.assignment.empty()) {
        // The comma evaluates its left side first, so the update of the first part takes effect
        // before that of the branch, which may read what it wrote.
        combined.assignment =
            expression_t::createBinary(COMMA, into.assignment, branch.assignment,
                                       into.assignment.getPosition(), branch.assignment.getType());
    }
    return compileEdge(process, combined);
}

// Finds a position for the error about too many copies. Guard, synchronisation, update and
// probability are tried in that order, then the type of the first select variable; an edge with
// none of these gets a default position.
base::position_t Compiler::expansionPosition(const edge_t &edge) {
    // The edge's first label: the select's own position is not kept.
    for (const expression_t *label : {&edge.guard, &edge.sync, &edge.assignment, &edge.probability}) {
        if (!label->empty()) {
            return label->getPosition();
        }
    }
    return edge.select.empty() ? base::position_t() : edge.select[0].getType().getPosition();
}

// Returns one copy of the edge for each combination of select values, with the values substituted
// into its four labels. An edge without a select yields itself once, while an empty range yields
// an empty list, so the caller compiles nothing for it.
std::deque<edge_t> Compiler::expandSelect(const edge_t &edge) {
    std::deque<edge_t> result;
    const frame_t &select = edge.select;
    const uint32_t n = select.empty() ? 0 : select.getSize();
    if (n == 0) {
        result.push_back(edge);
        return result;
    }
    std::vector<int32_t> lower(n);
    std::vector<int32_t> upper(n);
    for (uint32_t i = 0; i < n; ++i) {
        rangeBounds(select[int32_t(i)].getType(), lower[i], upper[i]);
        // An empty range stands for no edge at all.
        if (upper[i] < lower[i]) {
            return result;
        }
    }
    // Stands before the first copy is made, so that an excessive select fails at once. The loop
    // above has ruled out empty ranges, as rangeCombinations requires.
    limits::checkExpansion(limits::rangeCombinations(lower, upper), expansionPosition(edge));
    std::vector<int32_t> values(lower);
    // The test comes last because the lower bounds are themselves the first combination. For i in
    // 0..1 and j in 0..2 the copies come as (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
    do {
        // Starts again from the original edge, since the labels of an earlier copy no longer
        // contain the variables. With i = 1 and j = 2, the guard a[i] == j becomes a[1] == 2.
        edge_t copy(edge);
        for (uint32_t i = 0; i < n; ++i) {
            const symbol_t variable = select[int32_t(i)];
            copy.guard = substitute(copy.guard, variable, values[i]);
            copy.sync = substitute(copy.sync, variable, values[i]);
            copy.assignment = substitute(copy.assignment, variable, values[i]);
            copy.probability = substitute(copy.probability, variable, values[i]);
        }
        result.push_back(copy);
    } while (limits::nextCombination(values, lower, upper));
    return result;
}

// Adds to effects the cells that evaluating expr may write, walking the expression recursively. A
// function call sets anything and ends the walk below it, since that flag already covers whatever
// its arguments could write.
void Compiler::collectMayWrites(const expression_t &expr, ReceiverEffects &effects) {
    if (expr.empty()) {
        return;
    }
    const int32_t kind = expr.getKind();
    if (kind == FUNCALL) {
        effects.anything = true;
        return;
    }
    // The range test relies on the increment and decrement kinds being numbered consecutively,
    // from POST_INCREMENT to PRE_DECREMENT.
    if (isAssignment(kind) || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
        analyser->addDesignated(expr[0], effects.writes);
    }
    // Operands of an assignment are visited as well, so that a = (b = 1) records both a and b.
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        collectMayWrites(expr[i], effects);
    }
}

// Effects add up per process: several receiving edges of one process share an entry, and
// receiversCommute compares processes, not single edges.
void Compiler::recordReceiver(int32_t process, const expression_t &update) {
    ReceiverEffects &effects = receiverEffects[process];
    analyser->collectReads(update, effects.reads);
    collectMayWrites(update, effects);
}

// Tells whether the updates of the recorded receivers can run in either order with the same
// result. If process 1 writes cell 7 and process 2 reads it, the answer is false; a process that
// reads and writes its own cell does not conflict with itself.
bool Compiler::receiversCommute() const {
    // Two receivers conflict when one may touch anything and the other touches something, when both
    // write a cell, or when one writes a cell the other reads. Each cell notes the first receiver that
    // writes or reads it and whether another one does, so that the check stays linear in the effects:
    // comparing every pair took minutes for ten thousands of receiving processes.
    struct Users {
        int32_t first = -1;
        bool several = false;
        void add(int32_t process) {
            if (first < 0) {
                first = process;
            } else if (first != process) {
                several = true;
            }
        }
        // Once two different processes are noted, at least one of them is not the one asked about,
        // so remembering the first is enough.
        bool other(int32_t process) const { return several || (first >= 0 && first != process); }
    };
    std::map<unsigned, Users> writers;
    std::map<unsigned, Users> readers;
    size_t touching = 0;
    bool anything = false;
    for (const auto &[p, e] : receiverEffects) {
        touching += e.anything || !e.writes.empty() || !e.reads.empty() ? 1 : 0;
        anything = anything || e.anything;
        for (const unsigned cell : e.writes) {
            writers[cell].add(p);
        }
        for (const unsigned cell : e.reads) {
            readers[cell].add(p);
        }
    }
    // A receiver with unknown effects is harmless alone or beside receivers that touch nothing,
    // hence the count of two, which includes that receiver itself.
    if (anything && touching >= 2) {
        return false;
    }
    // Needs the finished maps, as a later receiver may touch a cell that an earlier one writes.
    // Going through the writes is sufficient, because a conflict over a cell involves at least one
    // writer; cells that are merely read by several receivers pass.
    for (const auto &[p, e] : receiverEffects) {
        for (const unsigned cell : e.writes) {
            const auto read = readers.find(cell);
            if (writers[cell].other(p) || (read != readers.end() && read->second.other(p))) {
                return false;
            }
        }
    }
    return true;
}
