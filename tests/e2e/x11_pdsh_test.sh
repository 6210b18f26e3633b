#!/usr/bin/env bash
# pdsh fanning wrsh out on an X display (WRSH_DISPLAY=x11, stream mode exported as for batch
# runs): one window per host for 127.0.0.1 to 127.0.0.8, cascading as instances do, each showing
# its own host's output (read back through the selection) and closed on its own; pdsh's own
# output has each host's lines too, and it ends once the last window has closed.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
: "${X11_READ_SELECTION:?the selection reader of tests/tools}"
command -v pdsh >/dev/null || { echo "pdsh is not installed (scripts/setup.sh)" >&2; exit 1; }
unset WCOLL PDSH_RCMD_TYPE
start_x 1280x1024  # room for eight cascading windows before the cascade starts again
export WRSH_BATCH=stream WRSH_DISPLAY=x11 PATH="$(dirname "$WRSH"):$PATH"

pdsh -R exec -f 8 -l "$user" -w '127.0.0.[1-8]' wrsh %h %u 'echo from %h' </dev/null \
    >"$work/pdsh.out" 2>"$work/pdsh.err" &
pdsh_pid=$!
pids+=("$pdsh_pid")

# The eight console windows, each with the host its wrsh was given (the process's first word).
windows() {
    local id pid
    for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
        pid=$(xprop -id "$id" _NET_WM_PID | awk '{ print $NF }')
        echo "$id $(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | sed -n 2p)"
    done
}
eight() { [ "$(windows | grep -c ' 127\.0\.0\.[1-8]$')" = 8 ]; }
until_true 30 eight || { fail "not eight windows: $(windows | tr '\n' ' ')"; finish; }
windows >"$work/windows"

# Cascading: whichever order they opened in, each a caption's height (16 pixels) down and right
# of another, from the first instance's place.
while read -r id host; do geometry "$id"; done <"$work/windows" | sort -n >"$work/places"
read -r x0 y0 w0 h0 <"$work/places"
for ((k = 0; k < 8; k++)); do
    echo "$((x0 + 16 * k)) $((y0 + 16 * k)) $w0 $h0"
done >"$work/cascade"
diff -u "$work/cascade" "$work/places" >&2 || fail "the windows do not cascade"

# Each shows its own host's output: its first line, selected with a triple click.
holds_now() { [ "$("$X11_READ_SELECTION" PRIMARY UTF8_STRING 2>/dev/null)" = "$1" ]; }
shows() {
    xdotool windowraise "$1" mousemove --window "$1" 12 8 click --repeat 3 --delay 60 1
    holds_now "from $2"
}
while read -r id host; do
    until_true 10 shows "$id" "$host" ||
        fail "the window of $host shows '$("$X11_READ_SELECTION" PRIMARY UTF8_STRING 2>&1)'"
done <"$work/windows"

# Closed one by one: the others stay until their turn, and pdsh ends after the last.
count=8
while read -r id host; do
    keys "$id" Return
    count=$((count - 1))
    fewer() { [ "$(windows | grep -c ' 127\.0\.0\.[1-8]$')" = "$count" ]; }
    until_true 10 fewer || fail "after closing $host: $(windows | wc -l) windows, expected $count"
done <"$work/windows"
ended() { ! kill -0 "$pdsh_pid" 2>/dev/null; }
until_true 10 ended || fail "pdsh did not end after the last window"
wait "$pdsh_pid"
code=$?
[ "$code" = 0 ] || fail "pdsh: exit code $code: $(cat "$work/pdsh.err")"
for ((n = 1; n <= 8; n++)); do echo "127.0.0.$n: from 127.0.0.$n"; done >"$work/want"
diff -u "$work/want" <(sort -V "$work/pdsh.out") >&2 || fail "pdsh's output is not each host's line"
finish
