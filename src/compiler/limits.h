#pragma once

// Sizes a model may ask for, checked while compiling, before anything of that size is allocated.

#include "base/exceptions.h"

#include <cstdint>
#include <vector>

namespace limits {

/// Cells (4 bytes each) the variables of the model may occupy: 4 Mi cells, 16 MiB of state. Every cell
/// also costs a variable record of about a hundred bytes. The environment variable
/// KALMUR_STATE_LIMIT (a number of bytes) replaces it; it is read once.
uint64_t stateBytes();

/// Bytes one zone of the model may take: 64 MiB, a matrix of 4096 x 4096 cells of 4 bytes, so 4095
/// clocks besides the reference clock. The environment variable KALMUR_ZONE_LIMIT (a number of bytes)
/// replaces it; it is read once.
uint64_t zoneBytes();

/// Copies one select edge or one unrolled sum, forall or exists may produce: 2^20.
constexpr uint64_t MAX_EXPANSION = uint64_t(1) << 20;

/// Throws CompileError "the state would need N bytes; the limit is M" when cells exceed the state limit.
void checkStateCells(uint64_t cells, base::position_t position);
/// Throws CompileError "the zone would need N bytes; the limit is M" when a zone over clocks clocks (the
/// reference clock included) exceeds the zone limit.
void checkZoneClocks(uint64_t clocks, base::position_t position);
/// Throws CompileError "the expansion would make N copies; the limit is M" above MAX_EXPANSION.
void checkExpansion(uint64_t copies, base::position_t position);

/// Throws CompileError "the scalar set would have N elements; the limit is M" above MAX_EXPANSION: every
/// element gets a record of its own, and symmetry reduction orders them in every state.
void checkScalarsetSize(uint64_t elements, base::position_t position);

/// a * b, saturated at UINT64_MAX.
uint64_t multiplyCopies(uint64_t a, uint64_t b);

/// How many combinations of values the ranges [lower[i], upper[i]] take (none empty), saturated.
uint64_t rangeCombinations(const std::vector<int32_t> &lower, const std::vector<int32_t> &upper);

/// Steps values, each within [lower[i], upper[i]], to the next combination, the first varying fastest;
/// false, with values back at lower, after the last.
bool nextCombination(std::vector<int32_t> &values, const std::vector<int32_t> &lower,
                     const std::vector<int32_t> &upper);

/// While it lives, the code being compiled is made in `factor` times as many copies: the copies of a
/// select edge, or the terms of an unrolled sum, forall or exists, each of which compiles what it
/// encloses again. The product with the enclosing copies is held to MAX_EXPANSION, so that nested
/// expansions that each fit cannot multiply past it.
class ExpansionScope {
public:
    ExpansionScope(uint64_t &copies, uint64_t factor, base::position_t position);
    ~ExpansionScope() { copies = saved; }
    ExpansionScope(const ExpansionScope &) = delete;
    ExpansionScope &operator=(const ExpansionScope &) = delete;

private:
    uint64_t &copies;
    const uint64_t saved;
};

} // namespace limits
