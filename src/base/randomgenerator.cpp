#include "base/randomgenerator.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>

namespace {
int32_t processSeed = 42;
constexpr double SCALE = 1.0 / 4294967296.0;
constexpr double M = 4294967295.0;
} // namespace

struct RandomGenerator::State {
    explicit State(uint32_t seed) : engine(seed), full(0, 0xffffffffu) {}
    // One engine output, unchanged by the full-range distribution.
    uint32_t next() { return full(engine); }

    boost::random::mt19937 engine;
    boost::random::uniform_int_distribution<uint32_t> full;
};

void RandomGenerator::setSeed(int32_t seed) {
    processSeed = seed;
}

int32_t RandomGenerator::getSeed() {
    return processSeed;
}

RandomGenerator::RandomGenerator() : state(std::make_unique<State>(static_cast<uint32_t>(processSeed))) {
    // Wraps like the 32-bit seed itself.
    processSeed = static_cast<int32_t>(static_cast<uint32_t>(processSeed) + 1u);
}

RandomGenerator::~RandomGenerator() = default;

double RandomGenerator::uniform01() {
    return state->next() * SCALE;
}

double RandomGenerator::uniform(double a, double b) {
    const double u = state->next() * SCALE;
    return a + ((b - a) * (u * M)) / M;
}

double RandomGenerator::exponential(double rate) {
    const double u = state->next() * SCALE;
    return -std::log(1.0 - u) / rate;
}

int32_t RandomGenerator::uniformInt(int32_t n) {
    const uint64_t x = state->next();
    return static_cast<int32_t>((x * (static_cast<uint64_t>(n) + 1)) >> 32);
}
