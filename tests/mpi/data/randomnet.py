#!/usr/bin/env python3
"""Writes a random closed network and its queries: randomnet.py SEED [rich] writes net-SEED.xta and
net-SEED.q. Three processes over two clocks, a bounded integer and a channel; the queries cover
reachability of each location, safety, deadlock and the sup and inf of the integer and a clock. A rich
network also has strict guards and invariants, guards on the difference of the clocks and clocks set
to values other than 0."""

import random
import sys


def network(rng, rich=False):
    lines = ["clock x, y;", "int[0,3] v;", "chan c;", "broadcast chan b;"]
    processes = []
    for p in range(3):
        count = rng.randint(2, 4)
        states = []
        for l in range(count):
            inv = f" {{ {rng.choice('xy')} <= {rng.randint(1, 4)} }}" if rng.random() < 0.3 else ""
            if rich and inv and rng.random() < 0.5:
                inv = inv.replace("<=", "<")
            states.append(f"L{l}{inv}")
        edges = []
        for _ in range(rng.randint(2, 5)):
            s, t = rng.randrange(count), rng.randrange(count)
            parts = []
            guards = []
            if rng.random() < 0.5:
                guards.append(f"{rng.choice('xy')} {rng.choice(['<=', '>='])} {rng.randint(0, 4)}")
            if rich and guards and rng.random() < 0.5:
                guards[0] = guards[0].replace("=", "")
            if rich and rng.random() < 0.3:
                guards.append(f"x - y {rng.choice(['<', '<=', '>=', '>'])} {rng.randint(-3, 3)}")
            if rng.random() < 0.3:
                guards.append(f"v == {rng.randint(0, 3)}")
            if guards:
                parts.append("guard " + " && ".join(guards) + ";")
            r = rng.random()
            if r < 0.2:
                parts.append("sync c!;")
            elif r < 0.4:
                parts.append("sync c?;")
            elif r < 0.45:
                parts.append("sync b!;")
            elif r < 0.5:
                # The deadlock predicate cannot handle guarded broadcast receivers.
                parts = ["sync b?;"]
            updates = []
            if rng.random() < 0.4:
                value = rng.randint(0, 3) if rich and rng.random() < 0.3 else 0
                updates.append(f"{rng.choice('xy')} = {value}")
            if rng.random() < 0.3:
                updates.append(f"v = {rng.randint(0, 3)}")
            if updates:
                parts.append("assign " + ", ".join(updates) + ";")
            edges.append(f"L{s} -> L{t} {{ {' '.join(parts)} }}")
        lines.append(f"process P{p}() {{\nstate {', '.join(states)};\ninit L0;\ntrans\n  "
                     + ",\n  ".join(edges) + ";\n}")
        processes.append(count)
    lines.append("system P0, P1, P2;")
    queries = []
    for p, count in enumerate(processes):
        for l in range(1, count):
            queries.append(f"E<> P{p}.L{l} && v == {rng.randint(0, 3)}")
    queries += ["A[] not deadlock", "E<> deadlock", f"A[] v != {rng.randint(1, 3)}",
                "sup: v, x", "inf{P0.L1}: v, y"]
    return "\n".join(lines) + "\n", "\n".join(queries) + "\n"


def main():
    seed = int(sys.argv[1])
    model, queries = network(random.Random(seed), len(sys.argv) > 2 and sys.argv[2] == "rich")
    with open(f"net-{seed}.xta", "w") as out:
        out.write(model)
    with open(f"net-{seed}.q", "w") as out:
        out.write(queries)


if __name__ == "__main__":
    main()
