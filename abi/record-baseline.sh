#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Records the ABI baseline of a release: builds the library of the release's
# commit (from `git archive`, so nothing in the working tree leaks in) as a
# RelWithDebInfo shared library, and writes abidw's description of it, every
# type the debug info holds included, to abi/skiplist-VERSION.abi, and adds
# a line to abi/baselines.txt naming the version, the commit, the compiler and
# the libabigail version that made it (abidiff reads only a file that starts
# with its own element, so the record cannot carry that itself).  The ABI
# check compares every build with each baseline listed there.  Run once per
# release, on the release commit; a recorded baseline is never rewritten,
# since it stands for what users have.
#
#   abi/record-baseline.sh VERSION COMMIT     e.g. abi/record-baseline.sh 1.2.0 v1.2.0
set -euo pipefail

if (($# != 2)); then
    echo "usage: $0 VERSION COMMIT" >&2
    exit 2
fi
version=$1
commit=$2
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
out="$repo/abi/skiplist-$version.abi"
list="$repo/abi/baselines.txt"

if [[ -e $out ]] || grep -q "^$version " "$list"; then
    echo "record-baseline: $out exists; a released baseline is never rewritten" >&2
    exit 1
fi
for tool in abidw cmake git; do
    command -v "$tool" >/dev/null || { echo "record-baseline: $tool is not installed (abidw: Debian's abigail-tools)" >&2; exit 1; }
done
full=$(git -C "$repo" rev-parse --verify "$commit^{commit}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/src"
git -C "$repo" archive "$full" | tar -x -C "$scratch/src"

# The release must be the version it is recorded as.
header_version=$(sed -n 's/^#define SKIPLIST_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
                 "$scratch/src/include/skiplist.h" | paste -sd.)
project_version=$(sed -n 's/^project(skiplist VERSION \([0-9.]*\).*/\1/p' "$scratch/src/CMakeLists.txt")
if [[ ${header_version:-$project_version} != "$version" ]]; then
    echo "record-baseline: $commit is version ${header_version:-$project_version}, not $version" >&2
    exit 1
fi

cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_SHARED_LIBS=ON -DSKIPLIST_BUILD_TESTS=OFF -DSKIPLIST_BUILD_EXAMPLES=OFF \
      -DSKIPLIST_INSTALL=OFF >/dev/null
cmake --build "$scratch/build" --target skiplist >/dev/null
lib="$scratch/build/libskiplist.so.$version"

# --load-all-types keeps the types no function names, the status enum among
# them; the paths of the scratch build are left out.
abidw --load-all-types --no-corpus-path --no-comp-dir-path --short-locs "$lib" >"$out.tmp"
mv "$out.tmp" "$out"
printf '%-7s %s  %s  abidw %s\n' "$version" "$full" "$(c++ --version | head -n 1)" \
    "$(abidw --version | sed 's/^abidw: //')" >>"$list"
echo "record-baseline: wrote $out and its line in $list"
