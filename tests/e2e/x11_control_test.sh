#!/usr/bin/env bash
# wrsh on an X display driven as a user would: keys, clicks on the scroll-bar arrows (held: they
# repeat) and tracks, thumb drags by pixel and the wheel scroll as the keys do, at scale 1 and 2;
# a resize through the X server gives whole cells; Alt+F4 and the window manager's close
# (WM_DELETE_WINDOW) end the run with 0.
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

# The thumb is at the track's start (pixels 16 to 31); dragged to its end (row 19), the view is
# at the last position, and back at the first line when dragged back.
drag "$id" 57 1 57 19
expect_shot "$id" thumb_end "the thumb dragged to the end"
drag "$id" 57 19 57 1
expect_like "$id" "$work/home.png" "the thumb dragged back to the start"
# It moves by pixel: taken 8 pixels into it and let go 144 pixels further on, it stands halfway
# along the 288 pixels it can move, and so does the view.
xdotool mousemove --window "$id" 456 24 mousedown 1 mousemove --window "$id" 458 168 mouseup 1
expect_shot "$id" thumb_middle "the thumb dragged halfway, by pixel"
keys "$id" Home

# The horizontal bar's right arrow scrolls a column, as the Right key does; its left one back.
keys "$id" Right
steady "$id" "$work/right1.png"
keys "$id" Home
click "$id" 55 21
expect_like "$id" "$work/right1.png" "a click on the right arrow scrolls one column"
click "$id" 0 21
expect_like "$id" "$work/home.png" "a click on the left arrow scrolls back"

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

# At scale 2 each pixel is two on the screen: the window of 28 x 11 cells is 448 x 352 pixels,
# its vertical bar 32 across at x 416, its arrows at y 0 and 288, its thumb from y 32.
WRSH_SCALE=2 start scaled "$host" "$user" seq 1 200
id=$(window_of scaled) || { fail "no scaled window"; finish; }
sleep 1
keys "$id" Home
expect_shot "$id" scaled_home "scale 2, the first line on top"
steady "$id" "$work/home2.png"
keys "$id" Down
steady "$id" "$work/down2.png"
keys "$id" Home
xdotool mousemove --window "$id" 440 300 click 1
expect_like "$id" "$work/down2.png" "scale 2: a click on the down arrow scrolls one line"
xdotool mousemove --window "$id" 440 8 click 1
expect_like "$id" "$work/home2.png" "scale 2: a click on the up arrow scrolls back"
xdotool mousemove --window "$id" 430 40 mousedown 1 mousemove --window "$id" 430 168 mouseup 1
expect_shot "$id" scaled_thumb "scale 2, the thumb dragged 64 of its 112 pixels"
keys "$id" alt+F4
expect_code scaled 0 "Alt+F4 at scale 2"

# The window manager's close command.
start close "$host" "$user" seq 1 3
id=$(window_of close) || { fail "no window"; finish; }
"$X11_DELETE_WINDOW" "$id" || fail "the close message could not be sent"
expect_code close 0 "WM_DELETE_WINDOW"
finish
