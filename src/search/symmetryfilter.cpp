/*
 * Sorts the elements of each scalarset by what the state says about them, then rewrites the state
 * so that they stand in that order. setProperty stores the scalarsets and derives a layout for
 * each, prepare sizes the permutations, and canonize then runs per single-zone state: it sorts
 * element numbers while the state stays unchanged, and applyPermutation carries out the result by
 * pairwise exchanges. A usable layout speeds up both the comparison and the renaming of ids;
 * without one, slower paths give the same order. The entries of scalarsets, layouts and
 * permutations correspond by position.
 */
#include "search/symmetryfilter.h"

#include "base/assert.h"
#include "model/location.h"
#include "model/process.h"
#include "model/variable.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {

/// Elements can be paired position by position only when their vectors have equal lengths.
bool pairable(const ScalarsetRecord &set) {
    // The sort runs over set.size numbers that index elements, so the two counts must agree.
    if (set.elements.size() != set.size) {
        return false;
    }
    // Comparing each element with the first is enough, since equal lengths carry over from one to
    // another.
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
        // Rebuilt from the filtered list, because canonize looks up layouts and scalarsets with
        // the same index.
        layouts.clear();
        for (const scalarset_t &set : scalarsets) {
            layouts.push_back(layoutOf(set));
        }
    } else if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    }
}

void SymmetryFilter::prepare() {
    // canonize indexes this by scalarset, so prepare has to run again after the scalarsets change.
    permutations.assign(scalarsets.size(), {});
    for (size_t s = 0; s < scalarsets.size(); ++s) {
        permutations[s].resize(scalarsets[s].size);
        std::iota(permutations[s].begin(), permutations[s].end(), 0);
    }
}

bool SymmetryFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    bool answer = false;
    // A copy of the federation, so the loop still has its zones when the state's own zone is
    // replaced below.
    const dbm::fed_t zones = state->getZone();
    if (zones.size() > 1) {
        // Starts at the second zone: the first stays with the original state. With three zones,
        // two clones leave first and the original last. Cloning has to precede canonize(state), so
        // that each part starts from the unsorted discrete state.
        for (const dbm::fdbm_t *node = zones.head()->next; node != nullptr; node = node->next) {
            SymbolicState *part = state->cloneDiscrete();
            part->setZone(dbm::fed_t(node->zone));
            canonize(part);
            Successor item(part, successor->edges);
            // The sink is called on the left of the or, so an earlier true does not skip the call.
            answer = sink->tryPut(&item) || answer;
        }
        state->setZone(dbm::fed_t(zones.head()->zone));
    }
    canonize(state);
    answer = sink->tryPut(successor) || answer;
    return answer;
}

SymmetryFilter::Layout SymmetryFilter::layoutOf(const scalarset_t &set) {
    // Strictly ascending, so a variable listed twice fails too.
    auto ascending = [](const std::vector<Variable *> &variables) {
        for (size_t i = 1; i < variables.size(); ++i) {
            if (variables[i - 1]->getIndex() >= variables[i]->getIndex()) {
                return false;
            }
        }
        return true;
    };
    // Maps each variable to its position; emplace refuses a second entry, which reports a
    // duplicate. A duplicate would be renamed twice by the single pass in applyPermutation.
    auto positions = [](const std::vector<Variable *> &variables,
                        std::unordered_map<const Variable *, size_t> &at) {
        for (size_t i = 0; i < variables.size(); ++i) {
            if (!at.emplace(variables[i], i).second) {
                return false;
            }
        }
        return true;
    };
    std::unordered_map<const Variable *, size_t> dataAt, metaAt;
    // An empty layout has usable false, which sends comparisons to compareVariables and renaming
    // to swapElements.
    if (set.elements.empty() || !ascending(set.data) || !positions(set.data, dataAt) ||
        !positions(set.metaData, metaAt)) {
        return {};
    }
    Layout layout;
    layout.dataOwner.assign(set.data.size(), -1);
    // The first element sets the pattern that the others must match position by position.
    // Otherwise an exchange could move a value between a variable that gets renamed and one that
    // does not.
    for (const Variable *v : set.elements.front().variables) {
        layout.inData.push_back(dataAt.count(v) != 0);
    }
    for (const Variable *v : set.elements.front().metaVariables) {
        layout.inMetaData.push_back(metaAt.count(v) != 0);
    }
    for (const element_t &e : set.elements) {
        if (!ascending(e.variables)) {
            return {};
        }
        for (size_t q = 0; q < e.variables.size(); ++q) {
            const auto found = dataAt.find(e.variables[q]);
            if ((found != dataAt.end()) != layout.inData[q]) {
                return {};
            }
            if (found != dataAt.end()) {
                // A data variable can have one owner at most, since dataOwner has room for a
                // single id.
                if (layout.dataOwner[found->second] != -1) {
                    return {};
                }
                layout.dataOwner[found->second] = int64_t(e.id);
            }
        }
        for (size_t q = 0; q < e.metaVariables.size(); ++q) {
            if ((metaAt.count(e.metaVariables[q]) != 0) != layout.inMetaData[q]) {
                return {};
            }
        }
    }
    layout.usable = true;
    return layout;
}

void SymmetryFilter::indexValues(SymbolicState *state, const scalarset_t &set, Layout &layout) const {
    const size_t n = set.elements.size();
    // Counting sort of data positions by the id they hold. With n = 3 and values 2, 0, 2, 5, the
    // counts 0, 1, 0, 2 add up to start = 0, 1, 1, 3 and holders = 1, 0, 2: id 0 is held at
    // position 1, id 1 nowhere, id 2 at positions 0 and 2. The value 5 is no element id and is
    // skipped.
    layout.start.assign(n + 1, 0);
    std::vector<int32_t> &values = layout.values;
    values.resize(set.data.size());
    for (size_t d = 0; d < set.data.size(); ++d) {
        // Counted one slot further on, so that the running sum turns slot v into the beginning of
        // v's range.
        values[d] = set.data[d]->getValue(state);
        if (values[d] >= 0 && size_t(values[d]) < n) {
            ++layout.start[size_t(values[d]) + 1];
        }
    }
    for (size_t e = 0; e < n; ++e) {
        layout.start[e + 1] += layout.start[e];
    }
    layout.holders.resize(layout.start[n]);
    std::vector<uint32_t> &next = layout.next;
    // The next free slot of each id. Filling in order of d keeps every range ascending, which
    // firstHolder relies on.
    next.assign(layout.start.begin(), layout.start.end() - 1);
    for (size_t d = 0; d < set.data.size(); ++d) {
        if (values[d] >= 0 && size_t(values[d]) < n) {
            layout.holders[next[size_t(values[d])]++] = uint32_t(d);
        }
    }
}

void SymmetryFilter::canonize(SymbolicState *state) {
    for (size_t s = 0; s < scalarsets.size(); ++s) {
        const scalarset_t &set = scalarsets[s];
        std::vector<uint64_t> &p = permutations[s];
        Layout &layout = layouts[s];
        // Must precede the sort, which reads this index; it stays valid throughout because sorting
        // moves only the numbers in p.
        if (layout.usable) {
            indexValues(state, set, layout);
        }
        auto after = [&](uint64_t a, uint64_t b) {
            return this->after(state, set, layout.usable ? &layout : nullptr, set.elements[a],
                               set.elements[b]);
        };
        // Cocktail shaker sort: the permutation is short and usually nearly sorted.
        size_t m = 1, l = p.size();
        // The unsorted part is p[m - 1] to p[l - 1]. The forward pass brings its last element to
        // the end, the backward pass its first to the front, and both limits then move inwards.
        while (m < l) {
            bool swapped = false;
            for (size_t b = m; b < l; ++b) {
                if (after(p[b - 1], p[b])) {
                    std::swap(p[b - 1], p[b]);
                    swapped = true;
                }
            }
            // No exchange in a forward pass means the whole part is in order.
            if (!swapped) {
                break;
            }
            // m is at least 1, so the unsigned d stops before it could wrap, and l - 2 is not
            // negative because m < l.
            for (size_t d = l - 2; d >= m; --d) {
                if (after(p[d - 1], p[d])) {
                    std::swap(p[d - 1], p[d]);
                }
            }
            ++m;
            --l;
        }
        // Leaves p as the identity again, which is where the sort of the next state starts.
        applyPermutation(state, set, layout, p);
    }
}

void SymmetryFilter::applyPermutation(SymbolicState *state, const scalarset_t &set, const Layout &layout,
                                      std::vector<uint64_t> &p) {
    // With a usable layout the data is renamed once at the end: renaming every data variable at each
    // exchange costs the data's size times the exchanges. Exchanges move values only between data
    // variables or only between others, so renaming last gives the same values.
    const bool renameLast = layout.usable;
    // image tells where the content of an original id stands now, holder which original id an
    // element now contains; both start as the identity.
    if (renameLast) {
        image.resize(p.size());
        std::iota(image.begin(), image.end(), 0);
        holder = image;
    }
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
        // Positions below k are finished, so k can only stand further on.
        const size_t j = at[k];
        KALMUR_ASSERT(j > k && p[j] == k);
        const element_t &a = set.elements[p[k]], &b = set.elements[k];
        // Slot k receives the content of p[k], and the old content of k moves to slot p[k].
        swapElements(state, set, a, b, !renameLast);
        if (renameLast) {
            // Exchanges chain, so they are followed through the original ids. With ids equal to
            // positions and p = 2, 0, 1, elements 2 and 0 are exchanged, then 2 and 1; image ends
            // as 1, 2, 0, so a data value 0 becomes 1, 1 becomes 2 and 2 becomes 0.
            const int32_t fromA = holder[a.id], fromB = holder[b.id];
            image[size_t(fromA)] = int32_t(b.id);
            image[size_t(fromB)] = int32_t(a.id);
            holder[a.id] = fromB;
            holder[b.id] = fromA;
        }
        // Position j wanted the content of k, which now sits in slot p[k], so j has to ask for
        // that slot from here on.
        p[j] = p[k];
        at[p[j]] = j;
        p[k] = k;
    }
    if (renameLast) {
        for (const std::vector<Variable *> *variables : {&set.data, &set.metaData}) {
            for (Variable *v : *variables) {
                // Values outside the id range name no element and stay as they are.
                const int32_t value = v->getValue(state);
                if (value >= 0 && size_t(value) < image.size() && image[size_t(value)] != value) {
                    v->setValue(state, image[size_t(value)]);
                }
            }
        }
    }
}

bool SymmetryFilter::compareElements(SymbolicState *state, const scalarset_t &set, const element_t &a,
                                     const element_t &b) const {
    // Without a layout no index has to be built for the state first.
    return after(state, set, nullptr, a, b);
}

bool SymmetryFilter::after(SymbolicState *state, const scalarset_t &set, const Layout *layout,
                           const element_t &a, const element_t &b) const {
    // Locations decide first, the smaller local index going to the front; variables and then
    // clocks are consulted only on a tie.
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
    const int order =
        layout != nullptr ? compareIndexed(state, set, *layout, a, b) : compareVariables(state, set, a, b);
    // The variable comparisons return 1 when a goes first, -1 when b does and 0 when nothing
    // differs.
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
        // The variable belongs to a and may hold an id, so b's counterpart is read as if the two
        // ids were exchanged. With ids 0 and 1, if a's variable holds 0 and b's holds 1, each
        // names its own element and the pair counts as equal.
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
            // In data that is not a's own, the element named first goes first; other values do not
            // tell the two apart.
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

int SymmetryFilter::compareIndexed(SymbolicState *state, const scalarset_t &set, const Layout &layout,
                                   const element_t &a, const element_t &b) const {
    // compareVariables decides at the first variable by index that tells a from b: a data variable not
    // A's own holding A's or B's id, or a pair of own variables that differ. Find the first of each.
    const int32_t idA = int32_t(a.id), idB = int32_t(b.id);
    // Skips a's own variables, which the loop over pairs below compares. Ranges ascend by position
    // and data by variable index, so the first hit has the lowest index.
    auto firstHolder = [&](int32_t id) -> const Variable * {
        for (uint32_t k = layout.start[size_t(id)]; k < layout.start[size_t(id) + 1]; ++k) {
            if (layout.dataOwner[layout.holders[k]] != idA) {
                return set.data[layout.holders[k]];
            }
        }
        return nullptr;
    };
    const Variable *holdsA = firstHolder(idA), *holdsB = firstHolder(idB);
    const Variable *decides = holdsA;
    int order = holdsA != nullptr ? 1 : 0;
    // The lower index wins: if index 7 holds a's id and index 4 holds b's, the order is -1, unless
    // a pair of own variables below index 4 differs.
    if (holdsB != nullptr && (decides == nullptr || holdsB->getIndex() < decides->getIndex())) {
        decides = holdsB;
        order = -1;
    }
    for (size_t q = 0; q < a.variables.size(); ++q) {
        // Own variables ascend, so the later ones all lie behind the deciding data variable.
        if (decides != nullptr && a.variables[q]->getIndex() > decides->getIndex()) {
            break;
        }
        const int32_t x = a.variables[q]->getValue(state);
        int32_t y = b.variables[q]->getValue(state);
        if (layout.inData[q]) {
            y = y == idA ? idB : y == idB ? idA : y;
        }
        if (x != y) {
            return x < y ? 1 : -1;
        }
    }
    return order;
}

bool SymmetryFilter::compareClocks(SymbolicState *state, const element_t &a, const element_t &b) const {
    // Reads the first zone only, which is why tryPut gives each state a single one.
    const dbm::dbm_t &zone = state->getZone().head()->zone;
    for (size_t i = 0; i < a.clocks.size(); ++i) {
        const uint32_t x = a.clocks[i], y = b.clocks[i];
        const raw_t xy = zone(x, y), yx = zone(y, x);
        const int32_t bxy = dbm_raw2bound(xy), byx = dbm_raw2bound(yx);
        // Either clock may be ahead of the other, so this pair says nothing about the order.
        if (bxy >= 1 && byx >= 1) {
            continue;
        }
        // Here y never exceeds x, while x may exceed y. If x - y ranges from 0 to 3, the bounds
        // are 3 and 0, and a comes after b.
        if (bxy >= 1 && byx <= 0) {
            return true;
        }
        // Both differences are at most 0, so the clocks are equal and the next pair decides.
        if (xy == dbm_LE(0) && yx == dbm_LE(0)) {
            continue;
        }
        return false;
    }
    return false;
}

void SymmetryFilter::swapElements(SymbolicState *state, const scalarset_t &set, const element_t &a,
                                  const element_t &b, bool renameData) {
    // Expects a and b to be different elements of the same scalarset, with vectors of equal
    // length.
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
    if (renameData) {
        rename(set.data);
        rename(set.metaData);
    }
    for (size_t i = 0; i < a.processes.size(); ++i) {
        const unsigned p = unsigned(a.processes[i]), q = unsigned(b.processes[i]);
        // Both indices are read before either location is set. The index is what moves, because
        // each process has to get a location of its own.
        const size_t localP = size_t(state->getLocation(p)->getLocalIndex());
        const size_t localQ = size_t(state->getLocation(q)->getLocalIndex());
        const std::vector<base::Pointer<Process>> &processes = state->getSystem()->getProcesses();
        state->setLocation(p, processes[p]->getLocation(localQ));
        state->setLocation(q, processes[q]->getLocation(localP));
    }
    // Values move unchanged; ids inside them are renamed by the pass above or by applyPermutation
    // at its end.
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
        // Swapping clocks in the zone carries their bounds along with the element.
        state->getZone().swapClocks(a.clocks[i], b.clocks[i]);
    }
}
