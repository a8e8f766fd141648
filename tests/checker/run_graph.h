#pragma once
// An explicit graph of a small network for the liveness oracles: the nodes reachable from the initial
// one, and whether a maximal run stays inside a formula. Net supplies successors(node), the nodes one
// move leads to, and mayStop(node, successors), whether a run may end in node for good (no move left,
// or time passes for ever there).

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace checkertest {

template <class Node> struct Formula {
    std::string text;
    std::function<bool(const Node &)> holds;
};

template <class Node, class Net> class RunGraph {
public:
    RunGraph(const Net &net, const Node &initial) : net(net) {
        std::vector<Node> work{initial};
        reachable.insert(initial);
        while (!work.empty()) {
            const Node s = work.back();
            work.pop_back();
            for (const Node &next : net.successors(s)) {
                if (reachable.insert(next).second) {
                    work.push_back(next);
                }
            }
        }
    }

    /// A maximal run from start along which the formula holds throughout: a path inside it to a cycle
    /// or to a node where the run may stop.
    bool eg(const Node &start, const std::function<bool(const Node &)> &inside) const {
        if (!inside(start)) {
            return false;
        }
        std::map<Node, int> colour; // 1 on the current path, 2 done
        return search(start, inside, colour);
    }

    /// Appends E[] p, A<> p and p --> q with their verdicts (2 satisfied, 3 not) from initial.
    void expect(const Node &initial, const Formula<Node> &p, const Formula<Node> &q, std::ostream &queries,
                std::vector<int32_t> &verdicts) const {
        queries << "E[] " << p.text << "\n";
        verdicts.push_back(eg(initial, p.holds) ? 2 : 3);
        queries << "A<> " << p.text << "\n";
        verdicts.push_back(eg(initial, [&](const Node &s) { return !p.holds(s); }) ? 3 : 2);
        bool leadsTo = true;
        for (const Node &s : reachable) {
            if (p.holds(s) && eg(s, [&](const Node &t) { return !q.holds(t); })) {
                leadsTo = false;
                break;
            }
        }
        queries << p.text << " --> " << q.text << "\n";
        verdicts.push_back(leadsTo ? 2 : 3);
    }

    std::set<Node> reachable;

private:
    bool search(const Node &s, const std::function<bool(const Node &)> &inside,
                std::map<Node, int> &colour) const {
        colour[s] = 1;
        const std::vector<Node> next = net.successors(s);
        if (net.mayStop(s, next)) {
            return true;
        }
        for (const Node &t : next) {
            if (!inside(t)) {
                continue;
            }
            const int c = colour.count(t) != 0 ? colour[t] : 0;
            if (c == 1 || (c == 0 && search(t, inside, colour))) {
                return true;
            }
        }
        colour[s] = 2;
        return false;
    }

    const Net &net;
};

} // namespace checkertest
