#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
#
# pair_table.py - Markdown tables of paired ratios from skiplist_bench's JSON,
# for the pairs of contenders named on the command line, where
# scripts/bench_report.py writes its fixed page.
#
#   bench/pair_table.py RESULTS.json... --pairs A/B,C/D [--workloads w1,w2]
#                       [--cross W1:A/W2:B,...] [--times X,Y] [--memory]
#                       [--compact]
#
# For each workload (default: all in the files) and each pair A/B, one row:
# per size, the median over every round of A's time divided by B's time in
# the same round (quartiles in brackets), pooled over the repetitions.
# Workloads timed once per repetition (build, build_sorted...) pair by
# repetition.  --cross pairs two workloads, each of its own contender, round
# by round (the harness runs every workload once in each round): e.g.
# batch_hit_4096:skiplist/lookup_hit:skiplist, a batched lookup against one
# at a time.  --times adds rows of median ns per operation for the
# contenders named; --memory a table of heap bytes held, bytes requested and
# allocation calls per element.  --compact gives one row per workload, each
# cell the medians of the pairs in the order given, joined by " / ".  Several files are read as one run when
# their sizes differ (e.g. a run of the small sizes and one of 1e7).
import argparse
import json
import statistics
import sys
from collections import defaultdict


def quantiles(xs):
    xs = sorted(xs)
    if len(xs) == 1:
        return xs[0], xs[0], xs[0]
    q = statistics.quantiles(xs, n=4, method="inclusive")
    return q[0], statistics.median(xs), q[2]


def fmt_ns(v):
    if v >= 10000:
        return f"{v / 1000:.1f} us"
    if v >= 1000:
        return f"{v / 1000:.2f} us"
    if v >= 100:
        return f"{v:.0f} ns"
    return f"{v:.1f} ns"


def size_label(n):
    e = len(str(n)) - 1
    return f"1e{e}" if n == 10 ** e else str(n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("files", nargs="+")
    ap.add_argument("--pairs", default="")
    ap.add_argument("--workloads", default="")
    ap.add_argument("--cross", default="")
    ap.add_argument("--times", default="")
    ap.add_argument("--memory", action="store_true")
    ap.add_argument("--compact", action="store_true")
    a = ap.parse_args()

    series = []
    memory = {}
    for path in a.files:
        with open(path) as f:
            data = json.load(f)
        series += data["series"]
        for m in data.get("memory", []):
            memory[(m["structure"], m["n"])] = m

    ratios = defaultdict(list)  # (workload, a, b, n) -> ratios
    times = defaultdict(list)  # (workload, c, n) -> ns
    order = []
    sizes = sorted({s["n"] for s in series})
    by_rep = {(s["workload"], s["n"], s["rep"]): s["ns_per_op"] for s in series}
    crosses = [c.split("/") for c in a.cross.split(",") if c]
    cross = defaultdict(list)  # (index, n) -> ratios
    for (w, n, r), per in by_rep.items():
        for i, (x, y) in enumerate(crosses):
            wx, cx = x.split(":")
            wy, cy = y.split(":")
            if w != wx or cx not in per:
                continue
            other = by_rep.get((wy, n, r), {})
            if cy in other:
                cross[(i, n)] += [p / q for p, q in zip(per[cx], other[cy]) if q > 0]
    for s in series:
        w = s["workload"]
        if w not in order:
            order.append(w)
        per = s["ns_per_op"]
        for c, ts in per.items():
            times[(w, c, s["n"])] += ts
        for pair in filter(None, a.pairs.split(",")):
            x, y = pair.split("/")
            if x in per and y in per:
                ratios[(w, x, y, s["n"])] += [p / q for p, q in zip(per[x], per[y]) if q > 0]

    wanted = [w for w in a.workloads.split(",") if w] or order
    pairs = [p.split("/") for p in a.pairs.split(",") if p]
    if a.compact:
        print("| workload: " + " / ".join(f"{x} : {y}" for x, y in pairs) + " | "
              + " | ".join(size_label(n) for n in sizes) + " |")
        print("|---|" + "---|" * len(sizes))
        for w in wanted:
            cells = []
            for n in sizes:
                meds = []
                for x, y in pairs:
                    r = ratios.get((w, x, y, n))
                    meds.append(f"{statistics.median(r):.2f}" if r else "-")
                cells.append(" / ".join(meds))
            print(f"| {w} | " + " | ".join(cells) + " |")
        return 0
    head = "| workload | ratio | " + " | ".join(size_label(n) for n in sizes) + " |"
    print(head)
    print("|---|---|" + "---|" * len(sizes))
    for w in wanted:
        for pair in filter(None, a.pairs.split(",")):
            x, y = pair.split("/")
            cells = []
            for n in sizes:
                r = ratios.get((w, x, y, n))
                if not r:
                    cells.append("-")
                    continue
                lo, mid, hi = quantiles(r)
                cells.append(f"{mid:.2f} ({lo:.2f}-{hi:.2f})")
            if any(c != "-" for c in cells):
                print(f"| {w} | {x} / {y} | " + " | ".join(cells) + " |")
        for c in filter(None, a.times.split(",")):
            cells = []
            for n in sizes:
                t = times.get((w, c, n))
                cells.append(fmt_ns(statistics.median(t)) if t else "-")
            if any(x != "-" for x in cells):
                print(f"| {w} | {c}, median | " + " | ".join(cells) + " |")

    for i, (x, y) in enumerate(crosses):
        cells = []
        for n in sizes:
            r = cross.get((i, n))
            if not r:
                cells.append("-")
                continue
            lo, mid, hi = quantiles(r)
            cells.append(f"{mid:.2f} ({lo:.2f}-{hi:.2f})")
        print(f"| {x} / {y} | by round | " + " | ".join(cells) + " |")

    if a.memory:
        contenders = sorted({c for c, _ in memory}, key=lambda c: (not c.startswith("skiplist"), c))
        print()
        print("| contender | " + " | ".join(size_label(n) for n in sizes) + " |")
        print("|---|" + "---|" * len(sizes))
        for c in contenders:
            cells = []
            for n in sizes:
                m = memory.get((c, n))
                if m is None:
                    cells.append("-")
                    continue
                req = m.get("requested_bytes_per_elem")
                req_text = f"{req:.1f}" if req is not None else "?"
                cells.append(f"{m['bytes_per_elem']:.1f} / {req_text} B, {m['allocs_per_elem']:.3f}")
            print(f"| {c} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
