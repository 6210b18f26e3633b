#!/usr/bin/env bash
# Serving other instances never holds up the output: a 20 MB run in a tmux pane while a flood of
# silent peers connects to its instance socket completes, and no two of its frames are more than
# 2 seconds apart (WRSH_STATS). Serving them in turn once froze the output for 10-30 seconds; the
# bound leaves a loaded machine room, and how much the flood slows the run is a figure of
# bench/run.sh, not asserted here.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

lines=262144  # 80 bytes each: 20 MiB
remote="yes \$(printf %079d 0) 2>/dev/null | head -n $lines"
longest_gap_ms=2000

"$WRSH_SOURCE/tests/tools/silent_peers.pl" "$XDG_RUNTIME_DIR/wrsh" &
flooder=$!
trap 'kill "$flooder" 2>/dev/null; wait "$flooder" 2>/dev/null; cleanup' EXIT

# Enter typed ahead, once the display has started, ends wrsh as soon as the output is shown.
stats=$work/stats
wrsh=$WRSH
WRSH=env stderr_to=$stats start flooded WRSH_STATS=1 "$wrsh" "$host" "$user" "$remote"
full_screen() { [ "$(flags flooded '#{alternate_on}')" = 1 ]; }
until_true 10 full_screen || fail "the display did not start"
tm send-keys -t flooded Enter
if until_true 120 has_rc flooded; then
    code=$(cat "$work/flooded.rc")
    [ "$code" = 1 ] || fail "the flooded run ended with exit code $code, expected 1"
else
    fail "the flooded run did not end within 120 seconds"
fi
read -r frames gap < <(sed -n 's/^wrsh: \([0-9]*\) frames presented in [0-9]* ms, at most \([0-9]*\) ms apart$/\1 \2/p' "$stats")
echo "flooded 20 MB run: ${frames:-?} frames, at most ${gap:-?} ms apart"
if [ -z "${gap:-}" ]; then
    fail "no frame statistics on standard error: $(cat "$stats")"
elif [ "$frames" -lt 2 ]; then
    fail "only $frames frame(s) presented"
elif [ "$gap" -gt "$longest_gap_ms" ]; then
    fail "two frames of the flooded run were $gap ms apart, more than $longest_gap_ms"
fi
finish
