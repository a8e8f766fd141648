#pragma once

// The option set of the pipelineopts harness, read from the first bytes of its input as the command
// line a user would give, so that an input replays through kalmurcheck with the same options.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The bytes at the start of the input that choose the options; the model and queries follow.
constexpr size_t OPTION_BYTES = 3;

/// The options the bytes choose, as command-line arguments (without program name and files).
/// byte 0: search order (bits 0-2), representation (bits 3-5), trace kind (bits 6-7);
/// byte 1: extrapolation (bits 0-2), -T (bit 3), -u (bit 4), symbolic traces (bits 5-6), the old
/// model syntax (bit 7, which is no option but KALMUR_OLD_SYNTAX: see oldSyntax);
/// byte 2: the seed of the random generators.
/// bytes must hold OPTION_BYTES bytes.
inline std::vector<std::string> optionArguments(const uint8_t *bytes) {
    static const char *const orders[] = {"-b", "-d", "-o2", "-o3", "-o4", "-o0", "-o1", nullptr};
    static const char *const representations[] = {nullptr, "-C", "-S0", "-S2", "-Z", "-A", "-S1", nullptr};
    static const char *const traces[] = {nullptr, "-t0", "-t1", "-t2"};
    static const char *const symbolic[] = {nullptr, "-y", "-Y", nullptr};
    const uint8_t first = bytes[0];
    const uint8_t second = bytes[1];
    std::vector<std::string> arguments{"-q", "-s"};
    auto add = [&arguments](const char *argument) {
        if (argument != nullptr) {
            arguments.emplace_back(argument);
        }
    };
    add(orders[first & 7]);
    const char *representation = representations[(first >> 3) & 7];
    add(representation);
    // Bit-state hashing allocates its whole table: a small one keeps each input to milliseconds.
    add("-H16");
    add(traces[first >> 6]);
    if ((second & 7) < 5) {
        arguments.push_back("-n" + std::to_string(second & 7));
    }
    // Reuse with bit-state hashing is refused before anything runs.
    if ((second & 8) != 0 && representation != representations[4]) {
        add("-T");
    }
    if ((second & 16) != 0) {
        add("-u");
    }
    add(symbolic[(second >> 5) & 3]);
    arguments.push_back("-r" + std::to_string(bytes[2]));
    return arguments;
}

/// Whether the bytes read the model in the old syntax.
inline bool oldSyntax(const uint8_t *bytes) {
    return (bytes[1] & 128) != 0;
}
