#!/usr/bin/env bash
# The login table's build step (common/CMakeLists.txt run with cmake -P) on
# lists of 3,596, 7,192, 14,384 and 28,768 names, the longest a table holds,
# beside a baseline script that only reads the same list into CMake (CMake's
# start-up and the read, which no check can avoid). The check must grow
# linearly: each doubling of the list about doubles its time (growth near 2;
# a check that copies the rest of the text once a line grows near 4).
#
#   bench/login_table.sh [BUILD_DIR]   (default: build-bench, configured if absent)
#
# Wall time is the median of RUNS runs (default 5); SIZES may be set, e.g.
# SIZES="28768 61536" (a list longer than 28,768 is refused, but only after
# the whole list has been walked).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${RUNS:-5}
sizes=${SIZES:-"3596 7192 14384 28768"}

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target bench_measure >/dev/null
measure=$PWD/$build/bench/bench_measure
script=$PWD/common/CMakeLists.txt

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/read_only.cmake" <<'CMAKE'
file(READ "${LOGIN_NAMES}" text)
CMAKE

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# seconds CMD...: the median wall time of RUNS runs.
seconds() {
    for ((r = 0; r < runs; r++)); do
        "$measure" "$@" | cut -d' ' -f1
    done | median
}

printf '%-8s %10s %10s %8s %8s\n' names "check s" "base s" ratio growth
previous=
for n in $sizes; do
    list=$work/names-$n.txt
    # Names of 8 characters, the longest allowed, all different.
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "u%07d\n", i }' >"$list"
    check=$(seconds cmake -DLOGIN_NAMES="$list" -DLOGIN_TABLE="$work/table.inc" -P "$script")
    base=$(seconds cmake -DLOGIN_NAMES="$list" -P "$work/read_only.cmake")
    growth=-
    [[ -n $previous ]] && growth=$(awk -v a="$check" -v b="$previous" 'BEGIN { printf "%.2f", a / b }')
    printf '%-8s %10.3f %10.3f %8.1f %8s\n' "$n" "$check" "$base" \
        "$(awk -v a="$check" -v b="$base" 'BEGIN { print a / b }')" "$growth"
    previous=$check
done
