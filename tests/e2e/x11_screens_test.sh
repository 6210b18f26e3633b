#!/usr/bin/env bash
# wrsh on an X display, as the user sees it: the window after output, after Page Up, and a
# refusal's message box, each compared pixel for pixel with a checked-in capture; the window's
# title and size hints; the box answered by a key, a click and the window manager's close; and
# the exit codes.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
start_x

start output "$host" "$user" seq 1 40
id=$(window_of output) || { fail "no window"; finish; }
expect_shot "$id" output "after the output, at the prompt"
[ "$(geometry "$id")" = "80 60 464 352" ] || fail "placement: $(geometry "$id")"
xprop -id "$id" WM_NAME | grep -qF "\"$title\"" || fail "title: $(xprop -id "$id" WM_NAME)"
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
grep -q "resize increment: 8 by 16" <<<"$hints" || fail "resize increments: $hints"
grep -q "base size: 16 by 16" <<<"$hints" || fail "base size (the scroll bars): $hints"
keys "$id" Prior
expect_shot "$id" page_up "after Page Up"
keys "$id" Return
expect_code output 1 "Return at the prompt"

# A refused login: the reason in a message box of its own, over the console window.
start refused "$host" rshnorhosts true
box=$(window_of refused box) || { fail "no message box"; finish; }
expect_shot "$box" refusal "the refusal's message box"
xprop -id "$box" WM_TRANSIENT_FOR | grep -q "window id" || fail "the box is not transient"
# The X window is the box's body; with the caption row and border cells around it, the whole
# box is centred to within a cell.
read -r bx by bw bh < <(geometry "$box")
cx=$((bx + (bw + 16) / 2 - 320))
cy=$((by + (bh + 32) / 2 - 240))
[ ${cx#-} -le 8 ] && [ ${cy#-} -le 16 ] || fail "the box is not centred: $bx $by $bw $bh"
keys "$box" Return
expect_code refused 1 "the refusal answered"

# The box's button takes a click: it is on the box's fourth row, centred.
start clicked "$host" rshnorhosts true
box=$(window_of clicked box) || { fail "no message box to click"; finish; }
read -r bx by bw bh < <(geometry "$box")
xdotool mousemove --window "$box" $((bw / 2)) $((3 * 16 + 8)) click 1
expect_code clicked 1 "the refusal answered with a click on OK"

# The window manager's close command on the box answers it, as Escape does.
start deleted "$host" rshnorhosts true
box=$(window_of deleted box) || { fail "no message box to close"; finish; }
"$X11_DELETE_WINDOW" "$box" || fail "the close message could not be sent"
expect_code deleted 1 "the refusal's box closed by the window manager"
finish
