#pragma once

// Diagnostic traces: sequences of transitions from the initial state, and the store in which a search
// records the transition tree it explores so that a trace can be rebuilt afterwards.

#include "base/object.h"
#include "base/pointer.h"
#include "model/edge.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <deque>

class FilterConfiguration;

/// A cursor over a finite sequence of transitions. Walk it with rewind, then current and advance until
/// atEnd. Steps are edge arrays from the intern table: valid until the model checker releases its model.
class Trace : public base::Object {
public:
    virtual void rewind() = 0;
    virtual void advance() = 0;
    virtual int32_t length() = 0;
    /// The step at the cursor; meaningful only while not atEnd.
    virtual ConstEdgeArray current() = 0;
    virtual bool atEnd() = 0;
};

/// No step: always at its end; current is the empty edge array.
class NullTrace : public Trace {
public:
    void rewind() override {}
    void advance() override {}
    int32_t length() override { return 0; }
    ConstEdgeArray current() override { return emptyEdgeArray; }
    bool atEnd() override { return true; }
};

/// Exactly one step.
class OneStepTrace : public Trace {
public:
    explicit OneStepTrace(ConstEdgeArray step) : step(step), done(false) {}
    void rewind() override { done = false; }
    void advance() override { done = true; }
    int32_t length() override { return 1; }
    ConstEdgeArray current() override { return step; }
    bool atEnd() override { return done; }

private:
    ConstEdgeArray step;
    bool done;
};

/// The steps of a path of a MemoryTraceStore, copied out of it.
class MTSTrace : public Trace {
public:
    MTSTrace() : position(0) {}
    void rewind() override { position = 0; }
    void advance() override {
        if (!atEnd()) {
            ++position;
        }
    }
    int32_t length() override { return static_cast<int32_t>(steps.size()); }
    ConstEdgeArray current() override { return steps[position]; }
    bool atEnd() override { return position >= steps.size(); }

    void pushFront(ConstEdgeArray step) { steps.push_front(step); }

private:
    std::deque<ConstEdgeArray> steps;
    size_t position;
};

/// One trace followed by another: a counterexample's prefix and its loop.
class ConcatTrace : public Trace {
public:
    ConcatTrace(const base::Pointer<Trace> &first, const base::Pointer<Trace> &second);

    /// second when first is empty, first when second is empty (the same objects), else a new
    /// ConcatTrace. Both must be non-null.
    static base::Pointer<Trace> create(const base::Pointer<Trace> &first, const base::Pointer<Trace> &second);

    void rewind() override;
    void advance() override;
    int32_t length() override;
    ConstEdgeArray current() override;
    bool atEnd() override;

private:
    base::Pointer<Trace> first;
    base::Pointer<Trace> second;
    base::Pointer<Trace> walking; ///< null once both are done
};

/// An entry's step and where its predecessor is: at an index of the same store (process LOCAL), or, in
/// a search shared by a process group, at an index of that process's store.
struct TraceLink {
    static constexpr int32_t LOCAL = -1;
    ConstEdgeArray step;
    int32_t process;
    int32_t predecessor; ///< -1 for a root
};

/// The transition tree explored by a search: entries {step, predecessor index}, appended at the end
/// and removed only from the end, so an index stays valid while its entry exists.
class TraceStore : public base::Object {
public:
    /// Appends {step, predecessor} and returns its index.
    virtual int32_t push(ConstEdgeArray step, int32_t predecessor) = 0;
    /// Appends an entry whose predecessor is entry predecessor of another process's store.
    virtual int32_t pushRemote(ConstEdgeArray step, int32_t process, int32_t predecessor) = 0;
    /// The entry at index, which must exist.
    virtual TraceLink link(int32_t index) const = 0;
    /// Removes the last entry; the store must not be empty.
    virtual void pop() = 0;
    /// The steps from the root to index, the root's own (null) step left out; a NullTrace for -1. The
    /// chain must lie in this store.
    virtual base::Pointer<Trace> createTrace(int32_t index) = 0;
    /// The steps after from up to and including to.
    virtual base::Pointer<Trace> createTrace(int32_t from, int32_t to) = 0;
};

class MemoryTraceStore : public TraceStore {
public:
    int32_t push(ConstEdgeArray step, int32_t predecessor) override;
    int32_t pushRemote(ConstEdgeArray step, int32_t process, int32_t predecessor) override;
    TraceLink link(int32_t index) const override;
    void pop() override;
    /// Raises Bug "Invalid arguments in call to MemoryTraceStore::createTrace" for an index other than
    /// -1 that is not an entry of the store, and for a chain that leaves the store.
    base::Pointer<Trace> createTrace(int32_t index) override;
    /// A NullTrace when from == to, to == -1, or either is not below the entry count. Raises the same
    /// Bug when from is not a proper ancestor of to.
    base::Pointer<Trace> createTrace(int32_t from, int32_t to) override;

    size_t size() const { return entries.size(); }

private:
    /// The process fills what would be padding: a shared search's links cost no memory.
    struct Entry {
        ConstEdgeArray step;
        int32_t predecessor;
        int32_t process;
    };
    std::deque<Entry> entries;
};

/// Records every successor that passes it in the trace store and writes the new entry's index into
/// the successor's state; the entry is popped again when the next stage refuses the successor.
/// Needs "verifier:TRACESTORE" with a store before the first successor.
class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;

private:
    base::Pointer<TraceStore> store;
};
