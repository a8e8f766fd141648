#pragma once

#include <cstdint>
#include <memory>

/// A Mersenne twister (MT19937) with the few distributions that simulation
/// needs. Every new generator takes the process-wide seed (initially 42) and
/// then advances it by one, so a run is reproducible for a given seed and a
/// given order of creation of generators. Not thread-safe.
class RandomGenerator {
public:
    /// Sets the seed of the next generator created; existing ones are untouched.
    static void setSeed(int32_t seed);
    /// The seed the next generator will take.
    static int32_t getSeed();

    RandomGenerator();
    RandomGenerator(const RandomGenerator &) = delete;
    RandomGenerator &operator=(const RandomGenerator &) = delete;
    ~RandomGenerator();

    // Each draw takes one 32-bit engine output x; u = x / 2^32 lies in [0, 1).

    /// u.
    double uniform01();
    /// a + ((b - a) * (u * M)) / M with M = 2^32 - 1: a value in [a, b) up to rounding.
    double uniform(double a, double b);
    /// -ln(1 - u) / rate; never infinite since u < 1.
    double exponential(double rate);
    /// floor(x * (n + 1) / 2^32): a value in [0, n] for n >= 0.
    int32_t uniformInt(int32_t n);

private:
    struct State;
    std::unique_ptr<State> state;
};
