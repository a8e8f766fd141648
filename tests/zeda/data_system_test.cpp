/*
 * Builds timed automata systems call by call and checks the model that results, from global
 * declarations to templates, instances, processes, priorities and diagnostics. A declaration adds
 * a record to a list and a symbol to a frame, and the symbol's data pointer leads back to the
 * record. Positions must be registered before an error or warning can be reported against them.
 * The last tests walk one shared small system with a visitor that logs its callbacks, so the
 * visiting order can be compared as a list of strings.
 */
#include "base/exceptions.h"
#include "zeda/statement.h"
#include "zeda/system.h"
#include "zeda/systemvisitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

type_t T(kind_t k) {
    return type_t::create(k);
}
expression_t c(int32_t v) {
    return expression_t::createConstant(v);
}

// Runs the action and returns the text of the TypeException it throws, or a fixed text if it
// completes. One comparison thus checks both that the call threw and what it said. Exceptions of
// other types pass through and fail the test.
std::string typeMessage(const std::function<void()> &action) {
    try {
        action();
    } catch (const TypeException &e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(DataSystem, NewSystemHoldsOnlyTheGlobalClock) {
    TimedAutomataSystem system;
    // The built-in clock takes the first slot, so counts of global variables in the other tests
    // are one higher than the number of variables they add.
    ASSERT_EQ(1u, system.getGlobals().variables.size());
    const variable_t &clock = system.getGlobals().variables.front();
    EXPECT_EQ("t(0)", clock.symbol.getName());
    EXPECT_EQ(CLOCK, clock.symbol.getType().getKind());
    EXPECT_TRUE(clock.initialiser.empty());
    ASSERT_EQ(1u, system.getGlobals().frame.getSize());
    EXPECT_TRUE(system.getGlobals().frame[0] == clock.symbol);
    // The symbol points at the record inside the variables list, not at a copy, so a record has to
    // keep its address after it is added.
    EXPECT_EQ(&clock, system.getGlobals().frame[0].getData());
    EXPECT_TRUE(system.getTemplates().empty());
    EXPECT_TRUE(system.getProcesses().empty());
    EXPECT_FALSE(system.hasErrors());
    EXPECT_FALSE(system.hasWarnings());
    EXPECT_FALSE(system.hasPriorityDeclaration() || system.hasStrictInvariants() || system.hasStopWatch() ||
                 system.hasStrictLowerBoundOnControllableEdges() || system.urgentClockGuard ||
                 system.broadcastReceiveClockGuard);
    EXPECT_EQ(0, system.syncMode);
    EXPECT_TRUE(system.getBeforeUpdate().empty());
    system.recordStopWatch();
    system.recordStrictInvariant();
    EXPECT_TRUE(system.hasStopWatch() && system.hasStrictInvariants());
}

TEST(DataSystem, DuplicateVariableIsAddedThenRefused) {
    TimedAutomataSystem system;
    declarations_t &globals = system.getGlobals();
    system.addVariable(&globals, T(INT), "x", c(1));
    // The duplicate is stored before the exception is thrown. The list then holds the clock and
    // both x records, 3 in all, so a caller that catches the exception can carry on with a
    // complete model.
    EXPECT_EQ("$Duplicate_definition_of x",
              typeMessage([&] { system.addVariable(&globals, T(BOOL), "x", c(2)); }));
    ASSERT_EQ(3u, globals.variables.size());
    variable_t &second = globals.variables.back();
    // The refused variable is left without its initialiser, so the 2 is not kept, while the first
    // x still has its 1.
    EXPECT_TRUE(second.initialiser.empty());
    EXPECT_EQ(1, std::next(globals.variables.begin())->initialiser.getValue());
    symbol_t found;
    ASSERT_TRUE(globals.frame.resolve("x", found));
    // After the refusal the name belongs to the second record, so later lookups of x see the bool
    // and not the int.
    EXPECT_TRUE(found == second.symbol);
    EXPECT_EQ(&second, found.getData());

    // A template's own frame is the only one consulted.
    template_t &templ = system.addTemplate("P", frame_t::createFrame());
    EXPECT_NO_THROW(system.addVariable(&templ, T(INT), "x", expression_t()));

    function_t *f = nullptr;
    EXPECT_TRUE(globals.addFunction(type_t::createFunction(T(VOID_TYPE), {}, {}), "f", f));
    function_t *g = nullptr;
    // A duplicate function is reported by a false return instead of an exception. It is still
    // appended, the output pointer is set to it, and the name now leads to it.
    EXPECT_FALSE(globals.addFunction(type_t::createFunction(T(VOID_TYPE), {}, {}), "f", g));
    EXPECT_EQ(2u, globals.functions.size());
    EXPECT_EQ(g, globals.frame[globals.frame.getIndexOf("f")].getData());

    frame_t scope = frame_t::createFrame(globals.frame);
    system.addVariable(f, scope, T(INT), "local", c(4));
    // Locals follow the pattern of globals: the second one is stored, then refused, and has no
    // initialiser.
    EXPECT_EQ("$Duplicate_definition_of local",
              typeMessage([&] { system.addVariable(f, scope, T(INT), "local", c(5)); }));
    EXPECT_EQ(2u, f->locals.size());
    EXPECT_TRUE(f->locals.back().initialiser.empty());
}

TEST(DataSystem, FunctionOwnsItsBodyAndCopiesDoNotShareIt) {
    TimedAutomataSystem system;
    function_t *f = nullptr;
    system.getGlobals().addFunction(type_t::createFunction(T(VOID_TYPE), {}, {}), "f", f);
    // The function takes over the heap-allocated block, which is why the test does not delete it.
    // A copy begins with a null body; if it shared the pointer, both records would end up owning
    // the same block.
    f->body = new BlockStatement(frame_t::createFrame());
    function_t copy(*f);
    EXPECT_EQ(nullptr, copy.body);
    EXPECT_TRUE(copy.symbol == f->symbol);
}

TEST(DataSystem, LocationsBranchpointsAndEdges) {
    TimedAutomataSystem system;
    template_t &templ = system.addTemplate("P", frame_t::createFrame());
    state_t &a = templ.addLocation("A", c(1), expression_t());
    templ.addLocation("B", expression_t(), c(3));
    // The refused location is stored as well, so the template holds A, B and the second A, and the
    // last of them has number 2.
    EXPECT_EQ("$Duplicate_definition_of A",
              typeMessage([&] { templ.addLocation("A", expression_t(), expression_t()); }));
    branchpoint_t &bp = templ.addBranchpoint("bp");
    ASSERT_EQ(3u, templ.locations.size());
    EXPECT_EQ(0, templ.locations.front().number);
    EXPECT_EQ(2, std::next(templ.locations.begin(), 2)->number);
    // Branchpoints are numbered from 0 on their own, even though three locations were added before
    // this one.
    EXPECT_EQ(0, bp.number);
    EXPECT_EQ("$Duplicate_definition_of bp", typeMessage([&] { templ.addBranchpoint("bp"); }));
    EXPECT_EQ(1, std::next(templ.branchpoints.begin(), 1)->number);
    EXPECT_EQ(LOCATION, a.symbol.getType().getKind());
    EXPECT_EQ(3, std::next(templ.locations.begin(), 1)->exponentialRate.getValue());

    // Either end of an edge may be a location or a branchpoint. The kind of symbol passed decides
    // which pointer is set, and the other one stays null, so code that follows an edge has to
    // check both.
    edge_t &e0 = templ.addEdge(a.symbol, std::next(templ.locations.begin(), 1)->symbol, true, "act");
    EXPECT_EQ(0, e0.number);
    EXPECT_EQ(&a, e0.source);
    EXPECT_EQ(&*std::next(templ.locations.begin(), 1), e0.target);
    EXPECT_EQ(nullptr, e0.sourceBranchpoint);
    EXPECT_TRUE(e0.controllable);
    EXPECT_EQ("act", e0.actionName);
    edge_t &e1 = templ.addEdge(bp.symbol, a.symbol, false, "");
    EXPECT_EQ(1, e1.number);
    EXPECT_EQ(nullptr, e1.source);
    EXPECT_EQ(&bp, e1.sourceBranchpoint);
    EXPECT_EQ(&a, e1.target);
    EXPECT_EQ(nullptr, e1.targetBranchpoint);
    // A new edge's number continues from the one stored in the previous edge, not from the edge
    // count. With 7 written here the third edge gets 8, where counting would give 2.
    e1.number = 7;
    EXPECT_EQ(8, templ.addEdge(a.symbol, a.symbol, false, "").number);
}

TEST(DataSystem, TemplatesInstancesAndProcesses) {
    TimedAutomataSystem system;
    system.addVariable(&system.getGlobals(), T(INT), "g", expression_t());
    frame_t params = frame_t::createFrame();
    symbol_t pa = params.addSymbol("a", T(INT));
    symbol_t pb = params.addSymbol("b", T(INT));
    params.addSymbol("c", T(INT));
    template_t &templ = system.addTemplate("P", params);
    // A template starts out as an instance of itself: instantiated points back to it, no arguments
    // are bound and its three parameters are all unbound.
    EXPECT_EQ(0u, templ.arguments);
    EXPECT_EQ(3u, templ.unbound);
    EXPECT_EQ(&templ, templ.instantiated);
    EXPECT_TRUE(templ.parameters == params);
    EXPECT_TRUE(templ.frame.getParent() == system.getGlobals().frame);
    symbol_t found;
    // Parameters and globals are both reachable from the template's frame: c is one of its
    // parameters, and g is found through the parent frame.
    EXPECT_TRUE(templ.frame.resolve("c", found));
    EXPECT_TRUE(templ.frame.resolve("g", found));
    EXPECT_EQ(INSTANCE, templ.symbol.getType().getKind());
    // Passing false with two more strings creates a chart template, which is told apart by the
    // kind of its symbol.
    EXPECT_EQ(LSC_INSTANCE,
              system.addTemplate("C", frame_t::createFrame(), false, "t", "m").symbol.getType().getKind());

    frame_t two = frame_t::createFrame();
    two.addSymbol("a", T(INT));
    two.addSymbol("b", T(INT));
    template_t &q = system.addTemplate("Q", two);
    // Arguments are matched to parameters by position, and the mapping is keyed by the template's
    // own parameter symbols: a gets 1 and b gets 2. Nothing is left unbound.
    instance_t *full = system.addInstance("Q1", q, frame_t::createFrame(), {c(1), c(2)});
    EXPECT_EQ(0u, full->unbound);
    EXPECT_EQ(2u, full->arguments);
    EXPECT_EQ(&q, full->instantiated);
    ASSERT_EQ(2u, full->mapping.size());
    EXPECT_EQ(1, full->mapping[q.parameters[0]].getValue());
    EXPECT_EQ(2, full->mapping[q.parameters[1]].getValue());
    // The process is a record of its own with a new symbol under the same name. Looking up Q1 in
    // the globals therefore finds the process from here on, and no longer the instance it was made
    // from.
    system.addProcess(*full);
    ASSERT_EQ(1u, system.getProcesses().size());
    instance_t &process = system.getProcesses().back();
    EXPECT_EQ(PROCESS, process.symbol.getType().getKind());
    EXPECT_EQ("Q1", process.symbol.getName());
    EXPECT_FALSE(process.symbol == full->symbol);
    ASSERT_TRUE(system.getGlobals().frame.resolve("Q1", found));
    EXPECT_TRUE(found == process.symbol);
    EXPECT_EQ(&process, found.getData());

    frame_t own = frame_t::createFrame();
    own.addSymbol("i", T(INT));
    // This instance has a parameter of its own and supplies only two arguments for a template with
    // three parameters. The arguments 5 and 6 go to a and b, and c has no value.
    instance_t *partial = system.addInstance("P1", templ, own, {c(5), c(6)});
    EXPECT_EQ(1u, partial->unbound);
    EXPECT_EQ(4u, partial->parameters.getSize()); // its own, then the template's three
    EXPECT_EQ(5, partial->mapping[pa].getValue());
    EXPECT_EQ(6, partial->mapping[pb].getValue());
    // The kind of the process symbol depends on whether parameters are still open: Q1, with none
    // unbound, became a PROCESS, while P1, with one unbound, becomes PROCESS_FROM_INSTANCE.
    system.addProcess(*partial);
    EXPECT_EQ(PROCESS_FROM_INSTANCE, system.getProcesses().back().symbol.getType().getKind());

    // Chart instances are kept in a list of their own, so the ordinary list still holds just Q1
    // and P1.
    instance_t *lsc = system.addLscInstance("L", q, frame_t::createFrame(), {c(1), c(2)});
    EXPECT_EQ(LSC_INSTANCE, lsc->symbol.getType().getKind());
    EXPECT_EQ(1u, system.lscInstances.size());
    EXPECT_EQ(2u, system.instances.size());

    system.addVariable(&templ, T(BOOL), "local", expression_t());
    // The target gets its own variable record, but the symbol is shared: it resolves in q's frame
    // while templ's frame remains its owner.
    system.copyVariablesFromTo(&templ, &q);
    ASSERT_EQ(1u, q.variables.size());
    ASSERT_TRUE(q.frame.resolve("local", found));
    EXPECT_TRUE(found == templ.variables.front().symbol);
    EXPECT_TRUE(found.getFrame() == templ.frame);

    symbol_t firstProcess = system.getProcesses().front().symbol;
    // Removal has to clear both places that know the process, the process list and the global
    // frame.
    system.removeProcess(firstProcess);
    EXPECT_EQ(1u, system.getProcesses().size());
    EXPECT_EQ(-1, system.getGlobals().frame.getIndexOfSymbol(firstProcess));
}

TEST(DataSystem, Priorities) {
    TimedAutomataSystem system;
    // Priority 0 is the default, so setting it does not count as a declaration. The first nonzero
    // value raises the flag, and putting R back to 0 does not lower it again.
    system.setProcPriority("P", 0);
    system.setProcPriority("Q", 0);
    EXPECT_FALSE(system.hasPriorityDeclaration());
    system.setProcPriority("R", 2);
    EXPECT_TRUE(system.hasPriorityDeclaration());
    system.setProcPriority("R", 0);
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_EQ(0, system.getProcPriority("R"));
    system.setProcPriority("S", -3);
    EXPECT_EQ(-3, system.getProcPriority("S"));
    // Asking about an unknown process gives the default without adding an entry, which a plain map
    // subscript would do.
    EXPECT_EQ(0, system.getProcPriority("unknown"));
    EXPECT_EQ(0u, system.processPriorities.count("unknown"));

    TimedAutomataSystem other;
    // A priority declaration has to be opened with beginChanPriority first, because entries are
    // appended to the one begun last.
    EXPECT_THROW(other.addChanPriority(',', expression_t()), Bug);
    // An empty expression stands for the default entry and is printed as such, whether it is the
    // head or part of the tail.
    other.beginChanPriority(expression_t());
    EXPECT_TRUE(other.hasPriorityDeclaration());

    frame_t frame = frame_t::createFrame();
    auto id = [&](const char *name) {
        return expression_t::createIdentifier(frame.addSymbol(name, T(CHANNEL)));
    };
    chan_priority_t line;
    // Each tail entry carries the separator that is printed in front of it, so the head needs
    // none.
    line.head = id("a");
    line.tail.emplace_back(',', id("b"));
    line.tail.emplace_back('<', id("c"));
    EXPECT_EQ("chan priority a, b < c", line.toString());
    other.addChanPriority(',', id("b"));
    other.addChanPriority('<', expression_t());
    EXPECT_EQ("chan priority default, b < default", other.getChanPriorities().back().toString());
}

TEST(DataSystem, DiagnosticsNeedRegisteredPositions) {
    TimedAutomataSystem system;
    try {
        // The position lookup throws before the error is stored, so a failed report leaves the
        // error list empty.
        system.addError(position_t(), "$x");
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ("No positions have been added", e.what());
    }
    EXPECT_FALSE(system.hasErrors());

    system.addPosition(0, 0, 1, "first.xta");
    system.addPosition(30, 0, 1, "second.q");
    system.addPosition(45, 15, 2, "second.q");
    // The two ends are looked up separately. Offset 0 hits the first record, and INT_MAX, beyond
    // them all, falls to the record at 45, so one error can start in one path and end in another.
    system.addError(position_t(0, INT_MAX), "$whole");
    system.addWarning(position_t(31, 46), "$part");
    ASSERT_EQ(1u, system.getErrors().size());
    const ZEDA::error_t &e = system.getErrors()[0];
    EXPECT_EQ("first.xta", e.start.path);
    EXPECT_EQ(45u, e.end.position);
    EXPECT_EQ("$whole", e.message);
    EXPECT_EQ(30u, system.getWarnings()[0].start.position);
    EXPECT_EQ(2, system.getWarnings()[0].end.line);
    EXPECT_EQ(2, system.findPosition(50).line);
    // The ascending order is enforced through the system as well: 10 lies below the last
    // registered position, 45.
    EXPECT_THROW(system.addPosition(10, 0, 9, ""), std::logic_error);
    system.clearErrors();
    system.clearWarnings();
    EXPECT_FALSE(system.hasErrors() || system.hasWarnings());
}

TEST(DataSystem, SimulationRegionPlaceholders) {
    // A new region already points at placeholder parts, so they can be written through without
    // being allocated first. Until something is set, its location reads -1.
    simregion_t fresh;
    EXPECT_EQ(-1, fresh.getLocation());
    EXPECT_FALSE(fresh.isInPrechart());
    simregion_t copy;
    {
        simregion_t original;
        original.condition->number = 0;
        original.condition->location = 40;
        original.condition->inPrechart = true;
        copy = original;
    }
    // The copy keeps the placeholders it points at alive.
    EXPECT_EQ(40, copy.getLocation());
    EXPECT_TRUE(copy.isInPrechart());
    EXPECT_EQ(-1, copy.message->number);
    message_t m;
    m.number = 3;
    m.location = 10;
    // The message takes precedence over the condition: the region now reports 10, although the
    // condition still says 40.
    copy.message = &m;
    EXPECT_EQ(10, copy.getLocation());
    // The order agrees with the locations: fresh, at -1, comes before copy, at 10, and not the
    // other way round.
    EXPECT_TRUE(compare_simregion()(copy, fresh) == false);
    EXPECT_TRUE(compare_simregion()(fresh, copy));
}

namespace {

/// Logs every visit as "kind name".
class RecordingVisitor : public SystemVisitor {
public:
    std::vector<std::string> log;
    // Name of the template that visitTemplateBefore turns down.
    std::string rejected;

    void visitSystemBefore(TimedAutomataSystem *) override { log.push_back("systemBefore"); }
    void visitSystemAfter(TimedAutomataSystem *) override { log.push_back("systemAfter"); }
    void visitVariable(variable_t &v) override { log.push_back("variable " + v.symbol.getName()); }
    bool visitTemplateBefore(template_t &t) override {
        log.push_back("templateBefore " + t.symbol.getName());
        // Returning false makes the walk skip the template's contents and its visitTemplateAfter
        // call. The entry is logged before this decision, so a rejected template still shows up
        // once.
        return t.symbol.getName() != rejected;
    }
    void visitTemplateAfter(template_t &t) override { log.push_back("templateAfter " + t.symbol.getName()); }
    void visitState(state_t &s) override { log.push_back("state " + s.symbol.getName()); }
    void visitEdge(edge_t &e) override { log.push_back("edge " + std::to_string(e.number)); }
    void visitInstance(instance_t &i) override { log.push_back("instance " + i.symbol.getName()); }
    void visitProcess(instance_t &i) override { log.push_back("process " + i.symbol.getName()); }
    void visitFunction(function_t &f) override { log.push_back("function " + f.symbol.getName()); }
    void visitTypeDef(symbol_t s) override { log.push_back("typedef " + s.getName()); }
    void visitIODecl(iodecl_t &d) override { log.push_back("io " + d.instanceName); }
    void visitProgressMeasure(progress_t &p) override { log.push_back("progress " + p.measure.toString()); }
    void visitGanttChart(gantt_t &g) override { log.push_back("gantt " + g.name); }
    void visitInstanceLine(instanceLine_t &l) override { log.push_back("line " + l.symbol.getName()); }
    void visitMessage(message_t &m) override { log.push_back("message " + std::to_string(m.number)); }
    void visitCondition(condition_t &c) override { log.push_back("condition " + std::to_string(c.number)); }
    void visitUpdate(update_t &u) override { log.push_back("update " + std::to_string(u.number)); }
};

/// A small system: globals with a typedef, variables, an array of clocks and a function; template P with a
/// parameter, a variable declared between two locations, and two edges; chart C with an instance line and
/// chart items; template R; an instance of P; processes; IO, progress and gantt declarations.
struct SmallSystem {
    TimedAutomataSystem system;

    // The order of the statements matters, because WalkOrder compares the log with a fixed
    // sequence. Adding or moving a declaration here means updating that list too.
    SmallSystem() {
        declarations_t &g = system.getGlobals();
        type_t intT = type_t::create(INT);
        // A typedef is visited through its symbol alone, so it needs no record, unlike the symbol
        // free below.
        g.frame.addSymbol("byte", type_t::createTypeDef("byte", type_t::createRecord({intT}, {"v"})));
        system.addVariable(&g, intT, "x", expression_t());
        g.frame.addSymbol("free", intT); // no record: not visited
        type_t clocks = type_t::createArray(type_t::create(CLOCK), type_t::create(INT));
        // Nested arrays of clocks and, below, of records check that such symbols are still
        // reported as ordinary variables.
        system.addVariable(&g, type_t::createArray(clocks, type_t::create(INT)), "cs", expression_t());
        type_t record = type_t::createRecord({intT}, {"v"});
        system.addVariable(&g, type_t::createArray(type_t::createArray(record, intT), intT), "rs",
                           expression_t());
        function_t *f = nullptr;
        g.addFunction(type_t::createFunction(type_t::create(VOID_TYPE), {}, {}), "f", f);

        frame_t params = frame_t::createFrame();
        params.addSymbol("k", intT);
        template_t &p = system.addTemplate("P", params);
        state_t &a = p.addLocation("A", expression_t(), expression_t());
        // Placed between the two locations to show that the walk follows the frame: state A,
        // variable y, state B.
        system.addVariable(&p, intT, "y", expression_t());
        state_t &b = p.addLocation("B", expression_t(), expression_t());
        p.addEdge(a.symbol, b.symbol, true, "");
        p.addEdge(b.symbol, a.symbol, true, "");
        system.addProgressMeasure(&p, expression_t(), expression_t::createConstant(99)); // not visited

        template_t &chart = system.addTemplate("C", frame_t::createFrame(), false, "existential", "initial");
        // The line is created in its list first, because the symbol needs the record's final
        // address as its data.
        instanceLine_t &line = chart.instanceLines.emplace_back();
        line.symbol = chart.frame.addSymbol("L", type_t::create(INSTANCE_LINE), &line);
        chart.messages.emplace_back().number = 0;
        chart.updates.emplace_back().number = 0;
        chart.conditions.emplace_back().number = 0;

        system.addTemplate("R", frame_t::createFrame());
        instance_t *p1 =
            system.addInstance("P1", p, frame_t::createFrame(), {expression_t::createConstant(1)});
        system.addProcess(*p1);
        // R was added last, so it is at the back of the list. It has no parameters and is an
        // instance of itself, which lets it become a process without an addInstance call.
        system.addProcess(*system.templates.back().instantiated); // R used directly

        system.addIODecl().instanceName = "io";
        system.addProgressMeasure(&g, expression_t(), expression_t::createConstant(5));
        gantt_t chartG;
        chartG.name = "gc";
        system.addGantt(&g, chartG);
    }
};

} // namespace

TEST(DataSystem, WalkOrder) {
    SmallSystem small;
    RecordingVisitor visitor;
    small.system.accept(visitor);
    // Global symbols come in frame order, with t(0) ahead of the typedef. Each template then gives
    // its states and variables in frame order, followed by its edges. Instances come after all the
    // templates, and P, C and R are listed there as instances of themselves ahead of P1.
    // Processes, IO declarations, progress measures and gantt charts close the walk.
    const std::vector<std::string> expected = {
        "systemBefore",     "variable t(0)",   "typedef byte",     "variable x",      "variable cs",
        "variable rs",      "function f",      "templateBefore P", "state A",         "variable y",
        "state B",          "edge 0",          "edge 1",           "templateAfter P", "templateBefore C",
        "line L",           "message 0",       "update 0",         "condition 0",     "templateAfter C",
        "templateBefore R", "templateAfter R", "instance P",       "instance C",      "instance R",
        "instance P1",      "process P1",      "process R",        "io io",           "progress 5",
        "gantt gc",         "systemAfter",
    };
    EXPECT_EQ(expected, visitor.log);
}

TEST(DataSystem, RejectedTemplateIsSkippedButStillAnInstance) {
    SmallSystem small;
    RecordingVisitor visitor;
    visitor.rejected = "P";
    small.system.accept(visitor);
    auto has = [&](const std::string &entry) {
        return std::find(visitor.log.begin(), visitor.log.end(), entry) != visitor.log.end();
    };
    EXPECT_TRUE(has("templateBefore P"));
    EXPECT_FALSE(has("templateAfter P"));
    EXPECT_FALSE(has("state A") || has("variable y") || has("edge 0"));
    EXPECT_TRUE(has("templateAfter C") && has("line L"));
    // Instances are visited apart from template contents, so turning P down does not remove its
    // instance entry.
    EXPECT_TRUE(has("instance P"));

    // The default visitor walks everything and changes nothing.
    SystemVisitor nothing;
    small.system.accept(nothing);
    EXPECT_TRUE(nothing.visitTemplateBefore(small.system.templates.front()));
}
