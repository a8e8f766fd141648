#include "checker/processgroup.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mpi.h>
#include <thread>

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

void finaliseProcessGroup() {
    if (aborting) {
        return;
    }
    int finalised = 0;
    MPI_Finalized(&finalised);
    if (!finalised) {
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
}

int32_t processNumber() {
    return number;
}

int32_t processCount() {
    return count;
}

void synchroniseProcesses() {
    MPI_Barrier(MPI_COMM_WORLD);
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
