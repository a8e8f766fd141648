/*
 * Records a search's steps as entries that point back to their predecessors, and rebuilds traces
 * by walking those links. TraceStoreFilter pushes an entry for each non-null successor and stores
 * its index in the state, which becomes the predecessor index of the steps that follow it.
 * createTrace starts at the target, puts each step in front of the last and rewinds the result.
 * ConcatTrace plays two traces as one.
 */
#include "checker/trace.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"

namespace {

const char *const INVALID_ARGUMENTS = "Invalid arguments in call to MemoryTraceStore::createTrace";

} // namespace

ConcatTrace::ConcatTrace(const base::Pointer<Trace> &first, const base::Pointer<Trace> &second)
    : first(first), second(second), walking(first) {}

base::Pointer<Trace> ConcatTrace::create(const base::Pointer<Trace> &first,
                                         const base::Pointer<Trace> &second) {
    // Skipping empty parts keeps the cursor valid: rewind starts at first without testing whether
    // it has a step.
    if (first->length() == 0) {
        return second;
    }
    if (second->length() == 0) {
        return first;
    }
    return new ConcatTrace(first, second);
}

void ConcatTrace::rewind() {
    first->rewind();
    second->rewind();
    walking = first;
}

void ConcatTrace::advance() {
    if (!walking) {
        return;
    }
    walking->advance();
    if (walking->atEnd()) {
        // After first ends, the cursor moves to second; after second ends it becomes null, which
        // is what atEnd tests.
        walking = walking == first ? second : base::Pointer<Trace>();
    }
}

int32_t ConcatTrace::length() {
    return first->length() + second->length();
}

ConstEdgeArray ConcatTrace::current() {
    return walking ? walking->current() : emptyEdgeArray;
}

bool ConcatTrace::atEnd() {
    return !walking;
}

int32_t MemoryTraceStore::push(ConstEdgeArray step, int32_t predecessor) {
    return MemoryTraceStore::pushRemote(step, TraceLink::LOCAL, predecessor);
}

int32_t MemoryTraceStore::pushRemote(ConstEdgeArray step, int32_t process, int32_t predecessor) {
    entries.push_back({step, predecessor, process});
    return static_cast<int32_t>(entries.size() - 1);
}

TraceLink MemoryTraceStore::link(int32_t index) const {
    // A negative index converts to a huge size_t, so at throws for it as for one past the end.
    const Entry &entry = entries.at(static_cast<size_t>(index));
    return TraceLink{entry.step, entry.process, entry.predecessor};
}

void MemoryTraceStore::pop() {
    if (entries.empty()) {
        throw Bug("MemoryTraceStore::pop on an empty store");
    }
    entries.pop_back();
}

base::Pointer<Trace> MemoryTraceStore::createTrace(int32_t index) {
    if (index == -1) {
        return new NullTrace();
    }
    // Anything else must name an entry: the walk below would read outside the store.
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        throw Bug(INVALID_ARGUMENTS);
    }
    base::Pointer<MTSTrace> trace = new MTSTrace();
    // The root ends the walk and its step is not copied: with links 9 to 4 to 0, index 9 yields
    // steps 4 and 9.
    while (entries[index].predecessor != -1) {
        if (entries[index].process != TraceLink::LOCAL) {
            throw Bug(INVALID_ARGUMENTS);
        }
        trace->pushFront(entries[index].step);
        index = entries[index].predecessor;
    }
    trace->rewind();
    return trace;
}

base::Pointer<Trace> MemoryTraceStore::createTrace(int32_t from, int32_t to) {
    const int32_t count = static_cast<int32_t>(entries.size());
    if (from == to || to == -1 || from >= count || to >= count) {
        return new NullTrace();
    }
    if (to < 0) {
        throw Bug(INVALID_ARGUMENTS);
    }
    base::Pointer<MTSTrace> trace = new MTSTrace();
    int32_t index = to;
    while (true) {
        const Entry &entry = entries[index];
        // This test comes before the comparison with from, so a from of -1 raises Bug instead of
        // matching the root's predecessor.
        if (entry.predecessor == -1 || entry.process != TraceLink::LOCAL) {
            throw Bug(INVALID_ARGUMENTS);
        }
        trace->pushFront(entry.step);
        if (entry.predecessor == from) {
            break;
        }
        index = entry.predecessor;
    }
    trace->rewind();
    return trace;
}

pipeline::Connectable *TraceStoreFilter::newInstance(const FilterConfiguration *) {
    return new TraceStoreFilter();
}

void TraceStoreFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::TRACESTORE) {
        store = pipeline::key::TRACESTORE.read(value);
    }
}

bool TraceStoreFilter::tryPut(Successor *successor) {
    if (successor == nullptr) {
        // The end-of-expansion mark of a copy stage: nothing to record.
        return sink->tryPut(successor);
    }
    SymbolicState *state = successor->state;
    // The entry must exist before the next stage runs, because that stage already sees the new
    // index in the state. On refusal, pop removes the last entry, so the next stage must leave the
    // end of the store as it found it.
    const int32_t index = store->push(successor->edges, state->getTraceIndex());
    state->setTraceIndex(index);
    const bool accepted = sink->tryPut(successor);
    if (!accepted) {
        store->pop();
    }
    return accepted;
}
