#!/usr/bin/env python3
"""Checks a --json report against the human-readable output of the same run.

usage: compare_json.py REPORT HUMAN QUERY

Every property of HUMAN ("Verifying property N at line L", its result line and the text under it) must
have its JSON object with the same number, line and status and a result text that begins the text under
it, in the same order; the text
must be the query file's line; the values must agree with the result text; the totals must count the
properties and their CPU seconds, to the millisecond as each property's. Prints what differs and exits 1,
or exits 0.
"""
import json
import re
import sys

STATUS = {
    " -- Property is satisfied.": "satisfied",
    " -- Property is NOT satisfied.": "not-satisfied",
    " -- Property MAY be satisfied.": "maybe-satisfied",
    " -- Property MAY NOT be satisfied.": "maybe-not-satisfied",
    " -- Aborted.": "aborted",
}


def human_properties(text):
    """(number, line, status, result text) of each property of the human-readable output."""
    found = []
    blocks = re.split(r"\nVerifying property ", "\n" + text)[1:]
    for block in blocks:
        head, _, rest = block.partition("\n")
        number, line = re.fullmatch(r"(\d+) at line (\d+)", head).groups()
        verdict, _, result = rest.partition("\n")
        found.append((int(number), int(line), STATUS[verdict], result))
    return found


def main():
    report, human, query = sys.argv[1:4]
    raw = open(report).read().splitlines()
    objects = [json.loads(line) for line in raw]
    lines = open(query).read().split("\n")
    properties, totals = objects[:-1], objects[-1]
    errors = []
    expected = human_properties(open(human).read())
    if len(expected) != len(properties):
        errors.append(f"{len(properties)} JSON properties, {len(expected)} in the output")
    for (number, line, status, result), item in zip(expected, properties):
        text = lines[line - 1].split("//")[0].strip()
        # The human-readable block goes on after the result text with value lists and statistics.
        got = (item["property"], item["line"], item["status"], item["text"])
        if got != (number, line, status, text) or not result.startswith(item["result"]):
            errors.append(f"property {number}: {got}, {item['result']!r} against {(number, line, status, text)}, {result!r}")
        for key in ("states_explored", "cpu_seconds", "peak_memory_kib"):
            if not isinstance(item[key], (int, float)) or item[key] < 0:
                errors.append(f"property {number}: {key} = {item[key]!r}")
        values = item["values"]
        if values and "bounds" in values:
            shown = [f"{b['expression']} {b['relation']} {b['bound']}" for b in values["bounds"]]
            if shown != result.splitlines()[1:]:
                errors.append(f"property {number}: bounds {shown} against {result!r}")
        if values and "estimate" in values:
            e = values["estimate"]
            if f"in [{e['lower']:g},{e['upper']:g}]" not in result:
                errors.append(f"property {number}: estimate {e} against {result!r}")
    if totals.get("totals") is not True or totals["properties"] != len(properties):
        errors.append(f"totals: {totals}")
    counted = {}
    for item in properties:
        counted[item["status"]] = counted.get(item["status"], 0) + 1
    for status, count in totals["by_status"].items():
        if counted.get(status, 0) != count:
            errors.append(f"totals: {count} {status}, counted {counted.get(status, 0)}")
    seconds = re.search(r'"cpu_seconds":([^,}]*)', raw[-1]).group(1)
    if not re.fullmatch(r"\d+(\.\d{1,3})?", seconds):
        errors.append(f"totals: cpu_seconds printed as {seconds}")
    elif round(float(seconds) * 1000) != sum(round(item["cpu_seconds"] * 1000) for item in properties):
        errors.append(f"totals: cpu_seconds {seconds}, not the sum of the properties'")
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
