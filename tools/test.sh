#!/usr/bin/env bash
# Installs what the tests need (Debian packages, only those missing) and runs
# the whole suite: unit tests and end-to-end runs against real DNS tools.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev
          bind9-dnsutils knot-dnsutils tshark
          groff dpkg-dev file bind9-utils lintian perl
          python3-pytest python3-dnspython python3-scapy
          clang-14 libclang-rt-14-dev iproute2
          kea-dhcp4-server dnsmasq-base nftables bubblewrap
          libpcap-dev chromium chromium-driver python3-selenium)
# The packages of the list that are not installed, into `missing`.
find_missing() {
    missing=()
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
}
find_missing
if ((${#missing[@]} > 0)); then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "Missing Debian packages: ${missing[*]}"
    echo "Installing them with apt-get (apt-get update, then apt-get install), from Debian's package network"
    # Without the network, update fails but lists fetched before may still
    # serve the install.
    if ! "${sudo[@]}" apt-get update -q; then
        echo "apt-get update failed; trying the install with the package lists this machine already has"
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" ||
        true
    # apt's own last line says little of what is still missing: say it here.
    find_missing
    if ((${#missing[@]} > 0)); then
        echo "ERROR: apt-get could not install these packages, which the tests need: ${missing[*]}" >&2
        echo "Install them, or give this machine Debian's package network, then run tools/test.sh again." >&2
        exit 1
    fi
fi

# The end-to-end tests serve on the loopback ports of the logins they hold.
# Each tree's tests run in a network namespace of their own, lo up, where one
# can be made (as root), so that they never meet another tree's or checkout's
# on a port; their port locks then live in the tree. Elsewhere they run on
# the machine's loopback, their locks in /tmp, shared with every other run.
run_suite() {
    local tree=$1
    shift
    if [[ $(id -u) -eq 0 ]] && unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
        PORT_LOCK_DIR="$PWD/$tree/port-locks" unshare -n sh -c 'ip link set lo up && exec "$@"' run-suite \
            ctest --test-dir "$tree" "$@"
    else
        echo "No network namespace for the tests of $tree (unshare -n failed, or not root): they run on the" \
             "machine's loopback, their port locks in /tmp"
        env -u PORT_LOCK_DIR ctest --test-dir "$tree" "$@"
    fi
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
# The long load run (label "long") is left out; see the README.
run_suite build -LE long --output-on-failure -j"$(nproc)"

# The whole suite again, built with AddressSanitizer (leak checks on) and
# UndefinedBehaviorSanitizer, every report fatal. The programs that the
# end-to-end tests start write their reports into build-asan/sanitizer-reports,
# which must stay empty: a report fails the run even where a test does not
# look at that program's exit status. One tree after the other, never two
# end-to-end runs at once: without a namespace they share the ports.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON
cmake --build build-asan -j"$(nproc)"
rm -rf build-asan/sanitizer-reports
run_suite build-asan -LE long --output-on-failure -j"$(nproc)"
if [[ -n $(ls -A build-asan/sanitizer-reports 2>/dev/null) ]]; then
    echo "Sanitizer reports from the end-to-end runs:"
    cat build-asan/sanitizer-reports/*
    exit 1
fi

# The fuzz targets of tests/fuzz, built with clang's libFuzzer, each run for a
# fixed count of inputs (label "fuzz").
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build build-fuzz --target fuzz_targets -j"$(nproc)"
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j"$(nproc)"
