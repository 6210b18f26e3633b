#!/bin/sh
# CPU time of a process that polls PeekMessage for 3 seconds with nothing to do (the console's
# wait for a key), next to the per-call costs of the busy path, each also as a ratio to one
# system call measured in the same run. Targets: under 2% of a core idle; an empty PeekMessage
# under 50 ns, with no system call in it.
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
# Time per item (a peek, a cycle, a message) from the items-per-second column.
"$bench" --benchmark_format=csv \
    --benchmark_filter='PeekEmptyWhileBusy|ReferenceSystemCall|ReferencePoll|InvalidatePeekPaint|DispatchMillion' \
    2>/dev/null | awk -F, '
    NR > 1 {
        gsub(/"/, "", $1); sub(/^BM_/, "", $1); sub(/\/.*/, "", $1)
        ns[NR] = 1e9 / $7; name[NR] = $1
        if ($1 == "ReferenceSystemCall") syscall = ns[NR]
    }
    END {
        for (i = 2; i <= NR; i++)
            printf "%-28s %9.1f ns per item  (%.3f of one system call)\n", name[i], ns[i], ns[i] / syscall
    }'
