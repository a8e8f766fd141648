#pragma once

// Random networks for the statistical checks, with the stochastic semantics written out on their own
// structure: which edges are enabled, which a process may take, who joins a broadcast and what a
// transition does. Each process has its own int[0,2] c and, in a network with clocks, its own clock x
// or one clock x that all share; a network with shared state also has a global int[0,2] g. Channels a
// and b are broadcast ones.

#include "support/names.h"
#include "support/xmltext.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace stochastic {

inline constexpr int CHANNELS = 2;

enum class Kind { ordinary, committed, urgent };

/// The guards, synchronisations and updates the networks draw from.
struct Edge {
    int source = 0;
    int target = 0;
    enum class Guard { none, localIs, localIsNot, globalIs } guard = Guard::none;
    int guardValue = 0;
    int lower = 0; ///< > 0: the guard also asks x >= lower (x > lower when lowerStrict)
    int upper = 0; ///< > 0: the guard also asks x <= upper (x < upper when upperStrict)
    bool lowerStrict = false;
    bool upperStrict = false;
    int sync = 0; ///< 0 none, k > 0 send on channel k, -k receive on it
    enum class Update {
        none,
        step,
        localSet,
        globalSet,
        globalFromLocal,
        localFromGlobal
    } update = Update::none;
    int updateValue = 0;
    bool reset = false; ///< the update also sets x to 0
    /// A probabilistic branch after the edge's own labels: its target, its weight (weightLocal: c +
    /// weight, otherwise the constant weight) and whether it steps c on.
    struct Branch {
        int target = 0;
        bool weightLocal = false;
        int weight = 1;
        bool step = false;
    };
    /// Empty: the edge leads to target; otherwise to a branch point with these branches.
    std::vector<Branch> branches;
    /// > 0: instance `instance` of an edge with select i : int[0, selected - 1] that sets c to i. Each
    /// instance is an edge of its own here; the model has the one edge with the select.
    int selected = 0;
    int instance = 0;
};

/// The speed of a location whose clock runs at c + 1.
inline constexpr int BY_VALUE = -1;

struct Process {
    std::vector<Kind> kinds;
    std::vector<int> invariant;        ///< > 0: the location's invariant x <= invariant
    std::vector<bool> invariantStrict; ///< the invariant is x < invariant
    std::vector<int> speed; ///< the rate of x in the location: 1, 2, 0 (a stopwatch: no bound) or BY_VALUE
    std::vector<int> rateNumerator;   ///< the exit rate of an ordinary location whose delay is unbounded:
    std::vector<int> rateDenominator; ///< numerator / denominator
    std::vector<bool> rateByValue;    ///< the exit rate is c + 1 instead (g + 1 where g is shared)
    std::vector<Edge> edges;
};

struct Network {
    std::vector<Process> processes;
    bool shared = false;
    bool clocks = false;
    bool globalClock = false; ///< the processes share one clock x (each keeps a copy of its value)
    bool urgent = false;      ///< channel b is urgent: a process that can send on it moves at once
    bool xml = false;         ///< written in the XML format, which alone has branch weights

    bool hasRates() const {
        for (const Process &process : processes) {
            for (const int rate : process.speed) {
                if (rate != 1) {
                    return true;
                }
            }
        }
        return false;
    }

    bool hasBranches() const {
        for (const Process &process : processes) {
            for (const Edge &e : process.edges) {
                if (!e.branches.empty()) {
                    return true;
                }
            }
        }
        return false;
    }
};

/// A discrete state: each process's location, then each process's c, then g.
using State = std::vector<int>;

/// The clock of each process, in a network with clocks.
using Clocks = std::vector<double>;

/// Whether the delay in an ordinary location l is unbounded, so that the location needs an exit rate.
inline bool hasRate(const Process &process, size_t l) {
    return process.kinds[l] == Kind::ordinary && (process.invariant[l] == 0 || process.speed[l] == 0);
}

/// The rate of p's clock in the state: 0 where its location stops it.
inline double clockRate(const Network &net, const State &s, size_t p) {
    const int speed = net.processes[p].speed[size_t(s[p])];
    return speed == BY_VALUE ? 1.0 + s[net.processes.size() + p] : speed; // c is at localAt(net, p)
}

inline size_t localAt(const Network &net, size_t p) {
    return net.processes.size() + p;
}

inline size_t globalAt(const Network &net) {
    return 2 * net.processes.size();
}

/// The exit rate of p's location in the state (where the location has one).
inline double exitRate(const Network &net, const State &s, size_t p) {
    const Process &process = net.processes[p];
    const size_t l = size_t(s[p]);
    if (process.rateByValue[l]) {
        return 1.0 + s[net.shared ? globalAt(net) : localAt(net, p)];
    }
    return double(process.rateNumerator[l]) / process.rateDenominator[l];
}

/// Whether the data part of e's guard holds: the part that time does not change.
inline bool dataEnabled(const Network &net, const State &s, size_t p, const Edge &e) {
    if (s[p] != e.source) {
        return false;
    }
    switch (e.guard) {
    case Edge::Guard::none:
        return true;
    case Edge::Guard::localIs:
        return s[localAt(net, p)] == e.guardValue;
    case Edge::Guard::localIsNot:
        return s[localAt(net, p)] != e.guardValue;
    case Edge::Guard::globalIs:
        return s[globalAt(net)] == e.guardValue;
    }
    return false;
}

/// Whether e's whole guard holds; clocks may be null in a network without them.
inline bool enabled(const Network &net, const State &s, const Clocks *clocks, size_t p, const Edge &e) {
    if (!dataEnabled(net, s, p, e)) {
        return false;
    }
    const double x = clocks != nullptr ? (*clocks)[p] : 0;
    return (e.lower == 0 || (e.lowerStrict ? x > e.lower : x >= e.lower)) &&
           (e.upper == 0 || (e.upperStrict ? x < e.upper : x <= e.upper));
}

inline void update(const Network &net, State &s, size_t p, const Edge &e) {
    int &c = s[localAt(net, p)];
    int &g = s[globalAt(net)];
    switch (e.update) {
    case Edge::Update::none:
        break;
    case Edge::Update::step:
        c = (c + 1) % 3;
        break;
    case Edge::Update::localSet:
        c = e.updateValue;
        break;
    case Edge::Update::globalSet:
        g = e.updateValue;
        break;
    case Edge::Update::globalFromLocal:
        g = c;
        break;
    case Edge::Update::localFromGlobal:
        c = g;
        break;
    }
}

inline int weight(const Network &net, const State &s, size_t p, const Edge::Branch &b) {
    return std::max(0, b.weightLocal ? s[localAt(net, p)] + b.weight : b.weight);
}

inline int totalWeight(const Network &net, const State &s, size_t p, const Edge &e) {
    int total = 0;
    for (const Edge::Branch &b : e.branches) {
        total += weight(net, s, p, b);
    }
    return total;
}

/// The edges that p may take on its own initiative: enabled, not receiving, and with a branch of
/// positive weight when they lead to a branch point.
inline std::vector<const Edge *> candidates(const Network &net, const State &s, const Clocks *clocks,
                                            size_t p) {
    std::vector<const Edge *> result;
    for (const Edge &e : net.processes[p].edges) {
        if (e.sync >= 0 && enabled(net, s, clocks, p, e) &&
            (e.branches.empty() || totalWeight(net, s, p, e) > 0)) {
            result.push_back(&e);
        }
    }
    return result;
}

/// The processes and edges of the transition in which p takes e: p first, then, for a send, the
/// enabled receiver of every other process in process order (at most one each, as the networks are
/// drawn).
inline std::vector<std::pair<size_t, const Edge *>>
transition(const Network &net, const State &s, const Clocks *clocks, size_t p, const Edge &e) {
    std::vector<std::pair<size_t, const Edge *>> result{{p, &e}};
    if (e.sync > 0) {
        for (size_t q = 0; q < net.processes.size(); ++q) {
            for (const Edge &r : net.processes[q].edges) {
                if (q != p && r.sync == -e.sync && enabled(net, s, clocks, q, r)) {
                    result.emplace_back(q, &r);
                }
            }
        }
    }
    return result;
}

/// The state after a transition, along branch b of its first edge when that has branches. Updates
/// apply in the order of the transition: the sender's (its edge's, then its branch's) first, then the
/// receivers' in process order. Clocks, when given, are reset where the edges say.
inline State fire(const Network &net, const State &s,
                  const std::vector<std::pair<size_t, const Edge *>> &taken, const Edge::Branch *b,
                  Clocks *clocks = nullptr) {
    State next = s;
    for (const auto &[q, edge] : taken) {
        next[q] = edge->target;
    }
    const size_t p = taken.front().first;
    if (b != nullptr) {
        next[p] = b->target;
    }
    for (const auto &[q, edge] : taken) {
        update(net, next, q, *edge);
        if (q == p && b != nullptr && b->step) {
            next[localAt(net, p)] = (next[localAt(net, p)] + 1) % 3;
        }
        if (clocks != nullptr && edge->reset) {
            if (net.globalClock) {
                std::fill(clocks->begin(), clocks->end(), 0.0);
            } else {
                (*clocks)[q] = 0;
            }
        }
    }
    return next;
}

/// Whether time may not pass in the state; must gets the processes among which the one to move at
/// once is drawn. In a committed state those are the processes in committed locations with an enabled
/// edge, and time stops even when there is none (a time-lock); otherwise the processes in urgent
/// locations, with an enabled send on an urgent channel, or at their invariant's bound.
inline bool mustMove(const Network &net, const State &s, const Clocks *clocks, std::vector<size_t> &must) {
    const size_t n = net.processes.size();
    must.clear();
    const auto kind = [&](size_t p) { return net.processes[p].kinds[size_t(s[p])]; };
    const auto any = [&](size_t p, bool urgentSend) {
        for (const Edge &e : net.processes[p].edges) {
            if ((!urgentSend || (net.urgent && e.sync == 2)) && enabled(net, s, clocks, p, e)) {
                return true;
            }
        }
        return false;
    };
    bool committed = false;
    for (size_t p = 0; p < n; ++p) {
        committed = committed || kind(p) == Kind::committed;
    }
    for (size_t p = 0; p < n; ++p) {
        const int bound = net.processes[p].invariant[size_t(s[p])];
        if (committed ? kind(p) == Kind::committed && any(p, false)
                      : kind(p) == Kind::urgent || any(p, true) ||
                            (bound > 0 && clocks != nullptr && clockRate(net, s, p) > 0 &&
                             (*clocks)[p] + 1e-9 >= bound)) {
            must.push_back(p);
        }
    }
    return committed || !must.empty();
}

/// A goal: one or two atoms joined by && or ||, each a location of a process, a value of its c, or
/// (in a network whose processes keep their drawn times) a lower bound on its clock.
struct Goal {
    struct Atom {
        enum class Kind { location, local, clock } kind;
        size_t process;
        int value;
        bool strict = false; ///< a clock bound: x > value (x < value) rather than x >= value (x <= value)
        bool upper = false;  ///< a clock bound from above: x <= value or x < value

        /// Whether the atom holds after waiting for wait while the discrete state stays and the
        /// clocks run at their rates.
        bool holdsAfter(const Network &net, const State &s, const Clocks *clocks, double wait) const {
            switch (kind) {
            case Kind::location:
                return s[process] == value;
            case Kind::local:
                return s[localAt(net, process)] == value;
            case Kind::clock: {
                const double x = (*clocks)[process] + clockRate(net, s, process) * wait;
                return upper ? (strict ? x < value : x <= value) : (strict ? x > value : x >= value);
            }
            }
            return false;
        }

        /// How long until the atom holds, on its own: 0 when it holds now, infinite when never. A
        /// clock only grows, so a lower bound comes to hold (a moment after the value for a strict
        /// one) and an upper bound only stops holding.
        double wait(const Network &net, const State &s, const Clocks *clocks) const {
            constexpr double NEVER = std::numeric_limits<double>::infinity();
            if (holdsAfter(net, s, clocks, 0)) {
                return 0;
            }
            if (kind != Kind::clock || upper || clockRate(net, s, process) == 0) {
                return NEVER;
            }
            return (value - (*clocks)[process]) / clockRate(net, s, process) + (strict ? 1e-6 : 0);
        }
    };
    std::vector<Atom> atoms;
    bool conjunction = true;

    /// How long from now, while the discrete state stays and the clocks run at their rates, until the
    /// goal holds: 0 when it holds now, infinite when never. A conjunction holds once its last lower
    /// bound does, if its upper bounds still hold then.
    double wait(const Network &net, const State &s, const Clocks *clocks) const {
        double result = conjunction ? 0 : std::numeric_limits<double>::infinity();
        for (const Atom &atom : atoms) {
            const double w = atom.wait(net, s, clocks);
            result = conjunction ? std::max(result, w) : std::min(result, w);
        }
        if (conjunction && result != std::numeric_limits<double>::infinity()) {
            for (const Atom &atom : atoms) {
                if (!atom.holdsAfter(net, s, clocks, result)) {
                    return std::numeric_limits<double>::infinity();
                }
            }
        }
        return result;
    }

    bool holds(const Network &net, const State &s, const Clocks *clocks = nullptr) const {
        return wait(net, s, clocks) == 0;
    }

    std::string text() const {
        std::string out;
        for (const Atom &atom : atoms) {
            if (!out.empty()) {
                out += conjunction ? " && " : " || ";
            }
            out += support::numbered("P", static_cast<long long>(atom.process));
            if (atom.kind == Atom::Kind::clock) {
                out += atom.upper ? (atom.strict ? ".x < " : ".x <= ") : (atom.strict ? ".x > " : ".x >= ");
            } else {
                out += atom.kind == Atom::Kind::location ? ".l" : ".c == ";
            }
            out += std::to_string(atom.value);
        }
        return out;
    }
};

inline Goal randomGoal(const Network &net, std::mt19937 &random) {
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    // Reaching a clock bound cuts a delay short; where every process draws anew at each step, that
    // changes the later draws, so only processes that keep their drawn times are watched so.
    const bool clockAtoms = net.clocks && !net.shared && !net.globalClock;
    Goal goal;
    const int atoms = 1 + pick(2);
    for (int i = 0; i < atoms; ++i) {
        Goal::Atom atom;
        atom.process = size_t(pick(int(net.processes.size())));
        const int kind = pick(clockAtoms ? 4 : 3);
        atom.kind = kind == 3   ? Goal::Atom::Kind::clock
                    : kind == 0 ? Goal::Atom::Kind::local
                                : Goal::Atom::Kind::location;
        // Never the initial location or value, so that the goal is seldom reached at once.
        switch (atom.kind) {
        case Goal::Atom::Kind::location:
            atom.value = 1 + pick(int(net.processes[atom.process].kinds.size()) - 1);
            break;
        case Goal::Atom::Kind::local:
            atom.value = 1 + pick(2);
            break;
        case Goal::Atom::Kind::clock:
            atom.value = 1 + pick(4);
            atom.strict = pick(2) == 0;
            atom.upper = pick(3) == 0;
            break;
        }
        goal.atoms.push_back(atom);
    }
    goal.conjunction = pick(2) == 0;
    return goal;
}

/// A random network: two or three processes of two to four locations, now and then one committed or
/// urgent location (left by an unguarded internal edge, its first), at most one receiving edge per
/// location and channel, no edge back to its own source. With clocks, half the ordinary locations
/// have an invariant instead of a rate; each is left by its first edge (internal or sending, without
/// data guard) at the latest when the invariant expires, and every edge into one resets x. Now and
/// then a location stops a process's own clock, and has a rate then, or runs it at twice the speed or
/// at c + 1.
/// What randomNetwork may put in a network.
struct Shape {
    bool clocks = false;
    bool immediate = true; ///< committed and urgent locations, urgent channels
    bool shared = true;    ///< the global g or one clock for all
};

inline Network randomNetwork(std::mt19937 &random, Shape shape) {
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const bool clocks = shape.clocks;
    const bool immediate = shape.immediate;
    Network net;
    net.clocks = clocks;
    net.shared = pick(2) == 0 && shape.shared;
    net.urgent = pick(3) == 0 && immediate;
    net.globalClock = clocks && pick(4) == 0 && shape.shared;
    const int processes = 2 + pick(2);
    for (int p = 0; p < processes; ++p) {
        Process process;
        const int locations = 2 + pick(3);
        const int special = pick(3) == 0 && immediate ? 1 + pick(locations - 1) : -1;
        for (int l = 0; l < locations; ++l) {
            process.kinds.push_back(l != special ? Kind::ordinary : pick(2) ? Kind::committed : Kind::urgent);
            static const int NUMERATOR[] = {1, 2, 1, 3};
            static const int DENOMINATOR[] = {1, 1, 2, 1};
            const int r = pick(4);
            process.rateNumerator.push_back(NUMERATOR[r]);
            process.rateDenominator.push_back(DENOMINATOR[r]);
            process.rateByValue.push_back(pick(4) == 0);
            const bool invariant = clocks && l != special && pick(2) == 0;
            process.invariant.push_back(invariant ? 2 + pick(3) : 0);
            process.invariantStrict.push_back(invariant && pick(3) == 0);
            const bool own = clocks && !net.globalClock && l != special;
            const int speeds[] = {0, 2, BY_VALUE};
            process.speed.push_back(own && pick(4) == 0 ? speeds[pick(3)] : 1);
        }
        std::vector<std::vector<bool>> receives(size_t(locations), std::vector<bool>(CHANNELS + 1, false));
        const int edges = locations + pick(4);
        for (int i = 0; i < edges; ++i) {
            Edge e;
            e.source = i < locations ? i : pick(locations);
            e.target = (e.source + 1 + pick(locations - 1)) % locations;
            const int bound = process.invariant[size_t(e.source)];
            const bool first = i == e.source;
            if (first && process.kinds[size_t(i)] != Kind::ordinary) {
                e.reset = process.invariant[size_t(e.target)] > 0;
                process.edges.push_back(e);
                continue;
            }
            const Edge::Guard guards[] = {Edge::Guard::localIs,
                                          net.shared ? Edge::Guard::globalIs : Edge::Guard::localIsNot,
                                          Edge::Guard::none, Edge::Guard::none};
            e.guard = first && bound > 0 ? Edge::Guard::none : guards[pick(4)];
            e.guardValue = pick(3);
            if (clocks && pick(2) == 0) {
                e.lower = 1 + pick(bound > 0 ? bound : 3);
                // The way out of an invariant's location must open before the invariant expires.
                const bool last = first && bound > 0 && e.lower == bound;
                if (last && process.invariantStrict[size_t(e.source)]) {
                    --e.lower;
                }
                e.lowerStrict = !last && e.lower > 0 && pick(3) == 0;
            }
            if (clocks && !first && pick(4) == 0) {
                e.upper = std::max(e.lower, 1) + pick(3);
                e.upperStrict = pick(3) == 0;
            }
            const int sync = pick(5);
            const int channel = 1 + pick(CHANNELS);
            if (net.urgent && channel == 2) {
                e.lower = e.upper = 0; // no clock guard on an urgent channel
                e.lowerStrict = e.upperStrict = false;
            }
            if (sync == 0) {
                e.sync = channel;
            } else if (sync == 1 && !(first && bound > 0) && !receives[size_t(e.source)][size_t(channel)]) {
                receives[size_t(e.source)][size_t(channel)] = true;
                e.sync = -channel;
            }
            // Updates of g only where the network shares it.
            static const Edge::Update UPDATES[] = {
                Edge::Update::step,      Edge::Update::localSet,        Edge::Update::none,
                Edge::Update::globalSet, Edge::Update::globalFromLocal, Edge::Update::localFromGlobal};
            e.update = UPDATES[pick(net.shared ? 6 : 3)];
            e.updateValue = pick(3);
            if (e.sync >= 0 && pick(4) == 0) {
                for (int count = 2 + pick(2); count > 0; --count) {
                    Edge::Branch b;
                    b.target = (e.source + 1 + pick(locations - 1)) % locations;
                    b.weightLocal = pick(3) == 0;
                    b.weight = pick(b.weightLocal ? 2 : 4);
                    b.step = pick(3) == 0;
                    e.branches.push_back(b);
                }
                if (first && bound > 0) {
                    e.branches.front().weight = 1 + pick(3); // the way out stays open
                    e.branches.front().weightLocal = false;
                }
            }
            e.reset =
                clocks && (pick(2) == 0 || !e.branches.empty() || process.invariant[size_t(e.target)] > 0);
            if (e.sync >= 0 && e.branches.empty() && pick(5) == 0) {
                e.update = Edge::Update::localSet;
                e.selected = 2 + pick(2);
                for (e.instance = 0; e.instance < e.selected; ++e.instance) {
                    e.updateValue = e.instance;
                    process.edges.push_back(e);
                }
                continue;
            }
            process.edges.push_back(e);
        }
        net.processes.push_back(std::move(process));
    }
    // Only the XML format gives a location both an invariant and an exit rate.
    net.xml = net.hasBranches() || net.hasRates() || pick(3) == 0;
    return net;
}

inline std::string globals(const Network &net) {
    return std::string(net.urgent ? "broadcast chan a;\nurgent broadcast chan b;\n"
                                  : "broadcast chan a, b;\n") +
           (net.shared ? "int[0,2] g;\n" : "") + (net.globalClock ? "clock x;\n" : "");
}

inline std::string rateText(const Network &net, const Process &process, size_t l) {
    if (process.rateByValue[l]) {
        return net.shared ? "g + 1" : "c + 1";
    }
    std::string rate = std::to_string(process.rateNumerator[l]);
    if (process.rateDenominator[l] != 1) {
        rate += ':';
        rate += std::to_string(process.rateDenominator[l]);
    }
    return rate;
}

inline std::string invariantText(const Process &process, size_t l) {
    std::string text;
    if (process.invariant[l] > 0) {
        text = process.invariantStrict[l] ? "x < " : "x <= ";
        text += std::to_string(process.invariant[l]);
    }
    if (process.speed[l] != 1) {
        text += (text.empty() ? "x' == " : " && x' == ") +
                (process.speed[l] == BY_VALUE ? std::string("c + 1") : std::to_string(process.speed[l]));
    }
    return text;
}

inline std::string guardText(const Edge &e) {
    static const char *const GUARDS[] = {"", "c == ", "c != ", "g == "};
    std::vector<std::string> parts;
    if (e.guard != Edge::Guard::none) {
        parts.push_back(GUARDS[int(e.guard)] + std::to_string(e.guardValue));
    }
    if (e.lower > 0) {
        parts.push_back((e.lowerStrict ? "x > " : "x >= ") + std::to_string(e.lower));
    }
    if (e.upper > 0) {
        parts.push_back((e.upperStrict ? "x < " : "x <= ") + std::to_string(e.upper));
    }
    std::string text;
    for (const std::string &part : parts) {
        text += (text.empty() ? "" : " && ") + part;
    }
    return text;
}

inline std::string selectText(const Edge &e) {
    return e.selected > 0 ? "i : int[0," + std::to_string(e.selected - 1) + "]" : "";
}

inline std::string syncText(const Edge &e) {
    if (e.sync == 0) {
        return "";
    }
    return std::string(std::abs(e.sync) == 1 ? "a" : "b") + (e.sync > 0 ? "!" : "?");
}

inline std::string updateText(const Edge &e) {
    static const char *const UPDATES[] = {"", "c = (c + 1) % 3", "c = ", "g = ", "g = c", "c = g"};
    std::string text = UPDATES[int(e.update)];
    if (e.selected > 0) {
        text += 'i';
    } else if (e.update == Edge::Update::localSet || e.update == Edge::Update::globalSet) {
        text += std::to_string(e.updateValue);
    }
    if (e.reset) {
        text += text.empty() ? "x = 0" : ", x = 0";
    }
    return text;
}

/// With clocks, each process also has a clock z that nothing resets or stops: the time of the run.
inline std::string localDeclarations(const Network &net) {
    if (!net.clocks) {
        return "int[0,2] c;";
    }
    return net.globalClock ? "int[0,2] c; clock z;" : "int[0,2] c; clock x, z;";
}

inline std::string plainText(const Network &net) {
    std::ostringstream os;
    os << globals(net);
    for (size_t p = 0; p < net.processes.size(); ++p) {
        const Process &process = net.processes[p];
        os << "process P" << p << "() {\n  " << localDeclarations(net) << "\n  state ";
        for (size_t l = 0; l < process.kinds.size(); ++l) {
            os << (l ? ", " : "") << 'l' << l;
            if (process.invariant[l] > 0) {
                os << " { " << invariantText(process, l) << " }";
            } else if (hasRate(process, l)) {
                os << '[' << rateText(net, process, l) << ']';
            }
        }
        os << ";\n";
        for (size_t l = 0; l < process.kinds.size(); ++l) {
            if (process.kinds[l] != Kind::ordinary) {
                os << "  " << (process.kinds[l] == Kind::committed ? "commit" : "urgent") << " l" << l
                   << ";\n";
            }
        }
        os << "  init l0;\n  trans ";
        for (size_t i = 0; i < process.edges.size(); ++i) {
            const Edge &e = process.edges[i];
            if (e.instance > 0) {
                continue;
            }
            os << (i ? ",\n        " : "") << 'l' << e.source << " -> l" << e.target << " { ";
            for (const auto &[label, text] :
                 {std::pair{"select ", selectText(e)}, std::pair{"guard ", guardText(e)},
                  std::pair{"sync ", syncText(e)}, std::pair{"assign ", updateText(e)}}) {
                if (!text.empty()) {
                    os << label << text << "; ";
                }
            }
            os << '}';
        }
        os << ";\n}\n";
    }
    os << "system P0, P1" << (net.processes.size() == 3 ? ", P2" : "") << ";\n";
    return os.str();
}

inline void xmlTransition(std::ostream &os, const std::string &source, const std::string &target,
                          std::initializer_list<std::pair<const char *, std::string>> labels) {
    os << "<transition><source ref=\"" << source << "\"/><target ref=\"" << target << "\"/>";
    for (const auto &[kind, text] : labels) {
        if (!text.empty()) {
            os << "<label kind=\"" << kind << "\">" << support::xmlEscaped(text) << "</label>";
        }
    }
    os << "</transition>\n";
}

inline std::string xmlText(const Network &net) {
    std::ostringstream os;
    os << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" << globals(net)
       << "</declaration>\n";
    for (size_t p = 0; p < net.processes.size(); ++p) {
        const Process &process = net.processes[p];
        const std::string id = support::numbered("p", static_cast<long long>(p));
        const auto location = [&](int l) { return id + "l" + std::to_string(l); };
        os << "<template>\n<name>P" << p << "</name>\n<declaration>" << localDeclarations(net)
           << "</declaration>\n";
        for (size_t l = 0; l < process.kinds.size(); ++l) {
            os << "<location id=\"" << location(int(l)) << "\"><name>l" << l << "</name>";
            if (!invariantText(process, l).empty()) {
                os << "<label kind=\"invariant\">" << support::xmlEscaped(invariantText(process, l))
                   << "</label>";
            }
            if (hasRate(process, l)) {
                os << "<label kind=\"exponentialrate\">" << rateText(net, process, l) << "</label>";
            }
            os << (process.kinds[l] == Kind::committed ? "<committed/>"
                   : process.kinds[l] == Kind::urgent  ? "<urgent/>"
                                                       : "")
               << "</location>\n";
        }
        for (size_t i = 0; i < process.edges.size(); ++i) {
            if (!process.edges[i].branches.empty()) {
                os << "<branchpoint id=\"" << id << "b" << i << "\"/>\n";
            }
        }
        os << "<init ref=\"" << location(0) << "\"/>\n";
        for (size_t i = 0; i < process.edges.size(); ++i) {
            const Edge &e = process.edges[i];
            if (e.instance > 0) {
                continue;
            }
            const std::string branchpoint = id + "b" + std::to_string(i);
            xmlTransition(os, location(e.source), e.branches.empty() ? location(e.target) : branchpoint,
                          {{"select", selectText(e)},
                           {"guard", guardText(e)},
                           {"synchronisation", syncText(e)},
                           {"assignment", updateText(e)}});
            for (const Edge::Branch &b : e.branches) {
                const std::string weight = (b.weightLocal ? "c + " : "") + std::to_string(b.weight);
                xmlTransition(os, branchpoint, location(b.target),
                              {{"probability", weight}, {"assignment", b.step ? "c = (c + 1) % 3" : ""}});
            }
        }
        os << "</template>\n";
    }
    os << "<system>system P0, P1" << (net.processes.size() == 3 ? ", P2" : "") << ";</system>\n</nta>\n";
    return os.str();
}

inline std::string text(const Network &net) {
    return net.xml ? xmlText(net) : plainText(net);
}

} // namespace stochastic
