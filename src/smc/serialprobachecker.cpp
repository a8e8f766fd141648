// The serial forms of the probability and expected-value checkers: every run in this one process.

#include "smc/probachecker.h"
#include "smc/probaechecker.h"

void ProbaChecker::prepare() {
    StatisticalChecker::prepare();
}

// Runs either a sequential test, which adds one term per run to check.llr until decide returns
// something other than -1, or a fixed number of runs followed by an estimate. Decision 0 makes the
// verdict true.
bool ProbaChecker::tryPut(ConcreteState *initial) {
    Check check;
    begin(check);
    bool verdict = false;
    if (check.hypothesis) {
        while (!stopRequested()) {
            const bool bit = run(check, initial);
            // Leaving before the sum is updated keeps the outcome of a failed or interrupted run
            // out of the test.
            if (error || runCut()) {
                break;
            }
            check.llr += bit ? check.test.success : check.test.failure;
            const int32_t decision = check.test.decide(check.llr);
            if (decision != -1) {
                verdict = decision == 0;
                break;
            }
        }
    } else {
        while (runsDone < planned && !stopRequested()) {
            run(check, initial);
            if (error) {
                break;
            }
        }
        // A stopped series gets no estimate, and its verdict stays false.
        if (!error && runsDone == planned) {
            estimate(check);
            verdict = true;
        }
    }
    return end(check, verdict);
}

bool ProbaEChecker::tryPut(ConcreteState *initial) {
    runsDone = 0;
    std::vector<double> samples;
    double sum = 0;
    while (runsDone < runs && !stopRequested()) {
        const double extreme = run(initial);
        if (error) {
            return end(false);
        }
        // An interrupted run's extreme is partial, so it enters neither samples nor sum.
        if (runCut()) {
            break;
        }
        samples.push_back(extreme);
        sum += extreme;
        ++runsDone;
    }
    if (runsDone == runs && runs >= 1) {
        conclude(samples, sum, runs);
    }
    return end(true);
}
