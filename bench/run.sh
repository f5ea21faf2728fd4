#!/usr/bin/env bash
# Loader benchmark: quorin's no-server run beside a minimal baseline program
# and `cat FILE > /dev/null`, on mappings files of 1k, 10k, 100k and 1M A
# records, then Google Benchmark of the hot paths in process.
#
#   bench/run.sh [BUILD_DIR]     (default: build-bench, configured if absent)
#
# Wall time is the median of RUNS runs (default 7), peak memory the median of
# the runs' maximum resident set sizes; the in-process figures are the median
# of REPETITIONS repetitions (default 5). RUNS, REPETITIONS and SIZES may be
# set in the environment, e.g. SIZES="1000 10000" RUNS=3 bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${RUNS:-7}
repetitions=${REPETITIONS:-5}
sizes=${SIZES:-"1000 10000 100000 1000000"}

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target quorin mappings bench_baseline bench_measure >/dev/null
if grep -q '^benchmark_DIR:.*-NOTFOUND' "$build/CMakeCache.txt" 2>/dev/null; then
    hot_paths=""
else
    cmake --build "$build" -j"$(nproc)" --target bench_hot_paths >/dev/null
    hot_paths=$root/$build/bench/bench_hot_paths
fi
quorin=$root/$build/server/quorin
mappings=$root/$build/mappings/mappings
baseline=$root/$build/bench/bench_baseline
measure=$root/$build/bench/bench_measure

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure LABEL CMD...: RUNS runs; sets seconds and rss_kib to the medians.
measure() {
    local out=$work/runs.txt
    : >"$out"
    for ((r = 0; r < runs; r++)); do
        "$measure" "$@" >>"$out"
    done
    if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$out"; then
        echo "bench: $* failed" >&2
        exit 1
    fi
    seconds=$(cut -d' ' -f1 "$out" | median)
    rss_kib=$(cut -d' ' -f2 "$out" | median)
}

printf '%-8s %10s | %9s %9s %9s %7s | %9s %9s %9s %7s %7s\n' \
    records "file MB" "quorin s" "base s" "cat s" "q/base" \
    "quorin MB" "base MB" "cat MB" "q/file" "b/file"
for n in $sizes; do
    dir=$work/$n
    mkdir -p "$dir"
    # host0000000.bench. 300 A 10.0.0.0 and so on: 31 bytes a record.
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++)
        printf "host%07d.bench. 300 A 10.%d.%d.%d\n", i, int(i / 65536) % 256, int(i / 256) % 256, i % 256 }' \
        >"$dir/records.zone"
    "$mappings" compile "$dir/records.zone" "$dir/mappings.bin"
    last=$(printf 'host%07d.bench.' $((n - 1)))
    address=$(printf '10.%d.%d.%d' $(((n - 1) / 65536 % 256)) $(((n - 1) / 256 % 256)) $(((n - 1) % 256)))

    # Both programs must find the last record before they are timed.
    (cd "$dir" && "$quorin" "$last" 1) 2>"$work/answer.txt"
    grep -q "rdata : $address\$" "$work/answer.txt" ||
        { echo "bench: quorin does not answer $last" >&2; exit 1; }
    [[ $("$baseline" "$dir/mappings.bin" "$last") == 1 ]] ||
        { echo "bench: the baseline does not find $last" >&2; exit 1; }

    bytes=$(stat -c %s "$dir/mappings.bin")
    cd "$dir"
    measure "$quorin" "$last" 1
    q_s=$seconds q_kib=$rss_kib
    measure "$baseline" "$dir/mappings.bin" "$last"
    b_s=$seconds b_kib=$rss_kib
    measure cat "$dir/mappings.bin"
    c_s=$seconds c_kib=$rss_kib
    cd "$root"
    awk -v n="$n" -v bytes="$bytes" -v qs="$q_s" -v bs="$b_s" -v cs="$c_s" \
        -v qk="$q_kib" -v bk="$b_kib" -v ck="$c_kib" 'BEGIN {
        mb = bytes / 1e6
        printf "%-8d %10.2f | %9.4f %9.4f %9.4f %7.2f | %9.1f %9.1f %9.1f %7.2f %7.2f\n",
            n, mb, qs, bs, cs, qs / bs, qk * 1024 / 1e6, bk * 1024 / 1e6, ck * 1024 / 1e6,
            qk * 1024 / bytes, bk * 1024 / bytes }'
done
echo "(time: median of $runs runs; memory: median peak resident set; q/file and b/file: peak memory over file size)"

if [[ -n $hot_paths ]]; then
    echo
    "$hot_paths" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_out="$work/hot.json" --benchmark_out_format=json \
        >/dev/null 2>"$work/hot.err" || { cat "$work/hot.err" >&2; exit 1; }
    /usr/bin/python3 - "$work/hot.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name", "median") == "median"]
per = {}
print(f"{'benchmark (median)':34} {'time':>12} {'ns/record':>10}")
for b in runs:
    unit = b["time_unit"]
    ns = b.get("ns_per_record")
    run = b.get("run_name", b["name"])
    print(f"{run:34} {b['real_time']:10.3f}{unit:>2} {'' if ns is None else f'{ns:10.2f}'}")
    if ns is not None:
        name, n = run.split("/")
        per[(name, int(n))] = ns
for name in sorted({k[0] for k in per}):
    if (name, 10000) in per and (name, 1000000) in per:
        print(f"{name}: time per record at 1M / at 10k = {per[(name, 1000000)] / per[(name, 10000)]:.2f}")
PY
else
    echo "Google Benchmark is not installed (libbenchmark-dev): in-process benchmarks skipped"
fi
