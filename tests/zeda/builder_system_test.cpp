/*
 * Replays the calls of a parser to build whole systems and checks the templates, edges, instances,
 * priorities and charts that come out. Helper call() sets a source span first and turns a
 * TypeException into a recorded error, whereas operations called on b() directly let exceptions
 * reach the test. Templates, edges, instantiations and Gantt charts are opened and closed by
 * paired calls, and operands must be on the stacks before the call that takes them. Much of the
 * checking concerns recovery: after a refused or abandoned construct, the stacks and scopes must
 * be ready for the next one. The chart tests reuse the same helpers on a chart that SetUp leaves
 * open.
 */
#include "base/exceptions.h"
#include "builder_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

/// A reported message key with the start of its span.
struct Diagnostic {
    std::string message;
    // The end of the span is not kept, so comparisons are by message and start alone.
    int32_t start;
    // The defaulted comparison lets whole vectors of diagnostics be compared in one EXPECT_EQ.
    bool operator==(const Diagnostic &) const = default;
};

class BuilderSystemBuilderTest : public BuilderFixture {
protected:
    /// One reader call at a span: a TypeException is reported at the span as the readers do.
    void call(uint32_t start, uint32_t end, const std::function<void(SystemBuilder &)> &op) {
        // Set before the operation runs, because errors reported inside it and the one reported in
        // the handler both use the current position.
        b().setPosition(start, end);
        try {
            // A TypeException is the one kind handled here. A Bug escapes and fails the test, so a
            // misused call order is not mistaken for a model error.
            op(b());
        } catch (const TypeException &e) {
            b().handleError(e.what());
        }
    }

    std::vector<Diagnostic> diagnostics() const {
        std::vector<Diagnostic> result;
        // The type is qualified because the C library may declare an error_t of its own, which
        // would make the bare name ambiguous under the using directive.
        for (const ZEDA::error_t &e : system.getErrors()) {
            result.push_back({e.message, e.position.start});
        }
        return result;
    }

    /// process <name>() { state a, b; init a; }  with no edges, left open.
    template_t &beginTemplate(const char *name) {
        b().procBegin(name, true, "", "");
        b().procState("a", false, false);
        b().procState("b", false, false);
        b().procStateInit("a");
        return system.templates.back();
    }
    /// Pushes int[lower, upper].
    void rangeType(int lower, int upper) {
        // The lower bound goes first so that the upper one lies on top. typeBoundedInt takes both
        // and leaves one type for the next declaration.
        b().exprNar(lower);
        b().exprNar(upper);
        b().typeBoundedInt(0);
    }
};

// Placed in the namespace of Diagnostic so that GoogleTest finds it by argument-dependent lookup.
// A failed comparison then prints entries such as $Location_expected@14.
std::ostream &operator<<(std::ostream &out, const Diagnostic &d) {
    return out << d.message << "@" << d.start;
}

} // namespace

TEST_F(BuilderSystemBuilderTest, ScriptedModelBuildsTheExpectedSystem) {
    // int x = 2; process P() { state a, b; init a; trans a -> b { guard x > 1; }; } system P;
    call(0, 3, [](auto &b) { b.typeInt(0); });
    // The declaration takes the copy, and the typePop after it drops the original. A reader can
    // repeat this pair for each further name in one declaration.
    call(0, 3, [](auto &b) { b.typeDuplicate(); });
    call(8, 9, [](auto &b) { b.exprNar(2); });
    call(4, 9, [](auto &b) { b.declVar("x", true); });
    call(0, 10, [](auto &b) { b.typePop(); });
    call(11, 25, [](auto &b) { b.procBegin("P", true, "", ""); });
    call(33, 34, [](auto &b) { b.procState("a", false, false); });
    call(36, 37, [](auto &b) { b.procState("b", false, false); });
    call(39, 45, [](auto &b) { b.procStateInit("a"); });
    call(52, 58, [](auto &b) { b.procEdgeBegin("a", "b", true, ""); });
    // The guard is built in postfix order: x, then 1, then the operator that joins them. procGuard
    // takes the result for the open edge.
    call(67, 68, [](auto &b) { b.exprId("x"); });
    call(71, 72, [](auto &b) { b.exprNar(1); });
    call(67, 72, [](auto &b) { b.exprBinary(GT); });
    call(61, 73, [](auto &b) { b.procGuard(); });
    call(52, 75, [](auto &b) { b.procEdgeEnd("a", "b"); });
    call(77, 79, [](auto &b) { b.procEnd(); });
    call(87, 88, [](auto &b) { b.process("P"); });
    call(80, 89, [](auto &b) { b.done(); });

    EXPECT_TRUE(system.getErrors().empty());
    EXPECT_TRUE(system.getWarnings().empty());
    EXPECT_TRUE(fragments().empty());

    // One variable is already among the globals before the script runs, so x is the second and is
    // found at the back.
    ASSERT_EQ(2u, system.getGlobals().variables.size());
    const variable_t &x = system.getGlobals().variables.back();
    EXPECT_EQ("x", x.symbol.getName());
    EXPECT_EQ(2, x.initialiser.getValue());

    ASSERT_EQ(1u, system.templates.size());
    template_t &p = system.templates.front();
    EXPECT_TRUE(p.isTimedAutomaton);
    // A template counts as its own instance, so it points to itself and can be listed as a process
    // without an instantiation.
    EXPECT_EQ(&p, p.instantiated);
    ASSERT_EQ(2u, p.locations.size());
    EXPECT_EQ(p.locations.front().symbol, p.initialLocation);
    ASSERT_EQ(1u, p.edges.size());
    const edge_t &edge = p.edges.front();
    EXPECT_EQ(&p.locations.front(), edge.source);
    EXPECT_EQ(&*std::next(p.locations.begin(), 1), edge.target);
    EXPECT_TRUE(edge.controllable);
    EXPECT_EQ("x > 1", edge.guard.toString(false));
    EXPECT_EQ(x.symbol, edge.guard[0].getSymbol());
    EXPECT_EQ(67, edge.guard.getPosition().start); // the span set before its exprBinary
    EXPECT_TRUE(edge.sync.empty());
    // Labels not written in the model get defaults: the update and the probability become the
    // constant 1, while the synchronisation stays empty.
    EXPECT_EQ(1, edge.assignment.getValue());
    EXPECT_EQ(1, edge.probability.getValue());

    ASSERT_EQ(1u, system.processes.size());
    EXPECT_EQ("P", system.processes.front().symbol.getName());
    EXPECT_EQ(&p, system.processes.front().instantiated);
    EXPECT_EQ(PROCESS, lookup("P").getType().getKind());
    EXPECT_EQ(0, system.getProcPriority("P"));
    // Listing a process assigns it priority 0, but that alone does not count as declaring
    // priorities.
    EXPECT_FALSE(system.hasPriorityDeclaration());
}

TEST_F(BuilderSystemBuilderTest, LocationErrorsAreReportedAtTheirSpans) {
    beginTemplate("P");
    declareInt("v", 0);
    call(10, 11, [](auto &b) { b.procStateUrgent("a"); });
    call(12, 13, [](auto &b) { b.procStateCommit("a"); }); // already urgent: refused
    call(14, 15, [](auto &b) { b.procStateCommit("nowhere"); });
    // The name v does resolve, but to a variable, so it gets the same message as an unknown name.
    call(16, 17, [](auto &b) { b.procStateInit("v"); });
    call(18, 19, [](auto &b) { b.procState("a", false, false); }); // duplicate: raised, reported
    EXPECT_EQ((std::vector<Diagnostic>{{"$States_cannot_be_committed_and_urgent_at_the_same_time", 12},
                                       {"$Location_expected", 14},
                                       {"$Location_expected", 16},
                                       {"$Duplicate_definition_of a", 18}}),
              diagnostics());
    // The refused commit left the earlier urgent marking in place.
    EXPECT_EQ(URGENT, system.templates.back().locations.front().symbol.getType().getKind());
    // The duplicate is appended even though it was reported: a, b and a again.
    EXPECT_EQ(3u, system.templates.back().locations.size());
}

TEST_F(BuilderSystemBuilderTest, EdgesWithUnknownEndsAreDroppedAndTheScopeBalanced) {
    template_t &p = beginTemplate("P");
    // A location with invariant and rate: the invariant is built first, the rate on top.
    b().exprNar(5);
    b().exprNar(2);
    // The two flags announce an invariant and a rate. The rate 2 is on top of the stack and the
    // invariant 5 lies below it.
    b().procState("c", true, true);
    EXPECT_EQ(5, p.locations.back().invariant.getValue());
    EXPECT_EQ(2, p.locations.back().exponentialRate.getValue());

    struct Case {
        const char *from;
        const char *to;
        const char *message;
    };
    // Each round moves the span by 10, so a message left over from an earlier round would show the
    // wrong start. The third case is expected at 120.
    int32_t start = 100;
    // In the first case both ends are unknown, yet just the source is reported: checking stops at
    // the first end that fails.
    for (auto [from, to, message] : {Case{"nowhere", "also", "$No_such_location_or_branchpoint_(source)"},
                                     Case{"a", "nowhere", "$No_such_location_or_branchpoint_(destination)"},
                                     // An edge written without a source (no earlier one to take it from).
                                     Case{"", "b", "$No_such_location_or_branchpoint_(source)"}}) {
        system.clearErrors();
        call(start, start + 1, [&](auto &b) { b.procEdgeBegin(from, to, true, ""); });
        rangeType(0, 3);
        // The reader goes on sending the labels of a dropped edge. Each must still take its
        // operands and add no errors, or the stack would be off for the next edge.
        b().procSelect("s");
        b().exprTrue();
        b().procGuard();
        b().exprNar(1);
        b().procSync(1);
        b().exprNar(2);
        b().procUpdate();
        b().exprNar(3);
        b().procProb();
        b().procEdgeEnd(from, to);
        EXPECT_EQ((std::vector<Diagnostic>{{message, start}}), diagnostics());
        EXPECT_TRUE(fragments().empty());
        // The select binding went away with the edge scope, even though no edge was created.
        EXPECT_THROW(b().exprId("s"), TypeException);
        // The failed lookup leaves a fragment, which would break the emptiness check in the next
        // round.
        fragments().clear();
        start += 10;
    }
    EXPECT_TRUE(p.edges.empty());

    // The scope stack is balanced: the template frame is innermost again and procEnd closes it.
    b().procEnd();
    // With the template closed just the outermost frame is left, and popping that one raises Bug.
    EXPECT_THROW(b().popFrame(), Bug);
}

TEST_F(BuilderSystemBuilderTest, ProcEndClosesScopesLeftOpenAfterErrors) {
    beginTemplate("P");
    b().procEdgeBegin("a", "b", true, ""); // the reader skipped the end of this edge
    // Has to close the open edge scope as well as the template. Otherwise T below would be
    // declared in a leftover frame and not among the globals.
    b().procEnd();
    b().typeInt(0);
    b().declTypeDef("T");
    EXPECT_NE(-1, system.getGlobals().frame.getIndexOf("T"));
    EXPECT_THROW(b().exprId("a"), TypeException);
    // The template is already closed, so there is nothing left to end.
    EXPECT_THROW(b().procEnd(), Bug);
}

TEST_F(BuilderSystemBuilderTest, TemplateBegunWhileAnotherWasLeftOpen) {
    // Error recovery may drop a template (here with a function and a block inside it) without its end.
    beginTemplate("P");
    b().typeVoid();
    b().declFuncBegin("f");
    b().blockBegin();
    // Beginning Q must first discard the open block, function and template. If f stayed current, y
    // would become one of its locals.
    template_t &q = beginTemplate("Q");
    declareInt("y", 1);
    b().procEnd();
    ASSERT_EQ(1u, q.variables.size());
    EXPECT_EQ("y", q.variables.back().symbol.getName());
    EXPECT_TRUE(system.templates.front().functions.back().locals.empty());
    symbol_t y;
    // After procEnd the name is out of reach, so no scope of Q or P is still open.
    EXPECT_FALSE(b().resolve("y", y));

    // The same for a global function dropped before a template.
    b().typeVoid();
    b().declFuncBegin("g");
    template_t &r = beginTemplate("R");
    declareInt("z", 1);
    EXPECT_EQ(1u, r.variables.size());
    EXPECT_TRUE(system.getGlobals().functions.back().locals.empty());
    // Dropping unfinished constructs is silent: no error is recorded for f, g or the templates.
    EXPECT_TRUE(errors().empty());
}

TEST_F(BuilderSystemBuilderTest, EdgeLabelsAndBranchpoints) {
    template_t &p = beginTemplate("P");
    b().procBranchpoint("bp");
    declareInt("x", 0);
    b().typeChannel(0);
    b().declVar("c", false);

    b().procEdgeBegin("bp", "b", false, "act");
    rangeType(0, 3);
    b().procSelect("x"); // hides the variable: warned, declared const
    rangeType(0, 1);
    b().procSelect("i");
    b().typeInt(1); // const int without range
    // A const int without bounds is refused as a binding, since there is no finite range to select
    // from.
    b().procSelect("j");
    b().typeBool(0);
    // A bool is refused as well, with a message of its own. Bindings need a bounded integer or a
    // scalar set.
    b().procSelect("k");
    b().exprId("c");
    // The argument gives the direction: 0 makes c? here, while 1 stands for sending.
    b().procSync(0);
    b().exprId("x");
    b().exprNar(1);
    b().exprAssignment(ASSIGN);
    b().procUpdate();
    b().procEdgeEnd("bp", "b");

    ASSERT_EQ(1u, p.edges.size());
    const edge_t &edge = p.edges.front();
    // An edge starts at either a location or a branchpoint. The pointer for the other kind stays
    // null, so readers of edges must check which one is set.
    EXPECT_EQ(nullptr, edge.source);
    EXPECT_EQ(&p.branchpoints.front(), edge.sourceBranchpoint);
    EXPECT_FALSE(edge.controllable);
    EXPECT_EQ("act", edge.actionName);
    // The bindings x and i were accepted. The refused j and k were not added to the frame.
    EXPECT_EQ(2u, edge.select.getSize());
    EXPECT_EQ(CONSTANT, edge.select[0].getType().getKind());
    EXPECT_EQ("c?", edge.sync.toString(false));
    EXPECT_EQ("x = 1", edge.assignment.toString(false));
    // No guard was given, so it is the constant 1.
    EXPECT_EQ(1, edge.guard.getValue());
    EXPECT_EQ((std::vector<std::string>{"x $shadows_a_variable"}), warnings());
    EXPECT_EQ((std::vector<std::string>{"$Range_expected", "$Scalar_set_or_integer_expected"}), errors());
    // Inside the edge the binding hides the variable.
    EXPECT_EQ(edge.select[0], edge.assignment[0].getSymbol());
}

TEST_F(BuilderSystemBuilderTest, TemplatesCharts) {
    declareInt("G", 0);
    // A name registered here makes procBegin create a chart even though its flag says true. The
    // template G, with the same flag but no registration, becomes a timed automaton.
    b().lscTemplateNames.push_back("Chart");
    b().procBegin("Chart", true, "", "");
    b().procEnd();
    b().procBegin("G", true, "", ""); // a duplicate of a global: reported, created
    b().procEnd();
    // Here the flag false makes the chart, and the two strings give its type and mode.
    b().procBegin("Other", false, "Universal", "Invariant");
    b().procEnd();
    ASSERT_EQ(3u, system.templates.size());
    auto it = system.templates.begin();
    EXPECT_FALSE(it->isTimedAutomaton);
    EXPECT_EQ(LSC_INSTANCE, it->symbol.getType().getKind());
    ++it;
    EXPECT_TRUE(it->isTimedAutomaton);
    ++it;
    EXPECT_EQ("Universal", it->chartType);
    EXPECT_TRUE(it->isInvariantChart());
    EXPECT_EQ((std::vector<std::string>{"$Duplicate_definition_of G"}), errors());
}

TEST_F(BuilderSystemBuilderTest, Instantiations) {
    // process P(int a, int b) {}  Q = P(1, 2);  R(int i) = P(i, 0);  and the failing forms.
    declareConst("N", 3);
    b().typeInt(0);
    b().declParameter("a", false);
    b().typeInt(0);
    b().declParameter("b", false);
    // Parameters are declared before procBegin, which takes over everything collected so far.
    b().procBegin("P", true, "", "");
    // A scalar set sized by a restricts a, so the argument's closure is carried to the instance.
    b().exprId("a");
    b().typeScalar(0);
    b().declTypeDef("S");
    b().procEnd();
    b().procBegin("C", false, "", "");
    b().procEnd();

    // An instantiation is a pair of calls with the arguments pushed in between. Both calls get the
    // same name, parameter count and template, and the second also gets the number of arguments.
    call(1, 2, [](auto &b) { b.instantiationBegin("Q", 0, "P"); });
    b().exprId("N");
    b().exprNar(2);
    call(1, 2, [](auto &b) { b.instantiationEnd("Q", 0, "P", 2); });

    b().typeInt(0);
    b().declParameter("i", false);
    call(3, 4, [](auto &b) { b.instantiationBegin("R", 1, "P"); });
    // The parameter i is visible between the two calls, so an argument can refer to it.
    b().exprId("i");
    b().exprNar(0);
    call(3, 4, [](auto &b) { b.instantiationEnd("R", 1, "P", 2); });

    call(5, 6, [](auto &b) { b.instantiationBegin("Few", 0, "P"); });
    b().exprNar(1);
    call(5, 6, [](auto &b) { b.instantiationEnd("Few", 0, "P", 1); });
    call(7, 8, [](auto &b) { b.instantiationBegin("Many", 0, "P"); });
    for (int v : {1, 2, 3}) {
        b().exprNar(v);
    }
    call(7, 8, [](auto &b) { b.instantiationEnd("Many", 0, "P", 3); });
    call(9, 10, [](auto &b) { b.instantiationBegin("Bad", 0, "nowhere"); });
    b().exprNar(1);
    // The template is unknown, but the pushed argument must still be taken off the stack. The same
    // holds for the calls with too few or too many arguments.
    call(9, 10, [](auto &b) { b.instantiationEnd("Bad", 0, "nowhere", 1); });
    call(11, 12, [](auto &b) { b.instantiationBegin("Q", 0, "P"); }); // duplicate: reported, added
    b().exprNar(1);
    b().exprNar(2);
    call(11, 12, [](auto &b) { b.instantiationEnd("Q", 0, "P", 2); });
    call(13, 14, [](auto &b) { b.instantiationBegin("L", 0, "C"); });
    call(13, 14, [](auto &b) { b.instantiationEnd("L", 0, "C", 0); });

    EXPECT_EQ((std::vector<Diagnostic>{{"$Too_few_arguments", 5},
                                       {"$Too_many_arguments", 7},
                                       {"$Not_a_template", 9},
                                       {"$Duplicate_definition_of Q", 11}}),
              diagnostics());
    EXPECT_TRUE(fragments().empty());
    // Q, R and the second Q are stored. Few, Many and Bad are not, and L goes to the other list
    // because C is a chart.
    ASSERT_EQ(3u, system.instances.size());
    ASSERT_EQ(1u, system.lscInstances.size());

    instance_t &q = system.instances.front();
    EXPECT_EQ(0u, q.unbound);
    EXPECT_EQ(2u, q.arguments);
    // N was passed for a, which sizes the scalar set, so N becomes restricted. The 2 passed for b
    // adds nothing.
    EXPECT_EQ(std::set<symbol_t>{lookup("N")}, q.restricted);
    instance_t &r = *std::next(system.instances.begin());
    EXPECT_EQ(1u, r.unbound);
    EXPECT_EQ("i", r.parameters[0].getName());
    template_t &p = system.templates.front();
    // The mapping is keyed by the parameters of P and holds the argument expressions, so a maps to
    // an expression naming i and b to 0.
    EXPECT_EQ(r.parameters[0], r.mapping.at(p.parameters[0]).getSymbol());
    EXPECT_EQ(0, r.mapping.at(p.parameters[1]).getValue());
    // Restriction carries over to the instance's own parameter: i is passed for a, so i is
    // restricted too.
    EXPECT_EQ(std::set<symbol_t>{r.parameters[0]}, r.restricted);
}

TEST_F(BuilderSystemBuilderTest, SystemLineAndPriorities) {
    for (const char *name : {"A", "B", "C"}) {
        b().procBegin(name, true, "", "");
        b().procEnd();
    }
    declareInt("v", 0);
    // system A < B, C;
    b().process("A");
    // Raises the level for the processes that follow: A stays at 0, B and C both get 1.
    b().incProcPriority();
    b().process("B");
    b().process("C");
    EXPECT_EQ(0, system.getProcPriority("A"));
    EXPECT_EQ(1, system.getProcPriority("B"));
    EXPECT_EQ(1, system.getProcPriority("C"));
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_EQ(3u, system.processes.size());

    struct Case {
        const char *name;
        const char *message;
    };
    // The two messages differ: v exists but cannot be run as a process, while the other name does
    // not exist at all.
    for (auto [name, message] :
         {Case{"v", "$Not_a_template: v"}, Case{"nowhere", "$No_such_process: nowhere"}}) {
        try {
            b().process(name);
            FAIL() << name;
        } catch (const TypeException &e) {
            EXPECT_STREQ(message, e.what());
        }
    }

    // Here the unknown name ends up in the error list with its span. The process calls above throw
    // to the caller.
    call(20, 21, [](auto &b) { b.procPriority("ghost"); });
    EXPECT_EQ((std::vector<Diagnostic>{{"$No_such_process: ghost", 20}}), diagnostics());
    b().procPriority("v"); // exists but is no process: gets an entry all the same
    EXPECT_EQ(1u, system.processPriorities.count("v"));
    // An unknown name reads as priority 0 and is not inserted.
    EXPECT_EQ(0, system.getProcPriority("ghost"));
    EXPECT_EQ(0u, system.processPriorities.count("ghost"));
}

TEST_F(BuilderSystemBuilderTest, ChannelPrioritiesAndUpdates) {
    b().typeChannel(0);
    b().declVar("a", false);
    b().typeChannel(0);
    b().declVar("c", false);
    EXPECT_THROW(b().addChanPriority(','), Bug); // no line begun
    // chan priority a, c < default;
    b().exprId("a");
    // The first channel opens the line. Each later one is added together with the separator that
    // stood before it.
    b().beginChanPriority();
    b().exprId("c");
    b().addChanPriority(',');
    // Pushes the default entry, which addChanPriority then takes like an ordinary channel
    // expression.
    b().defaultChanPriority();
    b().addChanPriority('<');
    ASSERT_EQ(1u, system.chanPriorities.size());
    EXPECT_EQ("chan priority a, c < default", system.chanPriorities.front().toString());
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_TRUE(fragments().empty());

    b().exprNar(1);
    b().beforeUpdate();
    b().exprNar(2);
    b().afterUpdate();
    b().exprNar(3);
    b().afterUpdate();
    EXPECT_EQ(1, system.getBeforeUpdate().getValue());
    // A second afterUpdate replaces the first, so 3 is stored and not 2.
    EXPECT_EQ(3, system.getAfterUpdate().getValue());
}

TEST_F(BuilderSystemBuilderTest, IODeclarationsProgressAndGantt) {
    b().typeChannel(0);
    b().declVar("c", false);
    b().typeChannel(0);
    b().declVar("d", false);

    // IO P { c!, d? }
    b().exprId("c");
    // The argument picks the kind: 1 is an output, 0 an input and 2 a plain channel, stored under
    // csp.
    b().exprSync(1);
    b().exprId("d");
    b().exprSync(0);
    // The numbers are the parameter count and the synchronisation count, here none and the two
    // just built.
    b().declIO("P", 0, 2);
    // IO Q(int j) { c } : the parameter is declared into the parameter frame, not pushed.
    b().typeInt(0);
    b().declParameter("j", false);
    b().exprId("c");
    b().exprSync(2);
    b().declIO("Q", 1, 1);
    EXPECT_THROW(b().declIO("R", 0, 0), Bug); // no synchronisation opened a declaration

    auto &io = system.getGlobals().ioDeclarations;
    ASSERT_EQ(2u, io.size());
    EXPECT_EQ("P", io.front().instanceName);
    EXPECT_EQ(1u, io.front().outputs.size());
    EXPECT_EQ(1u, io.front().inputs.size());
    EXPECT_TRUE(io.front().arguments.empty());
    EXPECT_EQ(1u, io.back().csp.size());
    // Even for Q, which declared j, the arguments stay empty.
    EXPECT_TRUE(io.back().arguments.empty());
    // The parameter does not leak into the next template.
    b().procBegin("T", true, "", "");
    EXPECT_EQ(0u, system.templates.back().parameters.getSize());
    b().procEnd();

    // progress { x : y; z; }
    b().exprNar(1);
    b().exprNar(2);
    // The flag says that a guard was pushed below the measure: 1 is the guard and 2 the measure.
    // With false, one expression is taken and the guard stays empty.
    b().declProgress(true);
    b().exprNar(3);
    b().declProgress(false);
    auto &progress = system.getGlobals().progress;
    ASSERT_EQ(2u, progress.size());
    EXPECT_EQ(1, progress.front().guard.getValue());
    EXPECT_EQ(2, progress.front().measure.getValue());
    EXPECT_TRUE(progress.back().guard.empty());

    // gantt { G(i : int[0,3]) : for (k : int[0,1]) k == i -> 1; }
    b().ganttDeclStart("G");
    // The range must be on the type stack before the select that declares its variable. Chart
    // parameters come before ganttStart, the variables of an entry after it.
    rangeType(0, 3);
    b().ganttDeclSelect("i");
    b().ganttStart();
    rangeType(0, 1);
    b().ganttEntrySelect("k");
    b().exprId("k");
    b().exprId("i");
    b().exprBinary(EQ);
    b().exprNar(1);
    // Takes two expressions: the predicate k == i, pushed first, and the value 1 on top.
    b().ganttEntryEnd();
    b().ganttDeclEnd();
    auto &gantt = system.getGlobals().ganttCharts;
    ASSERT_EQ(1u, gantt.size());
    EXPECT_EQ("G", gantt.front().name);
    EXPECT_EQ("i", gantt.front().parameters[0].getName());
    ASSERT_EQ(1u, gantt.front().entries.size());
    EXPECT_EQ("k == i", gantt.front().entries.front().predicate.toString(false));
    EXPECT_EQ("k", gantt.front().entries.front().parameters[0].getName());
    EXPECT_TRUE(fragments().empty());
    EXPECT_THROW(b().exprId("i"), TypeException);
    // No chart is open any more, so ending an entry is a misuse and raises Bug.
    EXPECT_THROW(b().ganttEntryEnd(), Bug);
}

TEST_F(BuilderSystemBuilderTest, FunctionsAndVariablesGoToTheirScope) {
    declareInt("g", 0);
    b().procBegin("P", true, "", "");
    declareInt("t", 0);
    b().typeInt(0);
    b().declFuncBegin("f");
    declareInt("local", 1);
    b().exprId("local");
    b().returnStatement(true);
    b().declFuncEnd();
    b().procEnd();

    template_t &p = system.templates.back();
    EXPECT_EQ(1u, p.variables.size());
    ASSERT_EQ(1u, p.functions.size());
    // Counted under the function and not under the template, whose single variable is t.
    EXPECT_EQ(1u, p.functions.front().locals.size());
    // The variable present from the start, plus g. Neither t nor local ended up here.
    EXPECT_EQ(2u, system.getGlobals().variables.size());
    EXPECT_EQ(-1, system.getGlobals().frame.getIndexOf("f"));
    EXPECT_NE(-1, p.frame.getIndexOf("f"));

    try {
        // Called directly and not through call(), so the exception reaches the handler below
        // instead of the error list.
        declareInt("g", 1);
        FAIL();
    } catch (const TypeException &e) {
        EXPECT_STREQ("$Duplicate_definition_of g", e.what());
    }
    EXPECT_TRUE(system.getGlobals().variables.back().initialiser.empty());
}

namespace {

class BuilderChartTest : public BuilderSystemBuilderTest {
protected:
    void SetUp() override {
        // process T(int a, int b) {}  process U() {}  chart C with lines U, T(1,2), and an unknown W.
        b().typeInt(0);
        b().declParameter("a", false);
        b().typeInt(0);
        b().declParameter("b", false);
        b().procBegin("T", true, "", "");
        // A scalar set sized by a is defined inside T, which makes a restricted, as with P in the
        // instantiation test.
        b().exprId("a");
        b().typeScalar(0);
        b().declTypeDef("S");
        b().procEnd();
        b().procBegin("U", true, "", "");
        b().procEnd();
        b().typeChannel(0);
        b().declVar("ch", false);
        // The chart is left open, so the line, message and condition calls of the tests apply to
        // it.
        b().procBegin("C", false, "", "");
        chart = &system.templates.back();
    }
    // Not owned: it points into system.templates and is null until SetUp has begun the chart.
    template_t *chart = nullptr;
};

} // namespace

TEST_F(BuilderChartTest, InstanceLineNames) {
    b().procInstanceLine();
    b().instanceName("U", false);
    b().procInstanceLine();
    // A name with arguments is given in two calls with the expressions pushed in between, much
    // like an instantiation.
    b().instanceNameBegin("T");
    b().exprNar(1);
    b().exprNar(2);
    b().instancNameEnd("T", 2);
    b().procInstanceLine();
    b().instanceNameBegin("T");
    for (int v : {1, 2, 3}) {
        b().exprNar(v);
    }
    call(50, 51, [](auto &b) { b.instancNameEnd("T", 3); });
    b().procInstanceLine();
    // T takes two parameters, so its bare name is reported. The line still gets the name, unlike
    // the line before it with too many arguments.
    call(60, 61, [](auto &b) { b.instanceName("T", false); });
    b().procInstanceLine();
    // An unknown name is accepted without a message, since a line need not stand for a template.
    b().instanceName("W", false);

    EXPECT_EQ((std::vector<Diagnostic>{{"$Too_many_arguments", 50},
                                       {"$Wrong_number_of_arguments_in_instance_line_name", 60}}),
              diagnostics());
    EXPECT_TRUE(fragments().empty());
    ASSERT_EQ(5u, chart->instanceLines.size());
    EXPECT_EQ("U", chart->instanceLines.front().symbol.getName());
    instanceLine_t &applied = *std::next(chart->instanceLines.begin(), 1);
    // The arguments become part of the symbol's name, so lines for the same template with
    // different arguments can be told apart.
    EXPECT_EQ("T(1,2)", applied.symbol.getName());
    EXPECT_EQ(INSTANCE_LINE, applied.symbol.getType().getKind());
    EXPECT_EQ(&applied, applied.symbol.getData());
    EXPECT_EQ(2u, applied.mapping.size());
    EXPECT_EQ(2u, applied.arguments);
    EXPECT_EQ(&system.templates.front(), applied.instantiated);
    EXPECT_TRUE(std::next(chart->instanceLines.begin(), 2)->symbol.empty()); // too many arguments: unnamed
    EXPECT_EQ("T", std::next(chart->instanceLines.begin(), 3)->symbol.getName());
    // Lines are numbered from 0 and the unnamed one keeps its number, so the fifth line has number
    // 4.
    EXPECT_EQ(4, std::next(chart->instanceLines.begin(), 4)->number);
}

TEST_F(BuilderChartTest, MessagesConditionsAndUpdates) {
    b().procInstanceLine();
    b().instanceName("U", false);
    b().procInstanceLine();
    b().instanceName("W", false);
    b().hasPrechart(true);
    EXPECT_TRUE(chart->hasPrechart);

    // Creates the message with an empty label. The one-argument overload later fills the label of
    // this current message.
    b().procMessage("U", "W", 10, true);
    EXPECT_TRUE(chart->messages.back().label.empty());
    b().exprId("ch");
    b().procMessage(1);
    EXPECT_EQ("ch!", chart->messages.back().label.toString(false));
    call(1, 2, [](auto &b) { b.procMessage("nowhere", "W", 20, false); });
    // The name ch resolves, but to a channel and not an instance line, so it fails like an unknown
    // one.
    call(3, 4, [](auto &b) { b.procMessage("U", "ch", 20, false); });
    b().exprId("ch");
    // The failed calls above must have cleared the current message, or this label would overwrite
    // ch! on the first one.
    b().procMessage(0); // no current message: only popped
    EXPECT_EQ(1u, chart->messages.size());

    // The first flag places the condition in the prechart and the second asks for a hot one.
    // Prechart conditions are cold, so the request is dropped with a warning.
    b().procCondition({"U", "W"}, 10, true, true);
    ASSERT_EQ(1u, chart->conditions.size());
    EXPECT_FALSE(chart->conditions.back().hot);
    // Until a label is supplied the condition holds the constant 1, and a later procCondition()
    // replaces it.
    EXPECT_EQ(1, chart->conditions.back().label.getValue());
    b().procCondition({"W"}, 20, false, true);
    EXPECT_TRUE(chart->conditions.back().hot);
    b().exprNar(7);
    b().procCondition();
    EXPECT_EQ(7, chart->conditions.back().label.getValue());
    // Both unknown anchors are reported, giving two messages at 5. One valid anchor does not save
    // the condition, so the count stays at 2.
    call(5, 6, [](auto &b) { b.procCondition({"x", "U", "y"}, 30, false, false); });
    b().exprNar(8);
    b().procCondition();
    EXPECT_EQ(2u, chart->conditions.size());

    b().procLscUpdate("U", 40, false);
    EXPECT_EQ(1, chart->updates.back().label.getValue());
    b().exprNar(9);
    b().procLscUpdate();
    EXPECT_EQ(9, chart->updates.back().label.getValue());
    call(7, 8, [](auto &b) { b.procLscUpdate("nowhere", 40, false); });
    b().exprNar(10);
    // With no current update the expression is just popped, and the first update keeps its label
    // 9.
    b().procLscUpdate();
    EXPECT_EQ(1u, chart->updates.size());

    EXPECT_EQ((std::vector<Diagnostic>{{"$No_such_instance_line_(source)", 1},
                                       {"$No_such_instance_line_(destination)", 3},
                                       {"$No_such_instance_line_(anchor)", 5},
                                       {"$No_such_instance_line_(anchor)", 5},
                                       {"$No_such_instance_line_(anchor)", 7}}),
              diagnostics());
    // One warning, from the condition at 10. The hot condition outside the prechart causes none.
    EXPECT_EQ((std::vector<std::string>{"$In_the_prechart_all_conditions_are_cold"}), warnings());
    EXPECT_TRUE(fragments().empty());
}
