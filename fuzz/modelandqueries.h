#pragma once

// The input form shared by the harnesses that check whole models: model text, then after the first NUL
// the queries (a default when there is none).

#include "base/interrupt.h"
#include "model/channel.h"
#include "model/symbolicstate.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

/// The two texts of an input.
struct ModelAndQueries {
    std::string model;
    std::string queries;
};

/// Splits the input at its first NUL; without one, the queries are defaultQueries.
inline ModelAndQueries splitModelAndQueries(const uint8_t *data, size_t size, const char *defaultQueries) {
    std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    if (split == std::string::npos) {
        return {input, defaultQueries};
    }
    return {input.substr(0, split), input.substr(split + 1)};
}

/// Splits the input and runs check(model, queries) with the interrupt flag cleared.
template <class Check>
void runModelAndQueries(const uint8_t *data, size_t size, const char *defaultQueries, Check check) {
    const ModelAndQueries texts = splitModelAndQueries(data, size, defaultQueries);
    clearInterrupt();
    try {
        check(texts.model, texts.queries);
    } catch (const std::logic_error &) {
        // Failed internal preconditions, not faults of the input: report them as crashes.
        throw;
    } catch (const std::exception &) {
        // The program reports every other exception as the end of the run, without a verdict.
    }
    clearInterrupt();
}
