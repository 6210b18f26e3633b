#!/usr/bin/env bash
# Selecting and copying on an X display, read back by another client: a drag, a double and a
# triple click put their text on PRIMARY, as UTF-8 from the font's code page; Ctrl+Shift+C,
# Ctrl+Insert and Ctrl+C (with a selection: it does not close) copy to CLIPBOARD; a drag held
# past the bottom edge scrolls the view line by line to the end of the text, drawn inverted, and
# takes the whole stretch; Ctrl+C without a selection closes the window (exit code 0). A selection
# is drawn inverted as it is made: while the button is held, after the release and after the
# window is exposed. Shift+click after a plain click selects from one to the other.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
: "${X11_READ_SELECTION:?the selection reader of tests/tools}"
start_x

# holds SELECTION TEXT: within 10 seconds the selection's UTF8_STRING is TEXT.
holds_now() { [ "$("$X11_READ_SELECTION" "$1" UTF8_STRING 2>/dev/null)" = "$2" ]; }
holds() {
    until_true 10 holds_now "$1" "$2" && return 0
    fail "$3: $1 holds '$("$X11_READ_SELECTION" "$1" UTF8_STRING 2>&1)', expected '$2'"
    return 1
}
# clicks ID COL ROW COUNT: COUNT clicks in quick succession on a cell.
clicks() {
    xdotool mousemove --window "$1" $(($2 * 8 + 4)) $(($3 * 16 + 8)) click --repeat "$4" \
        --delay 60 1
}
# The client area's top left, clear of the scroll bars whatever their width.
crop() { convert "$1" -crop 400x320+0+0 +repage "$2"; }

# Bytes E9 and 80 are é and € in the font's code page, Windows-1252.
start sel "$host" "$user" "printf 'alpha beta_1 caf\\351 \\200\\n'; seq 1 100"
id=$(window_of sel) || { fail "no window"; finish; }
# The output is complete once its last line, the prompt, can be taken.
prompt_shown() {
    keys "$id" End
    clicks "$id" 2 0 3
    holds_now PRIMARY "Press Return:"
}
until_true 20 prompt_shown || fail "the prompt's line was never selected"
keys "$id" Home

clicks "$id" 2 0 3
holds PRIMARY "alpha beta_1 café €" "a triple click"
clicks "$id" 8 0 2
holds PRIMARY "beta_1" "a double click"
drag "$id" 6 0 0 2
holds PRIMARY $'beta_1 café €\n1\n2' "a drag over three rows"
keys "$id" ctrl+shift+c
holds CLIPBOARD $'beta_1 café €\n1\n2' "Ctrl+Shift+C"

drag "$id" 0 3 0 4
holds PRIMARY $'3\n4' "a drag"
keys "$id" ctrl+c
holds CLIPBOARD $'3\n4' "Ctrl+C with a selection copies, and the window stays"
drag "$id" 0 5 0 6
holds PRIMARY $'5\n6' "another drag"
keys "$id" ctrl+Insert
holds CLIPBOARD $'5\n6' "Ctrl+Insert"

# Row 3 whole and row 4 to column 20 inverted, with the button held and after its release; then
# another window covers ours and goes, and the exposed window is drawn again as it was.
xdotool mousemove --window "$id" 4 $((3 * 16 + 8)) mousedown 1 \
    mousemove --window "$id" $((20 * 8 + 4)) $((4 * 16 + 8))
expect_shot "$id" selected "a drag, the button held"
xdotool mouseup 1
holds PRIMARY $'3\n4' "the drag released"
expect_shot "$id" selected "the drag released"
xev -geometry 640x480+0+0 >/dev/null 2>&1 &
xev_pid=$!
until_true 10 xdotool search --onlyvisible --name "Event Tester" >/dev/null ||
    fail "the covering window was never shown"
kill "$xev_pid"
wait "$xev_pid" 2>/dev/null
expect_shot "$id" selected "exposed again"

click "$id" 0 7
xdotool keydown shift mousemove --window "$id" 12 $((8 * 16 + 8)) click 1 keyup shift
holds PRIMARY $'7\n8' "Shift+click after a click"

# Held past the bottom edge from the row of "2", the view scrolls to where End puts it, every
# row of it selected: the capture is the End view's, inverted. Back on the prompt's row, the
# selection ends there.
clicks "$id" 10 10 1
keys "$id" End
until_true 10 capture "$id" "$work/end.png" || fail "no capture"
crop "$work/end.png" "$work/end_client.png"
convert "$work/end_client.png" -negate "$work/end_selected.png"
keys "$id" Home
xdotool mousemove --window "$id" 4 $((2 * 16 + 8)) mousedown 1 mousemove --window "$id" 40 392
scrolled_to_end() {
    capture "$id" "$work/now.png" && crop "$work/now.png" "$work/now_client.png" &&
        same_image "$work/now_client.png" "$work/end_selected.png"
}
until_true 60 scrolled_to_end ||
    fail "held past the bottom edge, the view did not scroll to the end all selected"
xdotool mousemove --window "$id" $((5 * 8 + 4)) 8 mouseup 1
holds PRIMARY "$(seq 2 100)"$'\nPress' "a drag past the bottom edge into the scroll-back"

clicks "$id" 10 10 1
keys "$id" ctrl+c
expect_code sel 0 "Ctrl+C without a selection"
finish
