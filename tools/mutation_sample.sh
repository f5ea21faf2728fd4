#!/usr/bin/env bash
# A mutation sample: plants each slip of a list in the source, one at a time,
# rebuilds, runs the tests the list names for it, and says whether they
# caught it. The file is put back after each slip, and on any exit.
#
#   tools/mutation_sample.sh [--check] [LIST] [TREE]
#
# --check only says which expressions do not change exactly one line, and
# builds nothing.
#
# LIST (default tools/mutation_slips.tsv) holds one slip a line, four fields
# parted by tabs; '#' begins a comment line:
#
#   FILE   SED EXPRESSION   UNIT PROGRAMS   END-TO-END MODULES
#   responder/leases.cpp  s/pool.next > pool.last/pool.next >= pool.last/  responder_unit  test_responder
#
# The expression must change exactly one line of FILE. UNIT PROGRAMS is a
# comma-separated list of the folders of tests/ whose GoogleTest programs
# run (responder_unit runs TREE/tests/responder_unit_tests); END-TO-END
# MODULES a comma-separated list of tests/e2e modules run through CTest in a
# private network namespace (as root), or '-' for none. Unit programs run
# first; the end-to-end modules only when they all pass.
#
# TREE (default build-mutation) is a build tree of its own, so that the
# planted builds never touch build/. JOBS (default 6) bounds the build and
# test jobs. One line a slip:
#
#   caught      the tests failed
#   SURVIVED    every test named passed: a missing test, or an equivalent slip
#   unapplied   the expression changed no line, or more than one
#   unbuilt     the slipped tree does not build, or a build step fails (the
#               compile of the sample records); not counted as planted
#
# then the counts. Run it with no other change in the files of the list.
set -euo pipefail
cd "$(dirname "$0")/.."

check_only=false
if [[ ${1:-} == --check ]]; then
    check_only=true
    shift
fi
list=${1:-tools/mutation_slips.tsv}
tree=${2:-build-mutation}
jobs=${JOBS:-6}
saved=$(mktemp -d)
planted_file=""

restore() {
    if [[ -n $planted_file ]]; then
        # A fresh modification time, so that the next build recompiles it.
        cat "$saved/original" >"$planted_file"
        planted_file=""
    fi
}
trap 'restore; rm -rf "$saved"' EXIT
trap 'exit 130' INT TERM

build() {
    cmake --build "$tree" -j"$jobs" >"$saved/build.log" 2>&1
}

# Runs the unit programs and end-to-end modules named; false when one fails.
run_tests() {
    local units=$1 modules=$2 unit
    for unit in ${units//,/ }; do
        # In a subshell that waits for it, so that a crash is reported there,
        # into /dev/null, and not here.
        (timeout 120 "$tree/tests/${unit}_tests" >"$saved/test.log" 2>&1; exit $?) 2>/dev/null || return 1
    done
    [[ $modules == - ]] && return 0
    PORT_LOCK_DIR="$PWD/$tree/port-locks" timeout 1800 unshare -n sh -c \
        'ip link set lo up && exec ctest --test-dir "$1" -R "$2" -j"$3"' sh \
        "$tree" "^e2e\.(${modules//,/|})\$" "$jobs" >"$saved/test.log" 2>&1
}

if ! $check_only; then
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
    build || { echo "the unchanged tree does not build: see $tree"; exit 2; }
fi

planted=0 caught=0 survived=0 unapplied=0 unbuilt=0
# The list is read on descriptor 3: the builds and tests never take it.
while IFS=$'\t' read -r -u 3 file expression units modules; do
    [[ -z $file || $file == \#* ]] && continue
    cp "$file" "$saved/original"
    sed -e "$expression" "$saved/original" >"$saved/slipped"
    changed=$(diff "$saved/original" "$saved/slipped" | grep -c '^<' || true)
    if [[ $changed != 1 ]]; then
        printf 'unapplied  %s  %s  (%s lines changed)\n' "$file" "$expression" "$changed"
        unapplied=$((unapplied + 1))
        continue
    fi
    $check_only && continue
    planted_file=$file
    cat "$saved/slipped" >"$file"
    if ! build; then
        printf 'unbuilt    %s  %s\n' "$file" "$expression"
        unbuilt=$((unbuilt + 1))
    else
        planted=$((planted + 1))
        if run_tests "$units" "$modules"; then
            printf 'SURVIVED   %s  %s\n' "$file" "$expression"
            survived=$((survived + 1))
        else
            printf 'caught     %s  %s\n' "$file" "$expression"
            caught=$((caught + 1))
        fi
    fi
    restore
done 3<"$list" </dev/null

$check_only && { echo "$unapplied unapplied"; exit 0; }
build || true # leave the tree built from the unchanged source
printf '%d planted: %d caught, %d survived; %d unapplied, %d unbuilt\n' \
    "$planted" "$caught" "$survived" "$unapplied" "$unbuilt"
