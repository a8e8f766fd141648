#pragma once
// Random closed models of the brute-force comparisons, in the model language's text.

#include "support/names.h"

#include <cassert>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace support {

/// Clock constants of randomClosedModel are multiples of this. A broadcast receiver's clock guard
/// that fails acts as a strict constraint, so whole time units no longer reach every region; with
/// constants scaled by 3, whole units are thirds of the unscaled ones, which meet every region of two
/// clocks.
inline constexpr int SCALE = 3;

/// What randomClosedModel adds to its models.
struct ModelShape {
    bool clocks = true;             ///< without, the model has no clock and nothing that mentions one
    bool stopwatches = false;       ///< now and then a location stops a clock
    bool diagonals = false;         ///< two clocks; now and then a guard bounds x0 - x1
    bool clockValues = false;       ///< now and then an update sets a clock to a constant other than 0
    bool boundsOfV = false;         ///< now and then a clock guard or invariant bounds a clock by v
    bool strict = false;            ///< now and then a clock guard or invariant is strict
    bool processPriorities = false; ///< the system line ranks some processes above others
    bool clockFromV = false;        ///< now and then an update sets a clock to v
    bool clockCopies = false;       ///< two clocks; now and then an update copies one into the other,
                                    ///< on the edge or in a function
    /// Multi-way rendezvous in place of senders and receivers: each process declares most channels it
    /// synchronises on and joins a rendezvous on the others where its guard holds. No priorities.
    bool rendezvous = false;
    /// The same network in other words: the channels an array indexed by a select binding, a template
    /// parameter or a constant; each process an instance of a template that reaches v through a
    /// reference; some tests and updates of v through functions with loops and a local array. Not
    /// with rendezvous.
    bool constructs = false;
    /// The same network in other words, for its data: the clocks an array (formula texts then name
    /// x[k]), on some edges by an index read from a record, as are the channels, an array; v set through a
    /// meta variable, an int[0,2] binding and a function with a record reference, and tested through the
    /// record that mirrors it or a table of records indexed by it; now and then an edge doubled by a select
    /// over a scalar set whose value a global keeps. Not with constructs or rendezvous.
    bool records = false;
    bool differenceInvariants = false; ///< with diagonals: now and then an invariant bounds x0 - x1
    /// Where a channel priority declaration ranks the default level, that of internal edges: -1 not at
    /// all, else the number of channels below it. Ranked, the levels are totally ordered.
    int defaultLevel = -1;
    int scale = SCALE; ///< clock constants are multiples of it
};

/// A closed model: two or three processes of at most three locations, one or two global clocks,
/// constants up to 3 (times the shape's scale), non-strict guards and invariants, resets to 0 (the
/// shape may add strict ones, differences, other values and bounds of v), an int[0,2] and two
/// channels, binary or broadcast, urgent or not, now and then one above the other; now and then an
/// urgent or committed location. The shape leaves the random draws as they are: a model without clocks
/// is the one with clocks, its clock parts left out.
inline std::string randomClosedModel(std::mt19937 &random, ModelShape shape = {}) {
    assert(!(shape.constructs && shape.rendezvous));
    assert(!(shape.records && (shape.constructs || shape.rendezvous)));
    assert(!shape.differenceInvariants || shape.diagonals);
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    // Inside a template v is its reference parameter w.
    const std::string v = shape.constructs ? "w" : "v";
    const int clocks = shape.diagonals || shape.clockCopies ? 2 : 1 + pick(2);
    auto clock = [&shape](int k) {
        return shape.records ? "x[" + std::to_string(k) + "]" : numbered("x", k);
    };
    // A clock's bound: the constant, or now and then v's multiple plus at least least (an invariant's
    // bound is positive, as the constant is), which stays within the constants.
    auto bound = [&](int constant, int least) {
        return shape.boundsOfV && pick(3) == 0 ? std::to_string(shape.scale) + " * " + v + " + " +
                                                     std::to_string(shape.scale * (least + pick(2 - least)))
                                               : std::to_string(constant);
    };
    const int processes = 2 + pick(2);
    // Edges that synchronise on an urgent channel have no clock guard.
    const bool urgent = pick(3) == 0;
    // Transitions on b wait while one on a can be taken, or the other way round.
    const bool priorities = pick(3) == 0;
    const bool broadcast = pick(3) == 0;
    std::ostringstream os;
    if (shape.clocks) {
        os << (shape.records ? "clock x[" + std::to_string(clocks) + "]"
                             : "clock x0" + std::string(clocks == 2 ? ", x1" : ""))
           << ";\n";
    }
    if (shape.clockCopies) {
        os << "void copy0() { " << clock(0) << " = " << clock(1) << "; }\nvoid copy1() { " << clock(1)
           << " = " << clock(0) << "; }\n";
    }
    // v comes first: the oracles read it as the first integer of a state.
    os << "int[0,2] v = 0;\n";
    if (shape.records) {
        os << "typedef struct { int[0,2] val; bool on; } Rec;\n"
              "Rec table[3] = {{0, true}, {1, true}, {2, true}};\n"
              "Rec cur;\n"
              "meta int[0,2] m;\n"
              "typedef scalar[2] S;\n"
              "S last;\n"
              "void set(Rec &rec, int[0,2] k) { rec.val = k; rec.on = true; v = rec.val; }\n";
    }
    os << (urgent ? "urgent " : "") << (broadcast && !shape.rendezvous ? "broadcast " : "")
       << (shape.constructs || shape.records ? "chan c[2];\n" : "chan a, b;\n");
    if (shape.constructs) {
        os << "void put(int[0,2] &r, int n) {\n"
              "  int steps[3];\n"
              "  for (k : int[0,2]) steps[k] = k;\n"
              "  r = 0;\n"
              "  while (r < steps[n]) r++;\n"
              "}\n"
              "bool equal(int[0,2] value, int n) {\n"
              "  int seen = -1;\n"
              "  int k;\n"
              "  for (k = 0; k < 3; k++) if (k == value) seen = k;\n"
              "  return seen == n;\n"
              "}\n";
    }
    // The text of channel a (0) or b (1) outside an edge.
    auto channel = [&shape](int k) {
        return shape.constructs || shape.records ? "c[" + std::to_string(k) + "]"
                                                 : std::string(1, char('a' + k));
    };
    // The channels each process synchronises on, for the rendezvous's declarations.
    std::vector<std::set<char>> used(static_cast<size_t>(processes));
    if (priorities && !shape.rendezvous) {
        const int lower = pick(2);
        std::vector<std::string> levels{channel(lower), channel(1 - lower)};
        if (shape.defaultLevel >= 0) {
            levels.insert(levels.begin() + shape.defaultLevel, "default");
        }
        os << "chan priority " << levels[0];
        for (size_t k = 1; k < levels.size(); ++k) {
            os << " < " << levels[k];
        }
        os << ";\n";
    }
    for (int p = 0; p < processes; ++p) {
        const int locations = 2 + pick(2);
        if (shape.constructs) {
            os << "process T" << p << "(int[0,2] &w, const int[0,1] one) {\n  state ";
        } else {
            os << "process P" << p << "() {\n  state ";
        }
        for (int l = 0; l < locations; ++l) {
            os << (l ? ", " : "") << 'l' << l;
            std::string invariant;
            if (pick(3) == 0) {
                invariant = clock(pick(clocks)) + (shape.strict && pick(2) == 0 ? " < " : " <= ") +
                            bound(shape.scale * (1 + pick(3)), 1);
            }
            if (shape.differenceInvariants && pick(3) == 0) {
                // Either difference, bounded from above by a bound that the initial state meets.
                const int first = pick(2);
                invariant += (invariant.empty() ? "" : " && ") + clock(first) + " - " + clock(1 - first) +
                             " <= " + std::to_string(shape.scale * pick(3));
            }
            if (shape.stopwatches && pick(3) == 0) {
                invariant += (invariant.empty() ? "" : " && ") + clock(pick(clocks)) + "' == 0";
            }
            if (!invariant.empty() && shape.clocks) {
                os << " { " << invariant << " }";
            }
        }
        os << ";\n";
        if (pick(4) == 0) {
            os << "  " << (pick(2) ? "urgent" : "commit") << " l" << 1 + pick(locations - 1) << ";\n";
        }
        os << "  init l0;\n  trans ";
        // Every location is left, so that most of the model is reachable.
        const int edges = locations + pick(3);
        for (int e = 0; e < edges; ++e) {
            const int source = e < locations ? e : pick(locations);
            os << (e ? ",\n        " : "") << 'l' << source << " -> l"
               << (source + 1 + pick(locations - 1)) % locations << " { ";
            std::vector<std::string> bindings;
            // On every other edge the records name a clock by an index that only evaluation gives.
            auto edgeClock = [&](int k) {
                return shape.records && e % 2 == 1 ? "x[table[" + std::to_string(k) + "].val]" : clock(k);
            };
            const int sync = pick(5);
            std::string guard;
            if (pick(2) == 0 && !(urgent && sync < 2)) {
                static const char *const OPS[] = {" >= ", " <= ", " == ", " > ", " < "};
                guard = edgeClock(pick(clocks)) + OPS[pick(shape.strict ? 5 : 3)] +
                        bound(shape.scale * pick(4), 0);
                guard = shape.clocks ? guard : "";
            }
            if (shape.diagonals && pick(3) == 0 && !(urgent && sync < 2)) {
                static const char *const OPS[] = {" >= ", " <= ", " == "};
                guard += (guard.empty() ? "" : " && ") + edgeClock(0) + " - " + edgeClock(1) + OPS[pick(3)] +
                         std::to_string(shape.scale * (pick(5) - 2));
            }
            if (pick(4) == 0) {
                const std::string value = std::to_string(pick(3));
                guard += (guard.empty() ? "" : " && ") +
                         (shape.constructs && e % 2 == 0 ? "equal(w, " + value + ")"
                          : shape.records && e % 3 == 0  ? "table[v].val == " + value + " && table[v].on"
                          : shape.records && e % 3 == 1  ? "cur.val == " + value
                                                         : v + " == " + value);
            }
            // The channel: which of the three ways a construct names it takes turns by edge.
            std::string named;
            if (sync < 2) {
                const int k = pick(2);
                used[size_t(p)].insert(char('a' + k));
                if (shape.records) {
                    named = e % 2 == 0 ? "c[table[" + std::to_string(k) + "].val]" : channel(k);
                } else if (!shape.constructs || e % 3 == 2) {
                    named = channel(k);
                } else if (e % 3 == 0) {
                    bindings.push_back("i : int[0,1]");
                    guard = "i == " + std::to_string(k) + (guard.empty() ? "" : " && " + guard);
                    named = "c[i]";
                } else {
                    named = "c[one - " + std::to_string(1 - k) + "]";
                }
            }
            std::string update;
            if (pick(2) == 0) {
                if (shape.clockCopies && pick(3) == 0) {
                    const int target = pick(2);
                    update = pick(2) == 0 ? edgeClock(target) + " = " + edgeClock(1 - target)
                                          : "copy" + std::to_string(target) + "()";
                } else {
                    update = edgeClock(pick(clocks)) + " = " +
                             (shape.clockFromV && pick(3) == 0
                                  ? v
                                  : std::to_string(
                                        shape.clockValues && pick(3) == 0 ? shape.scale * (1 + pick(2)) : 0));
                }
                update = shape.clocks ? update : "";
            }
            if (pick(3) == 0) {
                const std::string value = std::to_string(pick(3));
                std::string write = v + " = " + value;
                if (shape.constructs && e % 2 == 0) {
                    write = "put(w, " + value + ")";
                } else if (shape.records && e % 2 == 0) {
                    bindings.push_back("k : int[0,2]");
                    guard = "k == " + value + (guard.empty() ? "" : " && " + guard);
                    write = "m = k, set(cur, m)";
                } else if (shape.records) {
                    write = "set(cur, " + value + ")";
                }
                update += (update.empty() ? "" : ", ") + write;
            }
            if (shape.records && e % 3 == 1) {
                bindings.push_back("s : S");
                update += (update.empty() ? "" : ", ") + std::string("last = s");
            }
            for (size_t k = 0; k < bindings.size(); ++k) {
                os << (k == 0 ? "select " : ", ") << bindings[k] << (k + 1 == bindings.size() ? "; " : "");
            }
            if (!guard.empty()) {
                os << "guard " << guard << "; ";
            }
            if (sync < 2) {
                os << "sync " << named;
                if (!shape.rendezvous) {
                    os << (sync == 0 ? '!' : '?');
                }
                os << "; ";
            }
            if (!update.empty()) {
                os << "assign " << update << "; ";
            }
            os << '}';
        }
        os << ";\n}\n";
        if (shape.constructs) {
            os << "P" << p << " = T" << p << "(v, 1);\n";
        }
    }
    if (shape.rendezvous) {
        os << "system P0, P1" << (processes == 3 ? ", P2" : "") << ";\n";
        for (int p = 0; p < processes; ++p) {
            std::string declared;
            for (const char channel : used[size_t(p)]) {
                if (pick(3) != 0) {
                    declared += (declared.empty() ? "" : ", ") + std::string(1, channel);
                }
            }
            if (!declared.empty()) {
                os << "IO P" << p << " { " << declared << " }\n";
            }
        }
        return os.str();
    }
    if (shape.processPriorities) {
        // Each separator ranks the processes after it above those before, or puts them together.
        os << "system P0";
        for (int p = 1; p < processes; ++p) {
            os << (pick(2) == 0 ? " < P" : ", P") << p;
        }
        os << ";\n";
        return os.str();
    }
    os << "system P0, P1" << (processes == 3 ? ", P2" : "") << ";\n";
    return os.str();
}

} // namespace support
