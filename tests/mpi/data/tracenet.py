#!/usr/bin/env python3
"""Random networks with deep goals, and a checker of the concrete traces printed for them.

tracenet.py SEED        writes trace-SEED.xta and one query file per query, trace-SEED-K.q
tracenet.py check MODEL QUERIES TRACES
                        exits 1 with a reason unless TRACES (the standard error of -t0 or -t1) holds
                        one trace per line of QUERIES, each a run of MODEL from its initial state to a
                        state that answers its query (E<> p: p holds at the end; A[] p: p fails at the
                        end), and prints each run's transition count on a line of its own. Lines before
                        the first trace and after a trace's last state (a debugging dump) are skipped.

Three processes over two clocks, a counter n that some edges increment, a variable v, a binary and a
broadcast channel. Receivers only reset clocks, so the order of a transition's updates does not matter;
clock constraints are non-strict, so the printed (rounded) values decide them with a small tolerance."""

import random
import re
import sys

CLOCKS = ["x", "y"]
TOLERANCE = 1e-3


def generate(seed):
    rng = random.Random(seed)
    lines = ["clock x, y;", "int[0,9] n;", "int[0,3] v;", "chan c;", "broadcast chan b;"]
    for p in range(3):
        count = rng.randint(2, 4)
        states = []
        for loc in range(count):
            inv = f" {{ {rng.choice(CLOCKS)} <= {rng.randint(2, 5)} }}" if rng.random() < 0.3 else ""
            states.append(f"L{loc}{inv}")
        edges = []
        for _ in range(rng.randint(3, 6)):
            s, t = rng.randrange(count), rng.randrange(count)
            guards, updates, sync = [], [], None
            r = rng.random()
            if r < 0.15:
                sync = "c!"
            elif r < 0.3:
                sync = "c?"
            elif r < 0.35:
                sync = "b!"
            elif r < 0.4:
                sync = "b?"
            receiver = sync in ("c?", "b?")
            if sync != "b?" and rng.random() < 0.5:
                guards.append(f"{rng.choice(CLOCKS)} {rng.choice(['<=', '>='])} {rng.randint(0, 4)}")
            if not receiver and rng.random() < 0.5:
                guards.append("n < 9")
                updates.append("n = n + 1")
            elif not receiver and rng.random() < 0.3:
                updates.append(f"v = {rng.randint(0, 3)}")
            if rng.random() < 0.4:
                updates.append(f"{rng.choice(CLOCKS)} = 0")
            parts = []
            if guards:
                parts.append("guard " + " && ".join(guards) + ";")
            if sync:
                parts.append(f"sync {sync};")
            if updates:
                parts.append("assign " + ", ".join(updates) + ";")
            edges.append(f"L{s} -> L{t} {{ {' '.join(parts)} }}")
        lines.append(f"process P{p}() {{\nstate {', '.join(states)};\ninit L0;\ntrans\n  "
                     + ",\n  ".join(edges) + ";\n}")
    lines.append("system P0, P1, P2;")
    with open(f"trace-{seed}.xta", "w") as out:
        out.write("\n".join(lines) + "\n")
    queries = [f"E<> n == {k}" for k in (3, 5, 7, 9)]
    queries += [f"E<> P{rng.randrange(3)}.L1 && n >= 4 && v == {rng.randint(0, 3)}", "A[] n < 6"]
    for k, query in enumerate(queries, 1):
        with open(f"trace-{seed}-{k}.q", "w") as out:
            out.write(query + "\n")


class Edge:
    def __init__(self, process, source, target, body):
        self.process, self.source, self.target = process, source, target
        field = lambda name: (re.search(name + r" ([^;]*);", body) or [None, None])[1]
        self.guard = field("guard")
        self.sync = field("sync")
        self.updates = [u.strip() for u in field("assign").split(",")] if field("assign") else []

    def text(self):
        """The edge as a trace prints it."""
        updates = ", ".join(u.replace(" = ", " := ") for u in self.updates) or "1"
        return (f"P{self.process}.L{self.source}->P{self.process}.L{self.target} "
                f"{{ {self.guard or '1'}, {self.sync or 'tau'}, {updates} }}")


def parse_model(path):
    text = open(path).read()
    invariants, edges = [], []
    for p, body in enumerate(re.findall(r"process P\d\(\) \{(.*?)\n\}", text, re.S)):
        states = re.search(r"state (.*);", body)[1]
        invariants.append({int(loc): inv for loc, inv in re.findall(r"L(\d+)(?: \{ ([^}]*) \})?", states)})
        for s, t, edge in re.findall(r"L(\d+) -> L(\d+) \{ (.*?) \}", body):
            edges.append(Edge(p, int(s), int(t), edge))
    return invariants, edges


def holds(expression, locations, values):
    """Evaluates a guard, invariant or query; clock bounds get the tolerance of printed values."""
    expr = expression.replace("&&", " and ").replace("||", " or ")
    expr = re.sub(r"\b([xy]) <= (\d+)", rf"\1 <= \2 + {TOLERANCE}", expr)
    expr = re.sub(r"\b([xy]) >= (\d+)", rf"\1 >= \2 - {TOLERANCE}", expr)
    expr = re.sub(r"\bP(\d)\.L(\d+)", lambda m: str(locations[int(m[1])] == int(m[2])), expr)
    return bool(eval(expr, {}, dict(values)))


def split_traces(text):
    """The blocks of each trace: a trace starts at a state that follows no step."""
    start = text.find("State:")
    blocks = re.split(r"\n(?=State:|Delay:|Transitions:)", text[start:].strip()) if start >= 0 else []
    traces = []
    for block in blocks:
        if block.startswith("State:") and (not traces or traces[-1][-1].startswith("State:")):
            traces.append([])
        traces[-1].append(block)
    return traces


def check(model, queries, traces):
    invariants, edges = parse_model(model)
    queries = [line.strip() for line in open(queries) if line.strip()]
    traces = split_traces(open(traces).read())
    if len(traces) != len(queries):
        sys.exit(f"{len(traces)} traces for {len(queries)} queries")
    for query, blocks in zip(queries, traces):
        check_trace(invariants, edges, query, blocks)


def check_trace(invariants, edges, query, blocks):
    by_text = {edge.text(): edge for edge in edges}
    locations = [0, 0, 0]
    values = {"x": 0.0, "y": 0.0, "n": 0, "v": 0}

    def invariant_holds():
        return all(holds(invariants[p].get(loc) or "1", locations, values) for p, loc in enumerate(locations))

    steps = 0
    for block in blocks:
        lines = [line for line in block.strip().split("\n") if line]
        if not lines:
            continue
        kind = lines[0]
        if kind == "State:":
            printed = [int(m) for m in re.findall(r"P\d\.L(\d+)", lines[1])]
            if printed != locations:
                sys.exit(f"state {steps}: locations {printed}, expected {locations}")
            for name, value in re.findall(r"(#?\w+)=(\S+)", lines[2]):
                if name == "#depth":  # the shortest trace's step counter
                    continue
                if abs(float(value) - values[name]) > TOLERANCE:
                    sys.exit(f"state {steps}: {name}={value}, expected {values[name]}")
                values[name] = float(value) if name in CLOCKS else int(value)
            if not invariant_holds():
                sys.exit(f"state {steps}: an invariant fails")
        elif kind.startswith("Delay: "):
            for clock in CLOCKS:
                values[clock] += float(kind.split()[1])
            if not invariant_holds():
                sys.exit(f"state {steps}: an invariant fails after the delay")
        elif kind == "Transitions:":
            steps += 1
            taken = []
            for line in lines[1:]:
                if line.strip() not in by_text:
                    sys.exit(f"step {steps}: no such edge: {line.strip()}")
                taken.append(by_text[line.strip()])
            check_step(taken, edges, locations, values, steps)
            for edge in taken:
                locations[edge.process] = edge.target
                for update in edge.updates:
                    name, value = update.split(" = ")
                    values[name] = eval(value, {}, dict(values))
        else:
            sys.exit(f"unexpected block: {kind}")
    kind, predicate = re.match(r"(E<>|A\[\]) (.*)", query).groups()
    if holds(predicate, locations, values) != (kind == "E<>"):
        sys.exit(f"the last state does not answer {kind} {predicate}")
    print(steps)


def check_step(taken, edges, locations, values, steps):
    processes = [edge.process for edge in taken]
    if len(set(processes)) != len(processes):
        sys.exit(f"step {steps}: a process takes two edges")
    for edge in taken:
        if locations[edge.process] != edge.source:
            sys.exit(f"step {steps}: P{edge.process} is not in L{edge.source}")
        if edge.guard and not holds(edge.guard, locations, values):
            sys.exit(f"step {steps}: guard {edge.guard} fails")
    syncs = sorted(edge.sync or "tau" for edge in taken)
    if syncs == ["tau"] or syncs == ["c!", "c?"]:
        return
    if "b!" not in syncs or syncs.count("b!") != 1 or any(s != "b?" for s in syncs if s != "b!"):
        sys.exit(f"step {steps}: not a synchronisation: {syncs}")
    sender = next(edge.process for edge in taken if edge.sync == "b!")
    for edge in edges:
        if (edge.sync == "b?" and edge.process != sender and locations[edge.process] == edge.source
                and edge.process not in processes):
            sys.exit(f"step {steps}: the enabled receiver P{edge.process} does not take part")


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(*sys.argv[2:5])
    else:
        generate(int(sys.argv[1]))
