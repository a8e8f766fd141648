#pragma once
// Implemented in model/process.cpp (Location and LocationTable).

#include "base/pointer.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/extrapolation.h"
#include "model/modelvisitor.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <set>
#include <string>
#include <vector>

/// A clock rate of a location: clock evaluates to a clock number, rate to a double (left in the
/// state's double result cell); isDouble is 1 when the rate has floating-point type.
struct ExpressionPair {
    base::Pointer<Expression> clock;
    base::Pointer<Expression> rate;
    int32_t isDouble;
    bool varies = false; ///< the rate may change while time passes (it reads a clock, calls or draws)
};

/// One location of one process, stored by value in the system's LocationTable and referred to by
/// pointer everywhere else. Copies deep-copy the owned arrays.
class Location : public ModelElement {
public:
    Location(int32_t globalIndex, int32_t processIndex, int32_t localIndex, const std::string &name,
             bool committed, bool urgent);
    Location(const Location &other);
    Location &operator=(const Location &other);
    ~Location() override;

    void accept(ModelVisitor &visitor) override;

    /// Also adds the invariant's read set to liveVariables.
    void setInvariant(const base::Pointer<Expression> &invariant, const std::string &text);
    void setCostRate(const base::Pointer<Expression> &rate) { costRate = rate; }
    void setExponentialRate(const base::Pointer<Expression> &rate, const std::string &text);
    void addRate(const base::Pointer<Expression> &clock, const base::Pointer<Expression> &rate, bool isDouble,
                 bool varies = false);

    bool hasUrgentChannels() const;
    /// This location's urgent receive channels meet other's urgent send channels, or the reverse.
    bool canSyncUrgently(const Location &other) const;
    /// "{ " invariant text "}" and a line end.
    void print(std::ostream &os) const;

    int32_t getGlobalIndex() const { return globalIndex; }
    int32_t getLocalIndex() const { return localIndex; }
    int32_t getProcessIndex() const { return processIndex; }
    const std::string &getName() const { return name; }
    bool isCommitted() const { return committed; }
    void setCommitted(bool value) { committed = value; }
    bool isUrgent() const { return urgent; }
    void setUrgent(bool value) { urgent = value; }
    bool isLoopEntry() const { return loopEntry; }
    void setLoopEntry(bool value) { loopEntry = value; }
    /// Some leaving edge has a general hybrid guard.
    bool isHybridEdge() const { return hybridEdge; }
    void setHybridEdge(bool value) { hybridEdge = value; }
    /// The invariant compares clocks in floating point (a double bound): its bound in time is not
    /// a constraint bound and must be searched for.
    bool hasFloatInvariant() const { return floatInvariant; }
    void setFloatInvariant(bool value) { floatInvariant = value; }

    /// The channels (id - 1, sorted, each once) that the location's outgoing edges receive or send on,
    /// all and urgent ones; broadcast channels are left out. Sparse, so that a model with a channel per
    /// process takes memory linear in its size.
    std::vector<uint32_t> &getReceiveChannels() { return receiveChannels; }
    std::vector<uint32_t> &getSendChannels() { return sendChannels; }
    std::vector<uint32_t> &getUrgentReceiveChannels() { return urgentReceiveChannels; }
    std::vector<uint32_t> &getUrgentSendChannels() { return urgentSendChannels; }
    const std::vector<uint32_t> &getReceiveChannels() const { return receiveChannels; }
    const std::vector<uint32_t> &getSendChannels() const { return sendChannels; }
    const std::vector<uint32_t> &getUrgentReceiveChannels() const { return urgentReceiveChannels; }
    const std::vector<uint32_t> &getUrgentSendChannels() const { return urgentSendChannels; }
    std::list<base::Pointer<Edge>> &getUrgentEdges() { return urgentEdges; }
    const std::list<base::Pointer<Edge>> &getUrgentEdges() const { return urgentEdges; }
    std::list<base::Pointer<Edge>> &getUrgentBroadcastEdges() { return urgentBroadcastEdges; }
    const std::list<base::Pointer<Edge>> &getUrgentBroadcastEdges() const { return urgentBroadcastEdges; }

    const base::Pointer<Expression> &getCostRate() const { return costRate; }
    const std::list<ExpressionPair> &getRates() const { return rates; }
    const base::Pointer<Expression> &getInvariant() const { return invariant; }
    const base::Pointer<Expression> &getExponentialRate() const { return exponentialRate; }
    const std::string &getInvariantText() const { return invariantText; }
    const std::string &getExponentialRateText() const { return exponentialRateText; }

    ExtrapolationInfo &getBounds() { return bounds; }
    const ExtrapolationInfo &getBounds() const { return bounds; }
    const int32_t *getActiveClocks() const { return activeClocks; }
    /// Takes ownership of a new[]-allocated array of words entries, freeing the previous one.
    void setActiveClocks(int32_t *bits, size_t words);
    size_t getActiveClockWords() const { return activeClockWords; }
    std::set<unsigned> &getLiveVariables() { return liveVariables; }
    const std::set<unsigned> &getLiveVariables() const { return liveVariables; }

    int32_t getDistance() const { return distance; }
    void setDistance(int32_t value) { distance = value; }
    /// The distance heuristic's reachable mark.
    bool getDistanceMark() const { return distanceMark; }
    void setDistanceMark(bool value) { distanceMark = value; }
    int64_t getEntries() const { return entries; }
    void setEntries(int64_t value) { entries = value; }
    double getTimeSpent() const { return timeSpent; }
    void setTimeSpent(double value) { timeSpent = value; }

private:
    int32_t globalIndex;
    int32_t localIndex;
    bool committed;
    bool urgent;
    bool loopEntry;
    bool hybridEdge;
    bool floatInvariant = false;
    std::string name;
    std::vector<uint32_t> receiveChannels;
    std::vector<uint32_t> sendChannels;
    std::vector<uint32_t> urgentReceiveChannels;
    std::vector<uint32_t> urgentSendChannels;
    std::list<base::Pointer<Edge>> urgentEdges;
    std::list<base::Pointer<Edge>> urgentBroadcastEdges;
    base::Pointer<Expression> costRate;
    std::list<ExpressionPair> rates;
    base::Pointer<Expression> invariant;
    base::Pointer<Expression> exponentialRate;
    std::string invariantText;
    std::string exponentialRateText;
    int32_t processIndex;
    ExtrapolationInfo bounds;
    int32_t *activeClocks;
    size_t activeClockWords; ///< entries of activeClocks (copies need it)
    std::set<unsigned> liveVariables;
    int32_t distance;
    bool distanceMark;
    int64_t entries;
    double timeSpent;
};

/// All locations of a system by value, in global-index order. Stores encode locations as offsets from
/// at(0), so the table never reallocates: room for every location is reserved before the first add.
class LocationTable {
public:
    static constexpr size_t MAX_LOCATIONS = 16777216;

    /// Raises RuntimeError "Cannot handle systems with more than 16777216 locations" above the maximum.
    void reserve(size_t count);
    /// A location whose global index is the current size. Raises Bug beyond the reserved room.
    Location *add(int32_t processIndex, int32_t localIndex, const std::string &name, bool committed,
                  bool urgent);
    Location &at(size_t globalIndex) { return locations[globalIndex]; }
    const Location &at(size_t globalIndex) const { return locations[globalIndex]; }
    size_t size() const { return locations.size(); }

private:
    std::vector<Location> locations;
};
