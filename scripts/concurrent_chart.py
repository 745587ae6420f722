#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
#
# concurrent_chart.py - draws docs/concurrent.svg, reader lookups per second
# against the number of readers for each contender of bench/concurrent_bench,
# from the results table in docs/concurrent_benchmarks.md, so that the chart
# always shows the table beside it.
#
#   scripts/concurrent_chart.py [docs/concurrent_benchmarks.md] [docs/concurrent.svg]
import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
source = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "docs" / "concurrent_benchmarks.md"
target = Path(sys.argv[2]) if len(sys.argv) > 2 else root / "docs" / "concurrent.svg"

ROW = re.compile(r"^\|\s*([a-z_]+)[^|]*\|\s*(yes|no)\s*\|\s*(\d+)\s*\|\s*([0-9.]+)\s*\|")
series = {}
for line in source.read_text().splitlines():
    m = ROW.match(line)
    if m:
        name, writer, readers, lookups = m.group(1), m.group(2), int(m.group(3)), float(m.group(4))
        label = name if writer == "yes" else f"{name}, no writer"
        series.setdefault(label, []).append((readers, lookups))
if not series:
    sys.exit(f"concurrent_chart: no result rows in {source}")

LABELS = {
    "concurrent": "concurrent readers, writer running",
    "concurrent, no writer": "concurrent readers, no writer (ceiling)",
    "plain, no writer": "ordinary list, no writer, no lock",
    "rwlock": "ordinary list behind a pthread_rwlock_t",
    "std_set_shared": "std::set behind std::shared_mutex",
    "tbb": "oneTBB concurrent_set (writer inserts only)",
}
COLOURS = ["#c0392b", "#e59866", "#7f8c8d", "#2471a3", "#229954", "#8e44ad"]

width, height = 760, 430
left, right, top, bottom = 60, 300, 30, 50
plot_w, plot_h = width - left - right, height - top - bottom
max_readers = max(r for pts in series.values() for r, _ in pts)
max_lookups = max(v for pts in series.values() for _, v in pts)
y_top = (int(max_lookups) // 2 + 1) * 2


def x_of(r):
    return left + plot_w * r / max_readers


def y_of(v):
    return top + plot_h * (1 - v / y_top)


out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
       f'font-family="sans-serif" font-size="12">',
       f'<rect width="{width}" height="{height}" fill="white"/>',
       f'<text x="{left}" y="18" font-size="14">Reader lookups at N = 10^6 (million per second, '
       f'all readers together)</text>']
for v in range(0, y_top + 1, 2):
    y = y_of(v)
    out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + plot_w}" y2="{y:.1f}" stroke="#ddd"/>')
    out.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end">{v}</text>')
readers_seen = sorted({r for pts in series.values() for r, _ in pts})
for r in readers_seen:
    x = x_of(r)
    out.append(f'<text x="{x:.1f}" y="{top + plot_h + 18}" text-anchor="middle">{r}</text>')
out.append(f'<text x="{left + plot_w / 2}" y="{height - 10}" text-anchor="middle">reader '
           f'threads</text>')
out.append(f'<line x1="{left}" y1="{top + plot_h}" x2="{left + plot_w}" y2="{top + plot_h}" '
           f'stroke="black"/>')
for i, (label, pts) in enumerate(sorted(series.items())):
    colour = COLOURS[i % len(COLOURS)]
    pts = sorted(pts)
    path = " ".join(f"{x_of(r):.1f},{y_of(v):.1f}" for r, v in pts)
    out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2"/>')
    for r, v in pts:
        out.append(f'<circle cx="{x_of(r):.1f}" cy="{y_of(v):.1f}" r="3" fill="{colour}"/>')
    ly = top + 10 + 20 * i
    key = next((text for prefix, text in LABELS.items() if label == prefix), None)
    if key is None:
        key = next((text for prefix, text in LABELS.items() if label.startswith(prefix)), label)
    out.append(f'<line x1="{left + plot_w + 15}" y1="{ly}" x2="{left + plot_w + 35}" y2="{ly}" '
               f'stroke="{colour}" stroke-width="2"/>')
    out.append(f'<text x="{left + plot_w + 40}" y="{ly + 4}">{key}</text>')
out.append("</svg>")
target.write_text("\n".join(out) + "\n")
print(f"concurrent_chart: wrote {target}")
