/*
 * Tests property keys, which are identified by the address of their text and carry the type of the
 * value sent with them. The first tests look at keys alone: distinct addresses and texts, and
 * values that survive the trip through an untyped pointer. The others send properties to single
 * elements, collections and a compound. A receiver compares the key by address and then reads the
 * untyped value as that key's type, so sender and receiver must agree on it; set() takes care of
 * this on the sending side, while setProperty leaves it to the caller.
 */
#include "base/propertykeys.h"
#include "pipeline/compound.h"
#include "pipeline/connectablecollection.h"
#include "pipeline/propertykeys.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// The int pointer of a key is the address of the characters of its text, so a cast back is enough
// to read it.
const char *text(const int *key) {
    return reinterpret_cast<const char *>(key);
}

TEST(PropertyKeys, OneDistinctKeyPerText) {
    using namespace pipeline::key;
    // The keys have different value types; converting each to a const int pointer lets them share
    // one array.
    const int *const keys[] = {
        SYSTEM,
        EXPRESSION_INFO,
        TRACESTORE,
        STOP,
        REACHEDSTATE,
        CHECKTRACE,
        SILENT,
        REUSE,
        EXPRESSION,
        MINCOST,
        JOB,
        INFCOST,
        SUPCOST,
        PRUNING,
        REMAINING,
        PRUNE_SATISFYING_STATES,
        REDUCE,
        PASSEDSIZE,
        RANDOMISE,
        PRIORITYFUNCTION,
        STATISTICS,
        EDGESELECTOR,
        EXTRAPOLATE_LU,
        REUSE_KEYS,
        SCALARSET_INFO,
        SPACEOPT,
        COLOR_STATE_SET,
        STATE_ORDER,
        VELNO_DRIFT,
        TARGET_ORDER,
        SUP_FEEDBACK,
        RECORD_SOURCE,
        TURN_ACTION,
        EXTRAPOLATOR_FILTER,
        ACTIVEPROC,
        PROBABILITY,
        DELTAMINUS,
        DELTAPLUS,
        RUNBOUND,
        ALPHA,
        BETA,
        EPSILON,
        HISTOBARS,
        HISTOWIDTH,
        FEEDBACK,
        NBRUNS,
        RATIO_U0,
        RATIO_U1,
        CMPPARAM,
        SMCCOVER,
        SMCLOG,
        SMCLOGFILENAME,
        SMCSTOPCONDITION,
        SMCDELAYVARIABLE,
        MEASUREMITLDEPTH,
        SMCRESOLUTION,
        DELTATIME,
        OPTIONTRACE,
        SMCSAMPLINGTIME,
    };
    // Two sets find two kinds of mistake: a key listed twice or sharing storage shrinks the first,
    // and two keys with the same spelling shrink the second.
    std::set<const int *> pointers;
    std::set<std::string> texts;
    for (const int *key : keys) {
        // Stops the test at once, since the next line would read through the null pointer.
        ASSERT_NE(key, nullptr);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with the prefix.
        EXPECT_EQ(std::string(text(key)).rfind("verifier:", 0), 0u) << text(key);
        pointers.insert(key);
        texts.insert(text(key));
    }
    // 59 is the number of entries in the array above; a key added there must raise both counts.
    EXPECT_EQ(pointers.size(), 59u);
    EXPECT_EQ(texts.size(), 59u);
    EXPECT_STREQ(text(SYSTEM), "verifier:SYSTEM");
    EXPECT_STREQ(text(SMCSAMPLINGTIME), "verifier:SMCSAMPLINGTIME");
    EXPECT_STREQ(text(base::key::EXACT_RELATION), "base:EXACT_RELATION");
    EXPECT_STREQ(text(base::key::FLAG), "base:FLAG");
    EXPECT_STREQ(text(base::key::SIZE), "base:SIZE");
}

// Ignores its argument, so the tests may call it with null.
int32_t sevenCost(SymbolicState *) {
    return 7;
}

// A key is its text's identity, and read() gives back exactly what the sender passed, as the key's type.
TEST(PropertyKeys, TypedKeysReadTheirValuesBack) {
    using namespace pipeline::key;
    EXPECT_STREQ(SYSTEM.text(), "verifier:SYSTEM");
    EXPECT_EQ(static_cast<const int *>(SYSTEM), reinterpret_cast<const int *>(SYSTEM.text()));
    // A receiver gets only this plain pointer, and comparing it with a typed key has to work by
    // address.
    const int *received = FEEDBACK;
    EXPECT_TRUE(received == FEEDBACK);
    EXPECT_FALSE(received == SYSTEM);

    std::string feedback = "kept";
    const void *untyped = &feedback;
    std::string *back = FEEDBACK.read(untyped);
    EXPECT_EQ(back, &feedback);
    back->append(" and written"); // a kept object stays writable through the key
    EXPECT_EQ(feedback, "kept and written");

    const double probability = 0.25;
    EXPECT_EQ(*PROBABILITY.read(&probability), 0.25);

    const StateCost cost = sevenCost;
    // The value of this key is itself a function pointer, not the address of a variable. A
    // function pointer does not convert to a const void pointer implicitly, so untyped() does it
    // for the sender and read() turns it back.
    const StateCost costBack = PRUNING.read(PRUNING.untyped(cost));
    EXPECT_EQ(costBack, &sevenCost);
    EXPECT_EQ(costBack(nullptr), 7);
    // Null stays null on the way back, so a receiver can test for an absent function.
    EXPECT_EQ(PRUNING.read(nullptr), nullptr);
}

struct Tag {
    int tag = 1;
};
struct Base {
    int base = 2;
};
// Base lies past Tag, so its address differs from the object's.
struct Derived : Tag, Base {};

// The alignment is needed because the address of this char array is used as a const int pointer.
// The array has static lifetime, so the key's identity stays valid throughout the run.
alignas(int) const char baseText[] = "test:BASE";
const pipeline::Key<Base *> BASE_KEY(baseText);

// An element that keeps what comes with BASE_KEY and PRUNING.
class Receiver : public pipeline::Connectable {
public:
    // Each branch reads the value with the same key it has just compared, which keeps the type
    // right. A null value is stored as null and so clears the earlier one.
    void setProperty(const int *key, const void *value) override {
        if (key == BASE_KEY) {
            base = BASE_KEY.read(value);
        } else if (key == pipeline::key::PRUNING) {
            cost = pipeline::key::PRUNING.read(value);
        }
    }
    Base *base = nullptr;
    pipeline::key::StateCost cost = nullptr;
};

// set() converts the sender's value to the key's type before it goes untyped: a derived object arrives
// as its base, where an untyped pointer to it would be read as the wrong object.
TEST(PropertyKeys, SetSendsTheKeysTypeToElementsAndCollections) {
    Derived derived;
    Receiver receiver;
    receiver.set(BASE_KEY, &derived);
    ASSERT_EQ(receiver.base, static_cast<Base *>(&derived));
    // The different address shows that a real conversion took place: Base comes after the int of
    // Tag. Sent unconverted, the pointer would lead to tag, which is 1, instead of base, which is
    // 2.
    EXPECT_NE(static_cast<void *>(receiver.base), static_cast<void *>(&derived));
    EXPECT_EQ(receiver.base->base, 2);
    receiver.set(pipeline::key::PRUNING, sevenCost);
    ASSERT_NE(receiver.cost, nullptr);
    EXPECT_EQ(receiver.cost(nullptr), 7);

    pipeline::ConnectableCollection members;
    auto *first = new Receiver();
    auto *second = new Receiver();
    members.add(first);
    members.add(second);
    // The collection converts once and passes the property to both members. It also owns them, so
    // the test does not delete the receivers.
    members.set(BASE_KEY, &derived);
    EXPECT_EQ(first->base, static_cast<Base *>(&derived));
    EXPECT_EQ(second->base, static_cast<Base *>(&derived));
    // A null value is still delivered, and it resets what the members kept.
    members.set(BASE_KEY, nullptr);
    EXPECT_EQ(first->base, nullptr);
}

// A stage that records the keys it knows, by identity, and passes items on.
class Stage : public pipeline::AbstractFilter<int, int> {
public:
    Stage(std::string name, std::vector<std::string> &log) : name(std::move(name)), log(log) {}
    // STOP acts by its arrival alone and its value is not read. SPACEOPT dereferences its value,
    // so it needs a valid int pointer.
    void setProperty(const int *key, const void *value) override {
        if (key == pipeline::key::STOP) {
            stopped = true;
        } else if (key == pipeline::key::SPACEOPT) {
            log.push_back(name + ".spaceopt=" + std::to_string(*static_cast<const int *>(value)));
        }
    }
    bool tryPut(int *item) override {
        log.push_back(name + ".put" + std::to_string(*item));
        // Evaluated left to right: a stopped stage accepts the item without passing it on, and so
        // does one with no sink. Only otherwise does the answer come from the next stage.
        return stopped || sink == nullptr || sink->tryPut(item);
    }
    bool stopped = false;

private:
    std::string name;
    std::vector<std::string> &log;
};

// Three stages in one compound element.
class Chain : public pipeline::CompoundFilter<int, int> {
public:
    // Connects a to b to c and adds them in that order. The collection owns the stages; the public
    // pointers only let the test look at them.
    explicit Chain(std::vector<std::string> &log) {
        a = new Stage("a", log);
        b = new Stage("b", log);
        c = new Stage("c", log);
        a->setSink(b);
        b->setSink(c);
        members.add(a);
        members.add(b);
        members.add(c);
    }
    // Items leave through the last stage, so c needs the sink as well as the base class.
    void setSink(pipeline::Sink<int> *sink) override {
        CompoundFilter::setSink(sink);
        c->setSink(sink);
    }
    bool tryPut(int *item) override { return a->tryPut(item); }
    Stage *a;
    Stage *b;
    Stage *c;
};

TEST(PropertyKeys, PropertiesReachEveryMemberOfAThreeStageChain) {
    std::vector<std::string> log;
    Chain chain(log);
    const int level = 2;
    chain.set(pipeline::key::SPACEOPT, &level);
    // The collection serves its members in reverse order of adding, so c is told first.
    EXPECT_EQ(log, (std::vector<std::string>{"c.spaceopt=2", "b.spaceopt=2", "a.spaceopt=2"}));

    // Unknown and unread keys change nothing; a look-alike key is not a key.
    alignas(int) static const char lookAlike[] = "verifier:STOP";
    // Same text as STOP but at another address, so the stages, which compare addresses, must not
    // stop.
    chain.setProperty(reinterpret_cast<const int *>(lookAlike), nullptr);
    chain.setProperty(pipeline::key::REMAINING, nullptr);
    chain.setProperty(pipeline::key::REUSE, &level);
    chain.prepare();
    int item = 1;
    // Drops the entries of the property calls, so that the next comparison covers only the item's
    // path.
    log.clear();
    // No sink is connected to the chain, so c ends the path and answers true.
    EXPECT_TRUE(chain.tryPut(&item));
    EXPECT_EQ(log, (std::vector<std::string>{"a.put1", "b.put1", "c.put1"}));
    EXPECT_FALSE(chain.a->stopped || chain.b->stopped || chain.c->stopped);

    // The arrival of STOP is the message: a null value still stops.
    chain.setProperty(pipeline::key::STOP, nullptr);
    EXPECT_TRUE(chain.a->stopped && chain.b->stopped && chain.c->stopped);
    chain.unprepare();
}

} // namespace
