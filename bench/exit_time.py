#!/usr/bin/env python3
"""Time from the last result line to the end of kalmurcheck, after a search that stored many states.

usage: bench/exit_time.py KALMURCHECK [STATES...]

For each size (default 1000000 3000000 10000000) writes a model whose one process counts to that
size with a clock reset at each step, so that A[] explores and stores one symbolic state per step,
runs `kalmurcheck -q -s -u` on it and prints the states stored, the seconds from the start to the
last result line, the seconds from that line to the exit, and the peak resident memory. The end of
the program is expected within 0.5 s of its last line at every size.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

MODEL = """clock x;
int[0,{n}] n;
process P() {{
    state s {{ x <= 1 }};
    init s;
    trans s -> s {{ guard x >= 1 && n < {n}; assign n = n + 1, x = 0; }};
}}
system P;
"""


def run(program, states, folder):
    model = os.path.join(folder, f"count-{states}.xta")
    query = os.path.join(folder, f"count-{states}.q")
    with open(model, "w") as out:
        out.write(MODEL.format(n=states - 1))
    with open(query, "w") as out:
        out.write("A[] n >= 0\n")
    start = time.monotonic()
    process = subprocess.Popen([program, "-q", "-s", "-u", model, query], stdout=subprocess.PIPE, text=True)
    last = start
    stored = "?"
    for line in process.stdout:
        last = time.monotonic()
        if line.startswith(" -- States stored : "):
            stored = line.split(":")[1].split()[0]
    process.wait()
    end = time.monotonic()
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return stored, last - start, end - last, peak, process.returncode


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [1000000, 3000000, 10000000]
    print("stored,search_s,exit_s,peak_rss_kib,status")
    slow = False
    with tempfile.TemporaryDirectory() as folder:
        for states in sizes:
            stored, search, exit_time, peak, status = run(program, states, folder)
            print(f"{stored},{search:.2f},{exit_time:.3f},{peak},{status}", flush=True)
            slow = slow or exit_time > 0.5
    return 1 if slow else 0


if __name__ == "__main__":
    sys.exit(main())
