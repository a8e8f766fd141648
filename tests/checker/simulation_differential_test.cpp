// Simulation runs against the brute-force explorer's semantics: every discrete part that a random
// run of a random closed model (broadcast channels only, no priorities) passes through, as the
// simulate query records it, is one that the explorer reaches, and the location invariants hold at
// every recorded point. A run that breaks either took a transition or a delay the model does not
// allow.

#include "base/randomgenerator.h"
#include "checker_support.h"
#include "model/concretestate.h"
#include "model/location.h"
#include "model/system.h"
#include "support/compiledmodel.h"
#include "support/concreteexplorer.h"
#include "support/randommodels.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using checkertest::CheckerFixture;

// A discrete part as one number: the local index of each process's location in base 3 (processes
// have at most three locations), then v.
constexpr int BASE = 3;

int64_t code(ConcreteState &state) {
    int64_t value = 0;
    int64_t weight = 1;
    for (size_t p = 0; p < state.getProcessCount(); ++p, weight *= BASE) {
        value += weight * state.getLocation(unsigned(p))->getLocalIndex();
    }
    return value + weight * state.getIntArray().values[0];
}

/// The expression that computes code() of a state of the system.
std::string codeExpression(System &system) {
    std::ostringstream out;
    int64_t weight = 1;
    for (size_t p = 0; p < system.getProcesses().size(); ++p, weight *= BASE) {
        for (size_t l = 0; l < system.getLocations().size(); ++l) {
            const Location &location = system.getLocations().at(l);
            if (size_t(location.getProcessIndex()) == p && location.getLocalIndex() > 0) {
                out << "(" << system.getProcesses()[p]->getName() << "." << location.getName() << " ? "
                    << weight * location.getLocalIndex() << " : 0) + ";
            }
        }
    }
    out << weight << " * v";
    return out.str();
}

/// A random model as the simulator takes it, and per location invariant x <= c of a location l an
/// expression, l * (x - c), that is positive exactly where the invariant fails.
struct Simulated {
    std::string model;
    std::vector<std::string> invariants;
};

/// The model with broadcast channels only, and an exit rate of 1 on every location without an
/// invariant, which a random run needs to choose how long it stays there.
Simulated forSimulation(std::string model) {
    Simulated result;
    const size_t channels = model.find("chan a, b;");
    if (model.rfind("broadcast", channels) == std::string::npos) {
        model.insert(channels, "broadcast ");
    }
    std::string out;
    size_t at = 0;
    for (size_t state = model.find("state "); state != std::string::npos; state = model.find("state ", at)) {
        const size_t end = model.find(';', state);
        out += model.substr(at, state + 6 - at);
        // Invariants hold no commas.
        std::istringstream names(model.substr(state + 6, end - state - 6));
        const size_t process = model.rfind("process ", state) + 8;
        const std::string prefix = model.substr(process, model.find('(', process) - process) + ".";
        std::string name;
        for (bool first = true; std::getline(names, name, ','); first = false) {
            const size_t open = name.find('{');
            out += (first ? "" : ",") + name + (open == std::string::npos ? " [1]" : "");
            if (open != std::string::npos) {
                const std::string location = name.substr(name.find('l'), 2);
                // The invariants are one bound each: "x0 <= 6".
                std::istringstream invariant(name.substr(open + 1));
                std::string clock, bound;
                invariant >> clock >> bound >> bound;
                result.invariants.push_back(prefix + location + " * (" + clock + " - " + bound + ")");
            }
        }
        at = end;
    }
    result.model = out + model.substr(at);
    return result;
}

TEST(SimulationDifferential, runsPassOnlyThroughReachableDiscreteParts) {
    std::mt19937 random(soak::seed(20261214));
    int points = 0;
    for (int round = 0; round < soak::cases(16, 400); ++round) {
        const Simulated simulated = forSimulation(support::randomClosedModel(random));
        const std::string &model = simulated.model;
        if (model.find("priority") != std::string::npos) {
            continue; // the simulator refuses priorities
        }
        SCOPED_TRACE(model);
        support::CompiledModel compiled;
        ASSERT_TRUE(compiled.compile(model, support::Analysis::processes));
        support::ConcreteExplorer explorer(compiled.system.get(), support::SCALE * 3 + 1);
        explorer.reachableDiscreteParts();
        std::set<int64_t> reachable;
        explorer.forEachReached([&](ConcreteState &state) { reachable.insert(code(state)); });

        Options options;
        options.progress = false;
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options));
        RandomGenerator::setSeed(uint32_t(round) + 1);
        std::string query = "simulate 20 [<=40] {" + codeExpression(*compiled.system);
        for (const std::string &invariant : simulated.invariants) {
            query += ", " + invariant;
        }
        query += "}";
        // A run ends the query where a process cannot leave its location before its invariant expires
        // (a time-lock of the simulation's semantics); the runs so far are kept.
        const std::vector<int32_t> status = f.check(query);
        ASSERT_TRUE(status == std::vector<int32_t>{JOB_SATISFIED} ||
                    status == std::vector<int32_t>{JOB_ABORTED})
            << query;
        const std::vector<SimulationData> &data = f.jobs[0]->simulationData;
        if (data.empty()) {
            continue;
        }
        for (const std::vector<SimulationPoint> &run : data.at(0).runs) {
            for (const SimulationPoint &point : run) {
                ++points;
                EXPECT_EQ(point.value, std::floor(point.value));
                EXPECT_TRUE(reachable.count(int64_t(point.value)) != 0)
                    << "round " << round << ": a run reaches the unreachable discrete part " << point.value
                    << " at time " << point.time;
            }
        }
        for (size_t k = 1; k < data.size(); ++k) {
            for (const std::vector<SimulationPoint> &run : data[k].runs) {
                for (const SimulationPoint &point : run) {
                    EXPECT_LE(point.value, 1e-9) << "round " << round << ": " << simulated.invariants[k - 1]
                                                 << " fails at time " << point.time;
                }
            }
        }
    }
    EXPECT_GT(points, soak::cases(16, 400) * 20);
}

} // namespace
