#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# run.sh - static analysis of the library: clang-tidy with the checks in the
# repository's .clang-tidy over lib/ and over skiplist_hpp.cpp, which
# instantiates the whole C++ layer (through its header filter, the analysis
# covers the public and internal headers, skiplist.hpp included).  Exits
# non-zero on any finding that is not listed in
# tests/static/known_findings.txt, and on any compile error.  lib/ is analysed
# with the compile commands of its own build directory (configured, not
# built); skiplist_hpp.cpp as a consumer compiles it, as C++17 against
# include/.
#
#   SKIPLIST_STATIC_BUILD_DIR   where to configure (default build/static)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${SKIPLIST_STATIC_BUILD_DIR:-$root/build/static}

cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug \
    -DSKIPLIST_BUILD_TESTS=OFF -DSKIPLIST_BUILD_EXAMPLES=OFF >/dev/null

out=$build/clang-tidy.log
status=0
clang-tidy --quiet -p "$build" lib/*.cpp >"$out" 2>&1 || status=$?
clang-tidy --quiet tests/static/skiplist_hpp.cpp -- -std=c++17 -I "$root/include" >>"$out" 2>&1 ||
    status=$?

python3 - "$out" "$status" "$root/tests/static/known_findings.txt" <<'PY'
import os, re, sys

log, status, known_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
known = []
for line in open(known_path, encoding="utf-8"):
    line = line.strip()
    if line and not line.startswith("#"):
        check, name, text = (part.strip() for part in line.split("|", 2))
        known.append((check, name, text))

finding = re.compile(r"^(.+?):(\d+):\d+: (warning|error): (.*?)(?: \[([^\]]+)\])?$")
new, excused, used = [], 0, set()
for line in open(log, encoding="utf-8", errors="replace"):
    m = finding.match(line.rstrip("\n"))
    if not m:
        continue
    path, lineno, kind, message, checks = m.groups()
    checks = (checks or "").split(",")
    try:
        with open(path, encoding="utf-8") as src:
            text = src.read().splitlines()[int(lineno) - 1].strip()
    except (OSError, IndexError):
        text = ""
    match = [k for k in known if kind == "warning" and k[0] in checks
             and k[1] == os.path.basename(path) and k[2] == text]
    if match:
        excused += 1
        used.update(match)
    else:
        new.append(line.rstrip("\n"))

for k in known:
    if k not in used:
        print(f"static: note: known finding no longer reported: {k[0]} in {k[1]}: {k[2]}")
if new:
    print("\n".join(new))
    print(f"static: {len(new)} finding(s); full output in {log}")
    sys.exit(1)
if status != 0:
    print(f"static: clang-tidy failed (exit {status}); full output in {log}")
    sys.exit(1)
print(f"static: clang-tidy clean over lib/ and skiplist.hpp "
      f"({excused} known false positive(s) excused)")
PY
