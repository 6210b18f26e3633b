#!/usr/bin/env bash
# Without WRSH_SCALE the X11 display follows the desktop's resolution: the Xft.dpi resource where
# the desktop set one, else the screen's size in millimetres (Xvfb's -dpi), 2 from 144 dpi on.
# WRSH_SCALE overrides both; an invalid one is refused at start-up with one line and 255.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"

# expect_width NAME WIDTH WHAT: run NAME's window is WIDTH pixels wide (the window of 58 x 22
# cells is 464 at scale 1; at scale 2 it is 28 x 11 cells, 448), then ends at the prompt.
expect_width() {
    local id
    id=$(window_of "$1") || { fail "$3: no window"; return 1; }
    local width
    width=$(geometry "$id" | cut -d" " -f3)
    [ "$width" = "$2" ] || fail "$3: the window is $width pixels wide, expected $2"
    keys "$id" Return
    expect_code "$1" 1 "$3: the run"
}

# WHAT, Xvfb's dpi, Xft.dpi (- for none), WRSH_SCALE (- for unset), the expected width.
# The cases come on descriptor 3: the commands in the loop must not read them.
while read -r what dpi xft scale width <&3; do
    start_x 640x480 -dpi "$dpi"
    if [ "$xft" != - ]; then
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$xft" ||
            fail "$what: Xft.dpi could not be set"
    fi
    if [ "$scale" = - ]; then
        start "$what" "$host" "$user" seq 1 3
    else
        WRSH_SCALE=$scale start "$what" "$host" "$user" seq 1 3
    fi
    expect_width "$what" "$width" "$what"
    echo "$what: $width pixels wide"
    stop_x
done 3<<'CASES'
screen-96 96 - - 464
screen-120 120 - - 464
screen-144 144 - - 448
screen-192 192 - - 448
setting-over-screen 144 - 1 464
xft-144 96 144 - 448
xft-over-screen 144 96 - 464
setting-over-xft 96 144 1 464
CASES

# An invalid setting is refused before any window opens (an empty one is unset, as for all).
start_x
for value in 0 9 2x; do
    WRSH_SCALE=$value start invalid "$host" "$user" seq 1 3
    expect_code invalid 255 "WRSH_SCALE='$value'"
    expected="wrsh: invalid scale \"$value\" in WRSH_SCALE (a whole number from 1 to 8)"
    [ "$(cat "$work/invalid.err")" = "$expected" ] ||
        fail "WRSH_SCALE='$value': standard error has '$(cat "$work/invalid.err")'"
    rm -f "$work/invalid.rc" "$work/invalid.pid"
done
finish
