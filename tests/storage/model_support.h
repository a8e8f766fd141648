#pragma once
// A small executable model for the table and store tests: two processes of three locations, two
// integer variables, one meta variable and two clocks besides the reference clock.

#include "base/pointer.h"
#include "dbm/constraints.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storagetest {

constexpr uint32_t DIM = 3;

/// One clock box: lo <= x <= hi, and y unbounded above (closed).
inline dbm::dbm_t box(int32_t lo, int32_t hi) {
    std::vector<raw_t> m(DIM * DIM);
    dbm::dbm_setUnconstrained(m.data(), DIM);
    dbm::dbm_tighten(m.data(), DIM, 0, 1, dbm_LE(-lo));
    dbm::dbm_tighten(m.data(), DIM, 1, 0, dbm_LE(hi));
    return dbm::dbm_t(m.data(), DIM);
}

class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() : system(new System()) {
        system->reserveLocations(6);
        for (int p = 0; p < 2; ++p) {
            base::Pointer<Process> process = new Process(3, "P" + std::to_string(p));
            for (int l = 0; l < 3; ++l) {
                Location *location = system->getLocations().add(p, l, "L" + std::to_string(l), false, false);
                process->setLocation(l, location);
            }
            process->setInitial(&system->getLocations().at(3 * p));
            system->addProcess(process);
        }
        system->addClock("t(0)");
        system->addClock("x");
        system->addClock("y");
        system->addStateVariable("i", -100, 100, 0);
        system->addStateVariable("j", -100000, 100000, 0);
        system->addMetaVariable("m", 0, 100, 0);
    }

    /// A pool state in locations (a, b), with integers (i, j), meta m and the given zones.
    SymbolicState *state(int a, int b, int32_t i, int32_t j, int32_t m, std::vector<dbm::dbm_t> zones) {
        SymbolicState *s = system->allocateState();
        s->setLocation(0, &system->getLocations().at(a));
        s->setLocation(1, &system->getLocations().at(3 + b));
        s->getVariables()[0] = i;
        s->getVariables()[1] = j;
        s->getMetaVariables()[0] = m;
        dbm::fed_t fed(DIM);
        for (const dbm::dbm_t &z : zones) {
            fed |= z;
        }
        s->getZone() = fed;
        s->setKeep(1);
        s->setTraceIndex(-1);
        return s;
    }

    size_t poolSize() { return system->getStatePool().size(); }

    base::Pointer<System> system;
};

} // namespace storagetest
