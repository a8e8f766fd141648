/*
 * Drives the translation of a parsed model into an executable System and holds the process-wide
 * switches that steer it. One pass lays out and declares the global symbols, reserves the location
 * table, compiles the processes, and then adds what refers to finished processes and channels:
 * input and output declarations, progress measures, charts, global updates and priorities. The
 * system, program, analyser and scope tree are shared state that the steps fill in turn, so their
 * order matters. Evaluation failures inside the pass leave it as compile errors at the same
 * position.
 */
#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

const base::position_t wholeFile(0, 2147483647);

// A switch is on when its environment variable exists, whatever its value: setting it to 0 still
// turns it on.
struct Settings {
    bool debugVm;
    bool compileOnly;
    bool forceFullPriorityOrder;
    Settings()
        : debugVm(std::getenv("KALMUR_DEBUG_VM") != nullptr),
          compileOnly(std::getenv("KALMUR_COMPILE_ONLY") != nullptr),
          forceFullPriorityOrder(std::getenv("KALMUR_FORCE_FULL_PRIORITY_ORDER") != nullptr) {}
};

// The instance is built on the first call, so the switches can be used even while other static
// objects are being initialised.
Settings &settings() {
    static Settings instance;
    return instance;
}

/// Whether a rendezvous may take a process that does not declare its channel where that process's clock
/// guard holds: the zone must then be split as for a broadcast receiver's guard.
bool optionalRendezvousClockGuards(const System &system) {
    // Counts, for each channel id, the processes that declare it; the edge scan below needs the
    // complete counts, hence two passes over the processes.
    std::map<int32_t, size_t> declarers;
    for (const base::Pointer<Process> &process : system.getProcesses()) {
        for (uint32_t id : process->getCSPChannels()) {
            ++declarers[int32_t(id)];
        }
    }
    for (const base::Pointer<Process> &process : system.getProcesses()) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            const base::Pointer<Expression> &guard = edge->getConstraintGuard();
            if (!guard || guard->isTrivial()) {
                continue;
            }
            for (int32_t id : edge->getChannels()) {
                // Example: processes A and B declare channel 3, and C does not but has a
                // clock-guarded edge on 3; the count is 2, so the answer is true. With A alone
                // declaring it, the edge would not count.
                if (id > 0 && declarers[id] >= 2 && !process->hasCSPChannel(uint32_t(id))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Read at start, whether or not a compiler is ever made.
[[maybe_unused]] const Settings &initialSettings = settings();

} // namespace

bool Compiler::isDebugVm() {
    return settings().debugVm;
}
bool Compiler::isCompileOnly() {
    return settings().compileOnly;
}
bool Compiler::isForceFullPriorityOrder() {
    return settings().forceFullPriorityOrder;
}
void Compiler::setDebugVm(bool value) {
    settings().debugVm = value;
}
void Compiler::setCompileOnly(bool value) {
    settings().compileOnly = value;
}
void Compiler::setForceFullPriorityOrder(bool value) {
    settings().forceFullPriorityOrder = value;
}

Compiler::Compiler(TimedAutomataSystem *system)
    : scalarInfo(this), parsed(system), scope(nullptr), root(nullptr), currentLocation(nullptr), cursor(0) {}

Compiler::~Compiler() {
    // The scope tree is owned through a raw pointer and deleted here. The analyser and program go
    // before the system, because the program was built on a raw pointer to it.
    delete root;
    root = nullptr;
    initialisers.clear();
    initialisers.shrink_to_fit();
    analyser = nullptr;
    program = nullptr;
    system = nullptr;
}

Variable *Compiler::getVariable(size_t index) const {
    return system->getVariables()[index].get();
}

base::Pointer<Program> Compiler::getProgram() const {
    return program;
}

ExpressionAnalyser *Compiler::getAnalyser() const {
    return analyser.get();
}

// Hands out the prepared values strictly in order and moves the shared cursor on; the caller must
// not ask for more than initialisers holds.
Compiler::Initialiser Compiler::nextInitialiser() {
    return initialisers[cursor++];
}

// Keeps the analyser's scope in step with the compiler's, so the analyser must exist before the
// first call.
void Compiler::setScope(Symbol *newScope) {
    scope = newScope;
    analyser->setScope(newScope);
}

base::Pointer<System> Compiler::compile() {
    clearDump();
    compilingModel = true;
    try {
        compilePass();
    } catch (const CannotEvaluateExpression &e) {
        compilingModel = false;
        throw CompileError(e.what(), e.getPosition());
    }
    compilingModel = false;
    if (isDebugVm()) {
        printDebug(std::cout);
    }
    return system;
}

// The program is built on the system, and setScope needs the analyser, so these objects are made
// before any symbol is handled.
void Compiler::compilePass() {
    system = new System();
    program = new Program(system.get());
    analyser = new ExpressionAnalyser(this);
    delete root;
    root = new Symbol();
    setScope(root);

    root->addFrame(parsed->getGlobals().frame);

    stateCells = 0;
    zoneClocks = 0;
    bool globalState = false;
    for (Symbol *s = root->getFirstChild(); s != nullptr; s = s->getNextSibling()) {
        // Each symbol is laid out before its cells are counted, and its initial values are ready
        // before its variables are declared.
        layoutSymbol(s);
        countState(s);
        prepareInitialValues(s);
        // The call stands left of the || so that it runs for every symbol; the other way round,
        // declarations would stop after the first one that returned true.
        globalState = declareVariable(nullptr, "", s) || globalState;
    }

    // Every location must fit in the table reserved here, since locations never move.
    constexpr uint64_t saturated = uint64_t(1) << 40;
    uint64_t estimate = 0;
    for (instance_t &instance : parsed->getProcesses()) {
        // Estimates the locations of an instance as its template's locations times the range width
        // of each unbound parameter. Three locations with parameters over 0..3 and 1..2 give 3 * 4
        // * 2 = 24.
        uint64_t count = instance.instantiated->locations.size();
        Symbol *level = root->resolve(instance.symbol);
        for (size_t i = 0; i < instance.unbound && level != nullptr; ++i) {
            // Computed in 64 bits because the width of a full 32-bit range does not fit in 32; an
            // empty range makes the count 0.
            const int64_t width = int64_t(level->upper) - int64_t(level->lower) + 1;
            count = width <= 0 ? 0 : count * uint64_t(width);
            if (count > saturated) {
                count = saturated;
            }
            level = level->getFirstChild();
        }
        estimate = std::min(estimate + count, saturated);
    }
    system->reserveLocations(size_t(estimate));

    for (instance_t &instance : parsed->getProcesses()) {
        Symbol *symbol = root->resolve(instance.symbol);
        if (symbol == nullptr) {
            throw Bug("Process without symbol");
        }
        std::vector<uint32_t> arguments;
        compileProcess(symbol->name, symbol, arguments);
    }

    // Needs the finished processes, which it finds by name, and comes before the clock guard check
    // below, which reads the CSP channels added here.
    compileIODecls();
    system->setSyncStyle(parsed->syncMode);
    compileProgressMeasures();
    compileGanttCharts(parsed->getGlobals().ganttCharts);

    expression_t before = parsed->getBeforeUpdate();
    if (!before.empty()) {
        system->addBeforeUpdate(compileUpdate(before));
    }
    expression_t after = parsed->getAfterUpdate();
    if (!after.empty()) {
        system->addAfterUpdate(compileUpdate(after));
    }

    if (parsed->hasPriorityDeclaration()) {
        compileChannelPriorities();
    }

    system->setHasGlobalClocks(globalState);
    system->setHasStopwatches(parsed->hasStopWatch());
    // The scan of processes and edges runs only in sync mode 2, and only if the parser has not
    // already reported such a guard.
    system->setBroadcastClockGuards(parsed->broadcastReceiveClockGuard ||
                                    (parsed->syncMode == 2 && optionalRendezvousClockGuards(*system)));
    system->setStrictInvariants(parsed->hasStrictInvariants());
    system->setStrictControllableLowerBounds(parsed->hasStrictLowerBoundOnControllableEdges());
    system->setUrgentClockGuards(parsed->urgentClockGuard);
    // Leaves the root scope current for whatever is compiled after the pass.
    setScope(root);
}

void Compiler::compileIODecls() {
    const std::list<iodecl_t> &declarations = parsed->getGlobals().ioDeclarations;
    if (declarations.empty()) {
        return;
    }
    // Looked up by name once per declaration: a model may declare one for each of 10^5 processes.
    std::unordered_map<std::string, Process *> byName;
    for (const base::Pointer<Process> &p : system->getProcesses()) {
        // emplace keeps the first process if two share a name.
        byName.emplace(p->getName(), p.get());
    }
    for (const iodecl_t &decl : declarations) {
        std::string name = decl.instanceName;
        // Rebuilds the process name from evaluated arguments: P with arguments 1 and 1+1 becomes
        // "P(1,2)", without spaces, which must match the process's name exactly.
        if (!decl.arguments.empty()) {
            name += "(";
            for (size_t i = 0; i < decl.arguments.size(); ++i) {
                if (i > 0) {
                    name += ",";
                }
                name += std::to_string(evaluateConstant(decl.arguments[i]));
            }
            name += ")";
        }
        const auto found = byName.find(name);
        // A declaration that matches no process is skipped without an error.
        if (found == byName.end()) {
            continue;
        }
        Process *process = found->second;
        const size_t channelCount = system->getChannelTable().size();
        for (const expression_t &e : decl.inputs) {
            process->addInputChannel(uint32_t(evaluateConstant(e)), channelCount);
        }
        for (const expression_t &e : decl.outputs) {
            process->addOutputChannel(uint32_t(evaluateConstant(e)), channelCount);
        }
        for (const expression_t &e : decl.csp) {
            process->addCSPChannel(uint32_t(evaluateConstant(e)), channelCount);
        }
    }
}

void Compiler::compileProgressMeasures() {
    for (const progress_t &progress : parsed->getGlobals().progress) {
        System::ProgressMeasure measure;
        // Without a guard expression, measure.guard stays null.
        if (!progress.guard.empty()) {
            measure.guard = compileExpression(progress.guard);
        }
        measure.measure = compileExpression(progress.measure);
        system->getProgressMeasures().push_back(measure);
    }
}

// Walks nested arrays element by element, giving consecutive ids to the channels and advancing id
// for the caller. From id 5, a 2 by 3 channel array adds 5 to 10 to the group; a type that is
// neither array nor channel adds nothing.
void Compiler::addChannelIds(const type_t &type, int32_t &id, std::vector<int32_t> &group,
                             std::vector<bool> &named) {
    if (type.is(ARRAY)) {
        int32_t lower;
        int32_t upper;
        rangeBounds(type.getArraySize(), lower, upper);
        // The 64-bit counter lets the loop end even when upper is the largest 32-bit value.
        for (int64_t i = lower; i <= upper; ++i) {
            addChannelIds(type.getSub(), id, group, named);
        }
    } else if (type.is(CHANNEL)) {
        if (id >= 0 && size_t(id) < named.size()) {
            named[size_t(id)] = true;
        }
        group.push_back(id);
        ++id;
    }
}

void Compiler::collectPriorityChannels(const expression_t &entry, std::vector<int32_t> &group,
                                       std::vector<bool> &named) {
    // An empty entry stands for the default priority, kept as id 0 in both the group and named.
    if (entry.empty()) {
        named[0] = true;
        group.push_back(0);
        return;
    }
    std::vector<int32_t> values;
    evaluateInto(entry, values, false);
    if (values.empty()) {
        throw Bug("Channel priority entry without value");
    }
    // The first word is the id of the entry's first channel; the entry's type tells how many
    // follow.
    int32_t id = values.front();
    addChannelIds(entry.getType(), id, group, named);
}

void Compiler::compileChannelPriorities() {
    const size_t n = system->getChannelTable().size();
    system->setHasPriorities(true);
    system->getChannelPriorities().reset(n);
    // One slot more than there are channels, since slot 0 marks the default.
    std::vector<bool> named(n + 1, false);

    const std::list<chan_priority_t> &declarations = parsed->getChanPriorities();
    for (const chan_priority_t &declaration : declarations) {
        std::vector<int32_t> current;
        std::vector<int32_t> previous;
        collectPriorityChannels(declaration.head, current, named);
        for (const auto &[separator, entry] : declaration.tail) {
            // Only '<' closes a group; any other separator extends the current one. For a, b < c <
            // d the calls are ({a, b}, {}), ({c}, {a, b}) and, after the loop, ({d}, {c}).
            if (separator == '<') {
                system->addChannelPriorities(current, previous);
                previous = current;
                current.clear();
            }
            collectPriorityChannels(entry, current, named);
        }
        system->addChannelPriorities(current, previous);
    }

    if (isForceFullPriorityOrder()) {
        if (declarations.size() > 1) {
            throw CompileError("$Priority_declaration_must_be_on_single_line", wholeFile);
        }
        // When the default has no place of its own, it is put directly below the head group, so a
        // < b is ordered as default < a < b. The head is collected again into a scratch vector
        // because only its ids are needed.
        if (declarations.size() == 1 && !named[0]) {
            std::vector<int32_t> head;
            std::vector<bool> ignored(n + 1, false);
            collectPriorityChannels(declarations.front().head, head, ignored);
            system->addChannelPriorities(head, {0});
            named[0] = true;
        }
    }
    // Runs after all declarations are read, since named must by then show every channel that was
    // given a place.
    if (named[0]) {
        system->setDefaultChannelPriority(named);
    }
    std::string message;
    // The check needs the whole relation, so it follows the last addition; a failure is reported
    // for the whole file, not for one declaration.
    if (!system->checkChannelPriorities(message)) {
        throw CompileError(message, wholeFile);
    }
    if (isForceFullPriorityOrder() && !system->getTotalChannelOrder()) {
        throw Bug("Priority-order not total");
    }
}
