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

/// Splits the input and runs check(model, queries) with the interrupt flag cleared.
template <class Check>
void runModelAndQueries(const uint8_t *data, size_t size, const char *defaultQueries, Check check) {
    std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    const std::string model = input.substr(0, split);
    const std::string queries = split == std::string::npos ? defaultQueries : input.substr(split + 1);
    clearInterrupt();
    try {
        check(model, queries);
    } catch (const std::logic_error &) {
        // Failed internal preconditions, not faults of the input: report them as crashes.
        throw;
    } catch (const std::exception &) {
        // The program reports every other exception as the end of the run, without a verdict.
    }
    clearInterrupt();
}
