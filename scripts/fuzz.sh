#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan, in build-fuzz) and runs all five at once,
# each for FUZZ_SECONDS seconds (default 20) or, with FUZZ_RUNS set, for that many runs, from its
# checked-in seed corpus; prints one summary line per target. A fault's input is kept in
# build-fuzz/artifacts/; once fixed, copy it into tests/fuzz/corpus/<target>/ as a regression case.
#     scripts/fuzz.sh                  # as the test command runs it
#     FUZZ_SECONDS=600 scripts/fuzz.sh # a longer run
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/setup.sh"

targets=(terminal_input words tolk_answer text_filter console_write)
install_missing
cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DWRSH_FUZZ=ON -DWRSH_BENCH=OFF \
    >/dev/null
cmake --build "$top/build-fuzz" -j8 --target fuzz >/dev/null

out=$top/build-fuzz
mkdir -p "$out/artifacts" "$out/logs"
if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS")
else
    limit=(-max_total_time="${FUZZ_SECONDS:-20}")
fi
pids=()
for t in "${targets[@]}"; do
    # New inputs the run finds go to a scratch corpus; the checked-in seeds stay as they are.
    mkdir -p "$out/corpus/$t"
    "$out/tests/fuzz/${t}_fuzz" "${limit[@]}" -artifact_prefix="$out/artifacts/$t-" \
        "$out/corpus/$t" "$top/tests/fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$out/logs/$t.log" | tail -1), no fault"
    else
        status=1
        echo "fuzz $t: FAULT, $(grep -m1 -E 'ERROR|SUMMARY' "$out/logs/$t.log" || echo 'see the log'); input in $out/artifacts/, log $out/logs/$t.log"
    fi
done
exit $status
