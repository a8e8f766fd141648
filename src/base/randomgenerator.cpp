/*
 * Turns a seed, process, property and generator number into a reproducible random stream and draws
 * from it. The four values held in `streams` are mixed into one key, which is expanded into a full
 * Mersenne twister state; each draw then advances only its own object's state. Construction and
 * restart() both use up a generator number, so their order decides which stream an object gets.
 * Call setSeed before startProperty, because it puts the property back to 0.
 */
#include "base/randomgenerator.h"

#include <array>
#include <boost/random/beta_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/triangle_distribution.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/weibull_distribution.hpp>
#include <cmath>
#include <cstdlib>

namespace {

/// Where the next generator's stream comes from.
struct Streams {
    int64_t seed = 42;
    int64_t process = 0;
    uint64_t property = 0;
    uint64_t generator = 0;
};

Streams streams;

constexpr double SCALE = 1.0 / 4294967296.0;
constexpr double M = 4294967295.0;
constexpr uint64_t GOLDEN_GAMMA = 0x9e3779b97f4a7c15u;
/// The generator numbers of the search orders' streams, apart from the simulation's, which count from 0.
constexpr uint64_t SEARCH_STREAMS = uint64_t{1} << 63;

/// The SplitMix64 finaliser: a bijection on 64 bits.
uint64_t finalise(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

/// One SplitMix64 step from state x: also a bijection, so x -> mix(x ^ c) keeps distinct x distinct.
uint64_t mix(uint64_t x) {
    return finalise(x + GOLDEN_GAMMA);
}

using Engine = boost::random::mt19937;

/// The full engine state filled from a SplitMix64 sequence started at key. The first output fills
/// words 1 and 2, which the twister uses whole (it keeps only the top bit of word 0), so distinct keys
/// give distinct states and thus distinct streams.
void seedEngine(Engine &engine, uint64_t key) {
    std::array<uint32_t, Engine::state_size> words{};
    uint64_t x = key;
    for (size_t k = 1; k < words.size(); k += 2) {
        x += GOLDEN_GAMMA;
        const uint64_t z = finalise(x);
        words[k] = static_cast<uint32_t>(z);
        // state_size is 624, so k runs over 1, 3, ... 623. At k = 623 there is no word 624, and
        // the high half goes to word 0 instead.
        if (k + 1 < words.size()) {
            words[k + 1] = static_cast<uint32_t>(z >> 32);
        } else {
            words[0] = static_cast<uint32_t>(z >> 32);
        }
    }
    auto first = words.begin();
    engine.seed(first, words.end());
}

} // namespace

struct RandomGenerator::State {
    explicit State(uint64_t key) : full(0, 0xffffffffu) { seedEngine(engine, key); }
    // One engine output, unchanged by the full-range distribution.
    uint32_t next() { return full(engine); }

    Engine engine;
    boost::random::uniform_int_distribution<uint32_t> full;
};

void RandomGenerator::setSeed(int64_t seed, int64_t process) {
    streams = Streams{seed, process, 0, 0};
}

void RandomGenerator::startProperty(uint64_t property) {
    streams.property = property;
    streams.generator = 0;
}

void RandomGenerator::seedSearchOrder(uint64_t round) {
    // Does not advance streams.generator, so seeding a search order leaves the streams of later
    // generators as they were.
    const uint64_t key = streamKey(streams.seed, streams.process, streams.property, SEARCH_STREAMS + round);
    std::array<unsigned short, 3> words{static_cast<unsigned short>(key),
                                        static_cast<unsigned short>(key >> 16),
                                        static_cast<unsigned short>(key >> 32)};
    seed48(words.data());
}

uint64_t RandomGenerator::streamKey(int64_t seed, int64_t process, uint64_t property, uint64_t generator) {
    // Mixing between the XORs keeps the arguments apart: with plain XOR, process 1 with property 2
    // would give the same key as process 2 with property 1.
    uint64_t key = mix(static_cast<uint64_t>(seed));
    key = mix(key ^ static_cast<uint64_t>(process));
    key = mix(key ^ property);
    return mix(key ^ generator);
}

RandomGenerator::RandomGenerator()
    : state(std::make_unique<State>(
          streamKey(streams.seed, streams.process, streams.property, streams.generator))) {
    ++streams.generator;
}

RandomGenerator::~RandomGenerator() = default;

double RandomGenerator::uniform01() {
    return state->next() * SCALE;
}

double RandomGenerator::uniform(double a, double b) {
    const double u = state->next() * SCALE;
    // On paper the two M factors cancel, but they take part in the rounding: simplifying the
    // expression can change the last bits of a draw.
    return a + ((b - a) * (u * M)) / M;
}

double RandomGenerator::exponential(double rate) {
    const double u = state->next() * SCALE;
    // u is at most 1 - 2^-32, so for a positive rate the result is at most 32 ln 2 / rate, about
    // 22.18 / rate.
    return -std::log(1.0 - u) / rate;
}

int32_t RandomGenerator::uniformInt(int32_t n) {
    const uint64_t x = state->next();
    // n is widened before the addition, so the largest int32_t does not overflow. With n = 5 and x
    // = 2^31 the product is 6 * 2^31 and the shift gives 3.
    return static_cast<int32_t>((x * (static_cast<uint64_t>(n) + 1)) >> 32);
}

uint64_t RandomGenerator::uniformIndex(uint64_t count) {
    if (count <= (uint64_t{1} << 32)) {
        return (uint64_t{state->next()} * count) >> 32;
    }
    // Separate statements fix the order of the two draws; within one expression it would be
    // unspecified, and the same seed could give different values.
    const uint64_t high = state->next();
    const uint64_t x = (high << 32) | state->next();
    return static_cast<uint64_t>((static_cast<unsigned __int128>(x) * count) >> 64);
}

void RandomGenerator::restart() {
    state = std::make_unique<State>(
        streamKey(streams.seed, streams.process, streams.property, streams.generator));
    ++streams.generator;
}

double RandomGenerator::normal(double mean, double deviation) {
    // The distribution object lives for this call only, so the engine state is all that carries
    // over between draws.
    return boost::random::normal_distribution<double>(mean, deviation)(state->engine);
}

double RandomGenerator::poisson(double mean) {
    return double(boost::random::poisson_distribution<int64_t, double>(mean)(state->engine));
}

double RandomGenerator::gamma(double shape, double scale) {
    return boost::random::gamma_distribution<double>(shape, scale)(state->engine);
}

double RandomGenerator::beta(double a, double b) {
    return boost::random::beta_distribution<double>(a, b)(state->engine);
}

double RandomGenerator::weibull(double shape, double scale) {
    return boost::random::weibull_distribution<double>(shape, scale)(state->engine);
}

double RandomGenerator::triangle(double a, double mode, double b) {
    return boost::random::triangle_distribution<double>(a, mode, b)(state->engine);
}

double RandomGenerator::arcsine(double a, double b) {
    // u = 0.5 gives sin^2(pi / 4) = 0.5, the midpoint of a and b.
    const double s = std::sin(1.5707963267948966 * uniform01());
    return a + (b - a) * s * s;
}
