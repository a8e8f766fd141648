#pragma once
// Implemented in model/process.cpp.

#include "base/object.h"
#include "base/pointer.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/modelvisitor.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

class System;
class Variable;

/// One compiled process instance: its locations (owned by the system's LocationTable), its edges and
/// the per-location edge lists that the searches look up. Read-only after analyse, except for the
/// simulation counters. Copies deep-copy the owned channel sets.
class Process : public base::Object, public ModelElement {
public:
    /// locationCount null locations and as many empty edge lists; index -1, group -1, priority 0.
    Process(size_t locationCount, const std::string &name);
    Process(const Process &other);
    Process &operator=(const Process &other);
    ~Process() override;

    /// Each location, then each edge, then visitProcess.
    void accept(ModelVisitor &visitor) override;

    void setLocation(size_t localIndex, Location *location) { locations[localIndex] = location; }
    void setEdges(const std::vector<base::Pointer<Edge>> &list) { edges = list; }
    /// Adds a channel id (at most channelCount, the size of the model's channel table; 0 is allowed) to
    /// a set; raises Bug past it.
    void addInputChannel(uint32_t id, size_t channelCount);
    void addOutputChannel(uint32_t id, size_t channelCount);
    void addCSPChannel(uint32_t id, size_t channelCount);
    /// Whether the process declares channel id as a CSP channel.
    bool hasCSPChannel(uint32_t id) const;

    /// Links the edges, finds loop entries, collects urgent channels and edges, computes the bounds,
    /// live variables and active clocks of every location.
    void analyse(System &system);
    void print(std::ostream &os) const;

    Location *getInitial() const { return initial; }
    void setInitial(Location *location) { initial = location; }
    const std::vector<Location *> &getLocations() const { return locations; }
    Location *getLocation(size_t localIndex) const { return locations[localIndex]; }
    /// The variables the compiler declared in the process's own scope (its local clocks among them).
    std::vector<Variable *> &getLocalVariables() { return localVariables; }
    const std::vector<Variable *> &getLocalVariables() const { return localVariables; }
    void addLocalVariable(Variable *variable) { localVariables.push_back(variable); }
    const std::vector<base::Pointer<Edge>> &getOutgoing(size_t localIndex) const {
        return outgoing[localIndex];
    }
    const std::vector<base::Pointer<Edge>> &getIncoming(size_t localIndex) const {
        return incoming[localIndex];
    }
    std::vector<base::Pointer<Edge>> &getEdges() { return edges; }
    const std::vector<base::Pointer<Edge>> &getEdges() const { return edges; }
    /// The declared channel ids, sorted, each once: lists rather than a bit per channel of the model,
    /// so that a declaration for each of many processes takes memory linear in their number.
    const std::vector<uint32_t> &getInputChannels() const { return inputChannels; }
    const std::vector<uint32_t> &getOutputChannels() const { return outputChannels; }
    const std::vector<uint32_t> &getCSPChannels() const { return cspChannels; }
    int32_t getIndex() const { return index; }
    void setIndex(int32_t value) { index = value; }
    const std::string &getName() const { return name; }
    const std::string &getTemplateName() const { return templateName; }
    void setTemplateName(const std::string &value) { templateName = value; }
    const std::vector<std::pair<std::string, std::string>> &getValueTexts() const { return valueTexts; }
    void addValueText(const std::string &symbol, const std::string &text) {
        valueTexts.emplace_back(symbol, text);
    }
    int32_t getPriority() const { return priority; }
    void setPriority(int32_t value) { priority = value; }
    int32_t getGroup() const { return group; }

private:
    Location *initial;
    std::vector<Location *> locations;
    std::vector<Variable *> localVariables;
    std::vector<std::vector<base::Pointer<Edge>>> outgoing;
    std::vector<std::vector<base::Pointer<Edge>>> incoming;
    std::vector<base::Pointer<Edge>> edges;
    std::vector<uint32_t> inputChannels;
    std::vector<uint32_t> outputChannels;
    std::vector<uint32_t> cspChannels;
    int32_t index;
    std::string name;
    std::string templateName;
    std::vector<std::pair<std::string, std::string>> valueTexts;
    int32_t priority;
    int32_t group;
};
