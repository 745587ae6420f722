#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
#
# writers_chart.py - draws docs/writers.svg (throughput against threads, one
# line per contender, for 80/10/10 and 50/50 at N = 1e6) from the JSON of
# bench/writers_bench and of the Java harness, and prints the tables of
# medians in Markdown for docs/writers_benchmarks.md.  Python's standard
# library only.
#
#   bench/writers_chart.py RESULTS.json... [--svg docs/writers.svg] [--n 1e6] [--tables]
import argparse
import json
import math
from xml.sax.saxutils import escape

CONTENDERS = ["skiplist_writers", "skiplist_mutex", "std_set_mutex", "libcds_hp", "libcds_hp_ptr",
              "tbb_set", "java_cslset"]
LABELS = {
    "skiplist_writers": "skiplist, many writers",
    "skiplist_mutex": "skiplist, readers + one mutex",
    "std_set_mutex": "std::set + one mutex",
    "libcds_hp": "libcds SkipListSet (HP)",
    "libcds_hp_ptr": "libcds SkipListSet (HP), pointers",
    "tbb_set": "oneTBB concurrent_set",
    "java_cslset": "Java ConcurrentSkipListSet",
}
COLOURS = ["#d62728", "#ff7f0e", "#7f7f7f", "#1f77b4", "#17becf", "#2ca02c", "#9467bd"]
WORKLOADS = ["90/5/5", "80/10/10", "50/50", "1w7r"]


def load(paths):
    cells = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for c in data.get("cells", []):
            cells[(c["contender"], c["workload"], c["n"], c["threads"])] = c
    return cells


def fmt_n(n):
    e = round(math.log10(n))
    return f"1e{e}" if 10 ** e == n else str(n)


def tables(cells):
    sizes = sorted({k[2] for k in cells})
    present = [c for c in CONTENDERS if any(k[0] == c for k in cells)]
    out = []
    for n in sizes:
        threads = sorted({k[3] for k in cells if k[2] == n and k[1] != "1w7r"})
        out.append(f"### N = {fmt_n(n)}")
        out.append("")
        out.append("| workload | contender | " + " | ".join(f"{t} thr" for t in threads) + " |")
        out.append("|---|---|" + "---:|" * len(threads))
        for w in WORKLOADS[:3]:
            for c in present:
                row = []
                for t in threads:
                    cell = cells.get((c, w, n, t))
                    row.append(f"{cell['mops']:.2f}" if cell else "n/a")
                if any(r != "n/a" for r in row) or c == "tbb_set":
                    out.append(f"| {w} | {c} | " + " | ".join(row) + " |")
        out.append("")
        out.append("| 1w7r (8 threads) | readers | writer | total |")
        out.append("|---|---:|---:|---:|")
        for c in present:
            cell = cells.get((c, "1w7r", n, 8))
            if cell:
                out.append(f"| {c} | {cell['reader_mops']:.2f} | {cell['writer_mops']:.2f} | "
                           f"{cell['mops']:.2f} |")
            else:
                out.append(f"| {c} | n/a | n/a | n/a |")
        out.append("")
    return "\n".join(out)


def svg(cells, n=1000000, panels=("80/10/10", "50/50")):
    panel_w, panel_h = 440, 300
    ml, mr, mt, mb = 56, 16, 30, 40
    present = [c for c in CONTENDERS
               if any(k[0] == c and k[1] in panels and k[2] == n for k in cells)]
    legend_rows = (len(present) + 1) // 2
    width = panel_w * len(panels)
    height = panel_h + 20 * legend_rows + 16
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    colour = {c: COLOURS[CONTENDERS.index(c) % len(COLOURS)] for c in present}
    for i, w in enumerate(panels):
        ox = i * panel_w
        series = {}
        for c in present:
            pts = sorted((k[3], v["mops"]) for k, v in cells.items()
                         if k[0] == c and k[1] == w and k[2] == n)
            if pts:
                series[c] = pts
        threads = sorted({t for pts in series.values() for t, _ in pts})
        if not threads:
            continue
        top = max(v for pts in series.values() for _, v in pts)
        step = 10 ** math.floor(math.log10(top)) if top > 0 else 1
        while top / step > 8:
            step *= 2
        top = math.ceil(top / step) * step
        pw, ph = panel_w - ml - mr, panel_h - mt - mb

        def px(t, ox=ox, pw=pw, lo=threads[0], hi=threads[-1]):
            return ox + ml + pw * (t - lo) / ((hi - lo) or 1)

        def py(v, ph=ph, top=top):
            return mt + ph * (1 - v / top)

        out.append(f'<text x="{ox + ml}" y="18" font-size="12" font-weight="bold">'
                   f'{escape(w)} (lookups/inserts/erases), N = {fmt_n(n)}</text>')
        out.append(f'<rect x="{ox + ml}" y="{mt}" width="{pw}" height="{ph}" fill="none" '
                   f'stroke="#444"/>')
        v = 0.0
        while v <= top + 1e-9:
            y = py(v)
            out.append(f'<line x1="{ox + ml}" x2="{ox + ml + pw}" y1="{y:.1f}" y2="{y:.1f}" '
                       f'stroke="#ddd"/>')
            out.append(f'<text x="{ox + ml - 4}" y="{y + 4:.1f}" text-anchor="end">{v:g}</text>')
            v += step
        for t in threads:
            x = px(t)
            out.append(f'<text x="{x:.1f}" y="{mt + ph + 14}" text-anchor="middle">{t}</text>')
        out.append(f'<text x="{ox + ml + pw / 2}" y="{mt + ph + 30}" text-anchor="middle">'
                   f'threads</text>')
        out.append(f'<text x="{ox + 12}" y="{mt + ph / 2}" text-anchor="middle" '
                   f'transform="rotate(-90 {ox + 12} {mt + ph / 2})">M ops/s, all threads</text>')
        for c, pts in series.items():
            path = " ".join(f"{px(t):.1f},{py(v):.1f}" for t, v in pts)
            out.append(f'<polyline points="{path}" fill="none" stroke="{colour[c]}" '
                       f'stroke-width="2"/>')
            for t, v in pts:
                out.append(f'<circle cx="{px(t):.1f}" cy="{py(v):.1f}" r="2.5" fill="{colour[c]}"/>')
    for i, c in enumerate(present):
        x = 20 + (i % 2) * (width // 2)
        y = panel_h + 20 * (i // 2) + 10
        out.append(f'<line x1="{x}" x2="{x + 28}" y1="{y}" y2="{y}" stroke="{colour[c]}" '
                   f'stroke-width="2"/>')
        out.append(f'<text x="{x + 34}" y="{y + 4}">{escape(LABELS.get(c, c))}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(
        description="Draws docs/writers.svg and prints the tables from writers_bench JSON.")
    parser.add_argument("results", nargs="+")
    parser.add_argument("--svg")
    parser.add_argument("--n", type=float, default=1e6, help="the size the chart is drawn for")
    parser.add_argument("--tables", action="store_true")
    args = parser.parse_args()
    cells = load(args.results)
    if args.svg:
        with open(args.svg, "w", encoding="utf-8") as f:
            f.write(svg(cells, int(args.n)))
    if args.tables:
        print(tables(cells))


if __name__ == "__main__":
    main()
