/*
 * Splits the runs of a check over the processes of MPI_COMM_WORLD and merges their results on
 * process 0. In a hypothesis test each process counts successes per batch of 32 runs. A worker
 * sends its counts through a ring of 16 synchronous sends, and process 0 files them in a table
 * with a row per process and a column per round, from which evaluateRounds updates the likelihood
 * ratio and may decide. finish then exchanges stops and end reports and receives what is still in
 * transit. The combine functions are collective, so every process must call them in the same
 * order.
 */
#include "smc/distributedhypothesistest.h"

#include "model/edge.h"
#include "model/process.h"
#include "model/system.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Must equal the number of RunMessage enumerators; with a smaller value the last kinds of one
// property would share tags with the first kinds of the next.
constexpr int messageKinds = 7;

/// A message of no content; MPI still wants a buffer.
int nothing = 0;

/// The end report of a worker: 8 bytes, the batches sent and the error flag.
struct EndReport {
    int32_t sent;
    char error;
    char unused[3];
};
// The struct travels as raw MPI_BYTE, so sender and receiver must agree on its size and layout.
static_assert(sizeof(EndReport) == 8);

} // namespace

int worldRank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int worldSize() {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

// Gives each property a block of seven consecutive tags, so property 2 with Batch (2) yields 2 * 7
// + 2 = 16. With a limit of 32767 there are 32768 / 7 = 4681 blocks and the highest tag is 32766;
// property 4681 wraps round to the block of property 0.
int messageTag(int32_t property, RunMessage kind) {
    int *upper = nullptr;
    int found = 0;
    MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &upper, &found);
    // The standard guarantees at least 32767.
    const int64_t limit = found != 0 && upper != nullptr ? *upper : 32767;
    const int64_t blocks = (limit + 1) / messageKinds;
    // Widening before the negation keeps the most negative int32_t from overflowing.
    const int64_t block = (property < 0 ? -static_cast<int64_t>(property) : property) % blocks;
    return static_cast<int>(block * messageKinds + static_cast<int>(kind));
}

void sendStopToWorkers(int tag, StopKind kind) {
    int32_t message = static_cast<int32_t>(kind);
    // All sends read the one message variable, which must stay alive until MPI_Waitall returns.
    // With a single process the vector is empty and nothing is sent.
    std::vector<MPI_Request> requests(static_cast<size_t>(worldSize() - 1), MPI_REQUEST_NULL);
    for (size_t w = 1; w <= requests.size(); ++w) {
        MPI_Isend(&message, 1, MPI_INT, static_cast<int>(w), tag, MPI_COMM_WORLD, &requests[w - 1]);
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
}

// The two roles allocate different state: a worker gets only the ring and its 16 send buffers,
// process 0 only the receives and the table. The polling and evaluating methods therefore must not
// run on a worker, nor sendBatch on process 0. slots is never resized later, because pending MPI
// calls hold pointers into it.
DistributedHypothesisTest::DistributedHypothesisTest(int32_t property)
    : rank(worldRank()), size(worldSize()), stopTag(messageTag(property, RunMessage::Stop)),
      errorStopTag(messageTag(property, RunMessage::ErrorStop)),
      batchTag(messageTag(property, RunMessage::Batch)),
      reportTag(messageTag(property, RunMessage::EndReport)) {
    if (rank != 0) {
        ring.assign(columns, MPI_REQUEST_NULL);
        slots.assign(columns, 0);
    } else {
        receives.assign(static_cast<size_t>(size - 1), MPI_REQUEST_NULL);
        received.assign(static_cast<size_t>(size - 1), 0);
        slots.assign(static_cast<size_t>(size) * columns, 0);
        filledFlags.assign(static_cast<size_t>(size) * columns, 0);
        rowFull.assign(static_cast<size_t>(size), 0);
    }
}

// evaluateRounds relies on failure being at least as large as success: only then does counting
// missing runs as failures give the largest possible ratio.
void DistributedHypothesisTest::setBounds(double success, double failure, double lower, double upper) {
    successIncrement = success;
    failureIncrement = failure;
    lowerThreshold = lower;
    upperThreshold = upper;
}

// At most one receive per worker is pending. As MPI keeps messages of one sender and tag in order,
// a worker's nth batch lands in round n without carrying a round number.
void DistributedHypothesisTest::postReceive(int32_t worker, int32_t column) {
    MPI_Irecv(&slot(worker, column), 1, MPI_INT, worker, batchTag, MPI_COMM_WORLD, &receives[worker - 1]);
}

void DistributedHypothesisTest::postReceives() {
    if (rank != 0) {
        return;
    }
    for (int32_t w = 1; w < size; ++w) {
        postReceive(w, currentRound);
    }
}

void DistributedHypothesisTest::postStopReceive() {
    if (rank == 0) {
        MPI_Irecv(&nothing, 0, MPI_INT, MPI_ANY_SOURCE, errorStopTag, MPI_COMM_WORLD, &stopRequest);
    } else {
        MPI_Irecv(&stopKind, 1, MPI_INT, 0, stopTag, MPI_COMM_WORLD, &stopRequest);
    }
}

bool DistributedHypothesisTest::stopReceived() {
    // MPI_Test reports a null request as done, so without this check a stop would seem to have
    // arrived before postStopReceive or after the receive has completed. stopTaken keeps the
    // answer once the request is gone.
    if (!stopTaken && stopRequest != MPI_REQUEST_NULL) {
        int done = 0;
        MPI_Test(&stopRequest, &done, MPI_STATUS_IGNORE);
        if (done != 0) {
            stopTaken = true;
            if (rank == 0) {
                ++errorStopsTaken;
            }
        }
    }
    return stopTaken;
}

bool DistributedHypothesisTest::checkOver() {
    // stopKind is read only after the receive has completed. On process 0 it keeps its initial 0,
    // SHARE_DONE, so the answer there is false.
    return stopReceived() && stopKind == static_cast<int32_t>(StopKind::CHECK_OVER);
}

bool DistributedHypothesisTest::timeToPoll() {
    // Once the counter passes 28, each call answers true until evaluateRounds resets it. Below
    // that, one randomly picked worker is probed, which costs a single MPI_Test per run.
    if (++pollCounter > pollInterval) {
        return true;
    }
    if (size == 1) {
        return false;
    }
    const int32_t w = rand() % (size - 1) + 1;
    // If this worker's batch for the current round is already here, a further one cannot complete
    // that round, so it is not worth a poll.
    if (filled(w, currentRound) != 0 || receives[w - 1] == MPI_REQUEST_NULL) {
        return false;
    }
    // A receive completed here is recorded by the pollWorkers that follows: its test of the now empty
    // request reports completion at once.
    int done = 0;
    MPI_Test(&receives[w - 1], &done, MPI_STATUS_IGNORE);
    return done != 0;
}

void DistributedHypothesisTest::takeResult(int32_t worker, int32_t column) {
    filled(worker, column) = 1;
    ++received[worker - 1];
    arrived = true;
    // The table is circular: with currentRound 3, filling column 2 makes the following column 3,
    // which still holds an unevaluated result. No receive is posted then, and evaluateRounds posts
    // it when it frees the column.
    const int32_t following = (column + 1) % columns;
    if (following == currentRound) {
        rowFull[worker] = 1;
    } else {
        postReceive(worker, following);
    }
}

// For each worker the filled columns run without a gap from currentRound, so the first empty one
// is where its pending receive writes. takeResult posts the next receive, so one call can collect
// several batches from the same worker. The arrived flag may also have been set by putLocalBatch,
// in which case process 0's own batch is evaluated here.
int DistributedHypothesisTest::pollWorkers(double &llr) {
    for (int32_t w = 1; w < size; ++w) {
        if (rowFull[w] != 0) {
            continue;
        }
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t c = (currentRound + i) % columns;
            if (filled(w, c) != 0) {
                continue;
            }
            int done = 0;
            MPI_Test(&receives[w - 1], &done, MPI_STATUS_IGNORE);
            if (done == 0) {
                break;
            }
            takeResult(w, c);
            if (rowFull[w] != 0) {
                break;
            }
        }
    }
    if (!arrived) {
        return undecided;
    }
    arrived = false;
    return evaluateRounds(llr);
}

int DistributedHypothesisTest::putLocalBatch(int32_t successes, double &llr) {
    if (rowFull[0] != 0) {
        // Sixteen batches ahead of the slowest worker: wait for the current round, or for an error stop
        // from a worker that will send no more.
        std::vector<MPI_Request> waiting;
        std::vector<int32_t> owners;
        for (;;) {
            // The list is rebuilt on each pass because takeResult replaces the request of the
            // worker just served. The stop request, when watched, comes last, so its index equals
            // owners.size().
            waiting.clear();
            owners.clear();
            for (int32_t w = 1; w < size; ++w) {
                if (filled(w, currentRound) == 0) {
                    waiting.push_back(receives[w - 1]);
                    owners.push_back(w);
                }
            }
            if (owners.empty()) {
                break;
            }
            const bool watchStop = !stopTaken && stopRequest != MPI_REQUEST_NULL;
            if (watchStop) {
                waiting.push_back(stopRequest);
            }
            int index = MPI_UNDEFINED;
            MPI_Waitany(static_cast<int>(waiting.size()), waiting.data(), &index, MPI_STATUS_IGNORE);
            if (watchStop && index == static_cast<int>(owners.size())) {
                stopRequest = MPI_REQUEST_NULL;
                stopTaken = true;
                ++errorStopsTaken;
                return stopped;
            }
            const int32_t w = owners[static_cast<size_t>(index)];
            // MPI_Waitany cleared only the copy in waiting; the original handle is stale and must
            // be cleared by hand before takeResult posts a new receive.
            receives[w - 1] = MPI_REQUEST_NULL;
            takeResult(w, currentRound);
        }
        // The current round is now complete, so this either decides or frees at least one column,
        // which makes room for the batch below.
        const int decision = evaluateRounds(llr);
        if (decision != undecided) {
            return decision;
        }
    }
    slot(0, ownColumn) = successes;
    filled(0, ownColumn) = 1;
    ownColumn = (ownColumn + 1) % columns;
    rowFull[0] = ownColumn == currentRound ? 1 : 0;
    // Makes the next pollWorkers evaluate even if no worker result has come in; this call itself
    // does not judge the new batch.
    arrived = true;
    return undecided;
}

// Walks up to eight rounds from currentRound and bounds the ratio from both sides. As rows have no
// gaps, complete rounds come first, and up to there both bounds equal the exact ratio. A test is
// decided early only if no outcome of the missing batches could change the verdict. A decision
// returns before currentRound is advanced, so it must be the last evaluation.
int DistributedHypothesisTest::evaluateRounds(double &llr) {
    const double perRound = static_cast<double>(batchSize) * size;
    double optimistic = llr;  // missing batches counted as all failures: the largest ratio
    double pessimistic = llr; // missing batches counted as all successes: the smallest ratio
    int32_t consumed = 0;
    bool lastComplete = false;
    for (int32_t i = 0; i < roundsPerEvaluation; ++i) {
        const int32_t c = (currentRound + i) % columns;
        int32_t k = 0;
        double r = 0;
        for (int32_t p = 0; p < size; ++p) {
            if (filled(p, c) != 0) {
                ++k;
                r += slot(p, c);
            }
        }
        if (k == 0) {
            break;
        }
        // With 4 processes and two batches in, holding 20 and 30 successes, r is 50 and g is 50 +
        // 64 = 114. The optimistic ratio then counts 50 successes and 78 failures, the pessimistic
        // one 114 and 14.
        const double g = r + static_cast<double>(batchSize) * (size - k);
        optimistic += r * successIncrement + (perRound - r) * failureIncrement;
        lastComplete = k == size;
        if (lastComplete) {
            for (int32_t p = 0; p < size; ++p) {
                filled(p, c) = 0;
                // A full row had no receive pending, and the column just freed is the one after
                // its newest result, so reception resumes here. Row 0 is filled locally and needs
                // none.
                if (rowFull[p] != 0) {
                    rowFull[p] = 0;
                    if (p != 0) {
                        postReceive(p, c);
                    }
                }
            }
            llr = optimistic;
            ++consumed;
        }
        if (optimistic <= lowerThreshold) {
            return accepted;
        }
        pessimistic += g * successIncrement + (perRound - g) * failureIncrement;
        if (pessimistic >= upperThreshold) {
            return rejected;
        }
    }
    currentRound = (currentRound + consumed) % columns;
    if (lastComplete) {
        // Restarts the count from the position in the current batch: after 10 runs, the next 18
        // calls of timeToPoll only probe and the 19th forces a poll. Called from putLocalBatch,
        // batchRuns is still 32, so the next call polls at once.
        pollCounter = batchRuns;
    }
    return undecided;
}

int DistributedHypothesisTest::addRun(bool success, double &llr) {
    ++batchRuns;
    if (success) {
        ++batchSuccesses;
    }
    if (batchRuns < batchSize) {
        return undecided;
    }
    const int result = rank == 0 ? putLocalBatch(batchSuccesses, llr) : sendBatch(batchSuccesses);
    // Reset only after the call above, since evaluateRounds reads batchRuns.
    batchRuns = 0;
    batchSuccesses = 0;
    return result;
}

int DistributedHypothesisTest::sendBatch(int32_t successes) {
    if (ringFull) {
        // Sixteen sends pending: wait for the oldest, or for the stop, which makes further batches moot.
        if (!stopTaken && stopRequest != MPI_REQUEST_NULL) {
            // MPI_Waitany works on copies, so both handles are written back. If the stop wins, the
            // batch is dropped without being counted in batchesSent, which keeps the end report
            // equal to what was really sent.
            MPI_Request both[2] = {ring[oldest], stopRequest};
            int index = MPI_UNDEFINED;
            MPI_Waitany(2, both, &index, MPI_STATUS_IGNORE);
            ring[oldest] = both[0];
            stopRequest = both[1];
            if (index == 1) {
                stopTaken = true;
                return stopped;
            }
        } else {
            MPI_Wait(&ring[oldest], MPI_STATUS_IGNORE);
        }
        oldest = (oldest + 1) % columns;
        ringFull = false;
    }
    // This buffer belongs to MPI until its send completes, which the wait above has ensured for a
    // reused slot.
    slots[next] = successes;
    // A synchronous send stays pending until process 0 has taken the result. A buffered one completes
    // at once, so the ring never filled and a worker ran on for as long as process 0 took to decide.
    MPI_Issend(&slots[next], 1, MPI_INT, 0, batchTag, MPI_COMM_WORLD, &ring[next]);
    next = (next + 1) % columns;
    // next equals oldest both when the ring is empty and when it is full, hence the separate flag.
    // The first 16 batches go out without waiting; the 17th waits for the first, the 18th for the
    // second.
    ringFull = next == oldest;
    ++batchesSent;
    return undecided;
}

// The error flag limits a worker to one error stop and is repeated in its end report, so finish
// can tell from the reports how many such messages to receive.
void DistributedHypothesisTest::sendStop() {
    if (rank == 0 || error) {
        return;
    }
    MPI_Send(&nothing, 0, MPI_INT, 0, errorStopTag, MPI_COMM_WORLD);
    error = true;
}

int32_t DistributedHypothesisTest::finish(StopKind kind) {
    finished = true;
    if (rank != 0) {
        if (!stopTaken) {
            MPI_Wait(&stopRequest, MPI_STATUS_IGNORE);
            stopTaken = true;
        }
        EndReport report{};
        report.sent = batchesSent;
        report.error = error ? 1 : 0;
        // The report must go out before the wait on the ring: the pending synchronous sends
        // complete only when process 0 receives them, and it learns from this report how many to
        // expect. The other order would deadlock.
        MPI_Send(&report, sizeof report, MPI_BYTE, 0, reportTag, MPI_COMM_WORLD);
        MPI_Waitall(columns, ring.data(), MPI_STATUSES_IGNORE);
        return 0;
    }

    sendStopToWorkers(stopTag, kind);
    const size_t workers = static_cast<size_t>(size - 1);
    std::vector<MPI_Request> requests(workers, MPI_REQUEST_NULL);
    std::vector<EndReport> reports(workers);
    for (int32_t w = 1; w < size; ++w) {
        MPI_Irecv(&reports[w - 1], sizeof(EndReport), MPI_BYTE, w, reportTag, MPI_COMM_WORLD,
                  &requests[w - 1]);
    }
    MPI_Waitall(static_cast<int>(workers), requests.data(), MPI_STATUSES_IGNORE);

    int32_t errors = 0;
    for (int32_t w = 1; w < size; ++w) {
        const int32_t sent = reports[w - 1].sent;
        MPI_Request &pending = receives[w - 1];
        // Example: 9 sent and 6 received. The pending receive takes the 7th, the loop reads the
        // 8th and 9th into scratch. If the row was full, no receive is pending and the loop takes
        // them all. Late results no longer affect the verdict.
        if (received[w - 1] < sent) {
            if (pending != MPI_REQUEST_NULL) {
                MPI_Wait(&pending, MPI_STATUS_IGNORE);
                ++received[w - 1];
            }
            int scratch = 0;
            for (; received[w - 1] < sent; ++received[w - 1]) {
                MPI_Recv(&scratch, 1, MPI_INT, w, batchTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            }
        } else if (pending != MPI_REQUEST_NULL) {
            // Every result is in: nothing can match, so the cancel succeeds; complete it all the same.
            MPI_Cancel(&pending);
            MPI_Wait(&pending, MPI_STATUS_IGNORE);
        }
        if (reports[w - 1].error != 0) {
            ++errors;
        }
    }

    // One error stop per worker that reported an error; the first may still be in the posted receive.
    int32_t remaining = errors - errorStopsTaken;
    // With two failed workers and no error stop taken, the posted receive gets one and the loop
    // below the other. If one was taken earlier, the request is already null and the loop receives
    // the remaining one.
    if (stopRequest != MPI_REQUEST_NULL) {
        if (remaining > 0) {
            MPI_Wait(&stopRequest, MPI_STATUS_IGNORE);
            --remaining;
        } else {
            MPI_Cancel(&stopRequest);
            MPI_Wait(&stopRequest, MPI_STATUS_IGNORE);
        }
    }
    for (; remaining > 0; --remaining) {
        MPI_Recv(&nothing, 0, MPI_INT, MPI_ANY_SOURCE, errorStopTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    stopTaken = true;
    return errors;
}

// An empty text still sends a message of length 0; receiveFailureReports counts messages and would
// otherwise block. No terminator is sent, as the receiver takes the length from the message.
void sendFailureReport(int32_t property, const std::string &text) {
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0,
             messageTag(property, RunMessage::Report), MPI_COMM_WORLD);
}

std::string receiveFailureReports(int32_t property, int64_t count) {
    const int tag = messageTag(property, RunMessage::Report);
    std::string first;
    int firstSource = -1;
    for (int64_t i = 0; i < count; ++i) {
        MPI_Status status;
        // Probing first gives the length for the buffer and the sender to receive from. Reports
        // may come in any order: from workers 5, 2 and 3, that of worker 2 is kept. A count of 0
        // yields an empty string.
        MPI_Probe(MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, &status);
        int length = 0;
        MPI_Get_count(&status, MPI_CHAR, &length);
        std::string text(static_cast<size_t>(length), '\0');
        MPI_Recv(text.data(), length, MPI_CHAR, status.MPI_SOURCE, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (firstSource < 0 || status.MPI_SOURCE < firstSource) {
            firstSource = status.MPI_SOURCE;
            first = std::move(text);
        }
    }
    return first;
}

// On workers runsDone keeps the process's own count and errors becomes 0.
void combineRunCounts(int64_t &runsDone, int64_t &errors, bool error) {
    int64_t mine[2] = {runsDone, error ? 1 : 0};
    int64_t total[2] = {0, 0};
    MPI_Reduce(mine, total, 2, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    errors = 0;
    if (worldRank() == 0) {
        runsDone = total[0];
        errors = total[1];
    }
}

int64_t combineSteps(int64_t steps) {
    int64_t total = 0;
    MPI_Reduce(&steps, &total, 1, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    return total;
}

// Flattens the counters into arrays, entries first and then edge visits, and adds them element by
// element. Every process must therefore hold the same locations, processes and edges in the same
// order. Workers keep their own counters.
void combineCoverage(System &system) {
    LocationTable &locations = system.getLocations();
    std::vector<int64_t> counts;
    std::vector<double> times;
    for (size_t g = 0; g < locations.size(); ++g) {
        counts.push_back(locations.at(g).getEntries());
        times.push_back(locations.at(g).getTimeSpent());
    }
    for (const base::Pointer<Process> &process : system.getProcesses()) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            counts.push_back(edge->getVisits());
        }
    }
    const bool root = worldRank() == 0;
    std::vector<int64_t> countSums(root ? counts.size() : 0);
    std::vector<double> timeSums(root ? times.size() : 0);
    MPI_Reduce(counts.data(), countSums.data(), static_cast<int>(counts.size()), MPI_INT64_T, MPI_SUM, 0,
               MPI_COMM_WORLD);
    MPI_Reduce(times.data(), timeSums.data(), static_cast<int>(times.size()), MPI_DOUBLE, MPI_SUM, 0,
               MPI_COMM_WORLD);
    if (!root) {
        return;
    }
    // k runs on from the locations into the edges, mirroring the order in which counts was filled.
    size_t k = 0;
    for (size_t g = 0; g < locations.size(); ++g) {
        locations.at(g).setEntries(countSums[k++]);
        locations.at(g).setTimeSpent(timeSums[g]);
    }
    for (const base::Pointer<Process> &process : system.getProcesses()) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            edge->setVisits(countSums[k++]);
        }
    }
}

EstimationTotals combineEstimation(int32_t property, int64_t successes, bool error,
                                   std::vector<double> &samples) {
    const int rank = worldRank();
    const int size = worldSize();
    int64_t mine[2] = {successes, error ? 1 : 0};
    int64_t total[2] = {0, 0};
    MPI_Reduce(mine, total, 2, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    int64_t count = static_cast<int64_t>(samples.size());
    std::vector<int64_t> counts(rank == 0 ? static_cast<size_t>(size) : 0);
    MPI_Gather(&count, 1, MPI_INT64_T, counts.data(), 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
    const int tag = messageTag(property, RunMessage::Samples);
    EstimationTotals totals;
    if (rank != 0) {
        // Process 0 skips workers with a count of 0 in the same way; both tests must agree or one
        // side would wait for ever.
        if (count > 0) {
            MPI_Send(samples.data(), static_cast<int>(count), MPI_DOUBLE, 0, tag, MPI_COMM_WORLD);
        }
        totals.successes = successes;
        return totals;
    }
    size_t offset = samples.size();
    size_t all = offset;
    for (int w = 1; w < size; ++w) {
        all += static_cast<size_t>(counts[w]);
    }
    // Sized once before any receive is posted, since a later reallocation would move the memory
    // MPI writes to. With 100 own samples and worker counts 80, 0 and 50, the blocks start at 100
    // and 180 and the total is 230.
    samples.resize(all, 0.0);
    std::vector<MPI_Request> requests;
    for (int w = 1; w < size; ++w) {
        if (counts[w] > 0) {
            requests.push_back(MPI_REQUEST_NULL);
            MPI_Irecv(&samples[offset], static_cast<int>(counts[w]), MPI_DOUBLE, w, tag, MPI_COMM_WORLD,
                      &requests.back());
            offset += static_cast<size_t>(counts[w]);
        }
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    totals.successes = total[0];
    totals.errors = total[1];
    return totals;
}

// The receive is posted at once and, on a worker, writes into the stopKind member, so the object
// must stay in place while the request is pending.
ValueCheckStops::ValueCheckStops(int32_t property)
    : tag(messageTag(property, RunMessage::ValueError)), stopTag(messageTag(property, RunMessage::Stop)),
      rank(worldRank()) {
    if (rank == 0) {
        MPI_Irecv(&nothing, 0, MPI_INT, MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, &request);
    } else {
        MPI_Irecv(&stopKind, 1, MPI_INT, 0, stopTag, MPI_COMM_WORLD, &request);
    }
}

// A cancelled receive still has to be completed by MPI_Wait; only then may the memory it points to
// go away.
ValueCheckStops::~ValueCheckStops() {
    if (request != MPI_REQUEST_NULL) {
        MPI_Cancel(&request);
        MPI_Wait(&request, MPI_STATUS_IGNORE);
    }
}

bool ValueCheckStops::arrived() {
    if (!taken && request != MPI_REQUEST_NULL) {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        taken = done != 0;
    }
    return taken;
}

// drain receives one message per counted error, so a worker must send at most once and then pass
// error as true to combineValues.
void ValueCheckStops::send() {
    MPI_Send(&nothing, 0, MPI_INT, 0, tag, MPI_COMM_WORLD);
}

bool ValueCheckStops::checkOver() {
    return arrived() && stopKind == static_cast<int32_t>(StopKind::CHECK_OVER);
}

void ValueCheckStops::endShare(StopKind kind) {
    if (rank == 0) {
        sendStopToWorkers(stopTag, kind);
    } else if (!taken) {
        // Waits even if the worker finished its share long ago, so that the stop is always
        // consumed and cannot match a later receive with the same tag.
        MPI_Wait(&request, MPI_STATUS_IGNORE);
        taken = true;
    }
}

void ValueCheckStops::drain(int64_t errors) {
    if (rank != 0 || drained) {
        return;
    }
    drained = true;
    int64_t remaining = errors;
    // With 3 errors, a message already taken leaves 2 for the loop; otherwise the posted receive
    // gets the first and the loop again the other 2. With none, nothing can match and the receive
    // is cancelled.
    if (taken) {
        --remaining;
    } else if (remaining > 0) {
        MPI_Wait(&request, MPI_STATUS_IGNORE);
        taken = true;
        --remaining;
    } else {
        MPI_Cancel(&request);
        MPI_Wait(&request, MPI_STATUS_IGNORE);
    }
    for (; remaining > 0; --remaining) {
        MPI_Recv(&nothing, 0, MPI_INT, MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
}

int64_t combineValues(double &sum, bool error, std::vector<double> &samples, int64_t share) {
    const int rank = worldRank();
    const int size = worldSize();
    // MPI_Gather needs the same count from each process, so share must be equal everywhere;
    // process r's values then start at r * share. A longer vector is cut to share.
    samples.resize(static_cast<size_t>(share), 0.0);
    // The error flag travels as a double so that one reduction serves both sums; llround turns the
    // total back into a count.
    double mine[2] = {sum, error ? 1.0 : 0.0};
    double total[2] = {0, 0};
    MPI_Reduce(mine, total, 2, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    std::vector<double> all(rank == 0 ? static_cast<size_t>(share) * static_cast<size_t>(size) : 0);
    MPI_Gather(samples.data(), static_cast<int>(share), MPI_DOUBLE, all.data(), static_cast<int>(share),
               MPI_DOUBLE, 0, MPI_COMM_WORLD);
    if (rank != 0) {
        return 0;
    }
    sum = total[0];
    samples.swap(all);
    return std::llround(total[1]);
}
