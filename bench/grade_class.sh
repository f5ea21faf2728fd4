#!/usr/bin/env bash
# grade-class on a class of 60 students, each with dhcp-responder as its
# dhcp-server and quorin as its one-shot dns-server, graded with -P 1 and
# with -P of all processors; and, with short waits, grade-class -P 1 beside
# the loop an instructor writes without it (each student in a network
# namespace of its own, `unshare -n`, no sandbox), for the cost of the
# sandboxes. Paired whole-process timings with farm-bench --vs. Its figures
# go into the last section of docs/benchmarks.md by hand: bench/run.sh does
# not run this script.
#
#   bench/grade_class.sh [BUILD_DIR]   (default build-bench-class, configured
#                                       and built here if absent)
#
# The shipped login list has 58 names: the build tree is configured with a
# list of 60 (stu01 ... stu60) of its own. Needs root (unshare -n),
# bubblewrap and farm-bench. Settings: RUNS [3] pairs of each comparison,
# SIZE [60] students.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-bench-class}
runs=${RUNS:-3}
size=${SIZE:-60}
work=$(mktemp -d /tmp/grade-class-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [[ ! -f $build/CMakeCache.txt ]]; then
    mkdir -p "$build"
    for i in $(seq -w 1 60); do echo "stu$i"; done >"$build/class_logins.txt"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
          -DLOGIN_NAMES="$PWD/$build/class_logins.txt" >/dev/null
fi
cmake --build "$build" -j6 --target grade_class dhcp_check dns_check dhcp_responder quorin mappings >/dev/null
build=$(cd "$build" && pwd)
responder=$build/responder/dhcp-responder
quorin=$build/server/quorin
"$build/mappings/mappings" compile data/sample.zone "$work/mappings.bin"

mkdir "$work/class"
for login in $(cat "$build/common/login_names.txt" | head -n "$size"); do
    mkdir "$work/class/$login"
    printf '#!/bin/sh\nexec %s -s 120\n' "$responder" >"$work/class/$login/dhcp-server"
    printf '#!/bin/sh\nexec %s -s 5\n' "$quorin" >"$work/class/$login/dns-server"
    chmod +x "$work/class/$login/dhcp-server" "$work/class/$login/dns-server"
    echo "$login class/$login"
done >"$work/class.txt"

# The loop without grade-class: per student, a network namespace of its
# own, the responder in the background, dhcp-check, then dns-check with the
# one-shot quorin; JSON reports as grade-class keeps them.
cat >"$work/loop.sh" <<EOF
#!/bin/sh
cd "$work"
mkdir -p loop
for login in \$(cut -d' ' -f1 class.txt); do
    LOGNAME=\$login unshare -n sh -c '
        ip link set lo up
        cd class/\$0
        ./dhcp-server >/dev/null 2>&1 &
        server=\$!
        while ! grep -qs ":\$(printf %04X \$1) 0" /proc/net/udp; do sleep 0.01; done
        $build/dhcp_checker/dhcp-check -u \$0 -w \$2 -s \$3 -j ../../loop/\$0-dhcp.json >/dev/null
        kill \$server
        cp ../../mappings.bin .
        $build/dns_checker/dns-check -u \$0 -w \$2 -j ../../loop/\$0-dns.json mappings.bin -- ./dns-server >/dev/null
    ' "\$login" "\$(( 4000 + \$(grep -n "^\$login\\\$" "$build/common/login_names.txt" | cut -d: -f1) - 1 ))" "\$1" "\$2"
done
EOF
chmod +x "$work/loop.sh"

grade=("$build/class_grader/grade-class" -m "$work/mappings.bin" -o "$work/grades")
cd "$work"
echo "== default waits: -P $(nproc) (A) beside -P 1 (B)"
unshare -n farm-bench -n "$runs" --warmup 0 --timeout 3600 --vs "${grade[*]} -P 1 class.txt" \
    -- "${grade[@]}" -P "$(nproc)" class.txt
grep -c . grades/gradebook.csv
echo "== short waits (-w 0.5 -s 0.2): grade-class -P 1 (A) beside the loop without sandboxes (B)"
unshare -n farm-bench -n "$runs" --warmup 0 --timeout 3600 --vs "$work/loop.sh 0.5 0.2" \
    -- "${grade[@]}" -P 1 -w 0.5 -s 0.2 class.txt
ls loop | wc -l
echo "== short waits: -P $(nproc) (A) beside -P 1 (B)"
unshare -n farm-bench -n "$runs" --warmup 0 --timeout 3600 --vs "${grade[*]} -P 1 -w 0.5 -s 0.2 class.txt" \
    -- "${grade[@]}" -P "$(nproc)" -w 0.5 -s 0.2 class.txt
