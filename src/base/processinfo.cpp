/*
 * Takes a snapshot of the process from three sources: the wall clock, the memory sizes in /proc
 * and the kernel's resource usage. Each is read independently, so a failing source leaves only its
 * own figures at 0.
 */
#include "base/processinfo.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

void base_getProcessInfo(ProcessInfo &info) {
    info = ProcessInfo{};

    timeval now;
    if (gettimeofday(&now, nullptr) == 0) {
        info.wallTime = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_usec) / 1000;
    }

    // /proc/self/statm: sizes in pages, total program size first, then resident.
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (FILE *statm = fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0;
        unsigned long long resident = 0;
        // Both numbers must parse, otherwise both memory figures stay 0.
        if (pageSize > 0 && fscanf(statm, "%llu %llu", &size, &resident) == 2) {
            // With 4096-byte pages, 300 pages give 1200 KiB.
            info.virtualMemory = size * static_cast<uint64_t>(pageSize) / 1024;
            info.residentMemory = resident * static_cast<uint64_t>(pageSize) / 1024;
        }
        fclose(statm);
    }

    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        // Fractions of a millisecond are cut: 2 s and 345678 us give 2345.
        info.userTime = static_cast<uint64_t>(usage.ru_utime.tv_sec) * 1000 +
                        static_cast<uint64_t>(usage.ru_utime.tv_usec) / 1000;
        info.systemTime = static_cast<uint64_t>(usage.ru_stime.tv_sec) * 1000 +
                          static_cast<uint64_t>(usage.ru_stime.tv_usec) / 1000;
    }
}
