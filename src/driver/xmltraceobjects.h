#pragma once

// The object model of an XML trace: the part of the compiled model a trace touches and the trace as
// nodes joined by transitions. The objects only hold data; XMLTraceBuilder decides which exist and
// XMLWriter writes them. Every object gives its id, the text by which other elements refer to it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XMLObject {
public:
    XMLObject() = default;
    XMLObject(const XMLObject &) = delete;
    XMLObject &operator=(const XMLObject &) = delete;
    virtual ~XMLObject() = default;

    /// Ids built from an owner's id ask the owner each time, so they follow it.
    virtual std::string getId() const = 0;
};

/// A variable; its owner is the system or a process and outlives it.
class XMLVariable : public XMLObject {
public:
    XMLVariable(const std::string &name, const XMLObject *owner) : name(name), owner(owner) {}
    std::string getId() const override { return owner->getId() + "." + name; }
    const std::string &getName() const { return name; }

private:
    std::string name; ///< local name
    const XMLObject *owner;
};

/// A clock; number is its row and column in every zone. Not an XMLObject: only its id is needed.
class XMLClock {
public:
    XMLClock(const std::string &name, const XMLObject *owner, uint64_t number)
        : name(name), owner(owner), number(number) {}
    XMLClock(const XMLClock &) = delete;
    XMLClock &operator=(const XMLClock &) = delete;
    std::string getId() const { return owner->getId() + "." + name; }
    const std::string &getName() const { return name; }
    uint64_t getNumber() const { return number; }

private:
    std::string name; ///< local name
    const XMLObject *owner;
    uint64_t number;
};

class XMLProcess;

class XMLLocation : public XMLObject {
public:
    XMLLocation(const std::string &name, const std::string &text, const XMLProcess *process, bool urgent,
                bool committed)
        : name(name), urgent(urgent), committed(committed), text(text), process(process) {}
    std::string getId() const override;
    const std::string &getName() const { return name; }
    /// The invariant's text, empty without one.
    const std::string &getText() const { return text; }
    bool isUrgent() const { return urgent; }
    bool isCommitted() const { return committed; }

private:
    std::string name;
    bool urgent;
    bool committed;
    std::string text;
    const XMLProcess *process;
};

class XMLEdge : public XMLObject {
public:
    XMLEdge(const std::string &number, const std::string &guard, const std::string &sync,
            const std::string &update, const XMLLocation *from, const XMLLocation *to,
            const XMLProcess *process)
        : number(number), guard(guard), update(update), sync(sync), from(from), to(to), process(process) {}
    std::string getId() const override;
    const std::string &getGuard() const { return guard; }
    const std::string &getSync() const { return sync; }
    const std::string &getUpdate() const { return update; }
    const XMLLocation *getFrom() const { return from; }
    const XMLLocation *getTo() const { return to; }

private:
    std::string number; ///< decimal, from 1 in the order the process's edges were added
    std::string guard;
    std::string update;
    std::string sync;
    const XMLLocation *from;
    const XMLLocation *to;
    const XMLProcess *process;
};

/// A process with the clocks, variables, locations and edges of it that the trace uses, each kept in
/// the order added.
class XMLProcess : public XMLObject {
public:
    explicit XMLProcess(const std::string &name) : name(name) {}
    std::string getId() const override { return name; }
    const std::string &getName() const { return name; }

    XMLLocation *addLocation(const std::string &name, const std::string &text, bool urgent, bool committed);
    XMLClock *addClock(const std::string &name, uint64_t number);
    XMLVariable *addVariable(const std::string &name);
    /// Numbered by the process's own edge counter: the third edge added is Edge3.
    XMLEdge *addEdge(const std::string &guard, const std::string &sync, const std::string &update,
                     const XMLLocation *from, const XMLLocation *to);

    const std::vector<std::unique_ptr<XMLEdge>> &getEdges() const { return edges; }
    const std::vector<std::unique_ptr<XMLLocation>> &getLocations() const { return locations; }
    const std::vector<std::unique_ptr<XMLVariable>> &getVariables() const { return variables; }
    const std::vector<std::unique_ptr<XMLClock>> &getClocks() const { return clocks; }

private:
    int32_t edgeCounter = 0;
    std::string name;
    std::vector<std::unique_ptr<XMLEdge>> edges;
    std::vector<std::unique_ptr<XMLLocation>> locations;
    std::vector<std::unique_ptr<XMLVariable>> variables;
    std::vector<std::unique_ptr<XMLClock>> clocks;
};

/// The system: its processes and its global clocks and variables.
class XMLSystem : public XMLObject {
public:
    std::string getId() const override { return "sys"; }

    XMLProcess *addProcess(const std::string &name);
    XMLVariable *addVariable(const std::string &name);
    XMLClock *addClock(const std::string &name, uint64_t number);

    const std::vector<std::unique_ptr<XMLProcess>> &getProcesses() const { return processes; }
    const std::vector<std::unique_ptr<XMLVariable>> &getVariables() const { return variables; }
    const std::vector<std::unique_ptr<XMLClock>> &getClocks() const { return clocks; }

private:
    std::vector<std::unique_ptr<XMLProcess>> processes;
    std::vector<std::unique_ptr<XMLVariable>> variables;
    std::vector<std::unique_ptr<XMLClock>> clocks;
};

/// The current location of every process, in process order.
class XMLLocVec : public XMLObject {
public:
    explicit XMLLocVec(int32_t number) : number(number) {}
    std::string getId() const override { return "LocVec" + std::to_string(number); }
    void add(const XMLLocation *location) { locations.push_back(location); }
    const std::vector<const XMLLocation *> &getLocations() const { return locations; }

private:
    int32_t number;
    std::vector<const XMLLocation *> locations;
};

/// One variable's value in a variable vector.
class XMLVarState : public XMLObject {
public:
    XMLVarState(const XMLVariable *variable, const std::string &value) : value(value), variable(variable) {}
    /// Referred to by nothing.
    std::string getId() const override { return "a"; }
    const std::string &getValue() const { return value; }
    const XMLVariable *getVariable() const { return variable; }

private:
    std::string value; ///< decimal
    const XMLVariable *variable;
};

class XMLVariableVector : public XMLObject {
public:
    explicit XMLVariableVector(int32_t number) : number(number) {}
    std::string getId() const override { return "varvec." + std::to_string(number); }
    void add(const XMLVariable *variable, const std::string &value);
    const std::vector<std::unique_ptr<XMLVarState>> &getEntries() const { return entries; }

private:
    std::vector<std::unique_ptr<XMLVarState>> entries;
    int32_t number;
};

/// One cell of a zone: x(clock1) - x(clock2) comp bound, or no bound at all.
struct XMLClockBound {
    /// No bound: reads "inf" with comp "<".
    XMLClockBound(const XMLClock *clock1, const XMLClock *clock2)
        : clock1(clock1), clock2(clock2), bound(0), comp("<"), infinite(true) {}
    XMLClockBound(const XMLClock *clock1, const XMLClock *clock2, int32_t bound, const std::string &comp)
        : clock1(clock1), clock2(clock2), bound(bound), comp(comp), infinite(false) {}
    std::string getBoundText() const { return infinite ? "inf" : std::to_string(bound); }

    const XMLClock *clock1;
    const XMLClock *clock2;
    int32_t bound;
    std::string comp;
    bool infinite;
};

/// A zone, its cells row by row.
class XMLDBM : public XMLObject {
public:
    explicit XMLDBM(const std::string &id) : id(id) {}
    std::string getId() const override { return id; }
    void add(const XMLClockBound &bound) { bounds.push_back(bound); }
    const std::vector<XMLClockBound> &getBounds() const { return bounds; }

private:
    std::string id;
    std::vector<XMLClockBound> bounds;
};

/// A node of the trace: a symbolic state.
class XMLState : public XMLObject {
public:
    explicit XMLState(int32_t number) : number(number) {}
    std::string getId() const override { return "State" + std::to_string(number); }
    void setLocationVector(const XMLLocVec *vector) { locationVector = vector; }
    void setVariableVector(const XMLVariableVector *vector) { variableVector = vector; }
    void addZone(const XMLDBM *zone) { zones.push_back(zone); }
    const XMLLocVec *getLocationVector() const { return locationVector; }
    const XMLVariableVector *getVariableVector() const { return variableVector; }
    /// In the order of the state's federation.
    const std::vector<const XMLDBM *> &getZones() const { return zones; }

private:
    int32_t number;
    const XMLLocVec *locationVector = nullptr;
    const XMLVariableVector *variableVector = nullptr;
    std::vector<const XMLDBM *> zones;
};

/// One step of the trace, with the edges taken in it.
class XMLTransition : public XMLObject {
public:
    XMLTransition(const XMLState *from, const XMLState *to) : from(from), to(to) {}
    /// Empty: a transition is referred to by nothing.
    std::string getId() const override { return ""; }
    void addEdge(const XMLEdge *edge) { edges.push_back(edge); }
    const XMLState *getFrom() const { return from; }
    const XMLState *getTo() const { return to; }
    const std::vector<const XMLEdge *> &getEdges() const { return edges; }

private:
    const XMLState *from;
    const XMLState *to;
    std::vector<const XMLEdge *> edges;
};
