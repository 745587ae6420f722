#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
#
# bench_report.py - turns the JSON written by skiplist_bench into
# docs/benchmarks.md (tables of medians and ratios, the machine it ran on) and
# docs/bench.svg (ns per operation against N, log scales, one panel per
# workload, one line per container).  Standard library only; the chart is
# written as plain SVG so that no plotting package is needed.
#
#   scripts/bench_report.py RESULTS.json [--out-dir docs]
#
# Ratios are always the skip list's time divided by the peer's time from the
# same run, so below 1 means the skip list is faster.

import argparse
import json
import math
import os
import platform
import re
import sys
from collections import defaultdict
from xml.sax.saxutils import escape

WORKLOADS = [
    ("lookup_hit", "Lookup, hit"),
    ("lookup_miss", "Lookup, miss"),
    ("insert", "Insert N keys into an empty container"),
    ("erase", "Erase all, random order"),
    ("walk", "Full forward walk"),
    ("mixed", "Mixed: 50% lookup, 25% insert, 25% erase"),
]

CONTAINERS = [
    ("skiplist_0.5", "skiplist (factor 0.5)", "#d62728"),
    ("skiplist_0.75", "skiplist (factor 0.75)", "#ff7f0e"),
    ("std_set", "std::set, same comparator", "#1f77b4"),
    ("absl_btree_set", "absl::btree_set, same comparator", "#2ca02c"),
    ("sorted_vector", "sorted std::vector + lower_bound", "#7f7f7f"),
    ("std_set_native", "std::set<uint64_t>, native <", "#9467bd"),
]
LABEL = {key: label for key, label, _ in CONTAINERS}
COLOUR = {key: colour for key, _, colour in CONTAINERS}
SKIPLISTS = ("skiplist_0.5", "skiplist_0.75")
PEERS = [key for key, _, _ in CONTAINERS if key not in SKIPLISTS]

# The goals for the skip list against std::set with the same comparator:
# (workload, size band) -> (limit at factor 0.5, limit at factor 0.75 or None).
TARGETS = {
    ("lookup_hit", "small"): (1.4, None), ("lookup_hit", 100000): (1.25, None),
    ("lookup_hit", 1000000): (1.15, None),
    ("lookup_miss", "small"): (1.4, None), ("lookup_miss", 100000): (1.25, None),
    ("lookup_miss", 1000000): (1.15, None),
    ("insert", "small"): (1.5, 1.3), ("insert", 100000): (1.0, None),
    ("insert", 1000000): (1.0, None),
    ("erase", "small"): (1.1, 1.0), ("erase", 100000): (1.0, None),
    ("erase", 1000000): (1.05, None),
    ("walk", "small"): (1.7, None), ("walk", 100000): (0.85, None),
    ("walk", 1000000): (0.85, None),
    ("mixed", "small"): (1.4, 1.2), ("mixed", 100000): (1.15, None),
    ("mixed", 1000000): (1.15, None),
}
MEMORY_TARGET = (0.87, 0.78)  # heap bytes per element against std::set, at 1e6

TIME_UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    """Returns (context, results) with results[workload][container][n] =
    dict(ns=median ns per op, cv=coefficient of variation or None, counters)."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = defaultdict(list)
    aggregates = {}
    repetitions = 0
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            sys.exit(f"benchmark {b.get('name')} failed: {b.get('error_message')}")
        name = b.get("run_name", b["name"]).replace("/manual_time", "")
        parts = name.split("/")
        if len(parts) != 3:
            continue
        key = (parts[0], parts[1], int(parts[2]))
        ops = float(b.get("ops", 1.0)) or 1.0
        ns = float(b["real_time"]) * TIME_UNIT_NS[b.get("time_unit", "ns")] / ops
        record = {"ns": ns, "counters": {k: b[k] for k in
                                         ("heap_bytes_per_elem", "allocs_per_elem") if k in b}}
        kind = b.get("run_type", "iteration")
        if b.get("repetitions"):
            repetitions = max(repetitions, int(b["repetitions"]))
        if kind == "aggregate":
            aggregates[(key, b.get("aggregate_name"))] = (record, float(b["real_time"]))
        else:
            runs[key].append(record)
    results = defaultdict(lambda: defaultdict(dict))
    keys = set(runs) | {k for k, _ in aggregates}
    for key in keys:
        workload, container, n = key
        if (key, "median") in aggregates:
            record = dict(aggregates[(key, "median")][0])
            cv = aggregates.get((key, "cv"))
            # The cv aggregate's real_time is the ratio itself, not a time.
            record["cv"] = cv[1] if cv else None
        else:
            samples = sorted(runs[key], key=lambda r: r["ns"])
            record = dict(samples[len(samples) // 2])
            record["cv"] = None
        results[workload][container][n] = record
    context = dict(data.get("context", {}))
    if repetitions:
        context["repetitions"] = repetitions
    return context, results


def machine(context):
    model = context.get("cpu_model")
    if not model:
        try:
            with open("/proc/cpuinfo", encoding="utf-8") as f:
                m = re.search(r"^model name\s*:\s*(.+)$", f.read(), re.M)
                model = m.group(1).strip() if m else platform.processor()
        except OSError:
            model = platform.processor() or "unknown CPU"
    cpus = context.get("num_cpus", os.cpu_count())
    mhz = context.get("mhz_per_cpu")
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        + (f" (shared by {c['num_sharing']})" if c.get("num_sharing", 0) > 1 else "")
        for c in context.get("caches", []))
    lines = [
        f"- CPU: {model}, {cpus} logical CPUs" + (f" at {mhz} MHz" if mhz else ""),
        f"- Caches: {caches}" if caches else None,
        f"- Compiler: {context.get('compiler', 'unknown')}, Release (-O3), no LTO",
        f"- Skip list linked as: {context.get('skiplist_link', 'unknown')}",
        f"- Run: {context.get('date', '?')} on {context.get('host_name', '?')}, "
        f"load average {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}",
        f"- Pinned to: {context['pinned']}" if context.get("pinned") else None,
    ]
    return "\n".join(line for line in lines if line)


def fmt_ns(ns):
    if ns >= 1000:
        return f"{ns / 1000:.2f} us"
    if ns >= 100:
        return f"{ns:.0f} ns"
    return f"{ns:.1f} ns"


def fmt_n(n):
    exp = round(math.log10(n))
    return f"1e{exp}" if 10 ** exp == n else str(n)


def ratio(results, workload, a, b, n):
    try:
        return results[workload][a][n]["ns"] / results[workload][b][n]["ns"]
    except KeyError:
        return None


def band(n):
    return "small" if n <= 10000 else n


def target_table(results, sizes):
    head = "| workload | " + " | ".join(f"N={fmt_n(n)}" for n in sizes) + " |"
    rows = [head, "|---|" + "---|" * len(sizes)]
    for workload, title in WORKLOADS:
        if "std_set" not in results.get(workload, {}):
            continue
        cells = []
        for n in sizes:
            r5 = ratio(results, workload, "skiplist_0.5", "std_set", n)
            r75 = ratio(results, workload, "skiplist_0.75", "std_set", n)
            goal = TARGETS.get((workload, band(n)))
            if r5 is None:
                cells.append("-")
                continue
            cell = f"{r5:.2f}"
            if goal:
                cell += " ok" if r5 <= goal[0] else f" (goal {goal[0]})"
            if r75 is not None:
                cell += f"; 0.75: {r75:.2f}"
                if goal and goal[1] is not None:
                    cell += " ok" if r75 <= goal[1] else f" (goal {goal[1]})"
            cells.append(cell)
        rows.append(f"| {workload} | " + " | ".join(cells) + " |")
    mem = []
    for n in sizes:
        try:
            base = results["insert"]["std_set"][n]["counters"]["heap_bytes_per_elem"]
            parts = []
            for sl, goal in zip(SKIPLISTS, MEMORY_TARGET):
                r = results["insert"][sl][n]["counters"]["heap_bytes_per_elem"] / base
                parts.append(f"{r:.2f}" + ((" ok" if r <= goal else f" (goal {goal})")
                                           if n >= 1000000 else ""))
            mem.append("; 0.75: ".join(parts))
        except KeyError:
            mem.append("-")
    rows.append("| heap bytes per element | " + " | ".join(mem) + " |")
    return "\n".join(rows)


def workload_table(results, workload, sizes):
    present = [c for c, _, _ in CONTAINERS if c in results[workload]]
    head = "| N | " + " | ".join(LABEL[c] for c in present) + " |"
    rows = [head, "|---|" + "---:|" * len(present)]
    for n in sizes:
        cells = []
        for c in present:
            rec = results[workload][c].get(n)
            if rec is None:
                cells.append("-")
                continue
            cell = fmt_ns(rec["ns"])
            if c not in SKIPLISTS:
                r = ratio(results, workload, "skiplist_0.5", c, n)
                r75 = ratio(results, workload, "skiplist_0.75", c, n)
                cell += f" ({r:.2f} / {r75:.2f})" if r and r75 else ""
            cells.append(cell)
        rows.append(f"| {fmt_n(n)} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def memory_table(results, sizes):
    present = [c for c, _, _ in CONTAINERS if c in results.get("insert", {})]
    head = "| N | " + " | ".join(LABEL[c] for c in present) + " |"
    rows = [head, "|---|" + "---:|" * len(present)]
    for n in sizes:
        cells = []
        for c in present:
            counters = results["insert"][c].get(n, {}).get("counters", {})
            if "heap_bytes_per_elem" in counters:
                cells.append(f"{counters['heap_bytes_per_elem']:.1f} B, "
                             f"{counters['allocs_per_elem']:.3f} allocs")
            else:
                cells.append("-")
        rows.append(f"| {fmt_n(n)} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


# ---- SVG chart ----------------------------------------------------------------------

def svg_chart(results, sizes):
    panel_w, panel_h = 360, 250
    margin_l, margin_r, margin_t, margin_b = 58, 30, 28, 36
    cols = 3
    panels = [(w, t) for w, t in WORKLOADS if w in results]
    rows_n = (len(panels) + cols - 1) // cols
    legend_h = 24 * ((len(CONTAINERS) + 2) // 3) + 10
    width = cols * panel_w
    height = rows_n * panel_h + legend_h
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    lx0, ly0 = math.log10(sizes[0]), math.log10(sizes[-1])
    for index, (workload, title) in enumerate(panels):
        ox = (index % cols) * panel_w
        oy = (index // cols) * panel_h
        series = {c: [(n, results[workload][c][n]["ns"]) for n in sizes
                      if n in results[workload].get(c, {})]
                  for c, _, _ in CONTAINERS}
        values = [v for pts in series.values() for _, v in pts]
        if not values:
            continue
        lo = math.floor(math.log10(min(values)))
        hi = math.ceil(math.log10(max(values)))
        if hi == lo:
            hi += 1
        pw = panel_w - margin_l - margin_r
        ph = panel_h - margin_t - margin_b

        def px(n, x0=ox + margin_l, pw=pw):
            span = (ly0 - lx0) or 1
            return x0 + pw * (math.log10(n) - lx0) / span

        def py(v, y0=oy + margin_t, ph=ph, lo=lo, hi=hi):
            return y0 + ph * (1 - (math.log10(v) - lo) / (hi - lo))

        out.append(f'<text x="{ox + margin_l}" y="{oy + 18}" font-size="12" '
                   f'font-weight="bold">{escape(title)}</text>')
        out.append(f'<rect x="{ox + margin_l}" y="{oy + margin_t}" width="{pw}" height="{ph}" '
                   f'fill="none" stroke="#444"/>')
        for e in range(lo, hi + 1):
            y = py(10 ** e)
            out.append(f'<line x1="{ox + margin_l}" x2="{ox + margin_l + pw}" y1="{y:.1f}" '
                       f'y2="{y:.1f}" stroke="#ddd"/>')
            out.append(f'<text x="{ox + margin_l - 4}" y="{y + 4:.1f}" text-anchor="end">'
                       f'{fmt_ns(10 ** e).replace(".0 ", " ").replace(".00 ", " ")}</text>')
        for n in sizes:
            x = px(n)
            out.append(f'<line x1="{x:.1f}" x2="{x:.1f}" y1="{oy + margin_t}" '
                       f'y2="{oy + margin_t + ph}" stroke="#eee"/>')
            out.append(f'<text x="{x:.1f}" y="{oy + margin_t + ph + 14}" '
                       f'text-anchor="middle">N={fmt_n(n)}</text>')
        out.append(f'<text x="{ox + 12}" y="{oy + margin_t + ph / 2}" text-anchor="middle" '
                   f'transform="rotate(-90 {ox + 12} {oy + margin_t + ph / 2})">ns per op</text>')
        for c, pts in series.items():
            if len(pts) < 1:
                continue
            path = " ".join(f"{px(n):.1f},{py(v):.1f}" for n, v in pts)
            dash = ' stroke-dasharray="5,3"' if c in ("sorted_vector", "std_set_native") else ""
            out.append(f'<polyline points="{path}" fill="none" stroke="{COLOUR[c]}" '
                       f'stroke-width="2"{dash}/>')
            for n, v in pts:
                out.append(f'<circle cx="{px(n):.1f}" cy="{py(v):.1f}" r="2.5" '
                           f'fill="{COLOUR[c]}"/>')
    ly = rows_n * panel_h + 8
    for i, (c, label, colour) in enumerate(CONTAINERS):
        x = 20 + (i % 3) * 350
        y = ly + 24 * (i // 3) + 10
        dash = ' stroke-dasharray="5,3"' if c in ("sorted_vector", "std_set_native") else ""
        out.append(f'<line x1="{x}" x2="{x + 28}" y1="{y}" y2="{y}" stroke="{colour}" '
                   f'stroke-width="2"{dash}/>')
        out.append(f'<text x="{x + 34}" y="{y + 4}">{escape(label)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(
        description="Writes docs/benchmarks.md and docs/bench.svg from skiplist_bench JSON.")
    parser.add_argument("results", help="JSON from skiplist_bench --benchmark_out")
    parser.add_argument("--out-dir", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
    args = parser.parse_args()

    context, results = load(args.results)
    if not results:
        sys.exit("no benchmark results in " + args.results)
    sizes = sorted({n for w in results.values() for c in w.values() for n in c})
    os.makedirs(args.out_dir, exist_ok=True)

    cvs = [r["cv"] for w in results.values() for c in w.values() for r in c.values()
           if r.get("cv") is not None]
    reps = context.get("repetitions")
    md = ["# Benchmarks", "",
          "The skip list (through its C interface, from the shared library) against the",
          "ordered containers a C or C++ user would otherwise pick, on the same random",
          "64-bit keys held in one array.  Every container except `std::set<uint64_t>`",
          "stores pointers into that array and orders them with the same comparator,",
          "compiled in its own translation unit and called through a function pointer,",
          "so none of them gets an inlined comparison.  Times are medians of interleaved",
          "repetitions, per operation; ratios are taken within the same run.",
          "`bash bench/run.sh` reruns everything and rewrites this page and the chart.", "",
          "## Machine", "", machine(context), ""]
    if cvs:
        md += [f"Repetitions: {reps or '?'}; the median coefficient of variation of a "
               f"result is {sorted(cvs)[len(cvs) // 2] * 100:.1f}% "
               f"(largest {max(cvs) * 100:.1f}%).", ""]
    md += ["## Skip list against std::set (same comparator)", "",
           "Each cell: skip list time / std::set time at factor 0.5, then at factor 0.75;",
           "\"ok\" where the goal for that size is met, the goal otherwise.", "",
           target_table(results, sizes), "",
           "![ns per operation against N](bench.svg)", "",
           "## Every container, per workload", "",
           "Median time per operation.  In brackets after each peer: skip list time /",
           "that peer's time, at factor 0.5 / factor 0.75 (below 1: the skip list is",
           "faster).", ""]
    for workload, title in WORKLOADS:
        if workload in results:
            md += [f"### {title}", "", workload_table(results, workload, sizes), ""]
    if "insert" in results:
        md += ["## Memory", "",
               "Heap bytes held per element once all N keys are in (each block's usable",
               "size plus its 8-byte chunk header, counted by a replaced malloc that also",
               "sees operator new), and allocation calls made per element while",
               "inserting.", "", memory_table(results, sizes), ""]
    with open(os.path.join(args.out_dir, "benchmarks.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(md))
    with open(os.path.join(args.out_dir, "bench.svg"), "w", encoding="utf-8") as f:
        f.write(svg_chart(results, sizes))
    print(f"wrote {os.path.join(args.out_dir, 'benchmarks.md')} and bench.svg")


if __name__ == "__main__":
    main()
