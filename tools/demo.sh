#!/usr/bin/env bash
# Builds both tools and runs quorin in no-server mode on the shipped sample
# records: the table dump, the fake query and the response for DOMAIN TYPE
# (default: host.stu. 1, the A records of host.stu.).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$(nproc)" --target quorin mappings > /dev/null
mkdir -p build/demo
build/tools/mappings compile data/sample.zone build/demo/mappings.bin
cd build/demo
exec ../server/quorin -t "${1:-host.stu.}" "${2:-1}"
