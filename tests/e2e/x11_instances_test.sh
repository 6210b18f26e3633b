#!/usr/bin/env bash
# wrsh on an X display as a desktop program: a second instance cascades from the first (one on
# another X display does not, nor one after an instance that does not answer), the keyboard's
# focus moves the caret between them, the scale setting enlarges the cells, an idle wrsh uses
# under 1% of a core; without an X server start-up is refused with one line naming DISPLAY and
# exit code 255, and losing the server ends the program with 255 too.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"

# No server: DISPLAY unset, and DISPLAY naming a display nothing serves (this test's own network
# namespace and an unused socket path).
unset DISPLAY
WRSH_DISPLAY=x11 "$WRSH" "$host" "$user" true 2>"$work/none.err" </dev/null
code=$?
[ $code = 255 ] || fail "no DISPLAY: exit code $code, expected 255"
[ "$(wc -l <"$work/none.err")" = 1 ] && grep -q DISPLAY "$work/none.err" ||
    fail "no DISPLAY: the reason was '$(cat "$work/none.err")'"
number=4000
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done
DISPLAY=:$number WRSH_DISPLAY=x11 "$WRSH" "$host" "$user" true 2>"$work/gone.err" </dev/null
code=$?
[ $code = 255 ] || fail "no server: exit code $code, expected 255"
[ "$(wc -l <"$work/gone.err")" = 1 ] && grep -q "DISPLAY=:$number" "$work/gone.err" ||
    fail "no server: the reason was '$(cat "$work/gone.err")'"

start_x

# Two instances on one display: the second opens a caption's height (16 pixels) down and right.
start first "$host" "$user" seq 1 3
one=$(window_of first) || { fail "no first window"; finish; }
start second "$host" "$user" seq 1 3
two=$(window_of second) || { fail "no second window"; finish; }
read -r x1 y1 w1 h1 < <(geometry "$one")
read -r x2 y2 w2 h2 < <(geometry "$two")
[ "$x2 $y2 $w2 $h2" = "$((x1 + 16)) $((y1 + 16)) $w1 $h1" ] ||
    fail "cascade: first at $x1 $y1 ${w1}x$h1, second at $x2 $y2 ${w2}x$h2"

# An earlier instance that does not answer (held by SIGSTOP) counts as none: the next one opens
# where a first instance does, as a window of its own class, not an error box.
second_pid=$(cat "$work/second.pid")
kill -STOP "$second_pid"
start third "$host" "$user" seq 1 3
if three=$(window_of third); then
    [ "$(geometry "$three")" = "80 60 464 352" ] ||
        fail "beside a stopped instance: at $(geometry "$three"), expected a first instance's place"
    keys "$three" Return
    expect_code third 1 "the instance started beside a stopped one"
else
    fail "beside a stopped instance: no window ($(find_window third box >/dev/null && echo "a box instead"))"
fi
kill -CONT "$second_pid"

# Another X display is another screen: an instance there opens as a first one.
exec 6<> <(:)
Xvfb -displayfd 6 -nolisten tcp -screen 0 640x480x24 >"$work/other.log" 2>&1 &
pids+=($!)
read -r -t 20 other <&6 || fail "the second X server did not start"
exec 6<&-
DISPLAY=:$other start elsewhere "$host" "$user" seq 1 3
far=$(DISPLAY=:$other window_of elsewhere) || fail "no window on the other display"
[ "$(DISPLAY=:$other geometry "$far")" = "80 60 464 352" ] ||
    fail "on another display: $(DISPLAY=:$other geometry "$far"), expected a first instance's place"
DISPLAY=:$other keys "$far" Return
expect_code elsewhere 1 "the instance on the other display ended"

# The keyboard moving between them: the window that lost it hides its caret, and shows it again
# when it comes back. The first window is raised, so that its capture is not the second's.
sleep 1
xdotool windowraise "$one"
xdotool windowfocus --sync "$one"
sleep 0.5
capture "$one" "$work/focused.png"
xdotool windowfocus --sync "$two"
sleep 0.5
capture "$one" "$work/unfocused.png"
same_image "$work/focused.png" "$work/unfocused.png" && fail "the caret stayed when the focus left"
xdotool windowfocus --sync "$one"
expect_like "$one" "$work/focused.png" "the caret back with the focus"
# Covered by the second window and uncovered again, the first is drawn again from its image.
xdotool windowraise "$two"
sleep 0.3
xdotool windowraise "$one"
expect_like "$one" "$work/focused.png" "the window uncovered"

# Idle at the prompt: CPU time over three seconds (nanoseconds on a CPU, from the scheduler).
pid=$(xprop -id "$two" _NET_WM_PID | awk '{ print $NF }')
sleep 1
cpu_ns() { awk '{ print $1 }' "/proc/$pid/schedstat"; }
before=$(cpu_ns)
sleep 3
after=$(cpu_ns)
used=$(awk -v ns=$((after - before)) 'BEGIN { printf "%.3f", 100 * ns / 3e9 }')
echo "idle: $used% of a core"
awk -v u="$used" 'BEGIN { exit !(u < 1) }' || fail "idle: $used% of a core, expected under 1%"
keys "$two" Return
expect_code second 1 "the second instance ended"
keys "$one" Return
expect_code first 1 "the first instance ended"

# Twice the pixels per cell: the same window in cells, twice as large on the screen.
WRSH_SCALE=2 start scaled "$host" "$user" seq 1 3
id=$(window_of scaled) || { fail "no scaled window"; finish; }
[ "$(geometry "$id")" = "80 60 448 352" ] || fail "scale 2: $(geometry "$id")"
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
grep -q "resize increment: 16 by 32" <<<"$hints" || fail "scale 2: increments: $hints"
keys "$id" Return
expect_code scaled 1 "the scaled run ended"

# The server going away ends the program with one line and the platform's failure code.
start lost "$host" "$user" seq 1 3
window_of lost >/dev/null || fail "no window before the server ended"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=
expect_code lost 255 "the X server ended"
[ "$(cat "$work/lost.err")" = "wrsh: the connection to the X display was lost" ] ||
    fail "the server ended: the reason was '$(cat "$work/lost.err")'"
finish
