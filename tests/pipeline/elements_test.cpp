/*
 * Pins down the behaviour of the pipeline's building blocks: filters, buffers, member collections,
 * compounds, fan-out, observed filters and callable adapters. Many tests connect recorders to the
 * element under test, push ints through tryPut and compare one shared log with an exact sequence,
 * so a missing, extra or misplaced call fails alike. Recorders write to that log from their
 * destructors too, so the log has to be declared before them. Inner blocks end an element's life
 * early, either to get its deletions into the log before the comparison or to use its sinks and
 * observers afterwards.
 */
#include "pipeline/compound.h"
#include "pipeline/connectable.h"
#include "pipeline/propertykeys.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pipeline::Connectable;
using pipeline::Sink;

// Logs every call it receives as "<name>.<call>" in a shared log.
class Recorder : public Sink<int> {
public:
    // The log is held by reference, so it must outlive the recorder. The answer is fixed for the
    // recorder's life; passing false makes a sink that refuses each item.
    Recorder(std::string name, std::vector<std::string> &log, bool answer = true)
        : name(std::move(name)), log(log), answer(answer) {}
    // Makes ownership visible: a recorder deleted by its owner leaves an entry, while one on a
    // test's stack adds its entry only at scope end, after the comparison.
    ~Recorder() override { log.push_back(name + ".delete"); }
    void prepare() override { log.push_back(name + ".prepare"); }
    void unprepare() override { log.push_back(name + ".unprepare"); }
    // Keys are compared by address, not by text. SILENT must come with a pointer to a bool, since
    // the value is dereferenced; for other keys the value is not touched, so it may be null.
    void setProperty(const int *key, const void *value) override {
        if (key == pipeline::key::SILENT) {
            log.push_back(name + ".silent=" + (*static_cast<const bool *>(value) ? "1" : "0"));
        }
    }
    // Logs before answering, so a refused item still leaves an entry.
    bool tryPut(int *item) override {
        log.push_back(name + ".put" + std::to_string(*item));
        return answer;
    }

private:
    std::string name;
    std::vector<std::string> &log;
    bool answer;
};

// Adds one to each item and passes it on.
class Increment : public pipeline::AbstractFilter<int, int> {
public:
    // Works on a local copy, so the caller's item keeps its value. The pointer passed on is valid
    // only during the call, and a sink must be connected first.
    bool tryPut(int *item) override {
        int next = *item + 1;
        return sink->tryPut(&next);
    }
};

// Overrides nothing but tryPut, so that calls to prepare, setProperty and unprepare run the
// inherited versions.
class Quiet : public Sink<int> {
public:
    bool tryPut(int *) override { return true; }
};

// A FIFO buffer of ints that also remembers the last property it saw.
class Fifo : public pipeline::Buffer<int, int> {
public:
    // Stores the value rather than the pointer, so the caller's int may go away after the call.
    bool tryPut(int *item) override {
        items.push_back(*item);
        return true;
    }
    // On an empty buffer the output parameter keeps its old value and only the result tells the
    // caller that nothing came.
    bool tryGet(int &out) override {
        if (items.empty()) {
            return false;
        }
        out = items.front();
        items.pop_front();
        return true;
    }
    size_t size() const override { return items.size(); }
    // Keeps the pointer itself, so that a test can check which key arrived by identity.
    void setProperty(const int *key, const void *) override { lastKey = key; }

    const int *lastKey = nullptr;

private:
    std::deque<int> items;
};

TEST(Elements, DefaultsDoNothing) {
    Quiet quiet;
    Connectable &c = quiet;
    c.prepare();
    c.setProperty(pipeline::key::STOP, nullptr);
    // Even a null key has to pass through the inherited setProperty without effect.
    c.setProperty(nullptr, nullptr);
    c.unprepare();
    int item = 1;
    EXPECT_TRUE(quiet.tryPut(&item));
}

TEST(Elements, FilterNeitherOwnsNorKeepsOldSinks) {
    std::vector<std::string> log;
    Recorder first("first", log), second("second", log);
    auto *filter = new Increment();
    EXPECT_EQ(filter->getSink(), nullptr);
    filter->setSink(&first);
    pipeline::Generator<int> &generator = *filter;
    // Both views must reach the same sink pointer: the item 4 then arrives at second as 5, and
    // first gets nothing from the filter.
    generator.setSink(&second); // replaces, through the generator view too
    int item = 4;
    filter->tryPut(&item);
    // Were the filter to delete its sink, a second.delete entry would appear between the two
    // expected ones.
    delete filter;
    int later = 9;
    first.tryPut(&later);
    EXPECT_EQ(log, (std::vector<std::string>{"second.put5", "first.put9"}));
}

TEST(Elements, BufferIsOneConnectable) {
    Fifo fifo;
    Sink<int> &asSink = fifo;
    pipeline::Source<int> &asSource = fifo;
    // Each base pointer is converted to Connectable separately. Equal addresses mean that the sink
    // side and the source side share one Connectable subobject, so a property set through either
    // side lands in the same override.
    EXPECT_EQ(static_cast<Connectable *>(&asSink), static_cast<Connectable *>(&asSource));
    asSink.setProperty(pipeline::key::JOB, nullptr);
    EXPECT_EQ(fifo.lastKey, pipeline::key::JOB);
    asSource.setProperty(pipeline::key::STOP, nullptr);
    EXPECT_EQ(fifo.lastKey, pipeline::key::STOP);

    // 77 is a marker: it must survive the failed tryGet on the empty buffer.
    int out = 77;
    EXPECT_FALSE(asSource.tryGet(out));
    EXPECT_EQ(out, 77);
    int a = 1, b = 2;
    asSink.tryPut(&a);
    asSink.tryPut(&b);
    EXPECT_EQ(fifo.size(), 2u);
    EXPECT_TRUE(asSource.tryGet(out));
    EXPECT_EQ(out, 1);
    EXPECT_EQ(fifo.size(), 1u);
}

// The expected log shows the order for members added as A, B, C: prepare, properties, unprepare
// and deletion all run C, B, A. The null added after A leaves no trace, so it is skipped rather
// than called.
TEST(ConnectableCollection, ServesAndDestroysInReverseOrder) {
    std::vector<std::string> log;
    {
        // The collection ends with this block, which puts the three deletions into the log before
        // it is compared.
        pipeline::ConnectableCollection members;
        members.add(new Recorder("A", log));
        members.add(nullptr);
        members.add(new Recorder("B", log));
        members.add(new Recorder("C", log));
        members.prepare();
        const bool silent = true;
        members.setProperty(pipeline::key::SILENT, &silent);
        members.unprepare();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"C.prepare", "B.prepare", "A.prepare", "C.silent=1",
                                             "B.silent=1", "A.silent=1", "C.unprepare", "B.unprepare",
                                             "A.unprepare", "C.delete", "B.delete", "A.delete"}));
}

TEST(ConnectableCollection, SecondAddOfAMemberIsRefused) {
    std::vector<std::string> log;
    // Declared after the log on purpose: the recorder B is still a member when the test ends, and
    // its destructor writes to the log.
    pipeline::ConnectableCollection members;
    auto *a = new Recorder("A", log);
    members.add(a);
    members.add(a);
    EXPECT_TRUE(members.contains(a));
    members.prepare();
    // A single entry after two adds shows that the member is held once.
    EXPECT_EQ(log, (std::vector<std::string>{"A.prepare"}));
    members.clear(); // deleted once; the sanitizer would catch a second delete
    EXPECT_EQ(log.back(), "A.delete");

    // Still usable after clear.
    members.add(new Recorder("B", log));
    members.prepare();
    EXPECT_EQ(log.back(), "B.prepare");
}

// Two increments inside a compound: items go in at the first member, and
// the last member feeds the compound's own sink.
class TwoSteps : public pipeline::CompoundFilter<int, int> {
public:
    // Wires first to second to relay. The compound's own sink is not known yet at construction, so
    // second gets the relay as a fixed target that setSink fills in later. The inner recorder is
    // on no item path; it is a member only to show which calls the compound forwards.
    TwoSteps(std::vector<std::string> &log) {
        first = new Increment();
        second = new Increment();
        recorder = new Recorder("inner", log);
        first->setSink(second);
        second->setSink(&relay);
        // From here on the collection owns the three elements and deletes them; the raw pointers
        // of this class serve only for wiring and access.
        members.add(first);
        members.add(second);
        members.add(recorder);
    }
    // The sink has to be stored twice: the base class keeps it as the compound's sink, and the
    // relay needs it to deliver items. Without the second step the relay's target would stay null
    // when the first item arrives.
    void setSink(Sink<int> *sink) override {
        CompoundFilter::setSink(sink);
        relay.target = sink;
    }
    bool tryPut(int *item) override { return first->tryPut(item); }

private:
    // Held by value and not added to the members, so it receives no forwarded calls and the
    // collection does not try to delete it. Its target must be set before an item flows.
    struct Relay : Sink<int> {
        bool tryPut(int *item) override { return target->tryPut(item); }
        Sink<int> *target = nullptr;
    };
    Increment *first;
    Increment *second;
    Recorder *recorder;
    Relay relay;
};

// The item 1 becomes 2 in the first member and 3 in the second, hence down.put3. The downstream
// recorder logs nothing else: properties, prepare, unprepare and deletion stop at the compound's
// members.
TEST(CompoundFilter, ForwardsToMembersButNotToItsSink) {
    std::vector<std::string> log;
    Recorder downstream("down", log);
    {
        TwoSteps compound(log);
        compound.setSink(&downstream);
        const bool silent = false;
        compound.setProperty(pipeline::key::SILENT, &silent);
        compound.prepare();
        int item = 1;
        EXPECT_TRUE(compound.tryPut(&item));
        compound.unprepare();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"inner.silent=0", "inner.prepare", "down.put3",
                                             "inner.unprepare", "inner.delete"}));
    int item = 0;
    EXPECT_TRUE(downstream.tryPut(&item)); // survives the compound
}

class Empty : public pipeline::CompoundFilter<int, int> {
public:
    bool tryPut(int *) override { return true; }
};

// Has no expectation beyond these calls returning: with no members, forwarding has nothing to
// visit.
TEST(CompoundFilter, WithoutMembersAcceptsEverything) {
    Empty empty;
    empty.prepare();
    empty.setProperty(pipeline::key::SYSTEM, nullptr);
    empty.unprepare();
}

TEST(While, StopsAtTheFirstRefusal) {
    std::vector<std::string> log;
    Recorder yes1("yes1", log), no("no", log, false), yes2("yes2", log);
    {
        pipeline::While<int> fanOut;
        int item = 5;
        // With no sink connected, nothing can refuse, so the answer is true.
        EXPECT_TRUE(fanOut.tryPut(&item));
        // Here setSink adds a sink instead of replacing the last one, and items visit sinks in the
        // order they were connected. The item 5 reaches yes1, is refused by no and does not get to
        // yes2.
        fanOut.setSink(&yes1);
        fanOut.setSink(&no);
        fanOut.setSink(&yes2);
        EXPECT_FALSE(fanOut.tryPut(&item));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"yes1.put5", "no.put5"}));
}

// An observer with two switches: open is the answer given before the item moves on, and invert
// flips the sink's result on its way back. The seen list records the calls and the result as it
// was before any flip.
class Gate : public pipeline::ObservableFilter<int>::Observer {
public:
    bool open = true;
    bool invert = false;
    std::vector<std::string> seen;
    bool notifyBefore(int *item) override {
        seen.push_back("before" + std::to_string(*item));
        return open;
    }
    bool notifyAfter(bool result) override {
        seen.push_back(std::string("after") + (result ? "1" : "0"));
        return invert ? !result : result;
    }
};

TEST(ObservableFilter, ObserverGuardsAndRewritesTheAnswer) {
    std::vector<std::string> log;
    Recorder yes("yes", log), no("no", log, false);
    Gate gate;
    int item = 2;
    {
        pipeline::ObservableFilter<int> filter(&gate);
        filter.setSink(&no);
        // A closed gate makes the filter answer false without calling the sink, and notifyAfter is
        // skipped too, which is why seen holds two before entries but a single after entry.
        gate.open = false;
        EXPECT_FALSE(filter.tryPut(&item));
        EXPECT_TRUE(log.empty());
        gate.open = true;
        // The sink answers false, the gate sees after0 and returns true, and that is what the
        // caller gets.
        gate.invert = true;
        EXPECT_TRUE(filter.tryPut(&item));
        EXPECT_EQ(gate.seen, (std::vector<std::string>{"before2", "before2", "after0"}));

        // The default observer passes the answer through.
        pipeline::ObservableFilter<int>::Observer plain;
        filter.setObserver(&plain);
        EXPECT_FALSE(filter.tryPut(&item));
        // Unlike the fan-out, this filter replaces its sink, so the answer now comes from yes.
        filter.setSink(&yes);
        EXPECT_TRUE(filter.tryPut(&item));
    }
    gate.seen.clear();
    EXPECT_TRUE(gate.notifyBefore(&item)); // the observer survives the filter
}

struct Collector {
    std::vector<int> items;
    // Keeps the item even when it refuses it: 1 gives true, 7 gives false, and both end up in
    // items.
    bool accept(int *item) {
        items.push_back(*item);
        return *item < 3;
    }
};

TEST(FunctionToSinkAdapter, CallsTheBoundFunction) {
    Collector collector;
    // Captures the collector by reference, so the collector must live as long as the sink is used.
    auto bound = [&collector](int *item) { return collector.accept(item); };
    pipeline::FunctionToSinkAdapter<decltype(bound), int> sink(bound);
    int a = 1, b = 7;
    EXPECT_TRUE(sink.tryPut(&a));
    EXPECT_FALSE(sink.tryPut(&b));
    EXPECT_EQ(collector.items, (std::vector<int>{1, 7}));

    // A function object with a const call operator. It holds a pointer to the vector, so any copy
    // of it appends to the same place.
    struct Append {
        std::vector<int> *out;
        bool operator()(int *item) const {
            out->push_back(*item);
            return true;
        }
    };
    std::vector<int> appended;
    pipeline::FunctionToSinkAdapter<Append, int> append(Append{&appended});
    append.prepare();
    EXPECT_TRUE(append.tryPut(&b));
    EXPECT_EQ(appended, std::vector<int>{7});
}

#ifndef NDEBUG
// The test build checks the callers' guarantee: items flow only once a sink is connected.
TEST(ObservableFilterDeathTest, AnItemBeforeASinkStopsTheTestBuild) {
    pipeline::ObservableFilter<int> filter;
    int item = 1;
    // The statement runs in a child process, so the abort does not end the test program. The
    // pattern fixes the header and the condition but leaves the line number open, so moving code
    // within that header does not break the test.
    EXPECT_DEATH(filter.tryPut(&item), "compound.h:[0-9]+: assertion failed: this->sink != nullptr");
}
#endif

} // namespace
