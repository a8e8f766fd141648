#pragma once

#include <cstdint>

/// Memory and time figures of the running process.
struct ProcessInfo {
    uint64_t virtualMemory;  // KiB
    uint64_t residentMemory; // KiB
    uint64_t otherMemory;    // always 0
    uint64_t userTime;       // ms of processor time in user mode
    uint64_t systemTime;     // ms of processor time in the kernel
    uint64_t wallTime;       // ms since the Unix epoch
};

/// Fills info from the operating system. Never fails: a figure that cannot
/// be read is 0.
void base_getProcessInfo(ProcessInfo &info);
