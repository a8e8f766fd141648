#pragma once

#include <cstdint>
#include <memory>

/// A Mersenne twister (MT19937) with the few distributions that simulation
/// needs. Every generator owns one stream, derived from the process-wide run
/// seed, the number of this process, the current property and the number of
/// generators created for that property before it, mixed through SplitMix64:
/// a run is reproducible for a given seed and a given order of creation of
/// generators, distinct processes never share a stream, and the streams of one
/// property do not repeat those of another. Not thread-safe.
class RandomGenerator {
public:
    /// Sets the run seed and the process number of the generators created from
    /// now on, and starts property 0 (the draws made before any property);
    /// existing generators are untouched.
    static void setSeed(int64_t seed, int64_t process = 0);
    /// Starts the streams of a property: the next generator is its first.
    static void startProperty(uint64_t property);
    /// Seeds the C library's 48-bit generator (lrand48), which the random search orders draw, for
    /// search `round` of the current property: a search draws the same order on the same process
    /// number whatever was drawn before, so process 0 repeating a search alone draws the serial one.
    static void seedSearchOrder(uint64_t round);

    RandomGenerator();
    RandomGenerator(const RandomGenerator &) = delete;
    RandomGenerator &operator=(const RandomGenerator &) = delete;
    ~RandomGenerator();

    /// The 64-bit key of the stream of generator number `generator` of a
    /// property: for fixed seed, property and generator, distinct processes
    /// give distinct keys, and distinct keys give distinct streams.
    static uint64_t streamKey(int64_t seed, int64_t process, uint64_t property, uint64_t generator);

    // Each draw takes one 32-bit engine output x; u = x / 2^32 lies in [0, 1).

    /// u.
    double uniform01();
    /// a + ((b - a) * (u * M)) / M with M = 2^32 - 1: a value in [a, b) up to rounding.
    double uniform(double a, double b);
    /// -ln(1 - u) / rate; never infinite since u < 1.
    double exponential(double rate);
    /// floor(x * (n + 1) / 2^32): a value in [0, n] for n >= 0.
    int32_t uniformInt(int32_t n);
    /// A value in [0, count) for count >= 1: floor(x * count / 2^32) while count fits 32 bits (so
    /// uniformInt(count - 1) where that applies), else from a 64-bit value made of two outputs.
    uint64_t uniformIndex(uint64_t count);

    /// Draws of the newer dialect's distributions with Boost.Random; the caller guarantees parameters
    /// the distribution accepts (positive shapes, scales and rates, a <= mode <= b with a < b).
    double normal(double mean, double deviation);
    double poisson(double mean);
    double gamma(double shape, double scale);
    double beta(double a, double b);
    double weibull(double shape, double scale);
    double triangle(double a, double mode, double b);
    /// a + (b - a) sin^2(pi u / 2), the arcsine law on [a, b] by its inverse distribution function.
    double arcsine(double a, double b);

    /// Takes the stream of a generator created now: the next generator number of the current property.
    void restart();

private:
    struct State;
    std::unique_ptr<State> state;
};
