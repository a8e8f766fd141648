#pragma once

// The parts of a model that belong to the values of a scalarset, as the compiler records them and
// symmetry reduction permutes them. Plain values: copying one copies its vectors.

#include <cstdint>
#include <vector>

class Variable;

/// The part of the model that belongs to one value of a scalarset. Elements of one scalarset are built
/// by the same declarations in the same order, so entries at equal positions correspond.
struct ScalarsetElement {
    uint32_t id = 0;
    std::vector<int32_t> processes;
    std::vector<Variable *> variables;
    std::vector<Variable *> metaVariables;
    std::vector<uint32_t> clocks;
};

/// One scalarset: its size, the variables whose values are its element ids, and its elements
/// (element i has id i).
struct ScalarsetRecord {
    uint64_t size = 0;
    std::vector<Variable *> data;
    std::vector<Variable *> metaData;
    std::vector<ScalarsetElement> elements;
};
