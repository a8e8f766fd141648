#!/usr/bin/env python3
"""Writes the benchmark models: generate.py FAMILY N [DIR] writes DIR/FAMILY-N.xta and
DIR/FAMILY-N.q (DIR defaults to the current folder) and prints the model's path.

Families:
  fischer         Fischer's mutual exclusion, k = 10; A[] mutual exclusion (holds)
  fischer-faulty  the same with x >= k on the waiting guard; E<> two processes in cs (reachable)
  csma            CSMA/CD, one bus and N stations, lambda = 808, sigma = 26, binary collision
                  channels; an unreachable E<>, so the whole state space is explored
  fddi            FDDI token ring, N stations and the ring; A[] at most one station holds the token
  traingate       train-gate controller with a queue of waiting trains; A[] at most one train crossing
  fischer-diff    Fischer with k = 2 and a second clock y per process, running since the request;
                  entering also needs y - x <= 2 k. E<> two processes in cs (unreachable)
  robust-FAMILY   FAMILY's model with its query made robust (E<>* for E<>, A[]* for A[])
"""

import os
import sys


def fischer(n, faulty=False):
    enter = "x >= k" if faulty else "x > k"
    model = f"""// Fischer's mutual exclusion protocol, {n} processes.
const int N = {n};
typedef int[1,N] id_t;
const int k = 10;
int[0,N] id = 0;

process P(const id_t pid) {{
    clock x;
    state A, req {{ x <= k }}, wait, cs;
    init A;
    trans
        A -> req {{ guard id == 0; assign x = 0; }},
        req -> wait {{ guard x <= k; assign x = 0, id = pid; }},
        wait -> req {{ guard id == 0; assign x = 0; }},
        wait -> cs {{ guard {enter} && id == pid; }},
        cs -> A {{ assign id = 0; }};
}}

system P;
"""
    if faulty:
        query = "E<> P(1).cs && P(2).cs\n"
    else:
        query = "A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j\n"
    return model, query


def fischer_diff(n):
    model = f"""// Fischer's mutual exclusion protocol with a difference guard, {n} processes.
const int N = {n};
typedef int[1,N] id_t;
const int k = 2;
int[0,N] id = 0;

process P(const id_t pid) {{
    clock x, y;
    state A, req {{ x <= k }}, wait, cs;
    init A;
    trans
        A -> req {{ guard id == 0; assign x = 0, y = 0; }},
        req -> wait {{ guard x <= k; assign x = 0, id = pid; }},
        wait -> req {{ guard id == 0; assign x = 0; }},
        wait -> cs {{ guard x > k && id == pid && y - x <= 2 * k; }},
        cs -> A {{ assign id = 0; }};
}}

system P;
"""
    return model, "E<> P(1).cs && P(2).cs\n"


def robust(family):
    def make(n):
        model, query = FAMILIES[family](n)
        if query.startswith("E<> "):
            return model, "E<>* " + query[4:]
        return model, "A[]* " + query[4:]
    return make


def csma(n):
    # The bus tells every station of a collision in turn over its own binary channel, through
    # committed locations, so no broadcast is needed.
    cd_chain = []
    for i in range(1, n + 1):
        source = "collision" if i == 1 else f"c{i - 1}"
        if i == n:
            cd_chain.append(f"        {source} -> idle {{ sync cd[{i}]!; assign y = 0; }}")
        else:
            guard = " guard y < sigma;" if i == 1 else ""
            cd_chain.append(f"        {source} -> c{i} {{{guard} sync cd[{i}]!; }}")
    committed = ", ".join(f"c{i}" for i in range(1, n))
    states = "idle, active, collision { y < sigma }" + (", " + committed if committed else "")
    commit = f"    commit {committed};\n" if committed else ""
    model = f"""// CSMA/CD: one bus and {n} stations.
const int N = {n};
typedef int[1,N] id_t;
const int lambda = 808;
const int sigma = 26;
chan begin, end, busy;
chan cd[N + 1];

process Bus() {{
    clock y;
    state {states};
{commit}    init idle;
    trans
        idle -> active {{ sync begin?; assign y = 0; }},
        active -> idle {{ sync end?; assign y = 0; }},
        active -> active {{ guard y >= sigma; sync busy!; }},
        active -> collision {{ guard y < sigma; sync begin?; assign y = 0; }},
{(',' + chr(10)).join(cd_chain)};
}}

process Station(const id_t id) {{
    clock x;
    state wait, transmit {{ x <= lambda }}, retry {{ x < 2 * sigma }};
    init wait;
    trans
        wait -> transmit {{ sync begin!; assign x = 0; }},
        wait -> retry {{ sync busy?; assign x = 0; }},
        wait -> wait {{ sync cd[id]?; assign x = 0; }},
        transmit -> wait {{ guard x == lambda; sync end!; assign x = 0; }},
        transmit -> retry {{ sync cd[id]?; assign x = 0; }},
        retry -> transmit {{ guard x < 2 * sigma; sync begin!; assign x = 0; }},
        retry -> retry {{ sync busy?; assign x = 0; }},
        retry -> retry {{ sync cd[id]?; assign x = 0; }};
}}

system Bus, Station;
"""
    query = "E<> Bus.collision && Bus.y >= sigma\n"
    return model, query


def fddi(n):
    # Each station keeps two rotation clocks and alternates between them: at the token's arrival
    # one of them holds the time of the last rotation (it bounds the asynchronous transmission)
    # while the other starts timing the next one. The ring clock t times the synchronous
    # transmission and the passing of the token.
    model = f"""// FDDI token ring: {n} stations.
const int N = {n};
typedef int[1,N] id_t;
const int SA = 20;
const int TTRT = 50 * N;
const int td = 0;
clock t;
chan tt[N + 1], rt[N + 1];

process Station(const id_t id) {{
    clock z, y;
    state zidle, zsync {{ t <= SA }}, zasync {{ z <= TTRT }},
          yidle, ysync {{ t <= SA }}, yasync {{ y <= TTRT }};
    init zidle;
    trans
        zidle -> zsync {{ sync tt[id]?; assign y = 0; }},
        zsync -> yidle {{ guard t == SA && z >= TTRT; sync rt[id]!; }},
        zsync -> zasync {{ guard t == SA && z < TTRT; }},
        zasync -> yidle {{ sync rt[id]!; }},
        yidle -> ysync {{ sync tt[id]?; assign z = 0; }},
        ysync -> zidle {{ guard t == SA && y >= TTRT; sync rt[id]!; }},
        ysync -> yasync {{ guard t == SA && y < TTRT; }},
        yasync -> zidle {{ sync rt[id]!; }};
}}

process Ring() {{
    state {", ".join(f"to{i} {{ t <= td }}, at{i}" for i in range(1, n + 1))};
    init to1;
    trans
{(',' + chr(10)).join(
        f"        to{i} -> at{i} {{ guard t == td; sync tt[{i}]!; assign t = 0; }},{chr(10)}"
        f"        at{i} -> to{i % n + 1} {{ sync rt[{i}]?; assign t = 0; }}" for i in range(1, n + 1))};
}}

system Station, Ring;
"""
    holds = "(Station({0}).zsync || Station({0}).zasync || Station({0}).ysync || Station({0}).yasync)"
    query = f"A[] forall (i : id_t) forall (j : id_t) {holds.format('i')} && {holds.format('j')} imply i == j\n"
    return model, query


def traingate(n):
    model = f"""// Train-gate controller: {n} trains and a gate that queues the approaching ones.
const int N = {n};
typedef int[0,N-1] id_t;
chan appr[N], stop[N], leave[N];
urgent chan go[N];

process Train(const id_t id) {{
    clock x;
    state Safe, Appr {{ x <= 20 }}, Stop, Start {{ x <= 15 }}, Cross {{ x <= 5 }};
    init Safe;
    trans
        Safe -> Appr {{ sync appr[id]!; assign x = 0; }},
        Appr -> Stop {{ guard x <= 10; sync stop[id]?; }},
        Appr -> Cross {{ guard x >= 10; assign x = 0; }},
        Stop -> Start {{ sync go[id]?; assign x = 0; }},
        Start -> Cross {{ guard x >= 7; assign x = 0; }},
        Cross -> Safe {{ guard x >= 3; sync leave[id]!; }};
}}

process Gate() {{
    id_t list[N + 1];
    int[0,N] len;

    void enqueue(id_t element) {{
        list[len] = element;
        len++;
    }}

    void dequeue() {{
        int i = 0;
        len -= 1;
        while (i < len) {{
            list[i] = list[i + 1];
            i++;
        }}
        list[i] = 0;
    }}

    id_t front() {{ return list[0]; }}

    id_t tail() {{ return list[len - 1]; }}

    state Free, Occ, Send, Stopping;
    commit Send, Stopping;
    init Free;
    trans
        Free -> Send {{ guard len > 0; }},
        Send -> Occ {{ sync go[front()]!; }},
        Free -> Occ {{ select e : id_t; guard len == 0; sync appr[e]?; assign enqueue(e); }},
        Occ -> Stopping {{ select e : id_t; sync appr[e]?; assign enqueue(e); }},
        Stopping -> Occ {{ sync stop[tail()]!; }},
        Occ -> Free {{ select e : id_t; guard e == front(); sync leave[e]?; assign dequeue(); }};
}}

system Train, Gate;
"""
    query = "A[] forall (i : id_t) forall (j : id_t) Train(i).Cross && Train(j).Cross imply i == j\n"
    return model, query


FAMILIES = {
    "fischer": fischer,
    "fischer-faulty": lambda n: fischer(n, faulty=True),
    "csma": csma,
    "fddi": fddi,
    "traingate": traingate,
    "fischer-diff": fischer_diff,
}
FAMILIES.update({"robust-" + name: robust(name) for name in list(FAMILIES)})


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in FAMILIES or not sys.argv[2].isdigit():
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(FAMILIES)}}} N [DIR]")
    family, n = sys.argv[1], int(sys.argv[2])
    if n < 2:
        sys.exit("N must be at least 2")
    folder = sys.argv[3] if len(sys.argv) == 4 else "."
    os.makedirs(folder, exist_ok=True)
    model, query = FAMILIES[family](n)
    base = os.path.join(folder, f"{family}-{n}")
    with open(base + ".xta", "w") as out:
        out.write(model)
    with open(base + ".q", "w") as out:
        out.write(query)
    print(base + ".xta")


if __name__ == "__main__":
    main()
