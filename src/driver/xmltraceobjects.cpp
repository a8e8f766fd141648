/*
 * Builds ids from the owner's id at each call and creates the objects that a system, a process or
 * a variable vector owns. Each add method appends the new object behind a unique_ptr, and those of
 * the system and the process return a plain pointer to it. That pointer stays valid while the
 * vector grows, because only the unique_ptr moves, and it dies with the owner.
 */
#include "driver/xmltraceobjects.h"

std::string XMLLocation::getId() const {
    return process->getId() + "." + name;
}

std::string XMLEdge::getId() const {
    return process->getId() + ".Edge" + number;
}

XMLLocation *XMLProcess::addLocation(const std::string &name, const std::string &text, bool urgent,
                                     bool committed) {
    locations.push_back(std::make_unique<XMLLocation>(name, text, this, urgent, committed));
    return locations.back().get();
}

XMLClock *XMLProcess::addClock(const std::string &name, uint64_t number) {
    clocks.push_back(std::make_unique<XMLClock>(name, this, number));
    return clocks.back().get();
}

XMLVariable *XMLProcess::addVariable(const std::string &name) {
    variables.push_back(std::make_unique<XMLVariable>(name, this));
    return variables.back().get();
}

XMLEdge *XMLProcess::addEdge(const std::string &guard, const std::string &sync, const std::string &update,
                             const XMLLocation *from, const XMLLocation *to) {
    // Counted up before use: the first edge of process P is numbered "1" and has the id P.Edge1.
    // The edge keeps the two location pointers as given, so the locations must live as long as
    // they are read through it.
    ++edgeCounter;
    edges.push_back(
        std::make_unique<XMLEdge>(std::to_string(edgeCounter), guard, sync, update, from, to, this));
    return edges.back().get();
}

XMLProcess *XMLSystem::addProcess(const std::string &name) {
    processes.push_back(std::make_unique<XMLProcess>(name));
    return processes.back().get();
}

XMLVariable *XMLSystem::addVariable(const std::string &name) {
    variables.push_back(std::make_unique<XMLVariable>(name, this));
    return variables.back().get();
}

XMLClock *XMLSystem::addClock(const std::string &name, uint64_t number) {
    clocks.push_back(std::make_unique<XMLClock>(name, this, number));
    return clocks.back().get();
}

void XMLVariableVector::add(const XMLVariable *variable, const std::string &value) {
    entries.push_back(std::make_unique<XMLVarState>(variable, value));
}
