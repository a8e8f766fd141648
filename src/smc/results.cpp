/*
 * Writes sampled curves as plain text for reading or comparison; a record without runs still
 * prints its name line, and an empty run its bracketed index.
 */
#include "smc/results.h"

#include <ostream>

void printSimulationData(const std::vector<SimulationData> &data, std::ostream &os) {
    for (const SimulationData &observed : data) {
        os << observed.name << ":\n";
        for (size_t run = 0; run < observed.runs.size(); ++run) {
            os << '[' << run << "]:";
            for (const SimulationPoint &point : observed.runs[run]) {
                os << " (" << point.time << ',' << point.value << ')';
            }
            os << '\n';
        }
    }
}
