/*
 * Supplies timed-automata models as text for the search tests to compile. One function assembles
 * its text because the process count and one guard vary; the others are fixed strings that share
 * nothing.
 */
#pragma once
// The model texts of the end-to-end and differential searches.

#include <string>

namespace searchtest {

/// N processes competing for cs through id; wait is the guard towards cs besides id == pid.
inline std::string mutex(int n, const char *wait = "x > K") {
    // With the default x > K a waiting process outlasts those still in req, which must leave by x
    // == 2. With x >= K, process 1 could enter cs at time 2 and process 2 could still write id at
    // that same time, so both would reach cs.
    return "const int N = " + std::to_string(n) +
           ", K = 2;\n"
           "typedef int[1,N] id_t;\n"
           "int[0,N] id = 0;\n"
           "process P(const id_t pid) {\n"
           "  clock x;\n"
           "  state idle, req { x <= K }, wait, cs;\n"
           "  init idle;\n"
           "  trans idle -> req { guard id == 0; assign x = 0; },\n"
           "        req -> wait { guard x <= K; assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard " +
           std::string(wait) +
           " && id == pid; },\n"
           "        cs -> idle { assign id = 0; };\n"
           "}\n"
           "system P;\n";
}

// Com has to leave the committed a1 before others move, so Obs can see n == 2 but not n == 1. Time
// cannot pass in c0 or while u is enabled, which keeps c1 and d2 out of reach.
inline const char *const COMMITTED = R"(
int n = 0;
urgent chan u;
process Com() { state a0, a1, a2; commit a1; init a0;
  trans a0 -> a1 { assign n = 1; }, a1 -> a2 { assign n = 2; }; }
process Obs() { state b0, b1, b2; init b0;
  trans b0 -> b1 { guard n == 1; }, b0 -> b2 { guard n == 2; }; }
process Urg() { clock x; state c0, c1, c2; urgent c0; init c0;
  trans c0 -> c1 { guard x >= 1; }, c0 -> c2 { guard x <= 0; }; }
process Snd() { clock y; state d0, d1, d2; init d0;
  trans d0 -> d1 { sync u!; }, d0 -> d2 { guard y >= 1; }; }
process Rcv() { state e0, e1; init e0; trans e0 -> e1 { sync u?; }; }
system Com, Obs, Urg, Snd, Rcv;
)";

// The select skips j == 1, so S(1) stays in s0 and got takes 1 or 3 besides 0.
inline const char *const CHANNELS = R"(
chan c[3];
int got = 0;
process S(const int[0,2] i) { state s0, s1; init s0; trans s0 -> s1 { sync c[i]!; }; }
process R() { state r0, r1; init r0;
  trans r0 -> r1 { select j : int[0,2]; guard j != 1; sync c[j]?; assign got = j + 1; },
        r1 -> r0 { assign got = 0; }; }
system S, R;
)";

// Nothing assigns ok, so R2 cannot receive. R1 and R3 have two receiving edges each, giving 2 * 2
// = 4 outcomes for the first broadcast.
inline const char *const BROADCAST = R"(
broadcast chan b;
int ok = 0;
process S1() { state s0, s1; init s0; trans s0 -> s1 { sync b!; }; }
process S2() { state s0, s1; init s0; trans s0 -> s1 { sync b!; }; }
process R1() { state r0, r1, r2; init r0; trans r0 -> r1 { sync b?; }, r0 -> r2 { sync b?; }; }
process R2() { state q0, q1; init q0; trans q0 -> q1 { guard ok == 1; sync b?; }; }
process R3() { state r0, r1, r2; init r0; trans r0 -> r1 { sync b?; }, r0 -> r2 { sync b?; }; }
system S1, S2, R1, R2, R3;
)";

// The invariant forces a reset of x by time 1, so b needs at least two loops: x is then 1 when y
// is 3.
inline const char *const CLOCKS = R"(
clock x, y;
process P() { state a { x <= 1 }, b; init a;
  trans a -> a { guard x == 1; assign x = 0; }, a -> b { guard y >= 3; }; }
system P;
)";

// Local bounds: in B only x >= 2 matters (the reset stops C's x >= 100), globally x counts to 100.
inline const char *const LOCAL = R"(
int n = 0;
clock x, y;
process P() { state B, C { x <= 0 }, D; init B;
  trans B -> C { guard x >= 2; assign x = 0; }, C -> D { guard n == 1 && x >= 100; }; }
process Q() { state q { y <= 1 }; init q; trans q -> q { guard y == 1; assign y = 0; }; }
system P, Q;
)";

} // namespace searchtest
