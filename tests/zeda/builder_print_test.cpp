/*
 * Compares the text that templates, functions, edges and instances print with exact expected
 * strings, then checks how chart items are grouped into regions and cuts. The printing tests make
 * declarations through the builder in the order a reader would, pushing types and expressions
 * first and then making the call that consumes them. The chart tests add lines, messages,
 * conditions and updates straight to a template, where a symbol's data pointer leads back to its
 * instance line. The cut test needs no template and builds numbered regions by hand.
 */
#include "builder_fixture.h"

#include <gtest/gtest.h>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

class BuilderPrintTest : public BuilderFixture {};

} // namespace

TEST_F(BuilderPrintTest, DeclarationSections) {
    b().procBegin("P", true, "", "");
    declareInt("x", 2);
    declareConst("y", 1);
    template_t &p = system.templates.back();
    const variable_t &x = p.variables.front();
    const variable_t &y = p.variables.back();
    EXPECT_EQ(x.symbol.getType().toDeclarationString() + " x = 2", x.toString());
    // x was declared first, yet y leads: constants are printed in their own section before the
    // variables, whatever the declaration order.
    EXPECT_EQ("// constants\n" + y.toString() + ";\n" + "\n" + "\n" + "// variables\n" + x.toString() +
                  ";\n" + "\n",
              p.toString(false));

    // The headings appear as soon as there is any variable, even with nothing under them.
    b().procEnd();
    b().procBegin("Q", true, "", "");
    declareInt("only", 0);
    template_t &q = system.templates.back();
    EXPECT_EQ("// constants\n", q.constantsText());
    EXPECT_EQ("", q.typedefsText());
    b().typeBool(0);
    b().declTypeDef("B");
    EXPECT_EQ("// type definitions\n" + lookup("B").getType().toDeclarationString() + ";\n",
              q.typedefsText());

    // Only the global clock: nothing once it is skipped.
    EXPECT_EQ("", system.getGlobals().variablesText(true));
    // With true the clock is left out and its heading goes too; with false both are printed.
    EXPECT_EQ("// variables\n" + system.getGlobals().variables.front().toString() + ";\n",
              system.getGlobals().variablesText(false));
}

TEST_F(BuilderPrintTest, Functions) {
    // int f(int a, int b) { int l = 1; return a; }   void g() { }
    b().typeInt(0);
    // The int pushed just before is the return type. It waits while each parameter pushes and
    // consumes its own type, and declFuncBegin takes it.
    b().typeInt(0);
    b().declParameter("a", false);
    b().typeInt(0);
    b().declParameter("b", false);
    b().declFuncBegin("f");
    declareInt("l", 1);
    b().exprId("a");
    b().returnStatement(true);
    b().declFuncEnd();
    b().typeVoid();
    b().declFuncBegin("g");
    b().declFuncEnd();

    const auto &functions = system.getGlobals().functions;
    EXPECT_EQ("int f(int a, int b)\n{\n    int l = 1;\n    return a;\n}", functions.front().toString());
    EXPECT_EQ("void g()\n{\n}", functions.back().toString());
    // A blank line follows each function, the last one included.
    EXPECT_EQ("// functions\n" + functions.front().toString() + "\n\n" + functions.back().toString() + "\n\n",
              system.getGlobals().functionsText());
}

TEST_F(BuilderPrintTest, InstancesLocationsAndEdges) {
    // process P(int a, int b) { state s { x < 3 }, t; init s; trans s -> t { guard a; sync c!; assign x = 1;
    // }; } Q(int i) = P(i, 2);
    b().typeChannel(0);
    b().declVar("c", false);
    declareInt("x", 0);
    // Parameters come before procBegin, which takes the pending ones into the new template.
    b().typeInt(0);
    b().declParameter("a", false);
    b().typeInt(0);
    b().declParameter("b", false);
    b().procBegin("P", true, "", "");
    // The invariant has to be on the expression stack before procState, whose second argument says
    // whether there is one to take. State t passes false and prints an empty invariant.
    b().exprId("x");
    b().exprNar(3);
    b().exprBinary(LT);
    b().procState("s", true, false);
    b().procState("t", false, false);
    b().procEdgeBegin("s", "t", true, "");
    b().exprId("a");
    b().procGuard();
    b().exprId("c");
    b().procSync(1);
    b().exprId("x");
    b().exprNar(1);
    b().exprAssignment(ASSIGN);
    b().procUpdate();
    b().procEdgeEnd("s", "t");
    b().procEnd();
    b().typeInt(0);
    b().declParameter("i", false);
    // The 1 counts the instance's own parameter i. The arguments follow from left to right, and
    // the final 2 of instantiationEnd counts them.
    b().instantiationBegin("Q", 1, "P");
    b().exprId("i");
    b().exprNar(2);
    b().instantiationEnd("Q", 1, "P", 2);
    // Builder problems are collected in the system, so stop here before front() is called on
    // containers that a failed declaration may have left empty.
    ASSERT_TRUE(errors().empty());

    template_t &p = system.templates.front();
    EXPECT_EQ("LOCATION (s, x < 3)", p.locations.front().toString());
    EXPECT_EQ("LOCATION (t, )", p.locations.back().toString());
    EXPECT_EQ("EDGE (LOCATION (s, x < 3) LOCATION (t, ))\n\ta, c!, x = 1", p.edges.front().toString());
    // A copy is changed, so the edge in the template keeps its source location.
    edge_t fromBranchpoint = p.edges.front();
    branchpoint_t bp;
    bp.symbol = p.frame.addSymbol("bp", type_t::create(BRANCHPOINT));
    // With no source location, the text names the branchpoint instead.
    fromBranchpoint.source = nullptr;
    fromBranchpoint.sourceBranchpoint = &bp;
    EXPECT_EQ("EDGE (BRANCHPOINT (bp) LOCATION (t, ))\n\ta, c!, x = 1", fromBranchpoint.toString());

    // The type text is read from the parameter itself, so these checks cover order and separators
    // and not how an int is spelled.
    std::string intDecl = p.parameters[0].getType().toDeclarationString();
    EXPECT_EQ(intDecl + " a, " + intDecl + " b", p.parametersText());
    EXPECT_EQ("", p.argumentsText());
    instance_t &q = system.instances.front();
    EXPECT_EQ("i, 2", q.argumentsText());
    // The instance lists its own free parameter i first, then the template parameters a and b that
    // it has bound.
    EXPECT_EQ(intDecl + " i, " + intDecl + " a, " + intDecl + " b", q.parametersText());
    std::string mapping = q.mappingText();
    EXPECT_NE(std::string::npos, mapping.find("a = i\n"));
    EXPECT_NE(std::string::npos, mapping.find("b = 2\n"));
    // Each mapping line has 6 characters, so a total of 12 rules out extra text while leaving the
    // order of the two lines open.
    EXPECT_EQ(12u, mapping.size());
}

namespace {

/// A chart with instance lines A, B and C, built directly on the template.
class BuilderChartHelperTest : public ::testing::Test {
protected:
    TimedAutomataSystem system;
    template_t *chart = nullptr;
    symbol_t A, B, C;

    void SetUp() override {
        chart = &system.addTemplate("Chart", frame_t::createFrame(), false, "", "");
        for (auto [symbol, name] : {std::pair{&A, "A"}, std::pair{&B, "B"}, std::pair{&C, "C"}}) {
            // The symbol stores the address of this line, so earlier lines must stay in place
            // while later ones are added.
            instanceLine_t &line = chart->addInstanceLine();
            *symbol = chart->frame.addSymbol(name, type_t::create(INSTANCE_LINE), &line);
            line.symbol = *symbol;
        }
    }
    instanceLine_t &line(symbol_t s) { return *static_cast<instanceLine_t *>(s.getData()); }
    condition_t &condition(std::vector<symbol_t> anchors, int32_t location, bool prechart = false) {
        condition_t &c = chart->addCondition(anchors, location, prechart, false);
        // Labels count from 1 in order of creation: the second condition made here prints as 2,
        // although its own number is 1.
        c.label = expression_t::createConstant(static_cast<int32_t>(chart->conditions.size()));
        return c;
    }
};

simregion_t region(int32_t number, bool prechart, int32_t location = 0) {
    // A region holds only a pointer to its update, so the updates must outlive this call.
    // Appending to a deque leaves references to earlier elements valid, which a vector would not.
    static std::deque<update_t> updates;
    updates.emplace_back();
    updates.back().number = 0;
    updates.back().inPrechart = prechart;
    updates.back().location = location;
    simregion_t r;
    r.update = &updates.back();
    r.number = number;
    return r;
}

} // namespace

TEST_F(BuilderChartHelperTest, ItemsAreNumberedPerKind) {
    // SetUp added three lines, numbered 0, 1 and 2.
    EXPECT_EQ(2, line(C).number);
    EXPECT_EQ(0, chart->addMessage(A, B, 10, false).number);
    EXPECT_EQ(1, chart->addMessage(B, A, 20, false).number);
    EXPECT_EQ(0, chart->addCondition({A}, 10, false, false).number);
    EXPECT_EQ(0, chart->addUpdate(B, 10, true).number);
    EXPECT_EQ(&line(B), chart->updates.back().anchor);
    EXPECT_EQ(&line(A), chart->messages.back().target);
}

TEST_F(BuilderChartHelperTest, RegionsGroupItemsAtOneLocation) {
    // A message from A to B at 40 with conditions at 40 on A and on B: the target's is taken.
    chart->addMessage(A, B, 40, false);
    condition_t &onA = condition({A}, 40);
    condition_t &onB = condition({B}, 40);
    // A condition anchored on C then A, with updates at 60 on C and on A: anchors are tried in order.
    condition_t &onCA = condition({C, A}, 60);
    update_t &updateOnA = chart->addUpdate(A, 60, false);
    chart->addUpdate(C, 60, false);
    // An update with nothing else at its place.
    update_t &alone = chart->addUpdate(B, 5, false);

    // Regions are built from messages first, then from leftover conditions, then from leftover
    // updates. The message takes onB and gives region 0, onA gives 1, onCA with the update on C
    // gives 2, and the updates on A and at 5 give 3 and 4.
    std::vector<simregion_t> regions = chart->getSimregions();
    ASSERT_EQ(5u, regions.size());
    EXPECT_EQ(0, regions[0].message->number);
    EXPECT_EQ(&onB, regions[0].condition);
    // A region without an update still points to a placeholder whose number is -1, so the pointer
    // can be followed.
    EXPECT_EQ(-1, regions[0].update->number);
    EXPECT_EQ(&onA, regions[1].condition);
    EXPECT_EQ(&onCA, regions[2].condition);
    EXPECT_EQ(1, regions[2].update->number); // the update on C, the first anchor
    EXPECT_EQ(&updateOnA, regions[3].update);
    EXPECT_EQ(&alone, regions[4].update);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(i, regions[i].number);
    }
    // The message has no label, so nothing follows "m:"; the absent update prints nothing.
    EXPECT_EQ("s(m: c:2)", regions[0].toString());

    // Regions of one line, by ascending location; a line that nothing involves has none.
    std::vector<simregion_t> ofB = line(B).getSimregions(regions);
    // B takes part in region 4 at location 5 and region 0 at location 40, so sorting by location
    // puts the higher number first.
    ASSERT_EQ(2u, ofB.size());
    EXPECT_EQ(4, ofB[0].number);
    EXPECT_EQ(40, ofB[1].getLocation());
    chart->addInstanceLine();
    EXPECT_TRUE(chart->instanceLines.back().getSimregions(regions).empty());
}

TEST_F(BuilderChartHelperTest, ChartQueries) {
    condition({A, B}, 10);
    condition({B}, 20);
    update_t &u = chart->addUpdate(C, 20, false);
    condition_t *found = nullptr;
    EXPECT_TRUE(chart->getCondition(line(B), 10, found));
    EXPECT_EQ(&chart->conditions.front(), found);
    // C has an update at 20 but no condition at 10.
    EXPECT_FALSE(chart->getCondition(line(C), 10, found));
    EXPECT_EQ(&chart->conditions.front(), found); // untouched on failure
    update_t *update = nullptr;
    std::vector<instanceLine_t *> lines{&line(A), &line(C)};
    // One matching line in the list is enough: A has no update at 20, C does.
    EXPECT_TRUE(chart->getUpdate(lines, 20, update));
    EXPECT_EQ(&u, update);
    EXPECT_FALSE(chart->getUpdate(line(A), 20, update));

    chart->chartMode = "INVARIANT";
    EXPECT_TRUE(chart->isInvariantChart());
    chart->chartMode = "permissive";
    EXPECT_FALSE(chart->isInvariantChart());
}

TEST_F(BuilderChartHelperTest, RegionTexts) {
    simregion_t r;
    condition_t hot;
    hot.number = 0;
    hot.hot = true;
    hot.label = expression_t::createConstant(7);
    r.condition = &hot;
    EXPECT_EQ("s(c: HOT 7)", r.toString());
    message_t m;
    m.number = 0;
    m.label = expression_t::createConstant(1);
    // The region points to this condition, so clearing the flag drops HOT from the next text.
    hot.hot = false;
    r.message = &m;
    EXPECT_EQ("s(m:1 c:7)", r.toString());
}

TEST(BuilderChartCut, SetOperations) {
    chartcut_t a;
    a.simregions = {region(1, true), region(1, true), region(2, true)};
    chartcut_t b;
    b.simregions = {region(1, true), region(2, true), region(2, true)};
    // Both cuts have three regions and the same distinct numbers, but 1, 1, 2 is not 1, 2, 2:
    // duplicates count.
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.equals(a));
    chartcut_t c;
    c.simregions = {region(2, false), region(1, true), region(1, true)};
    // Order does not matter, and neither does the prechart flag, which differs for region 2.
    EXPECT_TRUE(a.equals(c));

    EXPECT_TRUE(a.isInPrechart());
    // The regions of the cut are all in the prechart; the extra region passed in is not, and that
    // alone turns the answer to false.
    EXPECT_FALSE(a.isInPrechart(region(3, false)));
    EXPECT_FALSE(c.isInPrechart());
    chartcut_t withEmpty;
    // A region with no items does not count as prechart, whereas a cut with no regions does.
    withEmpty.simregions = {simregion_t()};
    EXPECT_FALSE(withEmpty.isInPrechart());
    EXPECT_TRUE(chartcut_t().isInPrechart());

    // Erasing matches by number, ignores the flag and removes a single occurrence, so 1, 1, 2
    // becomes 1, 2.
    a.erase(region(1, false));
    ASSERT_EQ(2u, a.simregions.size());
    EXPECT_TRUE(a.contains(region(1, false)));
    EXPECT_EQ(1, a.simregions[0].number);
    EXPECT_EQ(2, a.simregions[1].number);
    // Erasing a number that is absent leaves the cut as it was.
    a.erase(region(9, false));
    EXPECT_EQ(2u, a.simregions.size());
}
