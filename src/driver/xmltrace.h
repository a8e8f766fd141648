#pragma once

// XML traces (-X): a symbolic trace turned into the objects of xmltraceobjects.h and written as one
// XML document per trace.

#include "dbm/zone.h"
#include "driver/xmltraceobjects.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Edge;
struct IntArray;
class Location;
class Path;
class Process;
class SymbolicState;
class System;
class Variable;
class XMLWriter;

/// Writes the path from first to last (linked forward) to the next XML trace file, the -X prefix
/// followed by the run's XML trace counter (from 1, one step per call) and ".xml", and announces it on
/// standard output. A file that cannot be created or written is reported on standard error instead
/// and counted as a failure of the run. Returns the file's name when it was written, else an empty text.
std::string saveXMLTrace(Path *first, Path *last);

/// Writes the path from first to last (linked forward) over system as an XML trace document to the
/// file name. Returns true when the whole document is in the file; otherwise the failure has been
/// reported on standard error. Exceptions from the model pass through after the file is closed.
bool writeXMLTrace(Path *first, Path *last, System *system, const std::string &name);

/// Mirrors the part of a compiled model that a trace touches, gives every distinct location vector,
/// variable vector, zone and symbolic state one numbered object, and writes them as one document.
/// Objects are sorted by a 32-bit hash key; objects with equal keys are compared by what the key
/// hashes, so a collision never merges two different objects. The model and the path must outlive
/// the builder; build (or addSystem) comes before anything else.
class XMLTraceBuilder {
public:
    XMLTraceBuilder() = default;
    XMLTraceBuilder(const XMLTraceBuilder &) = delete;
    XMLTraceBuilder &operator=(const XMLTraceBuilder &) = delete;

    /// The system, the first step's state (the initial node, also of a trace without transitions), then
    /// one transition per step from first up to, not including, last.
    void build(Path *first, Path *last, System *system);
    /// The whole document; writes nothing on a writer that is not open.
    void write(XMLWriter &writer) const;

    void addSystem(System *system);
    void addProcess(const Process &process);
    /// A name whose part before the first "." names a process belongs to that process under the rest;
    /// any other name (a global record's field among them) to the system under the whole name.
    void addVariable(const Variable &variable);
    void addClock(const Variable &clock, uint32_t number);
    /// step must have a successor.
    XMLTransition *addTransition(Path *step);
    XMLState *addState(SymbolicState *state);
    XMLLocVec *addLocationVector(SymbolicState *state);
    XMLVariableVector *addVariableVector(const IntArray &values, SymbolicState *state);
    /// Counts every call, a known zone too, so zone numbers can skip. Raises Bug for a zone with more
    /// clocks than the system.
    XMLDBM *addDBM(const dbm::dbm_t &zone);
    XMLLocation *addLocation(const Location &location);
    XMLEdge *addEdge(const Edge &edge);

    static uint32_t locationVectorKey(const SymbolicState &state);
    static uint32_t variableVectorKey(const IntArray &values);
    static uint32_t dbmKey(const dbm::dbm_t &zone);
    static uint32_t nodeKey(const SymbolicState &state);
    /// The process name, "." and the edge's position in its process's edges.
    static std::string edgeKey(const Edge &edge);

    const XMLSystem *getSystem() const { return xmlSystem.get(); }
    const XMLState *getInitialNode() const { return initialNode; }
    const std::vector<std::unique_ptr<XMLTransition>> &getTransitions() const { return transitionList; }

private:
    /// Objects by key, in ascending key order and, within a key, in the order added; Content is what
    /// the key hashes.
    template <class Object, class Content> class Keyed {
    public:
        Object *find(uint32_t key, const Content &content) const;
        Object *add(uint32_t key, Content content, std::unique_ptr<Object> object);
        template <class F> void forEach(F f) const {
            for (const auto &[key, list] : entries) {
                for (const auto &entry : list) {
                    f(*entry.second);
                }
            }
        }

    private:
        std::map<uint32_t, std::vector<std::pair<Content, std::unique_ptr<Object>>>> entries;
    };

    struct NodeContent {
        std::vector<const Location *> locations;
        std::vector<int32_t> values;
        std::vector<std::vector<int32_t>> zones; ///< sorted: the key does not see their order
        bool operator==(const NodeContent &) const = default;
    };

    std::unique_ptr<XMLSystem> xmlSystem; ///< owns the processes, their parts and the global ones
    std::map<std::string, XMLProcess *> processesByName;
    std::map<uint32_t, XMLProcess *> processesByIndex;
    std::map<uint32_t, XMLClock *> clocksByNumber;
    std::map<uint32_t, XMLVariable *> variablesByIndex;
    std::vector<const Variable *> stateVariables; ///< the order of every variable vector
    Keyed<XMLVariableVector, std::vector<int32_t>> variableVectorsByKey;
    std::map<uint32_t, XMLLocation *> locationsByIndex;
    Keyed<XMLLocVec, std::vector<const Location *>> locationVectorsByKey;
    std::map<std::string, XMLEdge *> edgesByKey;
    Keyed<XMLDBM, std::vector<int32_t>> dbmsByKey;
    Keyed<XMLState, NodeContent> nodesByKey;
    std::vector<std::unique_ptr<XMLTransition>> transitionList;
    int32_t dbmCounter = 0;
    int32_t nodeCounter = 0;
    int32_t locationVectorCounter = 0;
    int32_t variableVectorCounter = 0;
    XMLState *initialNode = nullptr;
};
