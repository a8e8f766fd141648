// Statistical answers against exact ones. A network without clocks whose ordinary locations all have
// exit rates is a continuous-time Markov chain under the stochastic semantics: every process with an
// enabled edge that is not a receiving one races with its location's rate, the winner takes one of
// those edges chosen uniformly and then a branch by the weights (an edge whose weights are all 0 is
// none to take), every other process that can receive joins a broadcast, and committed
// and urgent locations move at once, the process drawn uniformly among those that must. The test
// builds that chain for random networks on its own, computes the probability of reaching a goal within
// a time (by uniformisation) or within a number of transitions (step by step), and requires each
// estimate to lie within its interval's half-width, widened by a quarter, of the exact value, and
// each hypothesis test far from the exact value to decide on its side.

#include "base/randomgenerator.h"
#include "checker_support.h"
#include "smc/probachecker.h"
#include "support/names.h"
#include "support/soak.h"
#include "support/xmltext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

constexpr int CHANNELS = 2; // broadcast chan a, b

enum class Kind { ordinary, committed, urgent };

/// The guards, synchronisations and updates the networks draw from. c is the process's own
/// int[0,2], g the global int[0,2] of a network with shared state.
struct Edge {
    int source = 0;
    int target = 0;
    enum class Guard { none, localIs, localIsNot, globalIs } guard = Guard::none;
    int guardValue = 0;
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
};

struct Process {
    std::vector<Kind> kinds;
    std::vector<int> rateNumerator; ///< ordinary locations: the exit rate numerator / denominator
    std::vector<int> rateDenominator;
    std::vector<Edge> edges;
};

struct Network {
    std::vector<Process> processes;
    bool shared = false;
    bool xml = false; ///< written in the XML format, which alone has branch weights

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

/// A state: each process's location, then each process's c, then g.
using State = std::vector<int>;

size_t localAt(const Network &net, size_t p) {
    return net.processes.size() + p;
}

size_t globalAt(const Network &net) {
    return 2 * net.processes.size();
}

bool enabled(const Network &net, const State &s, size_t p, const Edge &e) {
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

void update(const Network &net, State &s, size_t p, const Edge &e) {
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

/// The edges of p that it may take on its own initiative: enabled, not receiving.
std::vector<const Edge *> candidates(const Network &net, const State &s, size_t p) {
    std::vector<const Edge *> result;
    for (const Edge &e : net.processes[p].edges) {
        if (e.sync >= 0 && enabled(net, s, p, e)) {
            result.push_back(&e);
        }
    }
    return result;
}

int weight(const Network &net, const State &s, size_t p, const Edge::Branch &b) {
    return b.weightLocal ? s[localAt(net, p)] + b.weight : b.weight;
}

/// p takes e, along branch b when e has branches; a send is joined by the enabled receiver of every
/// other process (at most one each, as the networks are drawn). Updates apply in the order of the
/// transition, the sender's (its edge's, then its branch's) first, then the receivers' in process order.
State fire(const Network &net, const State &s, size_t p, const Edge &e, const Edge::Branch *b) {
    std::vector<std::pair<size_t, const Edge *>> transition{{p, &e}};
    if (e.sync > 0) {
        for (size_t q = 0; q < net.processes.size(); ++q) {
            for (const Edge &r : net.processes[q].edges) {
                if (q != p && r.sync == -e.sync && enabled(net, s, q, r)) {
                    transition.emplace_back(q, &r);
                }
            }
        }
    }
    State next = s;
    for (const auto &[q, edge] : transition) {
        next[q] = edge->target;
    }
    if (b != nullptr) {
        next[p] = b->target;
    }
    for (const auto &[q, edge] : transition) {
        update(net, next, q, *edge);
        if (q == p && b != nullptr && b->step) {
            next[localAt(net, p)] = (next[localAt(net, p)] + 1) % 3;
        }
    }
    return next;
}

/// Where p's move leads, with probabilities: one of its edges chosen uniformly among those it may
/// take, then a branch by the weights. An edge whose weights add up to 0 is not among them.
std::vector<std::pair<double, State>> movesOf(const Network &net, const State &s, size_t p) {
    std::vector<const Edge *> edges;
    for (const Edge *e : candidates(net, s, p)) {
        int total = 0;
        for (const Edge::Branch &b : e->branches) {
            total += std::max(0, weight(net, s, p, b));
        }
        if (e->branches.empty() || total > 0) {
            edges.push_back(e);
        }
    }
    std::vector<std::pair<double, State>> result;
    for (const Edge *e : edges) {
        const double chance = 1.0 / double(edges.size());
        if (e->branches.empty()) {
            result.emplace_back(chance, fire(net, s, p, *e, nullptr));
            continue;
        }
        int total = 0;
        for (const Edge::Branch &b : e->branches) {
            total += std::max(0, weight(net, s, p, b));
        }
        for (const Edge::Branch &b : e->branches) {
            if (weight(net, s, p, b) > 0) {
                result.emplace_back(chance * weight(net, s, p, b) / total, fire(net, s, p, *e, &b));
            }
        }
    }
    return result;
}

/// What can happen in a state: moves at once with probabilities, or a race with rates (no move: the
/// run stays for ever).
struct Step {
    bool immediate = false;
    std::vector<std::pair<double, State>> moves;
};

Step step(const Network &net, const State &s) {
    const size_t n = net.processes.size();
    Step result;
    bool committed = false;
    for (size_t p = 0; p < n; ++p) {
        committed = committed || net.processes[p].kinds[size_t(s[p])] == Kind::committed;
    }
    std::vector<size_t> must;
    for (size_t p = 0; p < n; ++p) {
        const Kind kind = net.processes[p].kinds[size_t(s[p])];
        if (committed ? kind == Kind::committed : kind == Kind::urgent) {
            must.push_back(p);
        }
    }
    if (committed || !must.empty()) {
        // Zero-delay locations are drawn with an unguarded internal edge, so each of them can move.
        result.immediate = true;
        for (const size_t p : must) {
            for (const auto &[chance, target] : movesOf(net, s, p)) {
                result.moves.emplace_back(chance / double(must.size()), target);
            }
        }
        return result;
    }
    for (size_t p = 0; p < n; ++p) {
        const Process &process = net.processes[p];
        const double rate =
            double(process.rateNumerator[size_t(s[p])]) / process.rateDenominator[size_t(s[p])];
        for (const auto &[chance, target] : movesOf(net, s, p)) {
            result.moves.emplace_back(rate * chance, target);
        }
    }
    return result;
}

/// A goal: one or two atoms, each a location of a process or a value of its c, joined by && or ||.
struct Goal {
    struct Atom {
        size_t process;
        bool location; ///< P.l<value>, otherwise P.c == value
        int value;
    };
    std::vector<Atom> atoms;
    bool conjunction = true;

    bool holds(const Network &net, const State &s) const {
        bool all = true;
        bool any = false;
        for (const Atom &atom : atoms) {
            const bool h =
                atom.location ? s[atom.process] == atom.value : s[localAt(net, atom.process)] == atom.value;
            all = all && h;
            any = any || h;
        }
        return conjunction ? all : any;
    }

    std::string text() const {
        std::string out;
        for (const Atom &atom : atoms) {
            if (!out.empty()) {
                out += conjunction ? " && " : " || ";
            }
            out += support::numbered("P", static_cast<long long>(atom.process));
            out += atom.location ? ".l" : ".c == ";
            out += std::to_string(atom.value);
            std::to_string(atom.value);
        }
        return out;
    }
};

/// The reachable chain of a network: its states and their steps.
class Chain {
public:
    explicit Chain(const Network &net) : net(net) {
        State initial(2 * net.processes.size() + 1, 0);
        index(initial);
        for (size_t i = 0; i < states.size(); ++i) {
            Step s = step(net, states[i]);
            for (const auto &move : s.moves) {
                index(move.second);
            }
            steps.push_back(std::move(s));
        }
    }

    /// Whether moves at once can go on for ever: the simulator would never let time pass.
    bool zeno() const {
        std::vector<int> mark(states.size(), 0);
        for (size_t i = 0; i < states.size(); ++i) {
            if (steps[i].immediate && cyclic(i, mark)) {
                return true;
            }
        }
        return false;
    }

    /// The probability that a run reaches the goal within time bound.
    double withinTime(const Goal &goal, double bound) const {
        const std::vector<std::map<size_t, double>> resolved = resolve(goal);
        // Races only from here on: states that let time pass and are not goals, with GOAL absorbing.
        const size_t goalIndex = states.size();
        std::vector<double> exitRate(states.size(), 0.0);
        std::vector<std::map<size_t, double>> rates(states.size());
        double fastest = 1e-9;
        for (size_t i = 0; i < states.size(); ++i) {
            if (steps[i].immediate || goal.holds(net, states[i])) {
                continue;
            }
            for (const auto &[rate, target] : steps[i].moves) {
                for (const auto &[to, p] : resolved[at(target)]) {
                    rates[i][to] += rate * p;
                }
                exitRate[i] += rate;
            }
            fastest = std::max(fastest, exitRate[i]);
        }
        std::vector<double> now(states.size() + 1, 0.0);
        for (const auto &[to, p] : resolved[0]) {
            now[to] += p;
        }
        // Uniformisation: the chain jumps at the events of a Poisson process with rate fastest.
        const double mean = fastest * bound;
        double weight = std::exp(-mean);
        double reached = 0;
        double covered = 0;
        for (int k = 0; covered < 1 - 1e-13 && k < 100000; ++k) {
            reached += weight * now[goalIndex];
            covered += weight;
            std::vector<double> next(now.size(), 0.0);
            next[goalIndex] = now[goalIndex];
            for (size_t i = 0; i < states.size(); ++i) {
                if (now[i] == 0) {
                    continue;
                }
                next[i] += now[i] * (1 - exitRate[i] / fastest);
                for (const auto &[to, r] : rates[i]) {
                    next[to] += now[i] * r / fastest;
                }
            }
            now.swap(next);
            weight *= mean / (k + 1);
        }
        return reached + (1 - covered) * now[goalIndex];
    }

    /// The probability that a run reaches the goal within steps transitions.
    double withinSteps(const Goal &goal, int count) const {
        std::vector<double> now(states.size(), 0.0);
        now[0] = 1;
        double reached = 0;
        for (int k = 0;; ++k) {
            std::vector<double> next(states.size(), 0.0);
            for (size_t i = 0; i < states.size(); ++i) {
                if (now[i] == 0) {
                    continue;
                }
                if (goal.holds(net, states[i])) {
                    reached += now[i];
                    continue;
                }
                double total = 0;
                for (const auto &move : steps[i].moves) {
                    total += move.first;
                }
                if (total == 0) {
                    continue; // the run ends here
                }
                for (const auto &[weight, target] : steps[i].moves) {
                    next[at(target)] += now[i] * weight / total;
                }
            }
            if (k == count) {
                return reached;
            }
            now.swap(next);
        }
    }

    size_t size() const { return states.size(); }

private:
    size_t index(const State &s) {
        const auto [it, fresh] = numbers.emplace(s, states.size());
        if (fresh) {
            states.push_back(s);
        }
        return it->second;
    }
    size_t at(const State &s) const { return numbers.at(s); }

    bool cyclic(size_t i, std::vector<int> &mark) const {
        if (mark[i] != 0) {
            return mark[i] == 1;
        }
        mark[i] = 1;
        for (const auto &move : steps[i].moves) {
            const size_t j = at(move.second);
            if (steps[j].immediate && cyclic(j, mark)) {
                return true;
            }
        }
        mark[i] = 2;
        return false;
    }

    /// Per state, where its moves at once lead: the goal (as index size()), or states that let time
    /// pass, with their probabilities. The goal is tested in every state a run passes through.
    std::vector<std::map<size_t, double>> resolve(const Goal &goal) const {
        std::vector<std::map<size_t, double>> result(states.size());
        std::vector<bool> done(states.size(), false);
        for (size_t i = 0; i < states.size(); ++i) {
            resolveOne(goal, i, result, done);
        }
        return result;
    }

    void resolveOne(const Goal &goal, size_t i, std::vector<std::map<size_t, double>> &result,
                    std::vector<bool> &done) const {
        if (done[i]) {
            return;
        }
        done[i] = true;
        if (goal.holds(net, states[i])) {
            result[i][states.size()] = 1;
        } else if (!steps[i].immediate) {
            result[i][i] = 1;
        } else {
            for (const auto &[p, target] : steps[i].moves) {
                const size_t j = at(target);
                resolveOne(goal, j, result, done);
                for (const auto &[to, q] : result[j]) {
                    result[i][to] += p * q;
                }
            }
        }
    }

    const Network &net;
    std::vector<State> states;
    std::vector<Step> steps;
    std::map<State, size_t> numbers;
};

/// A random network: two or three processes of two to four locations, now and then one committed or
/// urgent location (left by an unguarded internal edge, its first), at most one receiving edge per
/// location and channel, no edge back to its own source.
Network randomNetwork(std::mt19937 &random) {
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    Network net;
    net.shared = pick(2) == 0;
    const int processes = 2 + pick(2);
    for (int p = 0; p < processes; ++p) {
        Process process;
        const int locations = 2 + pick(3);
        const int special = pick(3) == 0 ? 1 + pick(locations - 1) : -1;
        for (int l = 0; l < locations; ++l) {
            process.kinds.push_back(l != special ? Kind::ordinary : pick(2) ? Kind::committed : Kind::urgent);
            static const int NUMERATOR[] = {1, 2, 1, 3};
            static const int DENOMINATOR[] = {1, 1, 2, 1};
            const int r = pick(4);
            process.rateNumerator.push_back(NUMERATOR[r]);
            process.rateDenominator.push_back(DENOMINATOR[r]);
        }
        std::vector<std::vector<bool>> receives(size_t(locations), std::vector<bool>(CHANNELS + 1, false));
        const int edges = locations + pick(4);
        for (int i = 0; i < edges; ++i) {
            Edge e;
            e.source = i < locations ? i : pick(locations);
            e.target = (e.source + 1 + pick(locations - 1)) % locations;
            if (i == e.source && process.kinds[size_t(i)] != Kind::ordinary) {
                process.edges.push_back(e);
                continue;
            }
            const Edge::Guard guards[] = {Edge::Guard::localIs,
                                          net.shared ? Edge::Guard::globalIs : Edge::Guard::localIsNot,
                                          Edge::Guard::none, Edge::Guard::none};
            e.guard = guards[pick(4)];
            e.guardValue = pick(3);
            const int sync = pick(5);
            const int channel = 1 + pick(CHANNELS);
            if (sync == 0) {
                e.sync = channel;
            } else if (sync == 1 && !receives[size_t(e.source)][size_t(channel)]) {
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
            }
            process.edges.push_back(e);
        }
        net.processes.push_back(std::move(process));
    }
    net.xml = net.hasBranches() || pick(3) == 0;
    return net;
}

std::string globals(const Network &net) {
    return std::string("broadcast chan a, b;\n") + (net.shared ? "int[0,2] g;\n" : "");
}

std::string rateText(const Process &process, size_t l) {
    std::string rate = std::to_string(process.rateNumerator[l]);
    if (process.rateDenominator[l] != 1) {
        rate += ':';
        rate += std::to_string(process.rateDenominator[l]);
    }
    return rate;
}

std::string guardText(const Edge &e) {
    static const char *const GUARDS[] = {"", "c == ", "c != ", "g == "};
    return e.guard == Edge::Guard::none ? "" : GUARDS[int(e.guard)] + std::to_string(e.guardValue);
}

std::string syncText(const Edge &e) {
    if (e.sync == 0) {
        return "";
    }
    return std::string(std::abs(e.sync) == 1 ? "a" : "b") + (e.sync > 0 ? "!" : "?");
}

std::string updateText(const Edge &e) {
    static const char *const UPDATES[] = {"", "c = (c + 1) % 3", "c = ", "g = ", "g = c", "c = g"};
    std::string text = UPDATES[int(e.update)];
    if (e.update == Edge::Update::localSet || e.update == Edge::Update::globalSet) {
        text += std::to_string(e.updateValue);
    }
    return text;
}

std::string plainText(const Network &net) {
    std::ostringstream os;
    os << globals(net);
    for (size_t p = 0; p < net.processes.size(); ++p) {
        const Process &process = net.processes[p];
        os << "process P" << p << "() {\n  int[0,2] c;\n  state ";
        for (size_t l = 0; l < process.kinds.size(); ++l) {
            os << (l ? ", " : "") << 'l' << l;
            if (process.kinds[l] == Kind::ordinary) {
                os << '[' << rateText(process, l) << ']';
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
            os << (i ? ",\n        " : "") << 'l' << e.source << " -> l" << e.target << " { ";
            for (const auto &[label, text] :
                 {std::pair{"guard ", guardText(e)}, std::pair{"sync ", syncText(e)},
                  std::pair{"assign ", updateText(e)}}) {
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

void xmlTransition(std::ostream &os, const std::string &source, const std::string &target,
                   std::initializer_list<std::pair<const char *, std::string>> labels) {
    os << "<transition><source ref=\"" << source << "\"/><target ref=\"" << target << "\"/>";
    for (const auto &[kind, text] : labels) {
        if (!text.empty()) {
            os << "<label kind=\"" << kind << "\">" << support::xmlEscaped(text) << "</label>";
        }
    }
    os << "</transition>\n";
}

std::string xmlText(const Network &net) {
    std::ostringstream os;
    os << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" << globals(net)
       << "</declaration>\n";
    for (size_t p = 0; p < net.processes.size(); ++p) {
        const Process &process = net.processes[p];
        const std::string id = support::numbered("p", static_cast<long long>(p));
        const auto location = [&](int l) { return id + "l" + std::to_string(l); };
        os << "<template>\n<name>P" << p << "</name>\n<declaration>int[0,2] c;</declaration>\n";
        for (size_t l = 0; l < process.kinds.size(); ++l) {
            os << "<location id=\"" << location(int(l)) << "\"><name>l" << l << "</name>";
            if (process.kinds[l] == Kind::ordinary) {
                os << "<label kind=\"exponentialrate\">" << rateText(process, l) << "</label>";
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
            const std::string branchpoint = id + "b" + std::to_string(i);
            xmlTransition(
                os, location(e.source), e.branches.empty() ? location(e.target) : branchpoint,
                {{"guard", guardText(e)}, {"synchronisation", syncText(e)}, {"assignment", updateText(e)}});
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

std::string text(const Network &net) {
    return net.xml ? xmlText(net) : plainText(net);
}

Goal randomGoal(const Network &net, std::mt19937 &random) {
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    Goal goal;
    const int atoms = 1 + pick(2);
    for (int i = 0; i < atoms; ++i) {
        Goal::Atom atom;
        atom.process = size_t(pick(int(net.processes.size())));
        atom.location = pick(3) != 0;
        // Never the initial location or value, so that the goal is seldom reached at once.
        atom.value = 1 + (atom.location ? pick(int(net.processes[atom.process].kinds.size()) - 1) : pick(2));
        goal.atoms.push_back(atom);
    }
    goal.conjunction = pick(2) == 0;
    return goal;
}

constexpr double ALPHA = 0.001;

TEST(StatisticalDifferential, estimatesHoldTheExactProbabilitiesOfRandomMarkovChains) {
    std::mt19937 random(soak::seed(20261215));
    int checked = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const Network net = randomNetwork(random);
        const std::string model = text(net);
        const Chain chain(net);
        const Goal reach = randomGoal(net, random);
        const Goal avoid = randomGoal(net, random);
        const int time = 1 + int(random() % 3);
        const int steps = 1 + int(random() % 6);
        if (chain.zeno()) {
            continue;
        }
        SCOPED_TRACE(model);
        struct Expected {
            std::string query;
            double exact;
            bool mitl;
        };
        std::vector<Expected> expected;
        const std::string bound = std::to_string(time);
        expected.push_back(
            {"Pr[<=" + bound + "](<> " + reach.text() + ")", chain.withinTime(reach, time), false});
        expected.push_back(
            {"Pr(true U[0;" + bound + "] " + reach.text() + ")", chain.withinTime(reach, time), true});
        expected.push_back({"Pr[#<=" + std::to_string(steps) + "](<> " + reach.text() + ")",
                            chain.withinSteps(reach, steps), false});
        expected.push_back(
            {"Pr[<=" + bound + "]([] !(" + avoid.text() + "))", 1 - chain.withinTime(avoid, time), false});

        std::string queries;
        for (const Expected &e : expected) {
            queries += e.query + "\n";
        }
        // A hypothesis far below or far above the exact value.
        const double p = expected[0].exact;
        const double threshold =
            p >= 0.5 ? std::round((p - 0.25) * 100) / 100 : std::round((p + 0.25) * 100) / 100;
        std::ostringstream hypothesis;
        hypothesis << "Pr[<=" << bound << "](<> " << reach.text() << ") >= " << threshold;
        queries += hypothesis.str() + "\n";

        Options options;
        options.progress = false;
        options.alpha = ALPHA;
        options.beta = ALPHA;
        CheckerFixture f;
        ASSERT_TRUE(
            f.load(model, options, net.xml ? checkertest::ModelFormat::xml : checkertest::ModelFormat::text));
        RandomGenerator::setSeed(uint32_t(round) + 1);
        const std::vector<int32_t> status = f.check(queries);
        ASSERT_EQ(status.size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); ++i) {
            const Expected &e = expected[i];
            ASSERT_EQ(status[i], JOB_SATISFIED) << e.query;
            const checkertest::RecordingJob &job = *f.jobs[i];
            // The half-width the result line prints.
            const double epsilon = !e.mitl && job.runs > 0
                                       ? estimationEpsilon(ALPHA, static_cast<uint64_t>(job.runs))
                                       : options.epsilon;
            EXPECT_NEAR(job.resultValue, e.exact, 1.25 * epsilon) << "round " << round << ": " << e.query;
            ++checked;
        }
        EXPECT_EQ(status.back(), p >= 0.5 ? JOB_SATISFIED : JOB_NOT_SATISFIED)
            << "round " << round << ": " << hypothesis.str() << ", exactly " << p;
    }
    EXPECT_GT(checked, soak::cases(12, 300) * 2);
}

} // namespace
