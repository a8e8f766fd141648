// Parameters, selects and channel arrays against their expansion: a random template instantiated
// over its index type, with edges that select values, synchronise on elements of a channel array and
// test and reset elements of a clock array at indices made of those, must give the verdicts of the
// same network written out by hand, one process per index and one edge per selected value, every index
// and selected value replaced by its number; and the same verdicts when the template is read from the
// XML format, and when the processes and their edges are written in another order.

#include "checker_support.h"
#include "support/names.h"
#include "support/soak.h"
#include "support/xmltext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

/// An edge of the template. Its texts hold the placeholders {i} (the process's index), {j} (a value
/// of the index type) and {k} (0 or 1); {j} and {k} are selected where selectJ and selectK say so.
struct Edge {
    int source, target;
    bool selectJ, selectK;
    std::string guard, sync, update;
};

struct Network {
    int n;               // processes
    std::string channel; // the prefix of the channel array: "", "urgent " or "broadcast "
    std::string invariants[3];
    int committed; // a location, or -1
    std::vector<Edge> edges;
};

Network randomNetwork(std::mt19937 &random) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    Network net;
    net.n = 2 + pick(2);
    static const char *const CHANNELS[] = {"", "", "urgent ", "broadcast "};
    net.channel = CHANNELS[pick(4)];
    for (std::string &invariant : net.invariants) {
        if (pick(3) == 0) {
            invariant = std::string(pick(2) ? "y" : "g") + " <= " + std::to_string(1 + pick(3));
        }
    }
    net.committed = pick(4) == 0 ? 1 + pick(2) : -1;
    const int edges = 3 + pick(3);
    for (int e = 0; e < edges; ++e) {
        Edge edge{};
        edge.source = e < 3 ? e : pick(3);
        edge.target = (edge.source + 1 + pick(2)) % 3;
        edge.selectJ = pick(2) == 0;
        edge.selectK = pick(4) == 0;
        // Values that stand where the index type is asked for, and where 0 or 1 is.
        std::vector<std::string> ids{"{i}", "last"};
        std::vector<std::string> bits{"0", "1", "{i} % 2"};
        if (edge.selectJ) {
            ids.insert(ids.end(), {"{j}", "{j}"});
            bits.push_back("({i} + {j}) % 2");
        }
        if (edge.selectK) {
            bits.insert(bits.end(), {"{k}", "{k}"});
        }
        auto id = [&] { return ids[size_t(pick(int(ids.size())))]; };
        auto bit = [&] { return bits[size_t(pick(int(bits.size())))]; };
        std::vector<std::string> guards;
        const bool synchronises = pick(2) == 0;
        // An edge that synchronises on an urgent channel has no clock guard.
        static const char *const OPS[] = {" >= ", " <= ", " == "};
        if (pick(2) == 0 && !(synchronises && net.channel == "urgent ")) {
            guards.push_back(std::string(pick(2) ? "y" : "g") + OPS[pick(3)] + std::to_string(pick(4)));
        }
        // An element of the global clock array at an index made of the parameter and selected values.
        if (pick(3) == 0 && !(synchronises && net.channel == "urgent ")) {
            guards.push_back("z[" + bit() + "]" + OPS[pick(3)] + std::to_string(pick(4)));
        }
        switch (pick(6)) {
        case 0:
            guards.push_back("flag[" + id() + "]");
            break;
        case 1:
            guards.push_back("!flag[" + id() + "]");
            break;
        case 2:
            guards.push_back("last != " + id());
            break;
        case 3:
            guards.push_back("v == " + bit() + " + " + std::to_string(pick(2)));
            break;
        case 4:
            guards.push_back("u != (" + id() + " + 1) % 3");
            break;
        default:
            break;
        }
        for (size_t g = 0; g < guards.size(); ++g) {
            edge.guard += (g ? " && " : "") + guards[g];
        }
        if (synchronises) {
            edge.sync = "c[" + bit() + "]" + (pick(2) ? "!" : "?");
        }
        std::vector<std::string> updates;
        if (pick(2) == 0) {
            updates.push_back(pick(2) ? "y = 0" : "g = 0");
        }
        if (pick(2) == 0) {
            updates.push_back("z[" + bit() + "] = 0");
        }
        switch (pick(5)) {
        case 0:
            updates.push_back("last = " + id());
            break;
        case 1:
            updates.push_back("flag[" + id() + "] = !flag[" + id() + "]");
            break;
        case 2:
            updates.push_back("u = (" + id() + " + 1) % 3");
            break;
        case 3:
            updates.push_back("v = " + bit());
            break;
        default:
            break;
        }
        for (size_t u = 0; u < updates.size(); ++u) {
            edge.update += (u ? ", " : "") + updates[u];
        }
        net.edges.push_back(edge);
    }
    return net;
}

std::string substitute(std::string text, const std::string &hole, const std::string &value) {
    for (size_t at = text.find(hole); at != std::string::npos; at = text.find(hole, at + value.size())) {
        text.replace(at, hole.size(), value);
    }
    return text;
}

/// One edge of a process; the texts already have their values.
void printEdge(std::ostream &out, bool &first, int source, int target, const std::string &select,
               const std::string &guard, const std::string &sync, const std::string &update) {
    out << (first ? "" : ",\n        ") << 'l' << source << " -> l" << target << " {";
    first = false;
    for (const auto &[label, text] : {std::pair<const char *, const std::string &>{" select ", select},
                                      {" guard ", guard},
                                      {" sync ", sync},
                                      {" assign ", update}}) {
        if (!text.empty()) {
            out << label << text << ';';
        }
    }
    out << " }";
}

/// The process body: locals, locations and, through edges, the transitions.
template <class Edges>
void printProcess(std::ostream &out, const Network &net, const std::string &head, const Edges &edges) {
    out << head << " {\n  clock y;\n  int[0,2] u;\n  state ";
    for (int l = 0; l < 3; ++l) {
        out << (l ? ", " : "") << 'l' << l;
        if (!net.invariants[l].empty()) {
            out << " { " << net.invariants[l] << " }";
        }
    }
    out << ";\n";
    if (net.committed >= 0) {
        out << "  commit l" << net.committed << ";\n";
    }
    out << "  init l0;\n  trans ";
    bool first = true;
    edges(first);
    out << ";\n}\n";
}

std::string globals(const Network &net) {
    std::ostringstream out;
    out << "typedef int[0," << net.n - 1
        << "] id_t;\nclock g, z[2];\nint[0,2] v;\nid_t last;\nbool flag[id_t];\n"
        << net.channel << "chan c[2];\n";
    return out.str();
}

/// The network as written: one template over id_t with selects.
std::string parameterised(const Network &net) {
    std::ostringstream out;
    out << globals(net);
    printProcess(out, net, "process P(const id_t i)", [&](bool &first) {
        for (const Edge &e : net.edges) {
            std::string select = e.selectJ ? "j : id_t" : "";
            if (e.selectK) {
                select += std::string(select.empty() ? "" : ", ") + "k : int[0,1]";
            }
            auto holes = [](std::string text) {
                return substitute(substitute(substitute(text, "{i}", "i"), "{j}", "j"), "{k}", "k");
            };
            printEdge(out, first, e.source, e.target, select, holes(e.guard), holes(e.sync), holes(e.update));
        }
    });
    out << "system P;\n";
    return out.str();
}

/// The network as written, in the XML format: the template's labels in their elements.
std::string parameterisedXml(const Network &net) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>"
        << support::xmlEscaped(globals(net))
        << "</declaration>\n<template>\n<name>P</name>\n<parameter>const id_t i</parameter>\n"
        << "<declaration>clock y;\nint[0,2] u;</declaration>\n";
    for (int l = 0; l < 3; ++l) {
        out << "<location id=\"id" << l << "\"><name>l" << l << "</name>";
        if (!net.invariants[l].empty()) {
            out << "<label kind=\"invariant\">" << support::xmlEscaped(net.invariants[l]) << "</label>";
        }
        out << (l == net.committed ? "<committed/>" : "") << "</location>\n";
    }
    out << "<init ref=\"id0\"/>\n";
    const auto holes = [](const std::string &text) {
        return support::xmlEscaped(
            substitute(substitute(substitute(text, "{i}", "i"), "{j}", "j"), "{k}", "k"));
    };
    for (const Edge &e : net.edges) {
        out << "<transition><source ref=\"id" << e.source << "\"/><target ref=\"id" << e.target << "\"/>";
        std::string select = e.selectJ ? "j : id_t" : "";
        if (e.selectK) {
            select += std::string(select.empty() ? "" : ", ") + "k : int[0,1]";
        }
        for (const auto &[kind, text] : {std::pair<const char *, std::string>{"select", select},
                                         {"guard", holes(e.guard)},
                                         {"synchronisation", holes(e.sync)},
                                         {"assignment", holes(e.update)}}) {
            if (!text.empty()) {
                out << "<label kind=\"" << kind << "\">" << text << "</label>";
            }
        }
        out << "</transition>\n";
    }
    out << "</template>\n<system>system P;</system>\n</nta>\n";
    return out.str();
}

/// The network written out: processes P0, P1, ... and an edge per selected value. With shuffle, each
/// process lists its edges, and the system line its processes, in an order drawn from it.
std::string expanded(const Network &net, std::mt19937 *shuffle = nullptr) {
    struct Written {
        int source, target;
        std::string guard, sync, update;
    };
    std::ostringstream out;
    out << globals(net);
    for (int i = 0; i < net.n; ++i) {
        std::vector<Written> written;
        for (const Edge &e : net.edges) {
            for (int j = 0; j < (e.selectJ ? net.n : 1); ++j) {
                for (int k = 0; k < (e.selectK ? 2 : 1); ++k) {
                    auto values = [&](std::string text) {
                        return substitute(
                            substitute(substitute(text, "{i}", std::to_string(i)), "{j}", std::to_string(j)),
                            "{k}", std::to_string(k));
                    };
                    written.push_back(
                        {e.source, e.target, values(e.guard), values(e.sync), values(e.update)});
                }
            }
        }
        if (shuffle != nullptr) {
            std::shuffle(written.begin(), written.end(), *shuffle);
        }
        printProcess(out, net, "process P" + std::to_string(i) + "()", [&](bool &first) {
            for (const Written &w : written) {
                printEdge(out, first, w.source, w.target, "", w.guard, w.sync, w.update);
            }
        });
    }
    std::vector<int> order(size_t(net.n));
    std::iota(order.begin(), order.end(), 0);
    if (shuffle != nullptr) {
        std::shuffle(order.begin(), order.end(), *shuffle);
    }
    for (size_t p = 0; p < order.size(); ++p) {
        out << (p == 0 ? "system P" : ", P") << order[p];
    }
    out << ";\n";
    return out.str();
}

/// The queries, with process i written as name(i).
std::string queries(const Network &net, const std::function<std::string(int)> &name) {
    std::ostringstream out;
    for (int i = 0; i < net.n; ++i) {
        for (int l = 1; l < 3; ++l) {
            out << "E<> " << name(i) << ".l" << l << " && " << name(i) << ".u == " << (i + l) % 3 << '\n';
        }
        out << "A[] " << name(i) << ".l1 imply " << name(i) << ".y <= 2\n";
        // The order of the array's elements shows which of them the edges reset.
        out << "E<> " << name(i) << ".l" << 1 + i % 2 << " && z[0] < z[1]\n";
    }
    out << "E<> v == 2 && last == " << net.n - 1 << "\nE<> flag[0] && !flag[1]\n";
    out << "E<> " << name(0) << ".l1 && z[0] >= 3 && z[1] <= 1\nA[] " << name(1) << ".l2 imply z[1] <= 2\n";
    if (net.channel != "broadcast ") {
        out << "E<> deadlock\n"; // refused with guarded broadcast receivers
    }
    return out.str();
}

TEST(ExpansionDifferential, templatesAndSelectsGiveTheVerdictsOfTheirExpansionAndOfTheirXml) {
    std::mt19937 random(soak::seed(20261214));
    for (int round = 0; round < soak::cases(16, 800); ++round) {
        const Network net = randomNetwork(random);
        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        CheckerFixture written;
        ASSERT_TRUE(written.load(parameterised(net), options)) << parameterised(net);
        CheckerFixture expansion;
        ASSERT_TRUE(expansion.load(expanded(net), options)) << expanded(net);
        const auto call = [](int i) { return support::numbered("P(", i) + ")"; };
        const auto plain = [](int i) { return support::numbered("P", i); };
        CheckerFixture xml;
        ASSERT_TRUE(xml.load(parameterisedXml(net), options, checkertest::ModelFormat::xml))
            << parameterisedXml(net);
        const std::vector<int32_t> verdicts = written.check(queries(net, call));
        EXPECT_EQ(verdicts, xml.check(queries(net, call))) << "round " << round << "\n"
                                                           << parameterisedXml(net);
        EXPECT_EQ(verdicts, expansion.check(queries(net, plain)))
            << "round " << round << ", search order " << round % 2 << "\n"
            << parameterised(net) << "\n"
            << expanded(net) << queries(net, call);
        const std::string shuffled = expanded(net, &random);
        CheckerFixture reordered;
        ASSERT_TRUE(reordered.load(shuffled, options)) << shuffled;
        EXPECT_EQ(verdicts, reordered.check(queries(net, plain)))
            << "round " << round << ", search order " << round % 2 << "\n"
            << parameterised(net) << "\n"
            << shuffled << queries(net, call);
    }
}

} // namespace
