#!/bin/sh
# CPU time of a process that polls PeekMessage for 3 seconds with nothing to do (the console's
# wait for a key), next to the per-call costs of the busy path. Target: under 2% of a core idle,
# an empty PeekMessage under 50 ns and far below one system call.
#
# Usage: bench/idle.sh [BUILD_DIR]   (default: build; the build must have WRSH_BENCH on)
set -eu
build=${1:-build}
bench=$build/bench/win_bench
if [ ! -x "$bench" ]; then
    echo "idle.sh: $bench not found; build the win_bench target first" >&2
    exit 1
fi
"$bench" --idle-seconds=3
"$bench" --benchmark_filter='PeekEmptyWhileBusy|ReferenceSystemCall|ReferencePoll|InvalidatePeekPaint|DispatchMillion'
