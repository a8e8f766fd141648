#pragma once
// Shared helpers of the model tests: test-only byte code that assigns and copies values, and a
// fixture that gives each test a system of its own to build by hand.
// Hand-built systems start with the reference clock "t(0)".

#include "model/channel.h"
#include "model/clockexpr.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "model/variable.h"
#include "support/bytecode.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace modeltest {

using namespace support; // the test-only byte code and clock constraints

/// variable := value (the interpreter's way: setValue; the result is the success flag).
inline base::Pointer<Expression> assign(Variable *variable, int32_t value) {
    return code([variable, value](PublicState *s) { return variable->setValue(s, value) ? 1 : 0; }, {},
                {static_cast<unsigned>(variable->getIndex())});
}

/// target := source, both integer variables.
inline base::Pointer<Expression> copyValue(Variable *target, Variable *source) {
    return code([target, source](PublicState *s) { return target->setValue(s, source->evaluate(s)) ? 1 : 0; },
                {static_cast<unsigned>(source->getIndex())}, {static_cast<unsigned>(target->getIndex())});
}

/// Clock copy x := y as the interpreter does it (assignClock on the state).
inline base::Pointer<Expression> copyClock(ClockVariable *x, ClockVariable *y) {
    return code(
        [x, y](PublicState *s) {
            s->assignClock(static_cast<unsigned>(x->getClockNumber()),
                           static_cast<unsigned>(y->getClockNumber()));
            return 1;
        },
        {static_cast<unsigned>(y->getIndex())}, {static_cast<unsigned>(x->getIndex())});
}

/// A double-valued expression (a rate): leaves value in the state's double result cell.
inline base::Pointer<Expression> doubleValue(double value) {
    return code([value](PublicState *s) {
        s->setDoubleResult(value);
        return 0;
    });
}

/// A fresh system with the reference clock "t(0)".
class ModelTest : public ::testing::Test {
protected:
    void TearDown() override {
        system = nullptr; // the system (and its pool) goes first
    }

    /// A process with the given location names (the first is initial), its locations added to the
    /// system's table (room for 64 locations is reserved on first use) and the process added.
    base::Pointer<Process> addProcess(const std::string &name,
                                      const std::vector<std::string> &locationNames) {
        if (system->getLocations().size() == 0) {
            system->reserveLocations(64);
        }
        base::Pointer<Process> process = new Process(locationNames.size(), name);
        const int32_t index = static_cast<int32_t>(system->getProcesses().size());
        for (size_t l = 0; l < locationNames.size(); ++l) {
            Location *location =
                system->getLocations().add(index, static_cast<int32_t>(l), locationNames[l], false, false);
            process->setLocation(l, location);
        }
        process->setInitial(process->getLocation(0));
        system->addProcess(process);
        return process;
    }

    /// A new edge from source to target of process, appended to the process's edge list.
    base::Pointer<Edge> addEdge(const base::Pointer<Process> &process, size_t source, size_t target) {
        base::Pointer<Edge> edge = new Edge();
        edge->setSource(process->getLocation(source));
        edge->setTarget(process->getLocation(target));
        edge->setSync(new Constant(0), {}, "tau");
        process->getEdges().push_back(edge);
        return edge;
    }

    ClockVariable *clock(const std::string &name) {
        return static_cast<ClockVariable *>(system->addClock(name));
    }

    base::Pointer<System> system = makeSystem();

private:
    static System *makeSystem() {
        System *s = new System();
        s->addClock("t(0)");
        return s;
    }
};

} // namespace modeltest
