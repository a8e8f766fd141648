#pragma once
// Implemented in model/edge.cpp (Edge and the interning of transition arrays).
//
// Compiled edges and the transition arrays that name a transition of the whole system.

#include "base/hashtable.h"
#include "base/object.h"
#include "base/pointer.h"
#include "model/expression.h"
#include "model/modelvisitor.h"

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <set>
#include <string>

class Location;
class Process;
class PublicState;
class System;

/// One compiled edge of one process. The compiler fills it through the setters; the analysis of its
/// process links it (process, per-location lists, clock bits). Owns its expressions, texts and arrays,
/// not its locations or process.
class Edge : public base::Object, public ModelElement {
public:
    Edge();
    Edge(const Edge &) = delete;
    Edge &operator=(const Edge &) = delete;
    ~Edge() override;

    void accept(ModelVisitor &visitor) override;

    /// programGuard is the byte-code form (evaluated to an integer), constraintGuard the clock and
    /// constraint form (restricts a zone).
    void setGuard(const base::Pointer<Expression> &programGuard,
                  const base::Pointer<Expression> &constraintGuard, const std::string &text);
    /// channels: signed registry ids, minus the id for a receiving edge.
    void setSync(const base::Pointer<Expression> &sync, const std::set<int32_t> &channels,
                 const std::string &text);
    void setUpdate(const base::Pointer<Expression> &update, const std::string &text);
    void setProbability(const base::Pointer<Expression> &probability, const std::string &text);
    /// Conjoins a further constraint guard and appends " && (" text ")" to the guard text.
    void addGuard(const base::Pointer<Expression> &guard, const std::string &text);

    /// The byte-code guard is non-zero on the state (true without a guard). Const: transitions hold
    /// const edges.
    bool evaluateGuard(PublicState *state) const;
    /// The constraint guard on the state: restricts a symbolic state, false when nothing remains (true
    /// without a guard).
    bool applyGuard(PublicState *state) const;

    /// Union of the read sets of both guards, the synchronisation and the update (unset ones add nothing).
    std::set<unsigned> getReads() const;
    std::set<unsigned> getWrites() const;
    /// One bit per clock read or written by the edge.
    void analyseClocks(System &system);

    /// "P.src->P.dst { guard, sync, update }" after indent tabs; no line end.
    void print(std::ostream &os, int indent) const;
    /// Raises Bug "Edge::print() should NOT be used !!".
    void print() const;
    /// The edge part of a transition in a trace file: "process number+1" per entry of numbers.
    void writeXtr(std::ostream &os) const;

    void setMark(size_t position, size_t size);
    bool hasMark(size_t position) const;

    Process *getProcess() const { return process; }
    void setProcess(Process *value) { process = value; }
    Location *getSource() const { return source; }
    void setSource(Location *location) { source = location; }
    Location *getTarget() const { return target; }
    void setTarget(Location *location) { target = location; }
    bool isControllable() const { return controllable; }
    void setControllable(bool value) { controllable = value; }
    int32_t getBranch() const { return branch; }
    void setBranch(int32_t value) { branch = value; }
    const std::forward_list<int32_t> &getNumbers() const { return numbers; }
    /// Pushes a template edge number at the front.
    void addNumber(int32_t number) { numbers.push_front(number); }
    const std::set<int32_t> &getChannels() const { return channels; }
    const int32_t *getClockBits() const { return clockBits; }
    int32_t getDistance() const { return distance; }
    void setDistance(int32_t value) { distance = value; }
    int64_t getVisits() const { return visits; }
    void setVisits(int64_t value) { visits = value; }

    const base::Pointer<Expression> &getSync() const { return sync; }
    const base::Pointer<Expression> &getConstraintGuard() const { return constraintGuard; }
    const base::Pointer<Expression> &getProgramGuard() const { return programGuard; }
    const base::Pointer<Expression> &getUpdate() const { return update; }
    const base::Pointer<Expression> &getProbability() const { return probability; }
    const std::string &getGuardText() const { return guardText; }
    const std::string &getSyncText() const { return syncText; }
    const std::string &getUpdateText() const { return updateText; }
    const std::string &getProbabilityText() const { return probabilityText; }

private:
    std::string guardText;
    std::string syncText;
    std::string updateText;
    std::string probabilityText;
    Location *source;
    Location *target;
    Process *process;
    std::forward_list<int32_t> numbers;
    bool controllable;
    base::Pointer<Expression> sync;
    base::Pointer<Expression> constraintGuard;
    base::Pointer<Expression> programGuard;
    base::Pointer<Expression> update;
    base::Pointer<Expression> probability;
    int32_t branch;
    std::set<int32_t> channels;
    int32_t *clockBits;
    int32_t distance;
    int64_t visits;
    uint8_t *marks;
};

/// A transition: a null-terminated array with one edge per participating process.
using ConstEdgeArray = const Edge *const *;

/// The shared empty transition: one null. EdgeArrayTable::intern returns it for an empty array.
extern const Edge *const emptyEdgeArray[1];

/// Number of entries including the terminating null.
size_t edgeArrayLength(ConstEdgeArray edges);
/// Same pointer, or the same entries up to and including the terminator.
bool edgeArrayEqual(ConstEdgeArray a, ConstEdgeArray b);
/// Every edge printed at indent 0, each followed by "\n".
void printEdgeArray(std::ostream &os, ConstEdgeArray edges);

struct EdgeArrayNode;

/// The canonical copies of a model's transitions, owned by its System: stores and traces keep the
/// interned pointer, so that equal transitions compare by address and are stored once.
class EdgeArrayTable {
public:
    EdgeArrayTable() = default;
    EdgeArrayTable(const EdgeArrayTable &) = delete;
    EdgeArrayTable &operator=(const EdgeArrayTable &) = delete;
    ~EdgeArrayTable();

    /// The canonical copy of the array: equal arrays give the same pointer until clear; the empty
    /// array gives emptyEdgeArray.
    ConstEdgeArray intern(ConstEdgeArray edges);
    /// Frees every interned array; arrays obtained before become invalid.
    void clear();
    /// Number of interned arrays (the empty array is never stored).
    size_t size() const { return table.size(); }

private:
    base::HashTable<EdgeArrayNode> table;
};
