#pragma once
// Shared helpers of the search tests: test-only byte code, clock constraints in the compiler's form,
// a recording sink and a fixture that builds small systems by hand.

#include "model/channel.h"
#include "model/clockexpr.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "model/variable.h"
#include "pipeline/connectable.h"
#include "support/bytecode.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace searchtest {

using namespace support; // the test-only byte code and clock constraints

/// clock := 0, writing the clock's variable (so that bounds stop there).
inline base::Pointer<Expression> resetClock(ClockVariable *clock) {
    base::Pointer<Expression> reset = code([clock](PublicState *s) {
        s->reset(static_cast<unsigned>(clock->getClockNumber()), 0);
        return 1;
    });
    reset->addWrite(static_cast<unsigned>(clock->getIndex()));
    return reset;
}

/// One item as it arrived: the state, the edges (copied) and whether it was the null mark.
struct Record {
    SymbolicState *state;
    std::vector<const Edge *> edges;
    bool mark;
};

/// Records every item; answers `answer`. With `owns` it releases the state of every item with
/// edges (as a store would) and of every closing call.
class RecordingSink : public pipeline::Sink<Successor> {
public:
    explicit RecordingSink(bool owns = false, bool answer = true) : owns(owns), answer(answer) {}
    bool tryPut(Successor *item) override {
        if (item == nullptr) {
            records.push_back({nullptr, {}, true});
            return answer;
        }
        Record r{item->state, {}, false};
        for (ConstEdgeArray e = item->edges; e != nullptr && *e != nullptr; ++e) {
            r.edges.push_back(*e);
        }
        records.push_back(r);
        if (owns) {
            item->state->release();
        }
        return answer;
    }
    std::vector<Record> records;
    bool owns;
    bool answer;
};

/// A fixture with a fresh system holding the reference clock "t(0)".
class SearchTest : public ::testing::Test {
protected:
    void TearDown() override { system = nullptr; }

    /// A process with the given locations (the first initial); room for 256 locations is reserved.
    base::Pointer<Process> addProcess(const std::string &name, const std::vector<std::string> &locations) {
        if (system->getLocations().size() == 0) {
            system->reserveLocations(256);
        }
        base::Pointer<Process> process = new Process(locations.size(), name);
        const int32_t index = static_cast<int32_t>(system->getProcesses().size());
        for (size_t l = 0; l < locations.size(); ++l) {
            process->setLocation(l, system->getLocations().add(index, static_cast<int32_t>(l),
                                                               name + "." + locations[l], false, false));
        }
        process->setInitial(process->getLocation(0));
        system->addProcess(process);
        return process;
    }

    /// An internal edge (sync 0) unless sync is given: +id sends, -id receives on channel id.
    Edge *addEdge(const base::Pointer<Process> &process, size_t source, size_t target, int32_t sync = 0) {
        base::Pointer<Edge> edge = new Edge();
        edge->setSource(process->getLocation(source));
        edge->setTarget(process->getLocation(target));
        if (sync == 0) {
            edge->setSync(new Constant(0), {}, "tau");
        } else {
            edge->setSync(new Constant(sync), {sync}, sync > 0 ? "c!" : "c?");
        }
        process->getEdges().push_back(edge);
        return edge.get();
    }

    ClockVariable *clock(const std::string &name) {
        return static_cast<ClockVariable *>(system->addClock(name));
    }
    unsigned number(const ClockVariable *c) const { return static_cast<unsigned>(c->getClockNumber()); }

    /// The initial state with every clock at 0 (no delay).
    SymbolicState *initial() { return system->getInitialState(); }
    size_t poolSize() { return system->getStatePool().size(); }

    base::Pointer<System> system = makeSystem();

private:
    static System *makeSystem() {
        System *s = new System();
        s->addClock("t(0)");
        return s;
    }
};

} // namespace searchtest
