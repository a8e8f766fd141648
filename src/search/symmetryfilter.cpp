#include "search/symmetryfilter.h"

#include "base/assert.h"
#include "model/location.h"
#include "model/process.h"
#include "model/variable.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <numeric>

namespace {

/// Elements can be paired position by position only when their vectors have equal lengths.
bool pairable(const ScalarsetRecord &set) {
    if (set.elements.size() != set.size) {
        return false;
    }
    for (const ScalarsetElement &e : set.elements) {
        const ScalarsetElement &f = set.elements.front();
        if (e.processes.size() != f.processes.size() || e.variables.size() != f.variables.size() ||
            e.metaVariables.size() != f.metaVariables.size() || e.clocks.size() != f.clocks.size()) {
            return false;
        }
    }
    return true;
}

} // namespace

pipeline::Connectable *SymmetryFilter::newInstance(const FilterConfiguration *) {
    return new SymmetryFilter();
}

void SymmetryFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SCALARSET_INFO) {
        scalarsets.clear();
        if (value != nullptr) {
            for (const scalarset_t &set : *static_cast<const std::vector<scalarset_t> *>(value)) {
                if (pairable(set)) {
                    scalarsets.push_back(set);
                }
            }
        }
    } else if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    }
}

void SymmetryFilter::prepare() {
    permutations.assign(scalarsets.size(), {});
    for (size_t s = 0; s < scalarsets.size(); ++s) {
        permutations[s].resize(scalarsets[s].size);
        std::iota(permutations[s].begin(), permutations[s].end(), 0);
    }
}

bool SymmetryFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    bool answer = false;
    const dbm::fed_t zones = state->getZone();
    if (zones.size() > 1) {
        for (const dbm::fdbm_t *node = zones.head()->next; node != nullptr; node = node->next) {
            SymbolicState *part = state->cloneDiscrete();
            part->setZone(dbm::fed_t(node->zone));
            canonize(part);
            Successor item(part, successor->edges);
            answer = sink->tryPut(&item) || answer;
        }
        state->setZone(dbm::fed_t(zones.head()->zone));
    }
    canonize(state);
    answer = sink->tryPut(successor) || answer;
    return answer;
}

void SymmetryFilter::canonize(SymbolicState *state) {
    for (size_t s = 0; s < scalarsets.size(); ++s) {
        const scalarset_t &set = scalarsets[s];
        std::vector<uint64_t> &p = permutations[s];
        auto after = [&](uint64_t a, uint64_t b) {
            return compareElements(state, set, set.elements[a], set.elements[b]);
        };
        // Cocktail shaker sort: the permutation is short and usually nearly sorted.
        size_t m = 1, l = p.size();
        while (m < l) {
            bool swapped = false;
            for (size_t b = m; b < l; ++b) {
                if (after(p[b - 1], p[b])) {
                    std::swap(p[b - 1], p[b]);
                    swapped = true;
                }
            }
            if (!swapped) {
                break;
            }
            for (size_t d = l - 2; d >= m; --d) {
                if (after(p[d - 1], p[d])) {
                    std::swap(p[d - 1], p[d]);
                }
            }
            ++m;
            --l;
        }
        applyPermutation(state, set, p);
    }
}

void SymmetryFilter::applyPermutation(SymbolicState *state, const scalarset_t &set,
                                      std::vector<uint64_t> &p) {
    // Where each element stands, so that finding it costs nothing: a scan made this quadratic.
    std::vector<size_t> &at = positions;
    at.resize(p.size());
    for (size_t k = 0; k < p.size(); ++k) {
        at[p[k]] = k;
    }
    for (size_t k = 0; k < p.size(); ++k) {
        if (p[k] == k) {
            continue;
        }
        const size_t j = at[k];
        KALMUR_ASSERT(j > k && p[j] == k);
        swapElements(state, set, set.elements[p[k]], set.elements[k]);
        p[j] = p[k];
        at[p[j]] = j;
        p[k] = k;
    }
}

bool SymmetryFilter::compareElements(SymbolicState *state, const scalarset_t &set, const element_t &a,
                                     const element_t &b) const {
    for (size_t i = 0; i < a.processes.size(); ++i) {
        const int32_t x = state->getLocation(unsigned(a.processes[i]))->getLocalIndex();
        const int32_t y = state->getLocation(unsigned(b.processes[i]))->getLocalIndex();
        if (y < x) {
            return true;
        }
        if (x < y) {
            return false;
        }
    }
    const int order = compareVariables(state, set, a, b);
    if (order != 0) {
        return order < 0;
    }
    return compareClocks(state, a, b);
}

int SymmetryFilter::compareVariables(SymbolicState *state, const scalarset_t &set, const element_t &a,
                                     const element_t &b) const {
    const int32_t idA = int32_t(a.id), idB = int32_t(b.id);
    // Merge the scalarset's data (holding element ids) with A's own variables by variable index.
    size_t d = 0, q = 0;
    while (d < set.data.size() || q < a.variables.size()) {
        const bool takeData = q == a.variables.size() ||
                              (d < set.data.size() && set.data[d]->getIndex() < a.variables[q]->getIndex());
        const bool both = d < set.data.size() && q < a.variables.size() && set.data[d] == a.variables[q];
        if (both) {
            const int32_t x = a.variables[q]->getValue(state);
            int32_t y = b.variables[q]->getValue(state);
            y = y == idA ? idB : y == idB ? idA : y;
            ++d;
            ++q;
            if (x != y) {
                return x < y ? 1 : -1;
            }
        } else if (takeData) {
            const int32_t v = set.data[d++]->getValue(state);
            if (v == idA) {
                return 1;
            }
            if (v == idB) {
                return -1;
            }
        } else {
            const int32_t x = a.variables[q]->getValue(state);
            const int32_t y = b.variables[q]->getValue(state);
            ++q;
            if (x != y) {
                return x < y ? 1 : -1;
            }
        }
    }
    return 0;
}

bool SymmetryFilter::compareClocks(SymbolicState *state, const element_t &a, const element_t &b) const {
    const dbm::dbm_t &zone = state->getZone().head()->zone;
    for (size_t i = 0; i < a.clocks.size(); ++i) {
        const uint32_t x = a.clocks[i], y = b.clocks[i];
        const raw_t xy = zone(x, y), yx = zone(y, x);
        const int32_t bxy = dbm_raw2bound(xy), byx = dbm_raw2bound(yx);
        if (bxy >= 1 && byx >= 1) {
            continue;
        }
        if (bxy >= 1 && byx <= 0) {
            return true;
        }
        if (xy == dbm_LE(0) && yx == dbm_LE(0)) {
            continue;
        }
        return false;
    }
    return false;
}

void SymmetryFilter::swapElements(SymbolicState *state, const scalarset_t &set, const element_t &a,
                                  const element_t &b) {
    const int32_t idA = int32_t(a.id), idB = int32_t(b.id);
    auto rename = [&](const std::vector<Variable *> &variables) {
        for (Variable *v : variables) {
            const int32_t value = v->getValue(state);
            if (value == idA) {
                v->setValue(state, idB);
            } else if (value == idB) {
                v->setValue(state, idA);
            }
        }
    };
    rename(set.data);
    rename(set.metaData);
    for (size_t i = 0; i < a.processes.size(); ++i) {
        const unsigned p = unsigned(a.processes[i]), q = unsigned(b.processes[i]);
        const size_t localP = size_t(state->getLocation(p)->getLocalIndex());
        const size_t localQ = size_t(state->getLocation(q)->getLocalIndex());
        const std::vector<base::Pointer<Process>> &processes = state->getSystem()->getProcesses();
        state->setLocation(p, processes[p]->getLocation(localQ));
        state->setLocation(q, processes[q]->getLocation(localP));
    }
    auto exchange = [&](const std::vector<Variable *> &x, const std::vector<Variable *> &y) {
        for (size_t i = 0; i < x.size(); ++i) {
            const int32_t u = x[i]->getValue(state), v = y[i]->getValue(state);
            x[i]->setValue(state, v);
            y[i]->setValue(state, u);
        }
    };
    exchange(a.variables, b.variables);
    exchange(a.metaVariables, b.metaVariables);
    for (size_t i = 0; i < a.clocks.size(); ++i) {
        state->getZone().swapClocks(a.clocks[i], b.clocks[i]);
    }
}
