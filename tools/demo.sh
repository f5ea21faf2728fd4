#!/usr/bin/env bash
# Builds the programs and runs quorin in no-server mode on the shipped sample
# records: the table dump, the fake query and the response for DOMAIN TYPE
# (default: host.stu. 1, the A records of host.stu.). Then client runs
# data/eth-disc against dhcp-responder on the user's port. Where there is no
# login name at this terminal and LOGNAME is unset or empty, the two run as
# the first name of the login table the build used, lent through LOGNAME; one
# line says so, and a second how to do the same for the user's own runs. Where the login has no port, or the port is taken, one line
# says so and the demo ends normally.
set -euo pipefail
cd "$(dirname "$0")/.."

# The first build takes a while: say so before it, where a program is not
# built yet. Later runs build only what changed, at once.
for program in server/quorin mappings/mappings client/client responder/dhcp-responder \
               dhcp_checker/dhcp-check dns_checker/dns-check; do
    if [[ ! -x build/$program ]]; then
        echo "Building the programs (first run only)"
        break
    fi
done

# The demo needs only the compiler and CMake. On a machine without
# GoogleTest (libgtest-dev, which tools/test.sh installs) a first build tree
# is made without the tests; tools/test.sh turns them on again.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ ! -f build/CMakeCache.txt ]] &&
   ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
    options+=(-DBUILD_TESTING=OFF)
fi
cmake -S . -B build "${options[@]}" > /dev/null
cmake --build build -j"$(nproc)" --target quorin mappings client dhcp_responder dhcp_check dns_check > /dev/null
mkdir -p build/demo
build/mappings/mappings compile data/sample.zone build/demo/mappings.bin
(cd build/demo && exec ../server/quorin -t "${1:-host.stu.}" "${2:-1}")

# The programs take the login name from getlogin(), as logname(1) does, and
# where it gives none from LOGNAME. Where neither gives one, the first name of
# the list the programs were built with (the build's copy of it, which the
# package ships too) is lent to client and dhcp-responder alone.
run_as=()
if ! logname > /dev/null 2>&1 && [[ -z ${LOGNAME:-} ]]; then
    lent=$(awk '{ sub(/#.*/, ""); gsub(/^[ \t\r]+|[ \t\r]+$/, "") } $0 != "" { print; exit }' \
               build/common/login_names.txt)
    run_as=(env "LOGNAME=$lent")
    # The first name has the first port.
    echo "No login name at this terminal: client and dhcp-responder run as LOGNAME=$lent, port 4000"
    # The demo's own runs end with it; the user's next commands in this
    # shell need the same name.
    echo "To run the programs yourself here: export LOGNAME=$lent"
fi

# The DHCP part: the responder in the background for one datagram (at most 10
# seconds), client once it listens. Its narration is kept in a file and shown
# after the client's output, so that the two do not interleave.
narration=$(mktemp)
responder=
finish() {
    [[ -n $responder ]] && kill "$responder" 2>/dev/null
    rm -f "$narration"
}
trap finish EXIT
"${run_as[@]}" build/responder/dhcp-responder -n 1 -s 10 2> "$narration" &
responder=$!
until grep -q '^Listening on ' "$narration"; do
    if ! kill -0 "$responder" 2>/dev/null; then
        # It ended without listening: no port for this login (no login name
        # at this terminal, or one not in the table), or the port is taken.
        wait "$responder" || true
        responder=
        reason=$(head -n 1 "$narration")
        echo "client data/eth-disc not run against dhcp-responder: ${reason#ERROR: }"
        exit 0
    fi
    sleep 0.05
done
echo >&2
"${run_as[@]}" build/client/client data/eth-disc
wait "$responder"
responder=
echo >&2
echo "dhcp-responder's narration:" >&2
cat "$narration" >&2
