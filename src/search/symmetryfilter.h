#pragma once
// Implemented in search/symmetryfilter.cpp.

#include "base/pointer.h"
#include "model/scalarset.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <vector>

class FilterConfiguration;

/// Symmetry reduction: rewrites every successor into the canonical representative of the states that
/// differ from it only by a permutation of the values of a scalarset, by sorting each scalarset's
/// elements with a fixed comparison of their locations, variables and clocks and renaming the state
/// accordingly. A successor with several zones leaves as one successor per zone, each canonised on
/// its own.
///
/// "verifier:SCALARSET_INFO" is a const std::vector<ScalarsetRecord>* read during the call. A
/// scalarset whose elements own vectors of different lengths is left out: its elements cannot be
/// paired, and not reducing keeps verdicts exact.
///
/// Callers guarantee: the scalarsets are set before prepare; every item's federation has a zone.
class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    using element_t = ScalarsetElement;
    using scalarset_t = ScalarsetRecord;

    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    void setProperty(const int *key, const void *value) override;
    /// Sets every permutation to the identity.
    void prepare() override;
    /// True when any of the sink's answers was.
    bool tryPut(Successor *successor) override;

    void canonize(SymbolicState *state);
    /// Whether element a must come after element b.
    bool compareElements(SymbolicState *state, const scalarset_t &set, const element_t &a,
                         const element_t &b) const;
    const std::vector<scalarset_t> &getScalarsets() const { return scalarsets; }
    const std::vector<std::vector<uint64_t>> &getPermutations() const { return permutations; }

private:
    /// Where a scalarset's variables stand, for sorting in time linear in what decides a comparison.
    /// Only for a scalarset whose data and element variables each lie in ascending variable index, each
    /// variable once, and whose elements hold data variables at the same positions.
    struct Layout {
        bool usable = false;
        std::vector<int64_t> dataOwner; ///< by data position: the element whose variable it is, or -1
        std::vector<bool> inData;       ///< by element variable position: whether it is a data variable
        std::vector<bool> inMetaData;   ///< the same for the meta variables
        // Of the state being sorted: the data positions holding each element id, in ascending order.
        std::vector<uint32_t> start, holders;
        std::vector<int32_t> values; ///< scratch of indexValues, kept to avoid allocating per state
        std::vector<uint32_t> next;  ///< the same
    };
    static Layout layoutOf(const scalarset_t &set);
    void indexValues(SymbolicState *state, const scalarset_t &set, Layout &layout) const;
    bool after(SymbolicState *state, const scalarset_t &set, const Layout *layout, const element_t &a,
               const element_t &b) const;
    int compareVariables(SymbolicState *state, const scalarset_t &set, const element_t &a,
                         const element_t &b) const;
    int compareIndexed(SymbolicState *state, const scalarset_t &set, const Layout &layout, const element_t &a,
                       const element_t &b) const;
    bool compareClocks(SymbolicState *state, const element_t &a, const element_t &b) const;
    void applyPermutation(SymbolicState *state, const scalarset_t &set, const Layout &layout,
                          std::vector<uint64_t> &p);
    /// Exchanges a and b; with renameData false the data keeps its values, for the caller to rename.
    void swapElements(SymbolicState *state, const scalarset_t &set, const element_t &a, const element_t &b,
                      bool renameData = true);

    std::vector<scalarset_t> scalarsets;
    std::vector<Layout> layouts;
    std::vector<std::vector<uint64_t>> permutations;
    std::vector<size_t> positions;      ///< scratch of applyPermutation
    std::vector<int32_t> image, holder; ///< scratch of applyPermutation: where each id went, and back
    base::Pointer<System> system;
};
