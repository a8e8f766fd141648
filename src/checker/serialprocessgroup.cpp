/*
 * Stands in for a process group of one: number 0 of 1, with nothing to await.
 */
#include "checker/processgroup.h"

void startProcessGroup(int *, char ***) {}

int32_t processNumber() {
    return 0;
}

int32_t processCount() {
    return 1;
}

void synchroniseProcesses() {}

void abortProcessGroup() {}

void awaitAbortByFirstProcess() {}

int groupInterruptSignal() {
    return 0;
}
