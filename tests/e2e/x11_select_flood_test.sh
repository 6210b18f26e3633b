#!/usr/bin/env bash
# Another client floods wrsh's selection with requests (30 rounds of 3000): wrsh keeps up, so
# that its memory is back within a few megabytes of what it was and a fresh request is answered
# (within the reader's 10 seconds, with the time it took and the memory printed). The bounds are
# generous: wrsh held a few tens of kilobytes more after such a flood, and answered within a
# fraction of a second, where it had held 20 MB more and answered after 8 seconds.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
: "${X11_READ_SELECTION:?the selection reader of tests/tools}"
: "${X11_FLOOD_SELECTION:?the selection flood of tests/tools}"
start_x
# Under the sanitizers freed memory waits in a quarantine, which would count as held.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0

holds_now() { [ "$("$X11_READ_SELECTION" "$1" UTF8_STRING 2>/dev/null)" = "$2" ]; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$(cat "$work/flood.pid")/status"; }

start flood "$host" "$user" "echo alpha beta"
id=$(window_of flood) || { fail "no window"; finish; }
selected() {
    xdotool mousemove --window "$id" 4 8 click --repeat 3 --delay 60 1
    holds_now PRIMARY "alpha beta"
}
until_true 20 selected || { fail "the output's line was never selected"; finish; }

before=$(rss_kb)
flood_start=$(date +%s.%N)
"$X11_FLOOD_SELECTION" PRIMARY UTF8_STRING 30 3000 || fail "the flood was not sent"
flood_end=$(date +%s.%N)
answer=$("$X11_READ_SELECTION" PRIMARY UTF8_STRING 2>"$work/read.err")
answered=$(date +%s.%N)
after=$(rss_kb)
echo "flood sent in $(awk "BEGIN { print $flood_end - $flood_start }") s," \
    "a fresh request answered $(awk "BEGIN { print $answered - $flood_end }") s after it;" \
    "wrsh's memory ${before} kB before, ${after} kB after"
[ "$answer" = "alpha beta" ] ||
    fail "after the flood, PRIMARY answered '$answer' ($(cat "$work/read.err"))"
[ $((after - before)) -lt 8192 ] ||
    fail "the flood left wrsh holding $(((after - before) / 1024)) MB more"

keys "$id" Return
expect_code flood 1 "the prompt answered"
finish
