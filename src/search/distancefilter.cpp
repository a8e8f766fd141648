/*
 * Turns a target formula into a search order: static distances are computed backwards over the
 * model's edges, then used to set a cost in each successor state. The calculator first indexes
 * which edges write, read, send and receive, then marks the locations that can be reached, and
 * only then spreads distances from the edges that touch the target. Marks and distances are stored
 * in the model's own locations and edges, so the filter reads them straight from the edges a
 * successor took. DistanceFilter must have its properties set before prepare, which builds the
 * calculator and looks up "#dist"; until that has found a usable target, tryPut forwards
 * successors unchanged.
 */
#include "search/distancefilter.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/variable.h"
#include "pipeline/propertykeys.h"
#include "search/deadlock.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <set>

namespace {

// The fallback applies only when the variable is not set at all. Text that does not start with a
// number gives 0, not the fallback, and "12abc" gives 12.
int32_t setting(const char *name, int32_t fallback) {
    const char *text = std::getenv(name);
    return text == nullptr ? fallback : int32_t(std::strtol(text, nullptr, 10));
}

/// Tells whether a formula uses the deadlock predicate.
class DeadlockScanner : public ExpressionVisitor {
public:
    void visitDeadlockExpr(DeadlockExpr *) override { found = true; }
    void visitNotDeadlockExpr(NotDeadlockExpr *) override { found = true; }
    bool found = false;
};

// Comparing with the last entry is enough to avoid repeats, because the constructor finishes one
// edge before it starts the next. An edge that reads a variable in both its guard and its update
// is therefore listed once.
void addEdge(std::vector<const Edge *> &list, const Edge *edge) {
    if (list.empty() || list.back() != edge) {
        list.push_back(edge);
    }
}

} // namespace

// The sum is formed in 64 bits so that it can be compared before it is narrowed. 2147483640 + 10
// gives 2147483646, which still ranks ahead of unreachable. A negative y also saturates, so the
// result is never below x; propagate needs this to come to an end.
int32_t DistanceCalculator::add(int32_t x, int64_t y) {
    if (x == unreachable) {
        return unreachable;
    }
    const int64_t sum = int64_t(x) + y;
    return sum < x || sum >= unreachable ? unreachable - 1 : int32_t(sum);
}

DistanceCalculator::DistanceCalculator(System *system)
    : edgeCost(setting("KALMUR_DIST_EDGE", 3)), processCost(setting("KALMUR_DIST_PROC", 1)),
      processLocationCost(setting("KALMUR_DIST_PROCL", 0)), processEdgeCost(setting("KALMUR_DIST_PROCE", 0)),
      analyseClocks(std::getenv("KALMUR_DIST_CLOCKS") != nullptr), system(system),
      processCount(system->getProcesses().size()) {
    for (const base::Pointer<Process> &process : system->getProcesses()) {
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            buildIndices(edge->getProgramGuard().get(), edge.get());
            if (analyseClocks) {
                // Clock guards enter the index only when clocks are analysed.
                buildIndices(edge->getConstraintGuard().get(), edge.get());
            }
            buildIndices(edge->getSync().get(), edge.get());
            buildIndices(edge->getUpdate().get(), edge.get());
            // Positive ids are sends and negative ids are receives on the same channel; both lists
            // are keyed by the positive id. Channel 0 enters neither list.
            for (int32_t k : edge->getChannels()) {
                if (k > 0) {
                    addEdge(senders[uint32_t(k)], edge.get());
                } else if (k < 0) {
                    // Widened before the negation, since negating the smallest 32-bit value would
                    // overflow.
                    addEdge(receivers[uint32_t(-int64_t(k))], edge.get());
                }
            }
        }
        // The marks belong to the model and may be left from an earlier calculator. markReachable
        // skips marked locations, so an old mark would keep it from following the edges that leave
        // there.
        for (Location *location : process->getLocations()) {
            location->setDistanceMark(false);
        }
    }
    // Has to come after the loop above: isEnabled looks for partners in the finished sender and
    // receiver lists.
    markReachable();
}

// Decides which variables take part in the analysis, both when the index is built and when
// propagate follows reads. Numbers outside the variable table are ignored.
bool DistanceCalculator::counts(size_t variable) const {
    const std::vector<base::Pointer<Variable>> &variables = system->getVariables();
    if (variable >= variables.size()) {
        return false;
    }
    return analyseClocks || dynamic_cast<const ClockVariable *>(variables[variable].get()) == nullptr;
}

void DistanceCalculator::buildIndices(const Expression *expression, const Edge *edge) {
    if (expression == nullptr) {
        return;
    }
    for (unsigned v : expression->getWrites()) {
        if (counts(v)) {
            addEdge(writers[v], edge);
        }
    }
    for (unsigned v : expression->getReads()) {
        if (counts(v)) {
            addEdge(readers[v], edge);
        }
    }
}

// An edge counts as enabled when its source is marked and at least one of its channels can
// synchronise. Guards are not looked at, so the answer errs towards enabled. The answer can change
// from false to true while markReachable is adding marks.
bool DistanceCalculator::isEnabled(const Edge *edge) const {
    if (!edge->getSource()->getDistanceMark()) {
        return false;
    }
    if (edge->getChannels().empty()) {
        return true;
    }
    // The partner must belong to another process, as a process cannot synchronise with itself, and
    // its source must be marked already.
    auto partner = [&](const std::map<uint32_t, EdgeList> &index, uint32_t channel) {
        auto it = index.find(channel);
        if (it == index.end()) {
            return false;
        }
        return std::any_of(it->second.begin(), it->second.end(), [&](const Edge *other) {
            return other->getProcess() != edge->getProcess() && other->getSource()->getDistanceMark();
        });
    };
    for (int32_t k : edge->getChannels()) {
        // A broadcast send needs no receiver, so it passes alone; a broadcast receive still needs
        // a sender.
        if (k == 0 ||
            (k > 0 && (system->getChannelTable().isBroadcast(k) || partner(receivers, uint32_t(k)))) ||
            (k < 0 && partner(senders, uint32_t(-int64_t(k))))) {
            return true;
        }
    }
    return false;
}

// Runs to a fixed point over all processes together. A location reached in one process can provide
// the partner that an edge in another was waiting for, so edges that are not yet enabled are kept
// and tried again.
void DistanceCalculator::markReachable() {
    std::deque<Location *> queue;
    std::vector<const Edge *> pending;
    for (const base::Pointer<Process> &process : system->getProcesses()) {
        // A process without an initial location gets no marks, so its edges are never enabled and
        // keep the unreachable distance.
        if (process->getInitial() != nullptr) {
            queue.push_back(process->getInitial());
        }
    }
    for (;;) {
        while (!queue.empty()) {
            Location *location = queue.front();
            queue.pop_front();
            // A location can be queued by several edges; the mark makes sure that its outgoing
            // edges are sorted into queue or pending only once.
            if (location->getDistanceMark()) {
                continue;
            }
            location->setDistanceMark(true);
            const Process *process = system->getProcesses()[size_t(location->getProcessIndex())].get();
            for (const base::Pointer<Edge> &edge : process->getOutgoing(size_t(location->getLocalIndex()))) {
                if (isEnabled(edge.get())) {
                    queue.push_back(edge->getTarget());
                } else {
                    pending.push_back(edge.get());
                }
            }
        }
        std::vector<const Edge *> still;
        // Retried only when the queue has run dry. An edge that became enabled leaves the list for
        // good, so the rounds end at the latest when the list is empty, or earlier when a round
        // frees no edge.
        for (const Edge *edge : pending) {
            if (isEnabled(edge)) {
                queue.push_back(edge->getTarget());
            } else {
                still.push_back(edge);
            }
        }
        pending.swap(still);
        if (queue.empty()) {
            return;
        }
    }
}

// Adds the price of involving another process: a fixed part plus parts that grow with the number
// of locations and edges of the process passed in. With the default costs 1, 0 and 0, a distance
// of 1 becomes 2. The products are 64-bit, so add can saturate them.
int32_t DistanceCalculator::processCosts(int32_t distance, const Process *process) const {
    const int64_t locations = int64_t(process->getLocations().size());
    const int64_t edges = int64_t(process->getEdges().size());
    return add(add(add(distance, processCost), int64_t(processLocationCost) * locations),
               int64_t(processEdgeCost) * edges);
}

// Works backwards from an edge to whatever must happen before it: the edges into its source, the
// writers of variables it reads and its synchronisation partners. With the default costs, an edge
// at distance 1 offers 4 to incoming edges, 3 to writers and 2 to partners.
void DistanceCalculator::propagate(const Edge *edge, int32_t distance) {
    // Only a strictly smaller distance goes on. Offers never shrink along the recursion, so cycles
    // in the model end here even when all costs are 0.
    if (distance >= edge->getDistance() || !isEnabled(edge)) {
        return;
    }
    // Stored before the recursion, so that a path leading back to this edge finds the new value
    // and stops. The cast is needed because the indices hold const edges.
    const_cast<Edge *>(edge)->setDistance(distance);
    Location *source = edge->getSource();
    source->setDistance(distance);
    const Process *process = edge->getProcess();
    for (const base::Pointer<Edge> &incoming : process->getIncoming(size_t(source->getLocalIndex()))) {
        propagate(incoming.get(), add(distance, edgeCost));
    }
    const int32_t g = processCosts(distance, process);
    // The target's invariant is included because it can block the edge just as a guard can, so
    // whoever writes its variables may help.
    const Expression *expressions[] = {edge->getProgramGuard().get(), edge->getConstraintGuard().get(),
                                       edge->getSync().get(), edge->getUpdate().get(),
                                       edge->getTarget()->getInvariant().get()};
    for (const Expression *expression : expressions) {
        if (expression == nullptr) {
            continue;
        }
        const int32_t f = processCosts(g, process);
        for (unsigned v : expression->getReads()) {
            if (!counts(v)) {
                continue;
            }
            auto it = writers.find(v);
            if (it == writers.end()) {
                continue;
            }
            const EdgeList copy = it->second; // the recursion does not change the index
            for (const Edge *writer : copy) {
                // Writers in the same process are not offered a distance here; they are reached by
                // the walk over incoming edges.
                if (writer->getProcess() != process) {
                    propagate(writer, f);
                }
            }
        }
    }
    for (int32_t k : edge->getChannels()) {
        const std::map<uint32_t, EdgeList> *partners = nullptr;
        uint32_t channel = 0;
        // A broadcast send can go without receivers, so they get no distance from it. A receive,
        // broadcast or not, depends on its senders.
        if (k > 0 && !system->getChannelTable().isBroadcast(k)) {
            partners = &receivers;
            channel = uint32_t(k);
        } else if (k < 0) {
            partners = &senders;
            channel = uint32_t(-int64_t(k));
        }
        if (partners == nullptr) {
            continue;
        }
        auto it = partners->find(channel);
        if (it == partners->end()) {
            continue;
        }
        for (const Edge *partner : it->second) {
            if (partner->getProcess() != process) {
                propagate(partner, g);
            }
        }
    }
}

bool DistanceCalculator::setTarget(Expression *target) {
    // propagate only ever lowers an edge's distance, so values left from an earlier target would
    // block the new ones.
    for (const base::Pointer<Process> &process : system->getProcesses()) {
        for (Location *location : process->getLocations()) {
            location->setDistance(unreachable);
        }
        for (const base::Pointer<Edge> &edge : process->getEdges()) {
            edge->setDistance(unreachable);
        }
    }
    bool found = false;
    const std::vector<base::Pointer<Variable>> &variables = system->getVariables();
    for (unsigned v : target->getReads()) { // a std::set: increasing variable number
        if (v >= variables.size()) {
            continue;
        }
        // For a location test the edges entering that location get distance 1; for other variables
        // the edges that write them do.
        if (const auto *test = dynamic_cast<const LocationVariable *>(variables[v].get())) {
            found = true;
            const Location *location = test->getLocation();
            const Process *process = system->getProcesses()[test->getProcessIndex()].get();
            for (const base::Pointer<Edge> &edge : process->getIncoming(size_t(location->getLocalIndex()))) {
                propagate(edge.get(), 1);
            }
            continue;
        }
        auto it = writers.find(v);
        if (it != writers.end()) {
            found = true;
            for (const Edge *writer : it->second) {
                propagate(writer, 1);
            }
        }
    }
    if (found) {
        return true;
    }
    // No seed was found, so all distances are still unreachable. The heuristic is then refused
    // only if the formula uses the deadlock predicate or its negation.
    DeadlockScanner scanner;
    target->accept(scanner);
    return !scanner.found;
}

// Private means that no other process can notice the variable. One that no indexed edge writes
// also counts as private, which keeps constants out of the map, and clocks too while they are not
// analysed.
bool DistanceCalculator::isPrivate(size_t variable, const Process *process) const {
    auto w = writers.find(variable);
    if (w == writers.end() || w->second.empty()) {
        return true;
    }
    auto own = [process](const Edge *edge) { return edge->getProcess() == process; };
    if (!std::all_of(w->second.begin(), w->second.end(), own)) {
        return false;
    }
    auto r = readers.find(variable);
    return r == readers.end() || std::all_of(r->second.begin(), r->second.end(), own);
}

// First collects what each process shares, then prints nodes before arrows. Variables and channels
// are gathered from relevant processes only, so what only irrelevant ones use does not appear.
void DistanceCalculator::writeMap(std::ostream &os) const {
    struct ProcIO {
        int32_t minDistance = unreachable;
        int32_t maxDistance = INT32_MIN;
        std::set<size_t> reads, writes;
        std::set<uint32_t> inputs, outputs;
    };
    const std::vector<base::Pointer<Process>> &processes = system->getProcesses();
    const std::vector<base::Pointer<Variable>> &variables = system->getVariables();
    std::vector<ProcIO> io(processes.size());
    std::vector<const Process *> irrelevant;
    std::set<size_t> shownVariables;
    std::set<uint32_t> shownChannels;
    for (size_t p = 0; p < processes.size(); ++p) {
        ProcIO &proc = io[p];
        for (const base::Pointer<Edge> &edge : processes[p]->getEdges()) {
            proc.minDistance = std::min(proc.minDistance, edge->getDistance());
            proc.maxDistance = std::max(proc.maxDistance, edge->getDistance());
            for (unsigned v : edge->getReads()) {
                if (v < variables.size() && !isPrivate(v, processes[p].get())) {
                    proc.reads.insert(v);
                }
            }
            for (unsigned v : edge->getWrites()) {
                if (v < variables.size() && !isPrivate(v, processes[p].get())) {
                    proc.writes.insert(v);
                }
            }
            // Sends are listed even without a receiver; receives only if some edge sends on the
            // channel.
            for (int32_t k : edge->getChannels()) {
                if (k > 0) {
                    proc.outputs.insert(uint32_t(k));
                } else if (k < 0 && senders.count(uint32_t(-int64_t(k))) != 0) {
                    proc.inputs.insert(uint32_t(-int64_t(k)));
                }
            }
        }
        // The minimum stays unreachable when no edge has a distance, and also for a process
        // without edges.
        if (proc.minDistance == unreachable) {
            irrelevant.push_back(processes[p].get());
            continue;
        }
        shownVariables.insert(proc.reads.begin(), proc.reads.end());
        shownVariables.insert(proc.writes.begin(), proc.writes.end());
        shownChannels.insert(proc.inputs.begin(), proc.inputs.end());
        shownChannels.insert(proc.outputs.begin(), proc.outputs.end());
    }

    os << "digraph distances {\n";
    os << "  params[shape=box,label=\"Edge distance       = " << edgeCost
       << "\\nProcess distance   = " << processCost << "\\nProcess L distance = " << processLocationCost
       << "\\nProcess E distance = " << processEdgeCost
       << "\\nAnalysing clocks   : " << (analyseClocks ? 1 : 0);
    if (!irrelevant.empty()) {
        os << "\\nIrrelevant processes:\\n";
        for (size_t k = 0; k < irrelevant.size(); ++k) {
            if (k != 0) {
                // Breaks the label after every third name: four names come out as three, a break,
                // then the fourth. The doubled backslash leaves the break for Graphviz to
                // interpret.
                os << (k % 3 == 0 ? ",\\n" : ", ");
            }
            os << irrelevant[k]->getName();
        }
        os << ".";
    }
    os << "\"];\n";
    os << "  subgraph cluste_procs {\n";
    os << "    node [shape=ellipse,style=filled];\n";
    for (size_t p = 0; p < processes.size(); ++p) {
        if (io[p].minDistance == unreachable) {
            continue;
        }
        os << "    proc" << p << "[label=\"" << processes[p]->getName()
           << "\\n(L=" << processes[p]->getLocations().size() << ",E=" << processes[p]->getEdges().size()
           << ")\\n[" << io[p].minDistance << ":";
        // One edge without a distance is enough for this, so a label such as [1:inf] means that
        // only part of the process leads to the target.
        if (io[p].maxDistance == unreachable) {
            os << "inf";
        } else {
            os << io[p].maxDistance;
        }
        os << "]\"];\n";
    }
    os << "  }\n";
    os << "  subgraph cluste_vars {\n";
    os << "    node [shape=rectangle,color=blue];\n";
    for (size_t v : shownVariables) {
        os << "    var" << v << "[label=\"" << variables[v]->getName() << "\"];\n";
    }
    os << "  }\n";
    os << "  subgraph cluste_chans {\n";
    os << "    node [shape=diamond,color=red];\n";
    const std::vector<ChannelInfo> &channels = system->getChannelTable().getChannels();
    for (uint32_t c : shownChannels) {
        // Channel ids start at 1 while the table starts at 0; an id outside the table gets an
        // empty label.
        os << "    chan" << c << "[label=\"" << (c >= 1 && c <= channels.size() ? channels[c - 1].name : "")
           << "\"];\n";
    }
    os << "  }\n";
    for (size_t p = 0; p < processes.size(); ++p) {
        const ProcIO &proc = io[p];
        if (proc.minDistance == unreachable) {
            continue;
        }
        // In Graphviz this sets the default for the arrows that follow, so it is repeated for each
        // process: blue for writes and sends, green for reads and receives.
        os << "  edge[style=bold,color=blue,weight=100];\n";
        for (size_t v : proc.writes) {
            os << "    proc" << p << " -> var" << v << ";\n";
        }
        for (uint32_t c : proc.outputs) {
            os << "    proc" << p << " -> chan" << c << ";\n";
        }
        os << "  edge [style=solid,color=darkgreen,weight=1];\n";
        for (size_t v : proc.reads) {
            os << "    var" << v << " -> proc" << p << ";\n";
        }
        for (uint32_t c : proc.inputs) {
            os << "    chan" << c << " -> proc" << p << ";\n";
        }
    }
    os << "}\n";
}

pipeline::Connectable *DistanceFilter::newInstance(const FilterConfiguration *) {
    return new DistanceFilter();
}

// The filter owns the calculator; copying is deleted in the class, so it is freed once.
DistanceFilter::~DistanceFilter() {
    delete calculator;
}

void DistanceFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::TARGET_ORDER) {
        // The arrival of the key switches the order on; its value is not read.
        targetOrder = true;
    } else if (key == pipeline::key::EXPRESSION) {
        target = pipeline::key::EXPRESSION.read(value);
    }
}

void DistanceFilter::prepare() {
    if (!targetOrder) {
        return;
    }
    if (!system || !target) {
        throw Bug("DistanceFilter::prepare without \"verifier:SYSTEM\" or \"verifier:EXPRESSION\"");
    }
    // Both are reset before the new calculator is built. If its constructor throws, the filter
    // stays inactive and holds no dangling pointer.
    active = false;
    delete calculator;
    calculator = nullptr;
    calculator = new DistanceCalculator(system.get());
    active = calculator->setTarget(target.get());
    // The map is written even when setTarget refuses the heuristic. Failing to write it gives a
    // message but does not stop the search.
    if (const char *name = std::getenv("KALMUR_DIST_MAP")) {
        std::ofstream map(name, std::ios::out | std::ios::trunc);
        if (map) {
            calculator->writeMap(map);
        }
        if (!map) {
            std::cerr << "Cannot write the distance map to \"" << name << "\"" << std::endl;
        }
    }
    distVariable = system->findVariable("#dist");
    if (distVariable == nullptr) {
        throw Bug("DistanceFilter: the target order needs the \"#dist\" variable");
    }
    cost = setting("KALMUR_DIST_COST", 0);
    extraCost = setting("KALMUR_DIST_XCOST", 1);
}

bool DistanceFilter::tryPut(Successor *successor) {
    if (!active || successor == nullptr) {
        return sink->tryPut(successor);
    }
    SymbolicState *state = successor->state;
    // The edge array ends with a null entry, so a null in first place means that no edge was
    // taken. Such a successor is not forwarded: its state is released and the answer is false.
    if (successor->edges[0] == nullptr) {
        state->release();
        return false;
    }
    int32_t d = DistanceCalculator::unreachable, e = DistanceCalculator::unreachable;
    // d is the least distance among the edges taken, e the least among the locations they enter.
    for (ConstEdgeArray edge = successor->edges; *edge != nullptr; ++edge) {
        d = std::min(d, (*edge)->getDistance());
        e = std::min(e, (*edge)->getTarget()->getDistance());
    }
    // Read before it is overwritten below. A state that already carries 2147483647 keeps it.
    const int32_t f = distVariable->getValue(state);
    int32_t v;
    if (d == DistanceCalculator::unreachable || f == DistanceCalculator::unreachable) {
        v = DistanceCalculator::unreachable; // hopeless by the analysis, which ignores clocks: last
    } else if (cost == 0 && extraCost == 0) {
        v = e;
    } else if (e == DistanceCalculator::unreachable) {
        v = DistanceCalculator::unreachable;
    } else {
        // The value accumulates. With the default costs 0 and 1, f = 0 and e = 4 give 4 + 0 + 4 =
        // 8; with f = 8 and e = 1 the result is 9. An f of 0 counts as no value yet and is
        // replaced by e.
        v = DistanceCalculator::add(DistanceCalculator::add(f == 0 ? e : f, cost), int64_t(extraCost) * e);
    }
    distVariable->setValue(state, v);
    return sink->tryPut(successor);
}
