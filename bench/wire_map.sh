#!/usr/bin/env bash
# wire-map's benchmark: the page of a capture of DNS datagrams, and the
# load of such a page in a browser.
#
#   bench/wire_map.sh [BUILD_DIR]     (default: build-bench, configured if absent)
#
# 1. Captures of N DNS datagrams: `bench_dns_capture` (bench/dns_capture.cpp)
#    writes, for each record of data/sample.zone (compiled by `mappings
#    compile`) in turn, the query for its owner and type and the response
#    that the DNS core builds for it, as UDP over IPv4 on loopback in
#    Ethernet frames, with libpcap's pcap_dump. Then, in rounds (round r
#    starting at command r, as bench/run.sh runs them):
#    - `wire-map -p PORT -o FILE CAPTURE`: the page of every datagram;
#    - `tshark -r CAPTURE -d udp.port==PORT,dns -V -x` (where tshark is
#      installed): Wireshark's dissection of every frame, each with its
#      bytes, as text;
#    - `cat CAPTURE`: the least a program that reads the capture does.
#    Wall time and peak resident set under bench_measure; the page's size;
#    the growth of wire-map's time a datagram from the smallest size to the
#    largest.
# 2. The page of a capture of PAGE_MESSAGES datagrams opened LOAD_ROUNDS
#    times in headless Chromium (bench/page_load.py, through chromium-driver
#    and python3-selenium): the load event, DOMContentLoaded and the first
#    contentful paint as the page's Navigation and Paint Timing give them
#    (the paint of the loads that gave one), and the wall time of the
#    driver's get.
# Before anything is timed, wire-map must say it drew every datagram, and
# tshark must count as many frames.
#
# It prints its tables (markdown); docs/benchmarks.md keeps them as
# measured (bench/report.py's section on wire-map). Nothing is asserted.
#
# Settings in the environment (defaults in brackets):
#   SIZES ["1000 10000 100000"]  datagrams of the captures of part 1
#   ROUNDS [5]           rounds of part 1
#   PAGE_MESSAGES [1000] datagrams of the page of part 2
#   LOAD_ROUNDS [11]     loads of part 2
#   PORT [5300]          the port the queries go to
#   JOBS [nproc]         parallel jobs of the build
# e.g. SIZES="1000 10000" ROUNDS=3 LOAD_ROUNDS=3 bench/wire_map.sh build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
sizes=${SIZES:-"1000 10000 100000"}
rounds=${ROUNDS:-5}
page_messages=${PAGE_MESSAGES:-1000}
load_rounds=${LOAD_ROUNDS:-11}
port=${PORT:-5300}
jobs=${JOBS:-$(nproc)}
case $root in *[[:space:]]*) echo "bench: run from a path without spaces" >&2; exit 1 ;; esac
set -f # commands below are words split on spaces, never globbed

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! cmake --build "$build" -j"$jobs" --target wire_map mappings bench_dns_capture bench_measure >/dev/null; then
    echo "bench: wire-map and bench_dns_capture are built only where libpcap is (Debian's libpcap-dev)" >&2
    exit 1
fi
wire_map=$root/$build/wire_map/wire-map
mappings=$root/$build/mappings/mappings
capture=$root/$build/bench/bench_dns_capture
measure=$root/$build/bench/bench_measure
tshark=$(command -v tshark || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mappings" compile data/sample.zone "$work/mappings.bin"

# capture_page COUNT NAME: the capture of COUNT datagrams as NAME.pcap and
# its page as NAME.html, wire-map's own count checked.
capture_page() {
    "$capture" "$work/mappings.bin" "$1" "$port" "$work/$2.pcap"
    local said
    said=$("$wire_map" -p "$port" -o "$work/$2.html" "$work/$2.pcap")
    [[ $said == "wire-map: $1 messages drawn in "* ]] ||
        { echo "bench: wire-map does not draw the $1 datagrams: $said" >&2; exit 1; }
}

# run_rounds SIZE LABEL=CMD...: ROUNDS rounds of the commands, round r
# starting at command r; one line a run "SIZE ROUND LABEL SECONDS MAX_RSS_KIB"
# in $work/runs.txt. A command that fails stops the benchmark.
: >"$work/runs.txt"
run_rounds() {
    local size=$1
    shift
    local commands=("$@") n=$# r i label cmd line
    for ((r = 0; r < rounds; r++)); do
        for ((i = 0; i < n; i++)); do
            label=${commands[(r + i) % n]%%=*}
            cmd=${commands[(r + i) % n]#*=}
            # shellcheck disable=SC2086 # the command is its words
            line=$("$measure" $cmd)
            if [[ ${line##* } != 0 ]]; then
                echo "bench: $cmd failed (status ${line##* })" >&2
                exit 1
            fi
            echo "$size $r $label ${line% *}" >>"$work/runs.txt"
        done
    done
}

for n in $sizes; do
    echo "bench: capture of $n datagrams" >&2
    capture_page "$n" "capture-$n"
    commands=("wire-map=$wire_map -p $port -o $work/timed.html $work/capture-$n.pcap")
    if [[ -n $tshark ]]; then
        frames=$("$tshark" -r "$work/capture-$n.pcap" 2>/dev/null | wc -l)
        [[ $frames == "$n" ]] || { echo "bench: tshark counts $frames frames, not $n" >&2; exit 1; }
        commands+=("tshark=$tshark -r $work/capture-$n.pcap -d udp.port==$port,dns -V -x")
    fi
    commands+=("cat=cat $work/capture-$n.pcap")
    run_rounds "$n" "${commands[@]}"
done

echo "bench: page load of $page_messages messages" >&2
capture_page "$page_messages" page
/usr/bin/python3 bench/page_load.py "$work/page.html" "$load_rounds" >"$work/loads.txt"

# median: the middle of the numbers on standard input (the lower of two).
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# spread: "MEDIAN [MIN to MAX]" of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%s [%s to %s]", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
# column SIZE LABEL FIELD: that field of every run of LABEL at SIZE.
column() { awk -v n="$1" -v l="$2" -v c="$3" '$1 == n && $3 == l { print $c }' "$work/runs.txt"; }
# per_round SIZE A B: the ratio of A's time over B's within each round.
per_round() {
    awk -v n="$1" -v a="$2" -v b="$3" '$1 == n && $3 == a { ta[$2] = $4 } $1 == n && $3 == b { tb[$2] = $4 }
        END { for (r in ta) if (r in tb) printf "%.2f\n", ta[r] / tb[r] }' "$work/runs.txt"
}
load_column() { awk -v c="$1" '{ print $c }' "$work/loads.txt"; }
mib() { awk '{ printf "%.1f", $1 / 1024 }'; }
bytes_mb() { awk '{ printf "%.1f", $1 / 1000000 }'; }
seconds() { awk '{ printf "%.3f", $1 }'; }
# thousands N: N with a comma every three digits.
thousands() { echo "$1" | sed ':a; s/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; ta'; }

echo
echo "| datagrams | capture MB | page MB | wire-map s | wire-map peak MiB | tshark -V -x s | tshark peak MiB | \`cat\` s | wire-map / tshark, per round |"
echo "|---|---|---|---|---|---|---|---|---|"
for n in $sizes; do
    if [[ -n $tshark ]]; then
        tshark_cells="$(column "$n" tshark 4 | median | seconds) | $(column "$n" tshark 5 | median | mib)"
        ratio=$(per_round "$n" wire-map tshark | spread)
    else
        tshark_cells="not installed | "
        ratio=""
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(thousands "$n")" \
        "$(stat -c %s "$work/capture-$n.pcap" | bytes_mb)" "$(stat -c %s "$work/capture-$n.html" | bytes_mb)" \
        "$(column "$n" wire-map 4 | median | seconds)" "$(column "$n" wire-map 5 | median | mib)" \
        "$tshark_cells" "$(column "$n" cat 4 | median | seconds)" "$ratio"
done
smallest=$(echo "$sizes" | tr ' ' '\n' | sort -n | head -1)
largest=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
if [[ $smallest != "$largest" ]]; then
    echo
    echo "wire-map's time a datagram at $(thousands "$largest") over that at $(thousands "$smallest"):" \
        "$(awk -v a="$(column "$largest" wire-map 4 | median)" -v b="$(column "$smallest" wire-map 4 | median)" \
            -v na="$largest" -v nb="$smallest" 'BEGIN { printf "%.2f", (a / na) / (b / nb) }')"
fi

echo
echo "| messages | page MB | bytes drawn at once | load event ms | DOMContentLoaded ms | first paint ms | driver's get ms |"
echo "|---|---|---|---|---|---|---|"
printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$(thousands "$page_messages")" \
    "$(stat -c %s "$work/page.html" | bytes_mb)" "$(thousands "$(load_column 6 | median)")" \
    "$(load_column 2 | spread)" "$(load_column 3 | spread)" "$(load_column 4 | awk '$1 >= 0' | spread)" \
    "$(load_column 5 | spread)"
painted=$(load_column 4 | awk '$1 >= 0' | wc -l)
[[ $painted == "$load_rounds" ]] || echo "First paint: given by $painted of the $load_rounds loads."
echo
echo "Machine: $(nproc) cores, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
    "$(awk '/^MemTotal/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo) GiB, Linux $(uname -r)," \
    "build type $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)," \
    "$(chromium --version 2>/dev/null | head -1 || echo 'no chromium')," \
    "$("${tshark:-false}" --version 2>/dev/null | head -1 | sed 's/\.$//' || echo 'no tshark');" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; $(date -u '+%Y-%m-%d %H:%M UTC')," \
    "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown); rounds $rounds, loads $load_rounds."
