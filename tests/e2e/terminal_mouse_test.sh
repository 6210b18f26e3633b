#!/usr/bin/env bash
# wrsh in a terminal with the mouse: scroll-bar arrows, page areas and thumb drags scroll, the
# wheel scrolls three lines, the caption's boxes maximise, restore and close (exit code 0).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

start mouse "$host" "$user" seq 1 200
expect_shown mouse "Press Return:" "output" || { finish; exit 1; }
tm send-keys -t mouse Home
expect_top mouse 1 "Home"

click mouse 86 24
expect_top mouse 2 "down arrow"
click mouse 86 4
expect_top mouse 1 "up arrow"
# The thumb is at row 5 (the first track cell); below it is the page-down area.
click mouse 86 15
expect_top mouse 20 "page-down area"
click mouse 86 5
expect_top mouse 1 "page-up area"
# Dragging the thumb to the last track cell: the last position, the prompt in the top row.
drag mouse 86 5 86 23
expect_top mouse "Press Return:" "thumb dragged to the end"
drag mouse 86 23 86 5
expect_top mouse 1 "thumb dragged back to the start"

wheel_down mouse 40 10
expect_top mouse 4 "wheel down"
wheel_up mouse 40 10
expect_top mouse 1 "wheel up"

# The horizontal bar: its right arrow moves the view one column, so row 9 ("10") shows "0".
click mouse 85 25
expect_row mouse 9 0 "right arrow"
click mouse 13 25
expect_row mouse 9 10 "left arrow"

# The maximise box fills the pane: caption on row 0, client area from column 0.
click mouse 85 3
until_true 5 row_has mouse 0 "$title" ||
    fail "maximise box: row 0 is '$(row mouse 0)'"
row_has mouse 1 "^1 " || fail "maximised: the first client row is '$(row mouse 1)'"
# A double-click on the caption restores it.
double_click mouse 40 0
until_true 5 row_has mouse 3 "$title" ||
    fail "double-click on the caption: row 3 is '$(row mouse 3)'"

# Dragging the caption moves the window by whole cells.
drag mouse 40 3 35 5
until_true 5 row_has mouse 5 "$title" ||
    fail "caption drag: row 5 is '$(row mouse 5)'"
drag mouse 35 5 40 3

# The close box ends the program as the user's close: exit code 0.
click mouse 86 3
expect_code mouse 0 "close box"
expect_restored mouse "after the close box"
finish
