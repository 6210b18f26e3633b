#!/usr/bin/env bash
# wrsh on an X display driven as a user would: keys, clicks on the scroll-bar arrows (held: they
# repeat), a thumb drag and the wheel scroll as the keys do; a resize through the X server gives
# whole cells; Alt+F4 and the window manager's close (WM_DELETE_WINDOW) end the run with 0.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
start_x

# steady ID FILE: captures the window into FILE once two captures in a row are the same.
steady() {
    local i
    capture "$1" "$2"
    for ((i = 0; i < 50; i++)); do
        sleep 0.2
        capture "$1" "$work/again.png"
        same_image "$2" "$work/again.png" && return 0
        cp "$work/again.png" "$2"
    done
    fail "the window never settled"
    return 1
}

start mouse "$host" "$user" seq 1 200
id=$(window_of mouse) || { fail "no window"; finish; }
sleep 1
# What the keys show: the first line on top, one line and three lines down.
keys "$id" Home
steady "$id" "$work/home.png"
keys "$id" Down
steady "$id" "$work/down1.png"
keys "$id" Down Down
steady "$id" "$work/down3.png"
keys "$id" Home Next
steady "$id" "$work/page_down.png"
keys "$id" Home
expect_like "$id" "$work/home.png" "Home again"

click "$id" 57 20
expect_like "$id" "$work/down1.png" "a click on the down arrow scrolls one line"
click "$id" 57 0
expect_like "$id" "$work/home.png" "a click on the up arrow scrolls back"
click "$id" 57 10
expect_like "$id" "$work/page_down.png" "a click below the thumb scrolls a page, as Page Down"
keys "$id" Home
xdotool mousemove --window "$id" 100 100 click 5
expect_like "$id" "$work/down3.png" "a notch of the wheel scrolls three lines"
keys "$id" Home
expect_like "$id" "$work/home.png" "Home after the wheel"

# The thumb is in the first track cell (row 1); dragged to the last one (row 19), the view is at
# the last position, and back at the first line when dragged back.
drag "$id" 57 1 57 19
expect_shot "$id" thumb_end "the thumb dragged to the end"
drag "$id" 57 19 57 1
expect_like "$id" "$work/home.png" "the thumb dragged back to the start"

# Held on the down arrow, the click repeats: well past one line after a second.
xdotool mousemove --window "$id" $((57 * 8 + 4)) $((20 * 16 + 8)) mousedown 1
sleep 1.2
xdotool mouseup 1
steady "$id" "$work/held.png"
same_image "$work/held.png" "$work/down1.png" && fail "a held arrow did not repeat"
same_image "$work/held.png" "$work/home.png" && fail "a held arrow did not scroll"

# A resize that is not in whole cells becomes one: 500 x 300 pixels are 62 x 18 cells.
xdotool windowsize "$id" 500 300
until_true 5 eval '[ "$(geometry "$id" | cut -d" " -f3-)" = "496 288" ]' ||
    fail "resize: $(geometry "$id"), expected 496 x 288"
keys "$id" Home
expect_shot "$id" resized "the resized window's bars and client area"

keys "$id" alt+F4
expect_code mouse 0 "Alt+F4"

# The window manager's close command.
start close "$host" "$user" seq 1 3
id=$(window_of close) || { fail "no window"; finish; }
"$X11_DELETE_WINDOW" "$id" || fail "the close message could not be sent"
expect_code close 0 "WM_DELETE_WINDOW"
finish
