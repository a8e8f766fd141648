// Concrete simulation steps (delay stage, then transition stage) on one state changed in place, for
// 1, 10 and 50 independent processes, in steps per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/concretestate.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"
#include "smc/concretedelay.h"
#include "smc/concretetrans.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

namespace {

/// Each process waits between 2 and 5 time units on its own clock, then counts a step.
std::string workers(int processes) {
    // The guard x >= 2 and the invariant x <= 5 give the window of 2 to 5; x is reset on entering
    // busy, which may then last up to 1 more unit. The modulo takes n from 999 back to 0, so long
    // runs stay inside its declared range.
    return "const int N = " + std::to_string(processes) +
           ";\n"
           "typedef int[1,N] id_t;\n"
           "process P(const id_t pid) {\n"
           "  clock x;\n"
           "  int[0,1000] n;\n"
           "  state idle { x <= 5 }, busy { x <= 1 };\n"
           "  init idle;\n"
           "  trans idle -> busy { guard x >= 2; assign x = 0; },\n"
           "        busy -> idle { assign n = (n + 1) % 1000; };\n"
           "}\n"
           "system P;\n";
}

// Accepts each state without looking at it; the steps are counted in the timed loop.
class Counter : public pipeline::Sink<ConcreteState> {
public:
    bool tryPut(ConcreteState *) override { return true; }
};

void simulateSteps(benchmark::State &state) {
    auto parsed = std::make_unique<ZEDA::TimedAutomataSystem>();
    const std::string text = workers(static_cast<int>(state.range(0)));
    if (!ZEDA::loadTextModelString(text.c_str(), parsed.get(), true)) {
        state.SkipWithError("model errors");
        return;
    }
    base::Pointer<Compiler> compiler = new Compiler(parsed.get());
    base::Pointer<System> system = compiler->compile();
    system->analyseProcesses();

    ConcreteDelay delay;
    ConcreteTrans trans;
    Counter query;
    std::string feedback;
    bool error = false;
    int64_t steps = 0;
    // Both stages share one message text and one error flag, so the loop has a single place to
    // check whichever stage fails. They keep pointers to these locals, which must outlive the last
    // step.
    delay.setProperty(pipeline::key::SYSTEM, system.get());
    delay.setProperty(pipeline::key::FEEDBACK, &feedback);
    trans.setProperty(pipeline::key::SYSTEM, system.get());
    trans.setProperty(pipeline::key::FEEDBACK, &feedback);
    delay.errorFlag = &error;
    trans.errorFlag = &error;
    trans.steps = &steps;
    delay.setSink(&trans);
    trans.setSink(&query);
    trans.prepare();
    trans.cacheFlags = delay.getCacheFlags();

    // Owned here and only lent to the stages, so each step continues from the state the previous
    // one left.
    std::unique_ptr<ConcreteState> run(ConcreteState::createInitial(system.get()));
    // One warm-up step sizes every scratch buffer.
    delay.tryPut(run.get());
    int64_t done = 0;
    for (auto _ : state) {
        // One call runs the delay stage, the transition stage and the final sink. SkipWithError
        // does not leave the loop by itself, hence the break.
        if (!delay.tryPut(run.get()) || error) {
            state.SkipWithError(feedback.c_str());
            break;
        }
        ++done;
    }
    // Only completed steps count; the warm-up step is not among them.
    state.SetItemsProcessed(done);
}

} // namespace

BENCHMARK(simulateSteps)->Arg(1)->Arg(10)->Arg(50);
