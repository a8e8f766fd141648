#include "checker/processgroup.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mpi.h>
#include <thread>
#include <vector>

namespace {

int32_t number = 0;
int32_t count = 1;
/// Address space set aside at start and given back before an abort, so that Open MPI can still
/// allocate what it needs to tell the others (printing its help text) after this process ran out.
void *abortReserve = nullptr;
constexpr size_t ABORT_RESERVE_BYTES = 8 << 20;
/// Set once the abort started: should Open MPI exit from inside it, finalising would wait for the
/// other processes, which wait for this one.
bool aborting = false;

/// The synchronisation's own messages, apart from those of searches and simulations.
MPI_Comm syncComm = MPI_COMM_NULL;
constexpr int ARRIVED_TAG = 1;
/// What process 0 answers a process that arrived: go on to the next property, or finalise.
enum class Release : int { NEXT_PROPERTY = 2, END_OF_RUN = 3 };
/// Set once process 0 released this process for the end of the run: its finalisation meets no more.
bool releasedForEnd = false;
/// Process 0's releases of the last synchronisation: every other process took its release before it
/// went on, so they complete at the next synchronisation or at finalisation without waiting.
std::vector<MPI_Request> releases;
/// A process waiting for process 0 sleeps between looks, from the first pause doubling up to the
/// longest: a release that comes soon is taken soon, and a long wait costs a few per cent of a core
/// where polling cost half of one (a wake-up costs 0.1 to 0.2 ms of CPU on a loaded virtual machine).
/// The longest pause bounds how late an idle process notices.
constexpr std::chrono::microseconds FIRST_PAUSE(2);
constexpr std::chrono::microseconds LONGEST_PAUSE(4000);

/// Waits for the requests, sleeping between tests.
void awaitIdly(MPI_Request *requests, int n, MPI_Status *statuses) {
    std::chrono::microseconds pause = FIRST_PAUSE;
    for (;;) {
        int done = 0;
        MPI_Testall(n, requests, &done, statuses);
        if (done != 0) {
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, LONGEST_PAUSE);
    }
}

void completeReleases() {
    MPI_Waitall(static_cast<int>(releases.size()), releases.data(), MPI_STATUSES_IGNORE);
    releases.clear();
}

/// Not a barrier of Open MPI, whose waiting processes poll: the others tell process 0 that they
/// arrived and sleep until it releases them. Process 0 waits at full speed and never for a sleeping
/// process. Returns the release that process 0 gave.
Release meet(Release given) {
    if (number == 0) {
        completeReleases();
        for (int other = 1; other < count; ++other) {
            MPI_Recv(nullptr, 0, MPI_BYTE, other, ARRIVED_TAG, syncComm, MPI_STATUS_IGNORE);
        }
        releases.resize(static_cast<size_t>(count - 1));
        for (int other = 1; other < count; ++other) {
            MPI_Isend(nullptr, 0, MPI_BYTE, other, static_cast<int>(given), syncComm,
                      &releases[static_cast<size_t>(other - 1)]);
        }
        return given;
    }
    MPI_Request requests[2];
    MPI_Status statuses[2];
    MPI_Irecv(nullptr, 0, MPI_BYTE, 0, MPI_ANY_TAG, syncComm, &requests[0]);
    MPI_Isend(nullptr, 0, MPI_BYTE, 0, ARRIVED_TAG, syncComm, &requests[1]);
    awaitIdly(requests, 2, statuses);
    return static_cast<Release>(statuses[0].MPI_TAG);
}

void finaliseProcessGroup() {
    if (aborting) {
        return;
    }
    int finalised = 0;
    MPI_Finalized(&finalised);
    if (!finalised) {
        // Open MPI's finalisation polls while it waits for process 0, which may still be answering its
        // last property alone or freeing its stores.
        if (!releasedForEnd) {
            meet(Release::END_OF_RUN);
        }
        completeReleases();
        MPI_Finalize();
    }
}

} // namespace

void startProcessGroup(int *argc, char ***argv) {
    MPI_Init(argc, argv);
    atexit(finaliseProcessGroup);
    // Never touched: it takes address space, not memory.
    abortReserve = std::malloc(ABORT_RESERVE_BYTES);
    int size = 1;
    int rank = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    count = size;
    number = rank;
    MPI_Comm_dup(MPI_COMM_WORLD, &syncComm);
}

int32_t processNumber() {
    return number;
}

int32_t processCount() {
    return count;
}

void synchroniseProcesses() {
    if (meet(Release::NEXT_PROPERTY) == Release::NEXT_PROPERTY) {
        return;
    }
    // Process 0 ended the run (interrupted) while this process waited for the next property, and waits
    // in its finalisation for this one. Process 0 reports the run and gives its status; this process
    // has nothing to add and ends with 0, so that the launcher's note names process 0 alone.
    releasedForEnd = true;
    std::exit(0);
}

void awaitAbortByFirstProcess() {
    if (number == 0) {
        return;
    }
    // Process 0 meets the same exception at about the same point, since a barrier starts every property.
    std::this_thread::sleep_for(std::chrono::seconds(10));
}

void abortProcessGroup() {
    aborting = true;
    std::free(abortReserve);
    abortReserve = nullptr;
    std::cout.flush();
    std::cerr.flush();
    fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, 1);
    // MPI_Abort does not return; should it, leave without the finalisation the others would wait for.
    _Exit(1);
}

int groupInterruptSignal() {
    return SIGTERM;
}
