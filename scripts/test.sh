#!/usr/bin/env bash
# Sets up, builds (plain and with ASan/UBSan), starts the loopback remote-shell server and runs
# every test in both builds, then each fuzz target for a short while (scripts/fuzz.sh).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

install_missing
build build
build build-sanitize -DWRSH_SANITIZE=ON -DWRSH_BENCH=OFF

"$top/scripts/rshd.sh" start
trap '"$top/scripts/rshd.sh" stop' EXIT

jobs=$(nproc)
status=0
ctest --test-dir "$top/build" --output-on-failure -j"$jobs" || status=1
UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$top/build-sanitize" --output-on-failure -j"$jobs" || status=1
"$top/scripts/fuzz.sh" || status=1
exit $status
