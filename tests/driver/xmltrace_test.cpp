// XML traces: the trace objects' ids, the builder's objects and numbering, and whole documents written
// from traces the model checker found.

#include "base/exceptions.h"
#include "checker/checker_support.h"
#include "checker/path.h"
#include "driver/xmltrace.h"
#include "xml_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using checkertest::CheckerFixture;
using xmltest::temporaryFile;

TEST(XMLTraceObjects, ids) {
    XMLSystem system;
    EXPECT_EQ("sys.t(0)", system.addClock("t(0)", 0)->getId());
    EXPECT_EQ("sys.n", system.addVariable("n")->getId());
    XMLProcess *process = system.addProcess("P");
    EXPECT_EQ("P", process->getId());
    EXPECT_EQ("P.y", process->addClock("y", 1)->getId());
    EXPECT_EQ("P.r.f", process->addVariable("r.f")->getId());
    XMLLocation *idle = process->addLocation("idle", "y <= 3", false, false);
    EXPECT_EQ("P.idle", idle->getId());
    // Edges with equal arguments are not merged: each addEdge call takes the next number of its
    // process. The two edges added here use 1 and 2, so the one below must be P.Edge3.
    process->addEdge("", "tau", "", idle, idle);
    process->addEdge("", "tau", "", idle, idle);
    EXPECT_EQ("P.Edge3", process->addEdge("y > 1", "c!", "y = 0", idle, idle)->getId());
    EXPECT_EQ("LocVec3", XMLLocVec(3).getId());
    EXPECT_EQ("varvec.2", XMLVariableVector(2).getId());
    EXPECT_EQ("State1", XMLState(1).getId());
    EXPECT_EQ("DBM4", XMLDBM("DBM4").getId());
    // A transition has no id of its own, hence the empty string; in a written document its id
    // attribute is absent, which oneTransition checks.
    EXPECT_EQ("", XMLTransition(nullptr, nullptr).getId());

    // Without a value and a relation the bound is infinity, and its relation must be the strict
    // "<", since no clock difference reaches infinity.
    XMLClockBound unbounded(nullptr, nullptr);
    EXPECT_EQ("inf", unbounded.getBoundText());
    EXPECT_EQ("<", unbounded.comp);
    EXPECT_EQ("-3", XMLClockBound(nullptr, nullptr, -3, "<=").getBoundText());
}

/// A zone over the reference clock and x: lower <= x <= upper.
dbm::dbm_t zone(int32_t lower, int32_t upper) {
    // Row i, column j bounds clock i minus clock j, with the reference clock as 0. The lower bound
    // is therefore stored negated in entry (0, 1): zone(18, 332) holds 0 - x <= -18 and x - 0 <=
    // 332. Callers must keep 0 <= lower <= upper, or the matrix describes no valid zone.
    raw_t matrix[] = {dbm_LE(0), dbm_LE(-lower), dbm_LE(upper), dbm_LE(0)};
    return dbm::dbm_t(matrix, 2);
}

// Gives each test a fresh builder that already knows a small system. The builder is handed a plain
// pointer from f, so f is declared first: members are destroyed in reverse order, and the checker
// outlives the builder.
class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        // The record r with field f exists both globally and in P, so the same field name has to
        // end up with two different owners. If loading fails, the fatal assertion in SetUp keeps
        // the test body from running.
        ASSERT_TRUE(f.load("clock x; struct { int f; } r;\n"
                           "process P() { clock y; struct { int f; } r; state a; init a; }\n"
                           "system P;"));
        builder.addSystem(f.checker->getSystem().get());
    }

    CheckerFixture f;
    XMLTraceBuilder builder;
};

TEST_F(Builder, givesVariablesAndClocksToTheirOwners) {
    // A global record's field names no process before its "."; it stays with the system.
    const XMLSystem &system = *builder.getSystem();
    // Fatal, because the next line indexes the vector; the clock counts below are checked the same
    // way before they are indexed.
    ASSERT_EQ(1u, system.getProcesses().size());
    const XMLProcess &process = *system.getProcesses()[0];
    std::vector<std::string> ids;
    for (const auto &variable : system.getVariables()) {
        ids.push_back(variable->getId());
    }
    EXPECT_EQ(std::vector<std::string>{"sys.r.f"}, ids);
    ids.clear();
    for (const auto &variable : process.getVariables()) {
        ids.push_back(variable->getId());
    }
    EXPECT_EQ(std::vector<std::string>{"P.r.f"}, ids);
    // The reference clock t(0) belongs to the system and comes before the declared global clock x.
    ASSERT_EQ(2u, system.getClocks().size());
    EXPECT_EQ("sys.t(0)", system.getClocks()[0]->getId());
    EXPECT_EQ("sys.x", system.getClocks()[1]->getId());
    ASSERT_EQ(1u, process.getClocks().size());
    EXPECT_EQ("P.y", process.getClocks()[0]->getId());
    // Clock numbers run through the whole system and do not restart in a process: t(0) is 0, x is
    // 1 and y is 2.
    EXPECT_EQ(2u, process.getClocks()[0]->getNumber());
}

TEST_F(Builder, zonesWithEqualKeysStayApartAndEveryZoneIsCounted) {
    dbm::dbm_t early = zone(18, 332), late = zone(84, 332);
    // The premise of the test: two different zones with one key. If dbmKey changes so that these
    // two no longer collide, the test stops here, and another colliding pair is needed to keep the
    // case covered.
    ASSERT_EQ(XMLTraceBuilder::dbmKey(early), XMLTraceBuilder::dbmKey(late));

    XMLDBM *first = builder.addDBM(early);
    XMLDBM *second = builder.addDBM(late);
    EXPECT_NE(first, second);
    // A newly built zone with the same bounds yields the existing object, so the match is made on
    // the contents and not on the key alone.
    EXPECT_EQ(first, builder.addDBM(zone(18, 332)));
    EXPECT_EQ("DBM1", first->getId());
    EXPECT_EQ("DBM2", second->getId());
    // The repeated zone above created no object but still used up number 3, so the fourth call
    // yields DBM4.
    EXPECT_EQ("DBM4", builder.addDBM(zone(0, 5))->getId());

    // Two clocks give 2 * 2 bounds, listed row by row. Index 1 is row 0, column 1, that is t(0) -
    // x <= -84, which says x >= 84.
    ASSERT_EQ(4u, second->getBounds().size());
    const XMLClockBound &lower = second->getBounds()[1];
    EXPECT_EQ("sys.t(0)", lower.clock1->getId());
    EXPECT_EQ("sys.x", lower.clock2->getId());
    EXPECT_EQ("-84", lower.getBoundText());
    EXPECT_EQ("<=", lower.comp);
}

TEST_F(Builder, aZoneOverMoreClocksThanTheSystemIsABug) {
    // Four clocks including the reference clock, where the fixture's system has three: t(0), x and
    // y. The last one has no clock object that a bound could refer to.
    dbm::dbm_t wide(4);
    wide.setInit();
    EXPECT_THROW(builder.addDBM(wide), Bug);
}

/// Finds a trace with the model checker (some trace, -t0) and writes it as the driver does for -X.
class TraceDocument : public ::testing::Test {
protected:
    /// The file written for query on model; empty when the property is not satisfied with a trace.
    std::string write(const std::string &model, const std::string &query) {
        // The name is recorded before anything is written, so TearDown also removes the file of a
        // write that failed halfway. On failure the empty name makes xmltest::Document record a
        // failure, and ok() is then false.
        std::string name = temporaryFile("trace.xml");
        names.push_back(name);
        return write(model, query, name) ? name : "";
    }

    /// Writes the trace that query finds on model to name; false when that fails.
    bool write(const std::string &model, const std::string &query, const std::string &name) {
        Options options;
        options.traceKind = TraceKind::SOME;
        // The ASSERT_ macros return without a value and cannot be used in a function that returns
        // bool. The checks here only record failures, and a missing trace or path is turned into
        // false by hand.
        EXPECT_TRUE(f.load(model, options));
        EXPECT_EQ(std::vector<int32_t>{JOB_SATISFIED}, f.check(query));
        base::Pointer<Trace> trace = f.jobs[0]->getTrace();
        EXPECT_TRUE(trace);
        if (!trace) {
            return false;
        }
        SymbolicState *initial = f.checker->getSystem()->getInitialState();
        base::Pointer<Path> last = f.checker->createPath(initial, trace, f.jobs[0]->getExpression(0));
        // initial is a plain pointer, so its reference is given back by hand, and only after
        // createPath has used the state.
        initial->release();
        EXPECT_TRUE(last);
        if (!last) {
            return false;
        }
        // createPath yields the end of the path. linkForward starts from there and returns the
        // first element, and the writer needs both ends.
        Path *first = Path::linkForward(last.get());
        return writeXMLTrace(first, last.get(), first->getState()->getSystem(), name);
    }

    // Only names recorded by the two-argument write are removed. A path passed directly to the
    // three-argument one, such as /dev/full, is left alone.
    void TearDown() override {
        for (const std::string &name : names) {
            remove(name.c_str());
        }
    }

    CheckerFixture f;
    std::vector<std::string> names;
};

// Location a has the invariant x <= 5 and b has none, and the edge between them never changes i.
// The zone in b thus has the lower bound 2 from the guard and no upper bound, and i stays 2
// throughout.
const char *const SIMPLE = "clock x; int i = 2;\n"
                           "process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 2; }; }\n"
                           "system P;";

TEST_F(TraceDocument, withoutTransitions) {
    // The goal holds in the initial state: the trace is that state alone, still shown as a node.
    xmltest::Document d(write(SIMPLE, "E<> P.a"));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ("State1", d.attribute("/trace", "initial_node"));
    EXPECT_EQ("symbolic", d.attribute("/trace", "trace_options"));
    EXPECT_EQ("sys.i", d.attribute("/trace/system/variable", "id"));
    EXPECT_EQ(1u, d.select("/trace/node").size());
    EXPECT_EQ(0u, d.select("/trace/transition").size());
    // Each location name in the list is followed by a space, the last one too. The XPath condition
    // follows the node's reference to the vector's id, so a dangling reference would select
    // nothing and fail.
    EXPECT_EQ("P.a ", d.attribute("//location_vector[@id=//node/@location_vector]", "locations"));
    EXPECT_EQ("2", d.attribute("//variable_state[@variable='sys.i']", "value"));
    // x <= 5, the invariant of a.
    EXPECT_EQ("5", d.attribute("//clockbound[@clock1='sys.x' and @clock2='sys.t(0)']", "bound"));
}

TEST_F(TraceDocument, aFailedWriteIsReportedNotAnnounced) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // On Linux, /dev/full can be opened but fails writes with "No space left on device", so the
    // error arises while writing and not while opening.
    bool written = write(SIMPLE, "E<> P.b", "/dev/full");
    std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    // Compares the whole of stderr, so any additional message would fail the test as well.
    EXPECT_EQ("Error writing /dev/full: No space left on device\n", err);
}

TEST_F(TraceDocument, oneTransition) {
    xmltest::Document d(write(SIMPLE, "E<> P.b"));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ("State1", d.attribute("/trace", "initial_node"));
    EXPECT_EQ("P.a", d.attribute("//edge[@id='P.Edge1']", "from"));
    EXPECT_EQ("P.b", d.attribute("//edge[@id='P.Edge1']", "to"));
    EXPECT_EQ("x >= 2", xmltest::Document::content(d.one("//edge[@id='P.Edge1']/guard")));
    // An edge without a synchronisation is written as "tau", and its update element is present
    // even though the model assigns nothing.
    EXPECT_EQ("tau", xmltest::Document::content(d.one("//edge[@id='P.Edge1']/sync")));
    EXPECT_EQ(1u, d.select("//edge[@id='P.Edge1']/update").size());
    EXPECT_EQ(2u, d.select("//location").size());

    // Both nodes share the one variable vector, i = 2.
    EXPECT_EQ(2u, d.select("/trace/node").size());
    EXPECT_EQ(2u, d.select("/trace/node[@variable_vector='varvec.1']").size());
    EXPECT_EQ("2",
              d.attribute("//variable_vector[@id='varvec.1']/variable_state[@variable='sys.i']", "value"));

    EXPECT_EQ("State1", d.attribute("/trace/transition", "from"));
    EXPECT_EQ("State2", d.attribute("/trace/transition", "to"));
    EXPECT_EQ("P.Edge1 ", d.attribute("/trace/transition", "edges"));
    EXPECT_EQ("<none>", d.attribute("/trace/transition", "id"));

    // In P.b: x >= 2, no upper bound.
    std::string vector = d.attribute("//location_vector[@locations='P.b ']", "id");
    std::string zone = d.attribute("//node[@location_vector='" + vector + "']", "dbm_instance");
    ASSERT_EQ(' ', zone.back());
    std::string dbm = "//dbm_instance[@id='" + zone.substr(0, zone.size() - 1) + "']";
    EXPECT_EQ(4u, d.select(dbm + "/clockbound").size());
    // The lower bound x >= 2 appears as t(0) - x <= -2.
    EXPECT_EQ("-2", d.attribute(dbm + "/clockbound[@clock1='sys.t(0)' and @clock2='sys.x']", "bound"));
    EXPECT_EQ("<=", d.attribute(dbm + "/clockbound[@clock1='sys.t(0)' and @clock2='sys.x']", "comp"));
    EXPECT_EQ("inf", d.attribute(dbm + "/clockbound[@clock1='sys.x' and @clock2='sys.t(0)']", "bound"));
    EXPECT_EQ("<", d.attribute(dbm + "/clockbound[@clock1='sys.x' and @clock2='sys.t(0)']", "comp"));
    EXPECT_EQ("0", d.attribute(dbm + "/clockbound[@clock1='sys.x' and @clock2='sys.x']", "bound"));
}

TEST_F(TraceDocument, zonesWithEqualKeysStayApart) {
    // The zones of P.c and P.d share their key; P.b repeats the zone of P.a, so DBM2 is skipped.
    xmltest::Document d(
        write("clock x;\n"
              "process P() { state a { x <= 332 }, b { x <= 332 }, c { x <= 332 }, d { x <= 332 };\n"
              "init a; trans a -> b { }, b -> c { guard x >= 18; }, c -> d { guard x >= 84; }; }\n"
              "system P;",
              "E<> P.d"));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(4u, d.select("/trace/node").size());
    std::vector<std::string> ids;
    for (xmlNodePtr node : d.select("/trace/dbm_instance")) {
        ids.push_back(xmltest::Document::attribute(node, "id"));
    }
    // The order of the zones in the document is not part of what is tested, so the ids are sorted
    // before the comparison.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<std::string>{"DBM1", "DBM3", "DBM4"}), ids);
    const struct {
        const char *location;
        const char *zone;
        const char *lower;
    } nodes[] = {
        {"P.a ", "DBM1 ", "0"}, {"P.b ", "DBM1 ", "0"}, {"P.c ", "DBM3 ", "-18"}, {"P.d ", "DBM4 ", "-84"}};
    for (const auto &n : nodes) {
        SCOPED_TRACE(n.location);
        std::string vector =
            d.attribute(std::string("//location_vector[@locations='") + n.location + "']", "id");
        EXPECT_EQ(n.zone, d.attribute("//node[@location_vector='" + vector + "']", "dbm_instance"));
        // Keeps "DBM" and one digit, dropping the trailing space of the reference; a zone number
        // of two digits would need a longer cut.
        std::string zone(n.zone, 4);
        EXPECT_EQ(n.lower, d.attribute("//dbm_instance[@id='" + zone +
                                           "']/clockbound[@clock1='sys.t(0)' and @clock2='sys.x']",
                                       "bound"));
    }
    // Edges are numbered in the order first taken.
    EXPECT_EQ("P.Edge1 ", d.attribute("//transition[@from='State1']", "edges"));
    // The process has a single path, so its third step, from State3 to State4, must be the edge c
    // -> d; the guard checked below confirms it.
    EXPECT_EQ("P.Edge3 ", d.attribute("//transition[@from='State3']", "edges"));
    EXPECT_EQ("x >= 84", xmltest::Document::content(d.one("//edge[@id='P.Edge3']/guard")));
}

TEST_F(TraceDocument, synchronisedEdgesAndProcessVariables) {
    // One transition of two processes names both edges in process order; P.n and the global n differ.
    xmltest::Document d(
        write("chan c; int n = 1;\n"
              "process P() { int n = 3; state a, b; init a; trans a -> b { sync c!; assign n = 4; }; }\n"
              "process Q() { state a, b; init a; trans a -> b { sync c?; }; }\n"
              "system P, Q;",
              "E<> Q.b"));
    ASSERT_TRUE(d.ok());
    // Edge numbers restart in each process, which is why both edges are number 1 and only the
    // process prefix tells them apart.
    EXPECT_EQ("P.Edge1 Q.Edge1 ", d.attribute("/trace/transition", "edges"));
    EXPECT_EQ("c!", xmltest::Document::content(d.one("//edge[@id='P.Edge1']/sync")));
    EXPECT_EQ(2u, d.select("//location_vector").size());
    EXPECT_EQ("P.b Q.b ",
              d.attribute("//location_vector[@id=//node[@id='State2']/@location_vector]", "locations"));
    EXPECT_EQ("1", d.attribute("//variable_vector[@id=//node[@id='State2']/@variable_vector]"
                               "/variable_state[@variable='sys.n']",
                               "value"));
    // The assignment inside P changes its own n from 3 to 4 and leaves the global n at 1. State1
    // must still show 3, so the two states cannot share one variable vector as they do in
    // oneTransition.
    EXPECT_EQ("4", d.attribute("//variable_vector[@id=//node[@id='State2']/@variable_vector]"
                               "/variable_state[@variable='P.n']",
                               "value"));
    EXPECT_EQ("3", d.attribute("//variable_vector[@id=//node[@id='State1']/@variable_vector]"
                               "/variable_state[@variable='P.n']",
                               "value"));
}

} // namespace
