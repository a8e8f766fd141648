// Processes and locations, edges and transition arrays, and the channel registry.
#include "model_fixture.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace modeltest;

namespace {

// ---------------------------------------------------------------------------------------------------
// Channel registry

using Channels = ModelTest;

// Ids belong to one system and start at 1, while getChannels() is a plain vector starting at 0, so
// id 1 is entry 0. The second system shows that neither ids nor the urgent count are shared.
TEST_F(Channels, IdsStartAtOneInEveryModel) {
    EXPECT_EQ(system->getChannelTable().add(false, false, "a"), 1);
    EXPECT_EQ(system->getChannelTable().add(false, true, "b"), 2);
    base::Pointer<System> other = new System();
    EXPECT_TRUE(other->getChannelTable().getChannels().empty());
    EXPECT_EQ(other->getChannelTable().add(true, false, "c"), 1);
    EXPECT_EQ(other->getChannelTable().getChannels()[0].name, "c");
    EXPECT_EQ(other->getChannelTable().getUrgentCount(), 1);
    EXPECT_EQ(system->getChannelTable().getUrgentCount(), 0);
    EXPECT_EQ(system->getChannelTable().size(), 2u);
    // Ids outside the table, and senders' negative ids, are no broadcasts.
    for (auto [id, broadcast] :
         std::vector<std::pair<int64_t, bool>>{{1, false}, {2, true}, {3, false}, {0, false}, {-2, false}}) {
        // Id 2 is a broadcast channel, yet -2 gives false: the sign has to be removed before
        // asking. Id 3 is one past the two channels added.
        EXPECT_EQ(system->getChannelTable().isBroadcast(id), broadcast) << id;
    }
}

// Only the urgent flag counts, whether or not the channel is also a broadcast one: the count goes
// 0, 1, 1.
TEST_F(Channels, UrgentCount) {
    system->getChannelTable().add(false, false, "plain");
    EXPECT_EQ(system->getChannelTable().getUrgentCount(), 0);
    system->getChannelTable().add(true, true, "urgentBroadcast");
    EXPECT_EQ(system->getChannelTable().getUrgentCount(), 1);
    system->getChannelTable().add(false, true, "broadcast");
    EXPECT_EQ(system->getChannelTable().getUrgentCount(), 1);
    EXPECT_TRUE(system->getChannelTable().getChannels()[1].broadcast);
    EXPECT_TRUE(system->getChannelTable().getChannels()[1].urgent);
}

// In the brackets the urgent flag is spelled as a word and the broadcast flag as a digit, so an
// urgent, non-broadcast channel prints "(true, 0)".
TEST_F(Channels, Print) {
    system->getChannelTable().add(true, false, "c");
    std::ostringstream os;
    system->getChannelTable().print(os);
    EXPECT_EQ(os.str(), "Number of channels: 1\n  c (true, 0)\n");
    system->getChannelTable().add(false, true, "d");
    std::ostringstream two;
    system->getChannelTable().print(two);
    EXPECT_EQ(two.str(), "Number of channels: 2\n  c (true, 0)\n  d (false, 1)\n");
}

// A process's share of a channel is its location with the most edges on it, not its edge total; the
// other end's ids count nothing.
TEST_F(Channels, LoadSumsEachProcessesBusiestLocation) {
    for (const char *name : {"c1", "c2", "c3"}) {
        system->getChannelTable().add(false, false, name);
    }
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    // Positive ids in the set are sends, negative ones receives. For sends on channel 1, location
    // a of P has two edges and b has one, so P counts 2, not 3.
    addEdge(p, 0, 1)->setSync(new Constant(1), {1, 2}, "c[i]!");
    addEdge(p, 0, 0)->setSync(new Constant(1), {1}, "c1!");
    addEdge(p, 1, 0)->setSync(new Constant(1), {1}, "c1!");
    addEdge(p, 1, 1)->setSync(new Constant(-2), {-2}, "c2?");
    base::Pointer<Process> q = addProcess("Q", {"a"});
    addEdge(q, 0, 0)->setSync(new Constant(1), {1}, "c1!");
    addEdge(q, 0, 0)->setSync(new Constant(-3), {-3, -2}, "e[i]?");
    addEdge(q, 0, 0)->setSync(new Constant(-3), {-3}, "c3?");
    system->analyseProcesses();
    const ChannelLoad send = channelLoad(*system, SyncEnd::Send);
    // Entry i belongs to channel i + 1. Channel 1 gets 2 from P and 1 from Q, channel 2 gets 1
    // from P's array send, and nobody sends on channel 3.
    EXPECT_EQ(send.total, (std::vector<size_t>{3, 1, 0}));
    // Matches the two ids on the one array send, c[i]!.
    EXPECT_EQ(send.widest, 2u);
    const ChannelLoad receive = channelLoad(*system, SyncEnd::Receive);
    // Channel 2 has one receiving edge in P and one in Q. Channel 3 has two, both at Q's only
    // location, so they add up within one process.
    EXPECT_EQ(receive.total, (std::vector<size_t>{0, 2, 2}));
    EXPECT_EQ(receive.widest, 2u);
}

// ---------------------------------------------------------------------------------------------------
// Locations and the location table

using Locations = ModelTest;

TEST_F(Locations, ConstructorDefaults) {
    // The three indices are global, process and local, in that order; they differ here so that a
    // mix-up would show. The distance of -1 and the null clock array stand until something sets
    // them.
    Location l(7, 2, 1, "l", true, false);
    EXPECT_EQ(l.getGlobalIndex(), 7);
    EXPECT_EQ(l.getProcessIndex(), 2);
    EXPECT_EQ(l.getLocalIndex(), 1);
    EXPECT_EQ(l.getName(), "l");
    EXPECT_TRUE(l.isCommitted());
    EXPECT_FALSE(l.isUrgent());
    EXPECT_FALSE(l.isLoopEntry());
    EXPECT_FALSE(l.isHybridEdge());
    EXPECT_EQ(l.getDistance(), -1);
    EXPECT_FALSE(l.getDistanceMark());
    EXPECT_EQ(l.getEntries(), 0);
    EXPECT_EQ(l.getTimeSpent(), 0.0);
    EXPECT_FALSE(l.getInvariant());
    EXPECT_FALSE(l.getCostRate());
    EXPECT_EQ(l.getActiveClocks(), nullptr);
    EXPECT_TRUE(l.getReceiveChannels().empty());
    EXPECT_EQ(l.getBounds(), ExtrapolationInfo());
    EXPECT_FALSE(l.hasUrgentChannels());
}

TEST_F(Locations, InvariantReadsAreLive) {
    Location l(0, 0, 0, "l", false, false);
    // The expression's declared reads become live variables at once, with no analysis run.
    // Printing uses the text and does not evaluate the expression.
    l.setInvariant(code([](PublicState *) { return 1; }, {3, 5}), "inv");
    EXPECT_EQ(l.getInvariantText(), "inv");
    EXPECT_EQ(l.getLiveVariables(), (std::set<unsigned>{3, 5}));
    std::ostringstream os;
    l.print(os);
    EXPECT_EQ(os.str(), "{ inv}\n");
}

TEST_F(Locations, RatesAndExponentialRate) {
    Location l(0, 0, 0, "l", false, false);
    // The last argument says how the rate delivers its value: true for one left in the state's
    // double result cell, false for a plain integer result. Rates keep the order in which they
    // were added.
    l.addRate(new Constant(1), doubleValue(0.0), true);
    l.addRate(new Constant(2), new Constant(1), false);
    ASSERT_EQ(l.getRates().size(), 2u);
    EXPECT_EQ(l.getRates().front().isDouble, 1);
    EXPECT_EQ(l.getRates().back().isDouble, 0);
    l.setExponentialRate(new Constant(3), "3");
    EXPECT_EQ(l.getExponentialRateText(), "3");
    EXPECT_TRUE(l.getExponentialRate());
}

TEST_F(Locations, UrgentSynchronisationTests) {
    using Channels = std::vector<uint32_t>;
    Location a(0, 0, 0, "a", false, false);
    Location b(1, 1, 0, "b", false, false);
    EXPECT_FALSE(a.hasUrgentChannels());
    EXPECT_FALSE(a.canSyncUrgently(b));
    // The getters return references to the lists themselves, so the test fills them directly, in
    // ascending order as the analysis leaves them.
    a.getUrgentReceiveChannels() = Channels{2, 34, 70};
    a.getUrgentSendChannels() = Channels{5};
    EXPECT_TRUE(a.hasUrgentChannels());
    // Urgent channels on one side are not enough: b has no matching end yet.
    EXPECT_FALSE(a.canSyncUrgently(b));
    // The lists meet past their first entries, in either direction.
    const std::vector<std::pair<Channels, Channels>> cases = {
        {{1, 3, 34}, {}}, {{70, 90}, {}}, {{}, {0, 5}}, {{3, 33, 35, 71}, {4, 6}}};
    // In turn the matches are 34, 70 and 5. The last case has only near misses: 3, 33, 35 and 71
    // against 2, 34 and 70, and 4 and 6 against 5.
    const std::vector<bool> meet = {true, true, true, false};
    for (size_t i = 0; i < cases.size(); ++i) {
        b.getUrgentSendChannels() = cases[i].first;
        b.getUrgentReceiveChannels() = cases[i].second;
        EXPECT_EQ(a.canSyncUrgently(b), meet[i]) << i;
        EXPECT_EQ(b.canSyncUrgently(a), meet[i]) << i;
    }
}

// Fault 5: a member-wise copy freed the active clock set twice.
TEST_F(Locations, CopiesDeepCopyTheActiveClocks) {
    // Lives on the heap so that it can be destroyed while both copies are still in use.
    Location *original = new Location(0, 0, 0, "l", false, false);
    int32_t *bits = new int32_t[2]{5, 9};
    // Ownership of the array passes to the location; the second argument is its length in words.
    original->setActiveClocks(bits, 2);
    Location copy(*original);
    Location assigned(1, 1, 1, "other", false, false);
    // The target already owns a shorter array, so the assignment has to replace both the array and
    // its word count.
    assigned.setActiveClocks(new int32_t[1]{1}, 1);
    assigned = *original;
    delete original; // frees bits
    ASSERT_NE(copy.getActiveClocks(), nullptr);
    EXPECT_EQ(copy.getActiveClocks()[0], 5);
    EXPECT_EQ(copy.getActiveClocks()[1], 9);
    EXPECT_EQ(copy.getActiveClockWords(), 2u);
    EXPECT_EQ(assigned.getActiveClocks()[1], 9);
    EXPECT_EQ(assigned.getName(), "l");
    // An assignment that freed its own array before copying would read freed memory here.
    assigned = assigned; // self-assignment keeps the array
    EXPECT_EQ(assigned.getActiveClocks()[0], 5);
}

TEST_F(Locations, TableAddsGiveGlobalIndicesWithinTheReservedRoom) {
    LocationTable table;
    table.reserve(2);
    Location *a = table.add(0, 0, "a", false, true);
    Location *b = table.add(1, 0, "b", true, false);
    EXPECT_EQ(a->getGlobalIndex(), 0);
    EXPECT_EQ(b->getGlobalIndex(), 1);
    // The table's element and the pointer returned by add are the same object, which is what lets
    // processes and edges keep plain Location pointers.
    EXPECT_EQ(&table.at(1), b);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(a->isUrgent());
    EXPECT_TRUE(b->isCommitted());
    // Fault 4: growing would leave every Location* dangling.
    EXPECT_THROW(table.add(1, 1, "c", false, false), Bug);
    EXPECT_EQ(table.size(), 2u);
    // The refused add has moved nothing: the first location is still at its old address.
    EXPECT_EQ(&table.at(0), a);
    // A later reserve that would move the stored locations is refused too.
    EXPECT_THROW(table.reserve(100), Bug);
}

TEST_F(Locations, AddWithoutReserveIsABug) {
    // A new table has no reserved room, so even the first add throws. Whoever builds a system has
    // to reserve before adding locations.
    LocationTable table;
    EXPECT_THROW(table.add(0, 0, "a", false, false), Bug);
}

// reserve(16777216) itself is accepted; it is not run here: it would reserve gigabytes.
TEST_F(Locations, ReserveAboveTheLimitRaisesRuntimeError) {
    LocationTable table;
    try {
        // One above the limit, 16777216 + 1; the message names the limit and not the number asked
        // for.
        table.reserve(LocationTable::MAX_LOCATIONS + 1);
        FAIL() << "no RuntimeError";
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Cannot handle systems with more than 16777216 locations");
    }
    // The same limit applies when the request goes through the system.
    EXPECT_THROW(system->reserveLocations(16777217), RuntimeError);
}

// ---------------------------------------------------------------------------------------------------
// Processes

using Processes = ModelTest;

TEST_F(Processes, ConstructorDefaults) {
    // The constructor makes three empty slots, to be filled by setLocation. The outgoing and
    // incoming lists can be read for these slots before any analysis; they are just empty.
    Process p(3, "P");
    EXPECT_EQ(p.getLocations().size(), 3u);
    EXPECT_EQ(p.getLocation(2), nullptr);
    EXPECT_EQ(p.getIndex(), -1);
    EXPECT_EQ(p.getGroup(), -1);
    EXPECT_EQ(p.getPriority(), 0);
    EXPECT_EQ(p.getInitial(), nullptr);
    EXPECT_TRUE(p.getOutgoing(2).empty());
    EXPECT_TRUE(p.getIncoming(0).empty());
    EXPECT_TRUE(p.getInputChannels().empty());
    EXPECT_TRUE(p.getCSPChannels().empty());
}

TEST_F(Processes, SettersForTheCompiler) {
    base::Pointer<Process> p = addProcess("P", {"a"});
    p->setTemplateName("T");
    p->setPriority(3);
    p->addValueText("n", "4");
    // The variable is created by the system; the process only lists the pointer to it.
    Variable *local = system->addStateVariable("P.v", 0, 1, 0);
    p->addLocalVariable(local);
    EXPECT_EQ(p->getTemplateName(), "T");
    EXPECT_EQ(p->getPriority(), 3);
    ASSERT_EQ(p->getValueTexts().size(), 1u);
    EXPECT_EQ(p->getValueTexts()[0].second, "4");
    EXPECT_EQ(p->getLocalVariables(), std::vector<Variable *>{local});
    // The index was -1 on construction and becomes the position in the system once the process is
    // added.
    EXPECT_EQ(p->getIndex(), 0);
    EXPECT_EQ(system->findProcess("P"), p.get());
}

TEST_F(Processes, ChannelSetsHoldTheDeclaredIdsInOrder) {
    using Ids = std::vector<uint32_t>;
    for (int k = 0; k < 32; ++k) {
        system->getChannelTable().add(false, false, "c" + std::to_string(k));
    }
    base::Pointer<Process> p = addProcess("P", {"a"});
    // The channel count goes into each add call, where it sets the largest id accepted.
    const size_t count = system->getChannelTable().size();
    // Added out of order and with 3 twice; the list comes out sorted and without the duplicate.
    for (uint32_t id : {32u, 3u, 7u, 3u}) {
        p->addInputChannel(id, count);
    }
    p->addOutputChannel(1, count);
    p->addCSPChannel(5, count);
    p->addCSPChannel(0, count);
    EXPECT_EQ(p->getInputChannels(), (Ids{3, 7, 32}));
    EXPECT_EQ(p->getOutputChannels(), Ids{1});
    EXPECT_EQ(p->getCSPChannels(), (Ids{0, 5}));
    EXPECT_TRUE(p->hasCSPChannel(5));
    EXPECT_FALSE(p->hasCSPChannel(1));
    // Past the registry's word of bits, as the bit sets refused.
    EXPECT_NO_THROW(p->addInputChannel(63, count));
    EXPECT_THROW(p->addInputChannel(64, count), Bug);

    // The location lists hold only the channels its edges use: none here.
    system->analyseProcesses();
    EXPECT_TRUE(p->getLocation(0)->getReceiveChannels().empty());
    EXPECT_TRUE(p->getLocation(0)->getUrgentSendChannels().empty());
}

// Fault 5: a member-wise copy freed the channel sets twice.
TEST_F(Processes, CopiesDeepCopyTheChannelSets) {
    system->getChannelTable().add(false, false, "c");
    // Held by a raw pointer, not a counted one, so that the test decides when it is destroyed.
    Process *original = new Process(1, "P");
    original->addInputChannel(1, system->getChannelTable().size());
    original->addCSPChannel(0, system->getChannelTable().size());
    Process copy(*original);
    Process assigned(2, "Q");
    // Gives the target a channel that the source lacks: assignment has to replace the sets, not
    // merge them.
    assigned.addOutputChannel(1, system->getChannelTable().size());
    assigned = *original;
    delete original;
    EXPECT_EQ(copy.getInputChannels(), std::vector<uint32_t>{1});
    EXPECT_EQ(copy.getCSPChannels(), std::vector<uint32_t>{0});
    EXPECT_TRUE(copy.getOutputChannels().empty());
    EXPECT_EQ(assigned.getInputChannels(), std::vector<uint32_t>{1});
    EXPECT_TRUE(assigned.getOutputChannels().empty());
    EXPECT_EQ(assigned.getName(), "P");
    // Also replaced by the assignment: Q was made with two slots, P with one.
    EXPECT_EQ(assigned.getLocations().size(), 1u);
    // No counted pointer refers to this stack object, so its count has to be zero.
    EXPECT_EQ(copy.getRefCount(), 0);
}

TEST_F(Processes, AnalyseLinksTheEdges) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    base::Pointer<Edge> e1 = addEdge(p, 0, 1);
    base::Pointer<Edge> e2 = addEdge(p, 1, 0);
    // A self-loop belongs to both the outgoing and the incoming list of its location.
    base::Pointer<Edge> e3 = addEdge(p, 0, 0);
    system->analyseProcesses();
    EXPECT_EQ(e1->getProcess(), p.get());
    // Lists keep the order in which the edges were added to the process: e1 before e3.
    EXPECT_EQ(p->getOutgoing(0), (std::vector<base::Pointer<Edge>>{e1, e3}));
    EXPECT_EQ(p->getIncoming(0), (std::vector<base::Pointer<Edge>>{e2, e3}));
    EXPECT_EQ(p->getOutgoing(1), (std::vector<base::Pointer<Edge>>{e2}));
    // A second analysis gives the same lists.
    system->analyseProcesses();
    // Appending instead of rebuilding would give four edges here.
    EXPECT_EQ(p->getOutgoing(0).size(), 2u);
}

TEST_F(Processes, UrgentReceiverOnChannelOne) {
    // The order of these calls fixes the ids used below: "u" is 1, "plain" is 2 and "other" is 3.
    system->getChannelTable().add(true, false, "u");
    system->getChannelTable().add(false, false, "plain");
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    base::Pointer<Edge> receive = addEdge(p, 0, 1);
    // The receiving end shows in the id set, which holds -1, while the expression itself is a
    // positive 1.
    receive->setSync(new Constant(1), {-1}, "u?");
    base::Pointer<Edge> send = addEdge(p, 1, 0);
    send->setSync(new Constant(2), {2}, "plain!");
    // A channel array send may use channels 3 and 2: each listed once, in order.
    system->getChannelTable().add(false, false, "other");
    addEdge(p, 1, 1)->setSync(new Constant(3), {3, 2}, "c[i]!");
    system->analyseProcesses();
    Location *a = p->getLocation(0);
    Location *b = p->getLocation(1);
    // Location lists count channels from 0, so id 1 is stored as 0. Mixing the two numberings
    // would shift each channel by one.
    EXPECT_EQ(a->getUrgentReceiveChannels(), std::vector<uint32_t>{0});
    EXPECT_EQ(a->getReceiveChannels(), std::vector<uint32_t>{0});
    EXPECT_TRUE(a->getSendChannels().empty());
    // The edge on the urgent channel is kept as well, beside the channel number.
    EXPECT_EQ(a->getUrgentEdges().size(), 1u);
    EXPECT_EQ(a->getUrgentEdges().front(), receive);
    // The edges of b use ids {2} and {2, 3}, which become 1 and 2 after the shift, with the shared
    // one listed once.
    EXPECT_EQ(b->getSendChannels(), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(b->getUrgentSendChannels().empty());
    EXPECT_TRUE(b->getUrgentEdges().empty());
    EXPECT_TRUE(a->hasUrgentChannels());
    EXPECT_FALSE(b->hasUrgentChannels());
}

TEST_F(Processes, BroadcastChannelsSetNoBits) {
    // One broadcast channel is urgent and the other is not, with ids 1 and 2, so that the edge
    // lists below can tell them apart.
    system->getChannelTable().add(true, true, "ub");
    system->getChannelTable().add(false, true, "b");
    base::Pointer<Process> p = addProcess("P", {"a", "b", "c"});
    base::Pointer<Edge> send = addEdge(p, 0, 1);
    send->setSync(new Constant(1), {1}, "ub!");
    base::Pointer<Edge> receive = addEdge(p, 1, 2);
    receive->setSync(new Constant(1), {-1}, "ub?");
    base::Pointer<Edge> plain = addEdge(p, 2, 0);
    plain->setSync(new Constant(2), {2}, "b!");
    system->analyseProcesses();
    for (size_t l = 0; l < 3; ++l) {
        Location *loc = p->getLocation(l);
        EXPECT_TRUE(loc->getSendChannels().empty());
        EXPECT_TRUE(loc->getReceiveChannels().empty());
        // An urgent broadcast does not count as an urgent channel of the location, because the
        // channel lists leave broadcasts out. What is recorded instead is the sending edge, in a
        // list of its own.
        EXPECT_FALSE(loc->hasUrgentChannels());
        EXPECT_TRUE(loc->getUrgentEdges().empty());
    }
    ASSERT_EQ(p->getLocation(0)->getUrgentBroadcastEdges().size(), 1u);
    EXPECT_EQ(p->getLocation(0)->getUrgentBroadcastEdges().front(), send);
    EXPECT_TRUE(p->getLocation(1)->getUrgentBroadcastEdges().empty()); // a receiver
    EXPECT_TRUE(p->getLocation(2)->getUrgentBroadcastEdges().empty()); // not urgent
}

// The initial location has no incoming edge from elsewhere, so its own self-loop alone has to make
// it an entry. Location b is reachable but has no way back.
TEST_F(Processes, SelfLoopMakesTheInitialLocationALoopEntry) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    addEdge(p, 0, 0);
    addEdge(p, 0, 1);
    system->analyseProcesses();
    EXPECT_TRUE(p->getLocation(0)->isLoopEntry());
    EXPECT_FALSE(p->getLocation(1)->isLoopEntry());
}

TEST_F(Processes, CycleThroughTheInitialLocation) {
    base::Pointer<Process> p = addProcess("P", {"a", "b", "c"});
    addEdge(p, 0, 1);
    addEdge(p, 1, 0);
    addEdge(p, 1, 2); // c: no outgoing edges, in no loop
    system->analyseProcesses();
    // Starting at a, the edge b to a returns to a location already on the path, which makes a the
    // entry. Location b lies on the same cycle but is entered through a.
    EXPECT_TRUE(p->getLocation(0)->isLoopEntry());
    EXPECT_FALSE(p->getLocation(1)->isLoopEntry());
    EXPECT_FALSE(p->getLocation(2)->isLoopEntry());
}

TEST_F(Processes, LoopDetectionOnALongChainNeedsNoDeepRecursion) {
    const size_t n = 50;
    std::vector<std::string> names;
    for (size_t l = 0; l < n; ++l) {
        names.push_back("l" + std::to_string(l));
    }
    base::Pointer<Process> p = addProcess("P", names);
    for (size_t l = 0; l + 1 < n; ++l) {
        addEdge(p, l, l + 1);
    }
    // Closes the chain from location 49 back to 10. The loop covers 10 to 49, and only the point
    // where it is entered, 10, may be marked.
    addEdge(p, n - 1, 10);
    system->analyseProcesses();
    for (size_t l = 0; l < n; ++l) {
        EXPECT_EQ(p->getLocation(l)->isLoopEntry(), l == 10) << l;
    }
}

TEST_F(Processes, BoundsFromInvariantsGuardsAndSuccessors) {
    // The fixture has already added the reference clock as number 0, so x gets 1 and y gets 2. The
    // bit patterns below depend on this order.
    ClockVariable *x = clock("x");
    ClockVariable *y = clock("y");
    const unsigned cx = unsigned(x->getClockNumber());
    const unsigned cy = unsigned(y->getClockNumber());
    base::Pointer<Process> p = addProcess("P", {"a", "b", "c", "d"});
    // a -(x >= 4)-> b -(y <= 6, x := 0)-> c ; d has only an invariant and no outgoing edge.
    p->getLocation(2)->setInvariant(clockLe(*system, cx, 9), "x <= 9");
    p->getLocation(3)->setInvariant(clockLe(*system, cy, 2), "y <= 2");
    base::Pointer<Edge> ab = addEdge(p, 0, 1);
    ab->setGuard(new Constant(1), clockGe(*system, cx, 4), "x >= 4");
    base::Pointer<Edge> bc = addEdge(p, 1, 2);
    bc->setGuard(new Constant(1), clockLe(*system, cy, 6), "y <= 6");
    // The update declares x's variable as written, which tells the analysis that x is reset.
    bc->setUpdate(assign(x, 0), "x := 0");
    system->analyseProcesses();

    const ExtrapolationInfo &a = p->getLocation(0)->getBounds();
    const ExtrapolationInfo &b = p->getLocation(1)->getBounds();
    const ExtrapolationInfo &c = p->getLocation(2)->getBounds();
    const ExtrapolationInfo &d = p->getLocation(3)->getBounds();
    using Bounds = std::map<uint32_t, int32_t>;
    // Clock 0 is present with bound 0 in each map here, even when a location has no bound of its
    // own.
    EXPECT_EQ(c.getUpperBounds(), (Bounds{{0, 0}, {cx, 9}}));
    // The reset of x keeps c's bound on x out of b.
    EXPECT_EQ(b.getUpperBounds(), (Bounds{{0, 0}, {cy, 6}}));
    // The guard x >= 4 lies on the edge into b, so it matters before the step and not in b.
    EXPECT_EQ(b.getLowerBounds(), (Bounds{{0, 0}}));
    // The lower bound comes from the guard on a's own outgoing edge.
    EXPECT_EQ(a.getLowerBounds(), (Bounds{{0, 0}, {cx, 4}}));
    // The bound on y belongs to the guard leaving b and travels back over the edge from a, which
    // does not reset y. The bound 9 on x already stopped at the reset.
    EXPECT_EQ(a.getUpperBounds(), (Bounds{{0, 0}, {cy, 6}}));
    EXPECT_EQ(d.getUpperBounds(), (Bounds{{0, 0}, {cy, 2}}));
    EXPECT_EQ(d.getLowerBounds(), (Bounds{{0, 0}}));

    // Active clocks: a clock with a bound.
    ASSERT_NE(a.getUpperBounds().size(), 0u);
    // Bit n stands for clock n. Location a has a lower bound on x and an upper one on y, so with
    // the reference clock the bits are 1 + 2 + 4; one kind of bound is enough to make a clock
    // active.
    EXPECT_EQ(p->getLocation(0)->getActiveClocks()[0], 0b111);
    EXPECT_EQ(p->getLocation(1)->getActiveClocks()[0], 0b101);
    // Here only x is bounded, so bits 0 and 1 are set.
    EXPECT_EQ(p->getLocation(2)->getActiveClocks()[0], 0b011);
    EXPECT_EQ(p->getLocation(3)->getActiveClocks()[0], 0b101);
    // Three clocks fit into a single 32-bit word.
    EXPECT_EQ(p->getLocation(0)->getActiveClockWords(), 1u);

    // Clock bits of the edges: what they read and write.
    EXPECT_EQ(ab->getClockBits()[0], 0b010);
    // The guard reads y, bit 2, and the update writes x, bit 1; reads and writes go into one mask.
    EXPECT_EQ(bc->getClockBits()[0], 0b110);
}

TEST_F(Processes, BoundsPropagateAroundACycle) {
    ClockVariable *x = clock("x");
    const unsigned cx = unsigned(x->getClockNumber());
    base::Pointer<Process> p = addProcess("P", {"a", "b", "c"});
    addEdge(p, 0, 1);
    addEdge(p, 1, 2);
    // The only bound in the model. It is found at c and has to travel back to b and then to a,
    // against the direction of the edges.
    addEdge(p, 2, 0)->setGuard(new Constant(1), clockLe(*system, cx, 12), "x <= 12");
    system->analyseProcesses();
    for (size_t l = 0; l < 3; ++l) {
        // A missing bound makes at() throw, which fails the test just as a wrong value does.
        EXPECT_EQ(p->getLocation(l)->getBounds().getUpperBounds().at(cx), 12) << l;
    }
}

TEST_F(Processes, LiveVariables) {
    Variable *u = system->addStateVariable("u", 0, 9, 0);
    Variable *v = system->addStateVariable("v", 0, 9, 0);
    Variable *w = system->addStateVariable("w", 0, 9, 0);
    const unsigned iu = unsigned(u->getIndex()), iv = unsigned(v->getIndex()), iw = unsigned(w->getIndex());
    base::Pointer<Process> p = addProcess("P", {"a", "b", "c"});
    // a -(v := u)-> b -(guard reads v and w)-> c, c's invariant reads u.
    base::Pointer<Edge> ab = addEdge(p, 0, 1);
    // The copy declares u as read and v as written; liveness relies on these declared sets, not on
    // running the code.
    ab->setUpdate(copyValue(v, u), "v = u");
    base::Pointer<Edge> bc = addEdge(p, 1, 2);
    bc->setGuard(code([](PublicState *) { return 1; }, {iv, iw}), nullptr, "v == w");
    p->getLocation(2)->setInvariant(code([](PublicState *) { return 1; }, {iu}), "u < 3");
    system->analyseProcesses();
    EXPECT_EQ(p->getLocation(2)->getLiveVariables(), (std::set<unsigned>{iu}));
    // The guard leaving b needs v and w, and u comes back from c because that edge writes nothing.
    EXPECT_EQ(p->getLocation(1)->getLiveVariables(), (std::set<unsigned>{iu, iv, iw}));
    // v is written by a -> b: not live at a through it; u is read there.
    EXPECT_EQ(p->getLocation(0)->getLiveVariables(), (std::set<unsigned>{iu, iw}));
}

TEST_F(Processes, AcceptWalksLocationsThenEdgesThenTheProcess) {
    struct Order : ModelVisitor {
        std::string trace;
        void visitSystem(System &) override { trace += "S;"; }
        void visitProcess(Process &p) override { trace += "P" + p.getName() + ";"; }
        void visitLocation(Location &l) override { trace += "L" + l.getName() + ";"; }
        void visitEdge(Edge &e) override {
            trace += "E" + e.getSource()->getName() + e.getTarget()->getName() + ";";
        }
    };
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    base::Pointer<Process> q = addProcess("Q", {"c"});
    // Added against the order of the locations, to show that edges are visited in the order of the
    // process's list.
    addEdge(p, 1, 0);
    addEdge(p, 0, 1);
    Order order;
    system->accept(order);
    // Children come before their parent: a process follows its locations and edges, and the system
    // comes last.
    EXPECT_EQ(order.trace, "La;Lb;Eba;Eab;PP;Lc;PQ;S;");
}

TEST_F(Processes, Print) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    // Printing uses the text given next to an expression, so a Constant can stand in for the real
    // condition.
    p->getLocation(1)->setInvariant(new Constant(1), "x <= 2");
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    e->setGuard(new Constant(1), nullptr, "g");
    e->setUpdate(new Constant(0), "u");
    system->analyseProcesses();
    std::ostringstream os;
    p->print(os);
    // Plus signs mark the initial location. A location without an invariant keeps its braces, and
    // an edge lists guard, synchronisation and update in that order.
    EXPECT_EQ(os.str(), "Process: P\n  Process with 2 states.\nStates:\n  +a+ { }\n\n  b { x <= 2}\n\n"
                        "Edges: \n  P.a->P.a { g, tau, u }\n");
    std::ostringstream all;
    system->printProcesses(all);
    // The system's version is a count line and a blank line, followed by what the process prints
    // by itself.
    EXPECT_EQ(all.str(), "The system has 1 processes.\n\n" + os.str());
}

// ---------------------------------------------------------------------------------------------------
// Edges

using Edges = ModelTest;

TEST_F(Edges, Defaults) {
    base::Pointer<Edge> e = new Edge();
    EXPECT_EQ(e->getSource(), nullptr);
    EXPECT_EQ(e->getTarget(), nullptr);
    EXPECT_EQ(e->getProcess(), nullptr);
    EXPECT_TRUE(e->getNumbers().empty());
    EXPECT_TRUE(e->getChannels().empty());
    EXPECT_EQ(e->getBranch(), 0);
    EXPECT_EQ(e->getVisits(), 0);
    // No clock bits exist before an analysis has run, so code that reads them has to come after
    // it.
    EXPECT_EQ(e->getClockBits(), nullptr);
    EXPECT_EQ(e->getGuardText(), "");
    // Asking for a mark before one was set gives false and needs no storage.
    EXPECT_FALSE(e->hasMark(0));
}

TEST_F(Edges, SynchronisationIds) {
    base::Pointer<Edge> tau = new Edge();
    tau->setSync(new Constant(0), {}, "tau");
    EXPECT_EQ(tau->getSyncText(), "tau");
    EXPECT_TRUE(tau->getChannels().empty());
    base::Pointer<Edge> receive = new Edge();
    // The expression gives the positive channel id; the sign that marks a receiver appears only in
    // the set.
    receive->setSync(new Constant(3), {-3}, "c?");
    EXPECT_EQ(receive->getChannels(), (std::set<int32_t>{-3}));
    base::Pointer<Edge> send = new Edge();
    send->setSync(new Constant(3), {3}, "c!");
    EXPECT_EQ(send->getChannels(), (std::set<int32_t>{3}));
}

TEST_F(Edges, Setters) {
    base::Pointer<Edge> e = new Edge();
    e->setControllable(false);
    e->setBranch(5);
    e->setProbability(new Constant(2), "2");
    e->setVisits(4);
    EXPECT_FALSE(e->isControllable());
    EXPECT_EQ(e->getBranch(), 5);
    EXPECT_EQ(e->getProbabilityText(), "2");
    // A Constant does not look at the state, so it can be evaluated without one.
    EXPECT_EQ(e->getProbability()->evaluate(nullptr), 2);
    EXPECT_EQ(e->getVisits(), 4);
}

TEST_F(Edges, GuardsEvaluate) {
    Variable *v = system->addStateVariable("v", 0, 9, 0);
    ClockVariable *x = clock("x");
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    // A guard has two parts: an expression over variables and a constraint on clocks. The text
    // covers both.
    e->setGuard(code([v](PublicState *s) { return v->evaluate(s) == 1 ? 1 : 0; }),
                clockLe(*system, unsigned(x->getClockNumber()), 3), "v == 1 && x <= 3");
    SymbolicState *s = system->allocateState();
    // Sets the zone to clock values from zero upwards, so that only the guard can limit x.
    s->getZone().setInit();
    // The variable part fails as long as v is not 1, whatever the clocks allow.
    EXPECT_FALSE(e->evaluateGuard(s));
    v->setValue(s, 1);
    EXPECT_TRUE(e->evaluateGuard(s));
    // Applying the guard narrows the state's own zone, which is why the zone is compared
    // afterwards.
    EXPECT_TRUE(e->applyGuard(s));
    // Dimension 2 is the reference clock plus x, and the constraint x1 - x0 <= 3 says x <= 3.
    dbm::fed_t expected(2);
    expected.setInit();
    expected.constrain(1, 0, dbm_LE(3));
    EXPECT_EQ(s->getZone().relation(expected), EQUAL);
    // The extra condition joins the existing guard, its text in parentheses behind "&&". With x <=
    // 3 already in the zone, x > 3 leaves it empty, so applying fails.
    e->addGuard(clockGt(*system, unsigned(x->getClockNumber()), 3), "x > 3");
    EXPECT_EQ(e->getGuardText(), "v == 1 && x <= 3 && (x > 3)");
    EXPECT_FALSE(e->applyGuard(s));
    // The state was handed out by allocateState as a raw pointer and has to be given back by hand.
    s->release();
}

TEST_F(Edges, ReadsWritesAndClockBits) {
    ClockVariable *x = clock("x");
    ClockVariable *y = clock("y");
    Variable *v = system->addStateVariable("v", 0, 9, 0);
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    e->setGuard(code([](PublicState *) { return 1; }, {unsigned(v->getIndex())}), nullptr, "v");
    // Index 7 is just a declared read without a variable behind it. It shows that reads are
    // collected from the synchronisation as well as from the guard.
    e->setSync(code([](PublicState *) { return 0; }, {7}), {}, "c[i]!");
    e->setUpdate(assign(y, 0), "y := 0");
    EXPECT_EQ(e->getReads(), (std::set<unsigned>{unsigned(v->getIndex()), 7}));
    EXPECT_EQ(e->getWrites(), (std::set<unsigned>{unsigned(y->getIndex())}));
    // Replaces the earlier guard, so the clock bits below come from this one and the unchanged
    // update.
    e->setGuard(code([](PublicState *) { return 1; }), clockLe(*system, unsigned(x->getClockNumber()), 1),
                "x");
    // Called directly on the edge, without the analysis of the whole system.
    e->analyseClocks(*system);
    // The guard reads x, bit 1, and the update writes y, bit 2.
    EXPECT_EQ(e->getClockBits()[0], 0b110);
}

TEST_F(Edges, Print) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    base::Pointer<Edge> e = addEdge(p, 0, 1);
    e->setGuard(new Constant(1), nullptr, "x > 1");
    e->setUpdate(new Constant(0), "x = 0");
    // Links the edge to its process; before that getProcess() is null and there is no "P." to
    // print.
    system->analyseProcesses();
    std::ostringstream os;
    e->print(os, 0);
    EXPECT_EQ(os.str(), "P.a->P.b { x > 1, tau, x = 0 }");
    std::ostringstream indented;
    e->print(indented, 2);
    // The indentation of two tabs is written twice: before the edge and again before the guard
    // inside the braces.
    EXPECT_EQ(indented.str(), "\t\tP.a->P.b { \t\tx > 1, tau, x = 0 }");
    try {
        // The overload without arguments exists but always ends in a Bug, so callers have to name
        // a stream.
        e->print();
        FAIL() << "no Bug";
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "Edge::print() should NOT be used !!");
    }
}

TEST_F(Edges, WriteXtrGivesProcessAndNumberPlusOne) {
    // The first two processes only take up indices 0 and 1, so that the edge under test belongs to
    // process 2.
    addProcess("P0", {"a"});
    addProcess("P1", {"a"});
    base::Pointer<Process> p = addProcess("P2", {"a", "b"});
    base::Pointer<Edge> e = addEdge(p, 0, 1);
    e->addNumber(4);
    base::Pointer<Edge> branch = addEdge(p, 1, 0);
    branch->addNumber(6); // the edge into the branch point
    branch->addNumber(2); // the branch edge, pushed at the front
    system->analyseProcesses();
    std::ostringstream os;
    e->writeXtr(os);
    // Process index first, unchanged, then the edge number plus one: 4 becomes 5.
    EXPECT_EQ(os.str(), "2 5\n");
    std::ostringstream two;
    branch->writeXtr(two);
    // One line for each number. The last one added comes out first: 2 is written as 3, and then 6
    // as 7.
    EXPECT_EQ(two.str(), "2 3\n2 7\n");
}

TEST_F(Edges, Marks) {
    base::Pointer<Edge> e = new Edge();
    e->setMark(3, 8);
    EXPECT_TRUE(e->hasMark(3));
    EXPECT_FALSE(e->hasMark(2));
    // Setting a second mark has to keep the first one, which is checked last.
    e->setMark(7, 8);
    EXPECT_TRUE(e->hasMark(7));
    EXPECT_TRUE(e->hasMark(3));
}

// ---------------------------------------------------------------------------------------------------
// Transition arrays

using EdgeArrays = ModelTest;

TEST_F(EdgeArrays, LengthCountsTheTerminator) {
    base::Pointer<Edge> a = new Edge(), b = new Edge();
    // Transition arrays carry no length; a null pointer ends them.
    const Edge *array[] = {a.get(), b.get(), nullptr};
    // Two edges and the terminator make 3, the number of elements a copy has to hold. An empty
    // array therefore has length 1, not 0.
    EXPECT_EQ(edgeArrayLength(array), 3u);
    EXPECT_EQ(edgeArrayLength(emptyEdgeArray), 1u);
}

TEST_F(EdgeArrays, InterningGivesOnePointerPerOrderedArray) {
    base::Pointer<Edge> a = new Edge(), b = new Edge();
    const Edge *ab1[] = {a.get(), b.get(), nullptr};
    const Edge *ab2[] = {a.get(), b.get(), nullptr};
    const Edge *ba[] = {b.get(), a.get(), nullptr};
    ConstEdgeArray first = system->internEdgeArray(ab1);
    // The result is the table's own copy. Callers can build the array on the stack and keep only
    // the interned pointer.
    EXPECT_NE(first, static_cast<ConstEdgeArray>(ab1));
    EXPECT_EQ(system->internEdgeArray(ab2), first);
    // Interning a pointer that came from the table gives the same pointer back and adds nothing.
    EXPECT_EQ(system->internEdgeArray(first), first);
    // The same edges in another order are a different array, so interned arrays of one system can
    // be compared by address.
    ConstEdgeArray other = system->internEdgeArray(ba);
    EXPECT_NE(other, first);
    EXPECT_EQ(other[0], b.get());
    EXPECT_EQ(other[2], nullptr);
    EXPECT_EQ(system->getEdgeArrays().size(), 2u);

    const Edge *aOnly[] = {a.get(), nullptr};
    EXPECT_NE(system->internEdgeArray(aOnly), first); // a prefix is another transition
    EXPECT_EQ(system->getEdgeArrays().size(), 3u);
}

TEST_F(EdgeArrays, EmptyArrayIsTheSharedOne) {
    const Edge *none[] = {nullptr};
    // The empty array bypasses the table and maps to one shared object, which is why the size
    // stays 0.
    EXPECT_EQ(system->internEdgeArray(none), static_cast<ConstEdgeArray>(emptyEdgeArray));
    EXPECT_EQ(emptyEdgeArray[0], nullptr);
    EXPECT_EQ(system->getEdgeArrays().size(), 0u);
}

TEST_F(EdgeArrays, ClearEmptiesTheTable) {
    base::Pointer<Edge> a = new Edge();
    const Edge *array[] = {a.get(), nullptr};
    system->internEdgeArray(array);
    EXPECT_EQ(system->getEdgeArrays().size(), 1u);
    system->getEdgeArrays().clear();
    EXPECT_EQ(system->getEdgeArrays().size(), 0u);
    // After clearing, the same contents are stored anew. Only the contents are compared, since the
    // new address may or may not equal the old one.
    ConstEdgeArray again = system->internEdgeArray(array);
    EXPECT_EQ(system->getEdgeArrays().size(), 1u);
    EXPECT_EQ(again[0], a.get());
}

TEST_F(EdgeArrays, EachModelInternsItsOwn) {
    base::Pointer<Edge> a = new Edge();
    const Edge *array[] = {a.get(), nullptr};
    ConstEdgeArray mine = system->internEdgeArray(array);
    {
        base::Pointer<System> other = new System();
        // Equal contents in two systems give two copies, so comparing addresses makes sense only
        // within one system.
        EXPECT_NE(other->internEdgeArray(array), mine);
        EXPECT_EQ(other->getEdgeArrays().size(), 1u);
    } // the other model's arrays go with it
    // Destroying the other system must not touch this one's entry: the address and the contents
    // are as before.
    EXPECT_EQ(system->internEdgeArray(array), mine);
    EXPECT_EQ(mine[0], a.get());
}

TEST_F(EdgeArrays, ManyArraysSurviveTableGrowth) {
    std::vector<base::Pointer<Edge>> edges;
    for (int k = 0; k < 200; ++k) {
        edges.push_back(new Edge());
    }
    std::vector<ConstEdgeArray> interned;
    for (int k = 0; k < 200; ++k) {
        for (int m = 0; m < 50; ++m) {
            const Edge *array[] = {edges[size_t(k)].get(), edges[size_t(m)].get(), nullptr};
            // The stack array is rebuilt on each pass, so the table has to copy it. The returned
            // pointers are kept to see whether growth moves any of them.
            interned.push_back(system->internEdgeArray(array));
        }
    }
    // 200 first edges times 50 second edges, each ordered pair different, including those that
    // name one edge twice.
    EXPECT_EQ(system->getEdgeArrays().size(), 10000u);
    for (int k = 0; k < 200; ++k) {
        for (int m = 0; m < 50; ++m) {
            const Edge *array[] = {edges[size_t(k)].get(), edges[size_t(m)].get(), nullptr};
            // The index repeats the order of insertion: k = 3 and m = 7 give 157.
            EXPECT_EQ(system->internEdgeArray(array), interned[size_t(k * 50 + m)]);
        }
    }
}

TEST_F(EdgeArrays, Equality) {
    base::Pointer<Edge> a = new Edge(), b = new Edge();
    const Edge *ab[] = {a.get(), b.get(), nullptr};
    const Edge *ab2[] = {a.get(), b.get(), nullptr};
    const Edge *aOnly[] = {a.get(), nullptr};
    const Edge *ba[] = {b.get(), a.get(), nullptr};
    EXPECT_TRUE(edgeArrayEqual(ab, ab));
    EXPECT_TRUE(edgeArrayEqual(ab, ab2));
    // Tested both ways round, since either argument may be the one that ends first; the comparison
    // has to stop at the shorter terminator.
    EXPECT_FALSE(edgeArrayEqual(ab, aOnly));
    EXPECT_FALSE(edgeArrayEqual(aOnly, ab));
    EXPECT_FALSE(edgeArrayEqual(ab, ba));
    EXPECT_TRUE(edgeArrayEqual(emptyEdgeArray, emptyEdgeArray));
}

TEST_F(EdgeArrays, Print) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    base::Pointer<Process> q = addProcess("Q", {"c"});
    base::Pointer<Edge> e = addEdge(p, 0, 1);
    base::Pointer<Edge> f = addEdge(q, 0, 0);
    // Gives each edge its process, whose name starts the printed line.
    system->analyseProcesses();
    const Edge *array[] = {e.get(), f.get(), nullptr};
    std::ostringstream os;
    printEdgeArray(os, array);
    // One line for each edge, up to the terminator. Guard and update have no text here, so only
    // the separators around "tau" remain.
    EXPECT_EQ(os.str(), "P.a->P.b { , tau,  }\nQ.c->Q.c { , tau,  }\n");
}

} // namespace
