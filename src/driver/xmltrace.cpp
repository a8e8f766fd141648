/*
 * Turns a linked path of symbolic states into an object model in memory and writes that model out
 * as one XML document. saveXMLTrace picks the file name and calls writeXMLTrace, which lets a
 * builder collect the system and then the steps before the document is written. While collecting,
 * a state is split into its locations, variable values and zones, and content met before yields
 * the object made for it earlier, so nodes and transitions share objects by pointer. The system
 * has to be collected first, because the later steps look up the processes, clocks and variables
 * registered there.
 */
#include "driver/xmltrace.h"

#include "base/exceptions.h"
#include "base/hash.h"
#include "checker/path.h"
#include "dbm/fed.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/traceoutput.h"
#include "driver/xmlwriter.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "model/variable.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

const uint32_t keySeed = 2000;

// The cast keeps the low 32 bits of the 64-bit hash. Different contents may therefore share a key,
// which is why the tables compare contents as well.
uint32_t hash32(const void *data, uint64_t length, uint32_t seed) {
    return static_cast<uint32_t>(base_hash64(data, length, seed));
}

// Copies the matrix row by row, dim * dim entries (9 for dimension 3), so a table entry does not
// depend on the lifetime of the zone it came from.
std::vector<int32_t> matrixOf(const dbm::dbm_t &zone) {
    uint32_t dim = zone.getDimension();
    return std::vector<int32_t>(zone.const_dbm(), zone.const_dbm() + dim * dim);
}

std::vector<int32_t> valuesOf(const IntArray &values) {
    return std::vector<int32_t>(values.values, values.values + values.count);
}

std::vector<const Location *> locationsOf(const SymbolicState &state) {
    return std::vector<const Location *>(state.getLocations(),
                                         state.getLocations() + state.getProcessCount());
}

} // namespace

// The key merely narrows the search to one list; the comparison of contents decides. Null means
// that the caller still has to build the object.
template <class Object, class Content>
Object *XMLTraceBuilder::Keyed<Object, Content>::find(uint32_t key, const Content &content) const {
    auto found = entries.find(key);
    if (found != entries.end()) {
        for (const auto &entry : found->second) {
            if (entry.first == content) {
                return entry.second.get();
            }
        }
    }
    return nullptr;
}

// Does not look for an equal entry, so callers try find first. The returned pointer stays valid
// when the list grows, since growth moves the owning pointers and not the objects they own.
template <class Object, class Content>
Object *XMLTraceBuilder::Keyed<Object, Content>::add(uint32_t key, Content content,
                                                     std::unique_ptr<Object> object) {
    auto &list = entries[key];
    list.emplace_back(std::move(content), std::move(object));
    return list.back().second.get();
}

// Hashes the addresses of the locations, not their names, so a key means something only while the
// model stays where it is in memory.
uint32_t XMLTraceBuilder::locationVectorKey(const SymbolicState &state) {
    return hash32(state.getLocations(), sizeof(Location *) * state.getProcessCount(), keySeed);
}

uint32_t XMLTraceBuilder::variableVectorKey(const IntArray &values) {
    return hash32(values.values, sizeof(int32_t) * values.count, keySeed);
}

uint32_t XMLTraceBuilder::dbmKey(const dbm::dbm_t &zone) {
    uint64_t dim = zone.getDimension();
    return hash32(zone.const_dbm(), sizeof(raw_t) * dim * dim, keySeed);
}

// Each hash seeds the next one: the zone's hash goes into that of the locations, and the result
// into that of the variable values. A difference in any of the three parts thus feeds into the
// final key.
uint32_t XMLTraceBuilder::nodeKey(const SymbolicState &state) {
    uint32_t key = state.getZone().ifed()->hash(0);
    key = hash32(state.getLocations(), sizeof(Location *) * state.getProcessCount(), key);
    const IntArray &values = state.getIntArray();
    return hash32(values.values, sizeof(int32_t) * values.count, key);
}

std::string XMLTraceBuilder::edgeKey(const Edge &edge) {
    const Process *process = edge.getProcess();
    const std::vector<base::Pointer<Edge>> &edges = process->getEdges();
    // Looks for this very object by address, so two edges with the same texts still get different
    // keys. The third edge of a process P gives "P.2".
    auto position = std::find_if(edges.begin(), edges.end(),
                                 [&edge](const base::Pointer<Edge> &e) { return e.get() == &edge; });
    if (position == edges.end()) {
        throw Bug("XML trace: an edge missing from its process " + process->getName());
    }
    return process->getName() + "." + std::to_string(position - edges.begin());
}

void XMLTraceBuilder::build(Path *first, Path *last, System *system) {
    addSystem(system);
    // A goal met in the initial state leaves a trace of that state alone, which still shows it.
    addState(first->getState());
    // Edges are kept on the step they lead to, so a path A, B, C gives the transitions A to B and
    // B to C. The null test ends the walk if last is not met and keeps the precondition of
    // addTransition.
    for (Path *step = first; step != last && step->getSuccessor() != nullptr; step = step->getSuccessor()) {
        addTransition(step);
    }
}

void XMLTraceBuilder::addSystem(System *system) {
    xmlSystem = std::make_unique<XMLSystem>();
    // Processes come before variables and clocks, whose owners are found by process name.
    for (const base::Pointer<Process> &process : system->getProcesses()) {
        addProcess(*process);
    }
    for (size_t index : system->getStateVariables()) {
        addVariable(*system->getVariables()[index]);
    }
    const std::vector<size_t> &clocks = system->getClocks();
    // The position in the clock list becomes the clock's number, and addDBM uses the same number
    // as row and column index of a zone's matrix.
    for (size_t number = 0; number < clocks.size(); ++number) {
        addClock(*system->getVariables()[clocks[number]], static_cast<uint32_t>(number));
    }
}

void XMLTraceBuilder::addProcess(const Process &process) {
    // The lookup inserts null for a new name, so the reference serves both as the test and as the
    // slot to fill.
    XMLProcess *&known = processesByName[process.getName()];
    if (known == nullptr) {
        known = xmlSystem->addProcess(process.getName());
        processesByIndex[static_cast<uint32_t>(process.getIndex())] = known;
    }
}

namespace {

/// The process named by the part of name before its first "." with the rest, or null (the system)
/// with the whole name.
std::pair<XMLProcess *, std::string> findOwner(const std::map<std::string, XMLProcess *> &processes,
                                               const std::string &name) {
    // Only the first dot splits: with a process P, "P.a.b" becomes "a.b" in P, while "r.f" without
    // a process r stays whole and goes to the system.
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        auto found = processes.find(name.substr(0, dot));
        if (found != processes.end() && found->second != nullptr) {
            return {found->second, name.substr(dot + 1)};
        }
    }
    return {nullptr, name};
}

} // namespace

void XMLTraceBuilder::addVariable(const Variable &variable) {
    auto [process, name] = findOwner(processesByName, variable.getName());
    XMLVariable *object = process != nullptr ? process->addVariable(name) : xmlSystem->addVariable(name);
    variablesByIndex[static_cast<uint32_t>(variable.getIndex())] = object;
    // The order of these calls fixes the order of entries in the variable vectors, so variables
    // have to be registered before the first state is added.
    stateVariables.push_back(&variable);
}

void XMLTraceBuilder::addClock(const Variable &clock, uint32_t number) {
    auto [process, name] = findOwner(processesByName, clock.getName());
    clocksByNumber[number] =
        process != nullptr ? process->addClock(name, number) : xmlSystem->addClock(name, number);
}

XMLTransition *XMLTraceBuilder::addTransition(Path *step) {
    Path *next = step->getSuccessor();
    // The source was normally added already, as the initial state or as the target of the step
    // before, and is then found again instead of numbered anew.
    XMLState *from = addState(step->getState());
    XMLState *to = addState(next->getState());
    transitionList.push_back(std::make_unique<XMLTransition>(from, to));
    XMLTransition *transition = transitionList.back().get();
    for (ConstEdgeArray edge = next->getEdges(); *edge != nullptr; ++edge) {
        transition->addEdge(addEdge(**edge));
    }
    return transition;
}

XMLState *XMLTraceBuilder::addState(SymbolicState *state) {
    uint32_t key = nodeKey(*state);
    const dbm::fed_t zones = state->getZone();
    NodeContent content{locationsOf(*state), valuesOf(state->getIntArray()), {}};
    for (const dbm::fdbm_t *node = zones.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        if (!node->zone.isEmpty()) {
            content.zones.push_back(matrixOf(node->zone));
        }
    }
    // Two states whose zones are the same but listed in a different order, such as Z1, Z2 and Z2,
    // Z1, become equal here and share one node.
    std::sort(content.zones.begin(), content.zones.end());
    if (XMLState *known = nodesByKey.find(key, content)) {
        return known;
    }

    // The counter moves only for a state not seen before, so node numbers start at 1 and have no
    // gaps.
    auto node = std::make_unique<XMLState>(++nodeCounter);
    node->setLocationVector(addLocationVector(state));
    node->setVariableVector(addVariableVector(state->getIntArray(), state));
    for (const dbm::fdbm_t *entry = zones.head(); entry != dbm::fdbm_t::listEnd; entry = entry->next) {
        if (!entry->zone.isEmpty()) {
            node->addZone(addDBM(entry->zone));
        }
    }
    XMLState *added = nodesByKey.add(key, std::move(content), std::move(node));
    // The first state ever added becomes the initial node, so nothing may be added ahead of the
    // path's first state.
    if (initialNode == nullptr) {
        initialNode = added;
    }
    return added;
}

XMLLocVec *XMLTraceBuilder::addLocationVector(SymbolicState *state) {
    uint32_t key = locationVectorKey(*state);
    std::vector<const Location *> locations = locationsOf(*state);
    if (XMLLocVec *known = locationVectorsByKey.find(key, locations)) {
        return known;
    }
    auto vector = std::make_unique<XMLLocVec>(++locationVectorCounter);
    for (const Location *location : locations) {
        vector->add(addLocation(*location));
    }
    return locationVectorsByKey.add(key, std::move(locations), std::move(vector));
}

// values must be the state's own variable array: the lookup goes by values, but the texts stored
// are asked of state. With arrays that differ, a later lookup would return the wrong texts.
XMLVariableVector *XMLTraceBuilder::addVariableVector(const IntArray &values, SymbolicState *state) {
    uint32_t key = variableVectorKey(values);
    std::vector<int32_t> content = valuesOf(values);
    if (XMLVariableVector *known = variableVectorsByKey.find(key, content)) {
        return known;
    }
    auto vector = std::make_unique<XMLVariableVector>(++variableVectorCounter);
    for (const Variable *variable : stateVariables) {
        vector->add(variablesByIndex.at(static_cast<uint32_t>(variable->getIndex())),
                    variable->valueText(state));
    }
    return variableVectorsByKey.add(key, std::move(content), std::move(vector));
}

XMLDBM *XMLTraceBuilder::addDBM(const dbm::dbm_t &zone) {
    uint32_t key = dbmKey(zone);
    std::string id = "DBM" + std::to_string(++dbmCounter);
    std::vector<int32_t> matrix = matrixOf(zone);
    if (XMLDBM *known = dbmsByKey.find(key, matrix)) {
        return known;
    }
    uint32_t dim = zone.getDimension();
    std::vector<const XMLClock *> clocks(dim);
    for (uint32_t i = 0; i < dim; ++i) {
        // Zone index i must be a registered clock number; dimension 3 needs the numbers 0, 1 and
        // 2. Checking here stops before an object with a missing clock is built.
        auto found = clocksByNumber.find(i);
        if (found == clocksByNumber.end()) {
            throw Bug("XML trace: a zone over " + std::to_string(dim) + " clocks, the system has " +
                      std::to_string(clocksByNumber.size()));
        }
        clocks[i] = found->second;
    }
    auto object = std::make_unique<XMLDBM>(id);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_t raw = matrix[i * dim + j];
            // The lowest bit tells whether the bound is weak and the rest is its value: 11 reads
            // as "<= 5", 10 as "< 5" and -9 as "<= -5". Anything above the largest finite value
            // means no bound, so the entry is made without one.
            if (raw <= RAW_MAX_FINITE) {
                object->add(XMLClockBound(clocks[i], clocks[j], raw >> 1, (raw & 1) != 0 ? "<=" : "<"));
            } else {
                object->add(XMLClockBound(clocks[i], clocks[j]));
            }
        }
    }
    return dbmsByKey.add(key, std::move(matrix), std::move(object));
}

XMLLocation *XMLTraceBuilder::addLocation(const Location &location) {
    XMLLocation *&known = locationsByIndex[static_cast<uint32_t>(location.getGlobalIndex())];
    if (known == nullptr) {
        // Raises std::out_of_range for a process index that addSystem did not register.
        XMLProcess *process = processesByIndex.at(static_cast<uint32_t>(location.getProcessIndex()));
        known = process->addLocation(location.getName(), location.getInvariantText(), location.isUrgent(),
                                     location.isCommitted());
    }
    return known;
}

XMLEdge *XMLTraceBuilder::addEdge(const Edge &edge) {
    XMLEdge *&known = edgesByKey[edgeKey(edge)];
    if (known == nullptr) {
        // Both end locations are made, or found, first because the edge object refers to them.
        const XMLLocation *from = addLocation(*edge.getSource());
        const XMLLocation *to = addLocation(*edge.getTarget());
        XMLProcess *process = processesByIndex.at(static_cast<uint32_t>(edge.getProcess()->getIndex()));
        known = process->addEdge(edge.getGuardText(), edge.getSyncText(), edge.getUpdateText(), from, to);
    }
    return known;
}

// Needs addSystem to have run, since the system is dereferenced unconditionally; without a state
// the initial node's id is left empty. Tables are written in key order, transitions in path order.
void XMLTraceBuilder::write(XMLWriter &writer) const {
    writer.writeTrace(initialNode != nullptr ? initialNode->getId() : "");
    writer.writeSystem(*xmlSystem);
    locationVectorsByKey.forEach([&writer](const XMLLocVec &vector) { writer.writeLocationVector(vector); });
    variableVectorsByKey.forEach(
        [&writer](const XMLVariableVector &vector) { writer.writeVariableVector(vector); });
    nodesByKey.forEach([&writer](const XMLState &node) { writer.writeNode(node); });
    dbmsByKey.forEach([&writer](const XMLDBM &dbm) { writer.writeDBM(dbm); });
    for (const auto &transition : transitionList) {
        writer.writeTransition(*transition);
    }
    writer.endElement();
}

bool writeXMLTrace(Path *first, Path *last, System *system, const std::string &name) {
    XMLTraceBuilder builder;
    XMLWriter writer;
    // Built also when the file cannot be created, so that a trace the model cannot take fails alike.
    bool opened = writer.open(name);
    builder.build(first, last, system);
    // Text still held for standard output leaves before the document does, which keeps the order
    // right should both go to the same place.
    std::cout.flush();
    builder.write(writer);
    int error = writer.close();
    if (error != 0) {
        std::cerr << "Error writing " << name << ": " << strerror(error) << std::endl;
    }
    // Both conditions count: a file that opened can still fail while being written or closed.
    return opened && error == 0;
}

std::string saveXMLTrace(Path *first, Path *last) {
    // The counter advances before the name is checked or the file opened, so a failed call uses up
    // its number too: after a refused "t1.xml" the next call tries "t2.xml".
    std::string name =
        driverSettings.xmlTracePrefix + std::to_string(driverSettings.xmlTraceCounter++) + ".xml";
    if (!traceFileAllowed(name)) {
        return {};
    }
    if (writeXMLTrace(first, last, first->getState()->getSystem(), name)) {
        std::cout << "XMLTrace outputted to: " << name << std::endl;
        return name;
    }
    // Reached only when writing failed; a refused name was already counted by traceFileAllowed, so
    // neither case is counted twice.
    noteFailure();
    return {};
}
