#!/usr/bin/env bash
# The project's benchmarks, and docs/benchmarks.md written from their figures:
#
#   bench/run.sh [BUILD_DIR]     (default: build-bench, configured if absent)
#
# 1. Loader: quorin's no-server run beside a minimal baseline program, the
#    floor of its own design (bench_floor) and `cat FILE`, on mappings files
#    of 1k, 10k, 100k, 1M and 4M A records; with BEFORE, beside another
#    build's quorin too (the code before a change). Then (part start) the
#    start of quorin on the sample records beside programs that do nothing,
#    and (part profile, where `perf` can record) where a run's time goes at
#    1M records, by `perf record` over PROFILE_RUNS runs, of BEFORE too.
# 2. Hot paths in process (Google Benchmark), where libbenchmark-dev is installed.
# 3. Zone compilers: `mappings compile` beside named-compilezone and
#    named-checkzone (bind9-utils) and kzonecheck (knot-dnssecutils) on the
#    zone text of bench/make_zone.py, 10k, 100k and 1M records. A peer that
#    is not installed is left out with a line that says so; kzonecheck is no
#    test dependency: `apt-get install knot-dnssecutils` brings it.
# 4. The mappings tool's memory: the peak resident set of `mappings compile`
#    and `mappings decompile` on the zone text of bench/make_zone.py and its
#    image, 100k and 1M records, beside `cat` of each file.
# 5. Responder: bench_responder_clients binds 1,000 and then 16,000 clients
#    against dhcp-responder, inside a network namespace of its own
#    (`unshare -n`, so root or a user namespace), with the login name of
#    FAKE_LOGIN (default guest) given through the getlogin stand-in that the
#    tests build.
# 6. Grader: one battery of dns-check (80 queries at most) against quorin
#    started for each query (`dns-check -- quorin -s 5`), on the sample
#    records and on 10,000 records of bench/make_zone.py, beside quorin's
#    no-server run started as many times, in a network namespace of its own
#    like part 5.
#
# Commands that are compared run in rounds: every round runs each command
# once, and round r starts at command r (A B C, B C A, C A B, ...), so that no
# command always runs after the same one nor always first. A ratio is taken
# within each round; the report gives the median of the rounds' ratios and
# their minimum and maximum, and the median time and peak resident set of each
# command (bench_measure: wall time, wait4's ru_maxrss).
#
# Settings in the environment (defaults in brackets):
#   ROUNDS [11]             rounds of the loader and of the zone compilers
#   ZONE_ROUNDS_LARGE [5]   rounds of the zone compilers at 1M records and more
#   SIZES ["1000 10000 100000 1000000 4000000"]  loader sizes
#   BEFORE []               another quorin (say, today's code built in a worktree
#                           of its own) run in the loader's rounds as "before"
#   BEFORE_COMMIT []        the commit BEFORE was built from, where its folder
#                           is no git work tree
#   PROFILE_SIZE [1000000], PROFILE_RUNS [40]  the profile's table and its runs
#   ZONE_SIZES ["10000 100000 1000000"]        zone compiler sizes
#   MEMORY_SIZES ["100000 1000000"]            sizes of the mappings tool's memory
#   CLIENTS ["1000 16000"], CLIENT_ROUNDS [3]  responder runs
#   CLIENT_LIMIT [30]       seconds after which a responder run stops short
#   REPETITIONS [5]         repetitions of the in-process benchmarks
#   DOC [docs/benchmarks.md]  the report written; DOC=- writes none
#   GRADER_SIZES ["10000"]  tables of bench/make_zone.py for the grader, beside the sample
#   PARTS ["loader start profile hot zone memory responder grader"]  the parts that run
# e.g. SIZES="1000 10000" ZONE_SIZES=10000 ROUNDS=3 DOC=- bench/run.sh build
#      BEFORE=../main/build-bench/server/quorin PARTS=loader DOC=- bench/run.sh build
#      PARTS=memory DOC=- bench/run.sh build     (the mappings tool's memory alone)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
rounds=${ROUNDS:-11}
zone_rounds_large=${ZONE_ROUNDS_LARGE:-5}
sizes=${SIZES:-"1000 10000 100000 1000000 4000000"}
before=${BEFORE:-}
if [[ -n $before ]]; then
    before=$(realpath "$before")
    [[ -x $before ]] || { echo "bench: BEFORE=$BEFORE is no program" >&2; exit 1; }
fi
zone_sizes=${ZONE_SIZES:-"10000 100000 1000000"}
memory_sizes=${MEMORY_SIZES:-"100000 1000000"}
clients=${CLIENTS:-"1000 16000"}
client_rounds=${CLIENT_ROUNDS:-3}
client_limit=${CLIENT_LIMIT:-30}
repetitions=${REPETITIONS:-5}
doc=${DOC:-docs/benchmarks.md}
login=${FAKE_LOGIN:-guest}
grader_sizes=${GRADER_SIZES:-"10000"}
parts=" ${PARTS:-loader start profile hot zone memory responder grader} "
profile_size=${PROFILE_SIZE:-1000000}
profile_runs=${PROFILE_RUNS:-40}
# Whether the part named is among those that run.
part() { [[ $parts == *" $1 "* ]]; }
pool=10.0.0.1-10.3.255.254
case $root in *[[:space:]]*) echo "bench: run from a path without spaces" >&2; exit 1 ;; esac
set -f # commands below are words split on spaces, never globbed

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target quorin mappings dhcp_responder dns_check bench_baseline bench_floor \
    bench_empty bench_empty_cxx bench_measure bench_responder_clients >/dev/null
# The getlogin stand-in is part of the test tree.
if cmake --build "$build" --target fake_getlogin >/dev/null 2>&1; then
    fake_getlogin=$root/$build/tests/libfake_getlogin.so
else
    fake_getlogin=""
fi
if grep -q '^benchmark_DIR:.*-NOTFOUND' "$build/CMakeCache.txt" 2>/dev/null; then
    hot_paths=""
elif ! part hot; then
    hot_paths=""
else
    cmake --build "$build" -j"$(nproc)" --target bench_hot_paths >/dev/null
    hot_paths=$root/$build/bench/bench_hot_paths
fi
quorin=$root/$build/server/quorin
mappings=$root/$build/mappings/mappings
responder=$root/$build/responder/dhcp-responder
baseline=$root/$build/bench/bench_baseline
floor=$root/$build/bench/bench_floor
empty=$root/$build/bench/bench_empty
empty_cxx=$root/$build/bench/bench_empty_cxx
measure=$root/$build/bench/bench_measure
driver=$root/$build/bench/bench_responder_clients
dns_check=$root/$build/dns_checker/dns-check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results
mkdir -p "$results"
: >"$results/sizes.txt"

# run_rounds SECTION SIZE ROUNDS LABEL=CMD...: ROUNDS rounds of the commands,
# round r starting at command r mod their count; one line a run
# "SECTION SIZE ROUND LABEL SECONDS MAX_RSS_KIB" in $results/runs.txt. A
# command that fails stops the benchmark, with the end of what it printed.
run_rounds() {
    local section=$1 size=$2 count=$3
    shift 3
    local commands=("$@") n=$#
    local r i label cmd line
    for ((r = 0; r < count; r++)); do
        for ((i = 0; i < n; i++)); do
            label=${commands[(r + i) % n]%%=*}
            cmd=${commands[(r + i) % n]#*=}
            # shellcheck disable=SC2086 # the command is its words
            line=$("$measure" $cmd)
            if [[ ${line##* } != 0 ]]; then
                echo "bench: $cmd failed (status ${line##* }):" >&2
                # shellcheck disable=SC2086
                $cmd 2>&1 | tail -5 >&2
                exit 1
            fi
            echo "$section $size $r $label ${line% *}" >>"$results/runs.txt"
        done
    done
}

part loader && echo "bench: loader" >&2
part loader && for n in $sizes; do
    dir=$work/loader/$n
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
    [[ $("$floor" "$dir/mappings.bin" "$last") == 1 ]] ||
        { echo "bench: the floor does not find $last" >&2; exit 1; }
    before_command=()
    if [[ -n $before ]]; then
        (cd "$dir" && "$before" "$last" 1) 2>"$work/answer.txt"
        grep -q "rdata : $address\$" "$work/answer.txt" ||
            { echo "bench: $before does not answer $last" >&2; exit 1; }
        before_command=("before=$before $last 1")
    fi

    echo "loader $n file_bytes $(stat -c %s "$dir/mappings.bin")" >>"$results/sizes.txt"
    # quorin reads mappings.bin from the folder it runs in.
    (cd "$dir" && run_rounds loader "$n" "$rounds" "quorin=$quorin $last 1" "${before_command[@]}" \
        "baseline=$baseline $dir/mappings.bin $last" "floor=$floor $dir/mappings.bin $last" \
        "cat=cat $dir/mappings.bin")
    rm -rf "$dir"
done

# The start: quorin's no-server run on the sample records (what each one-shot
# query of dns-check starts), beside a C program and a C++ program that do
# nothing, the second with the shared C++ runtime loaded.
part start && echo "bench: start" >&2
part start && {
    dir=$work/start
    mkdir -p "$dir"
    "$mappings" compile data/sample.zone "$dir/mappings.bin"
    before_command=()
    [[ -z $before ]] || before_command=("before=$before stu. 6")
    (cd "$dir" && run_rounds start 27 "$((rounds * 5))" "quorin=$quorin stu. 6" "${before_command[@]}" \
        "empty-cxx=$empty_cxx" "empty=$empty")
    rm -rf "$dir"
}

# Where a run's time goes: perf record over many no-server runs at
# PROFILE_SIZE records, of quorin and of BEFORE, each run's samples counted
# by program (dso) and function, which report.py sorts into the table.
if part profile && ! perf record -q -o "$work/probe.data" true >/dev/null 2>&1; then
    echo "profile skipped perf cannot record here" >>"$results/sizes.txt"
elif part profile; then
    echo "bench: profile" >&2
    dir=$work/profile
    mkdir -p "$dir"
    n=$profile_size
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++)
        printf "host%07d.bench. 300 A 10.%d.%d.%d\n", i, int(i / 65536) % 256, int(i / 256) % 256, i % 256 }' \
        >"$dir/records.zone"
    "$mappings" compile "$dir/records.zone" "$dir/mappings.bin"
    last=$(printf 'host%07d.bench.' $((n - 1)))
    echo "profile $n runs $profile_runs" >>"$results/sizes.txt"
    for program in "quorin=$quorin" ${before:+"before=$before"}; do
        label=${program%%=*}
        (cd "$dir" && perf record -q -F 10000 -o "$work/$label.data" -- \
            sh -c 'i=0; while [ $i -lt "$1" ]; do "$2" "$3" 1 2>/dev/null || exit 1; i=$((i + 1)); done' \
            sh "$profile_runs" "${program#*=}" "$last" >/dev/null 2>&1) ||
            { echo "bench: perf record of $label failed" >&2; exit 1; }
        perf report -i "$work/$label.data" --stdio --no-children -n --sort dso,sym \
            --comm "$(basename "${program#*=}")" 2>/dev/null >"$results/profile-$label.txt"
    done
    rm -rf "$dir"
fi

if part hot && [[ -z $hot_paths ]]; then
    echo "hot missing" >>"$results/sizes.txt"
elif part hot; then
    echo "bench: hot paths" >&2
    "$hot_paths" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_out="$results/hot.json" --benchmark_out_format=json \
        >/dev/null 2>"$work/hot.err" || { cat "$work/hot.err" >&2; exit 1; }
fi

part zone && echo "bench: zone compilers" >&2
peers=()
command -v named-compilezone >/dev/null && peers+=(named-compilezone)
command -v named-checkzone >/dev/null && peers+=(named-checkzone)
command -v kzonecheck >/dev/null && peers+=(kzonecheck)
part zone && for peer in named-compilezone named-checkzone kzonecheck; do
    [[ " ${peers[*]} " == *" $peer "* ]] || echo "zone missing $peer" >>"$results/sizes.txt"
done
part zone && for n in $zone_sizes; do
    dir=$work/zone/$n
    mkdir -p "$dir"
    zone=bench.
    /usr/bin/python3 bench/make_zone.py "$n" "$zone" >"$dir/bench.zone"
    # mappings compile must keep every record before it is timed; a peer
    # that refuses the text stops the first round (each ends with status 1
    # on an error, 0 when it loaded the zone).
    "$mappings" compile "$dir/bench.zone" "$dir/bench.bin"
    got=$("$mappings" decompile "$dir/bench.bin" | wc -l)
    [[ $got == "$n" ]] || { echo "bench: mappings compile kept $got of $n records" >&2; exit 1; }
    commands=("mappings=$mappings compile $dir/bench.zone $dir/bench.bin")
    for peer in "${peers[@]}"; do
        case $peer in
        named-compilezone) commands+=("$peer=named-compilezone -i local -f text -F raw -o $dir/bench.raw $zone $dir/bench.zone") ;;
        named-checkzone) commands+=("$peer=named-checkzone -i local $zone $dir/bench.zone") ;;
        kzonecheck) commands+=("$peer=kzonecheck -o $zone $dir/bench.zone") ;;
        esac
    done
    echo "zone $n text_bytes $(stat -c %s "$dir/bench.zone")" >>"$results/sizes.txt"
    echo "zone $n image_bytes $(stat -c %s "$dir/bench.bin")" >>"$results/sizes.txt"
    count=$rounds
    ((n < 1000000)) || count=$zone_rounds_large
    run_rounds zone "$n" "$count" "${commands[@]}"
    rm -f "$dir/bench.raw"
done

part memory && echo "bench: mappings memory" >&2
part memory && for n in $memory_sizes; do
    dir=$work/memory/$n
    mkdir -p "$dir"
    /usr/bin/python3 bench/make_zone.py "$n" bench. >"$dir/bench.zone"
    # Both directions must keep every record before they are measured.
    "$mappings" compile "$dir/bench.zone" "$dir/bench.bin"
    got=$("$mappings" decompile "$dir/bench.bin" | wc -l)
    [[ $got == "$n" ]] || { echo "bench: mappings kept $got of $n records" >&2; exit 1; }
    echo "memory $n text_bytes $(stat -c %s "$dir/bench.zone")" >>"$results/sizes.txt"
    echo "memory $n image_bytes $(stat -c %s "$dir/bench.bin")" >>"$results/sizes.txt"
    run_rounds memory "$n" "$rounds" "compile=$mappings compile $dir/bench.zone $dir/out.bin" \
        "decompile=$mappings decompile $dir/bench.bin" "cat-text=cat $dir/bench.zone" "cat-image=cat $dir/bench.bin"
    rm -rf "$dir"
done

part responder && echo "bench: responder" >&2
if ! part responder; then
    :
elif [[ -z $fake_getlogin ]]; then
    echo "responder skipped the getlogin stand-in is not built: configure $build with -DBUILD_TESTING=ON" \
        >>"$results/sizes.txt"
elif ! unshare -n true 2>/dev/null; then
    echo "responder skipped unshare -n is not allowed here" >>"$results/sizes.txt"
else
    # Rounds alternate the order of the sizes; a size that ran out of time is
    # not run again.
    read -r -a client_sizes <<<"$clients"
    : >"$work/short.txt"
    for ((r = 0; r < client_rounds; r++)); do
        for ((i = 0; i < ${#client_sizes[@]}; i++)); do
            n=${client_sizes[(r + i) % ${#client_sizes[@]}]}
            grep -qx "$n" "$work/short.txt" && continue
            line=$(LD_PRELOAD=$fake_getlogin FAKE_LOGIN=$login LOGNAME=$login \
                unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
                "$driver" "$responder" "$n" "$client_limit" -p "$pool")
            echo "responder $n $r $line" >>"$results/clients.txt"
            [[ ${line%% *} == "$n" ]] || echo "$n" >>"$work/short.txt"
        done
    done
fi

part grader && echo "bench: grader" >&2
if ! part grader; then
    :
elif [[ -z $fake_getlogin ]]; then
    echo "grader skipped the getlogin stand-in is not built: configure $build with -DBUILD_TESTING=ON" \
        >>"$results/sizes.txt"
elif ! unshare -n true 2>/dev/null; then
    echo "grader skipped unshare -n is not allowed here" >>"$results/sizes.txt"
else
    # grade.sh DIR: one battery in DIR, in a network namespace of its own;
    # starts.sh DIR N: quorin's no-server run started N times in DIR, the
    # least that N one-shot answers cost.
    cat >"$work/grade.sh" <<SCRIPT
#!/bin/sh
ip link set lo up && cd "\$1" && LD_PRELOAD=$fake_getlogin FAKE_LOGIN=$login LOGNAME=$login \\
    exec $dns_check -q -- $quorin -s 5
SCRIPT
    cat >"$work/starts.sh" <<SCRIPT
#!/bin/sh
cd "\$1" && i=0 && while [ \$i -lt \$2 ]; do $quorin stu. 6 2>/dev/null || exit 1; i=\$((i + 1)); done
SCRIPT
    chmod +x "$work/grade.sh" "$work/starts.sh"
    for n in sample $grader_sizes; do
        dir=$work/grader-$n
        mkdir -p "$dir"
        if [[ $n == sample ]]; then
            "$mappings" compile data/sample.zone "$dir/mappings.bin"
        else
            /usr/bin/python3 bench/make_zone.py "$n" stu. >"$dir/bench.zone"
            "$mappings" compile "$dir/bench.zone" "$dir/mappings.bin"
        fi
        records=$("$mappings" decompile "$dir/mappings.bin" | wc -l)
        # The battery must pass whole before it is timed.
        if ! graded=$(unshare -n "$work/grade.sh" "$dir"); then
            echo "bench: dns-check does not pass quorin on $n records:" >&2
            echo "$graded" | tail -5 >&2
            exit 1
        fi
        first=${graded%%$'\n'*}
        queries=${first##*, }
        queries=${queries%% *}
        echo "grader $records queries $queries" >>"$results/sizes.txt"
        run_rounds grader "$records" "$rounds" "dns-check=unshare -n $work/grade.sh $dir" \
            "quorin-starts=$work/starts.sh $dir $queries"
        rm -rf "$dir"
    done
fi

{
    echo "machine cores $(nproc)"
    echo "machine cpu $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
    echo "machine memory_kib $(awk '/^MemTotal/ { print $2 }' /proc/meminfo)"
    echo "machine kernel $(uname -r)"
    echo "machine compiler $(c++ --version | head -1)"
    echo "machine build_type $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)"
    echo "machine load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "machine date $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD -- . ":!$doc" 2>/dev/null || echo ' (with changes not committed)')"
    echo "machine peers BIND $(named-checkzone -v 2>/dev/null | head -1 || echo absent), $(kzonecheck --version 2>/dev/null | head -1 || echo 'kzonecheck absent')"
    [[ -z $before ]] || echo "machine before ${BEFORE_COMMIT:-$(git -C "$(dirname "$before")" rev-parse --short HEAD 2>/dev/null || echo unknown)}"
    echo "settings rounds $rounds zone_rounds_large $zone_rounds_large client_rounds $client_rounds client_limit $client_limit repetitions $repetitions pool $pool"
} >>"$results/sizes.txt"

/usr/bin/python3 bench/report.py "$results" "$doc"
