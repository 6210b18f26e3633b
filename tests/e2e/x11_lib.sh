# Shared by the X11 end-to-end tests (sourced): a virtual X server of our own (640 x 480, no
# window manager, no TCP listener) on a display number it picks itself, wrsh on it against the
# loopback remote-shell server on 127.0.0.1:514, xdotool for keys and the mouse, and window
# captures compared pixel for pixel with the PNGs in tests/e2e/x11/.
#
# On that screen the console window's X window is its inner area, 58 x 22 cells of 8 x 16
# pixels (464 x 352) at (80, 60): client area columns 0..55 and rows 0..20, the vertical scroll
# bar 16 pixels wide in columns 56 and 57 (16 x 16 arrows in rows 0 and 20, its track from pixel
# 16 to 320), the horizontal one 16 pixels high in row 21 (arrows in columns 0-1 and 54-55).
# X11_UPDATE_SHOTS=1 writes the captures as the new expected PNGs.

. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"
: "${WRSH_SOURCE:?the source tree}"
shots=$WRSH_SOURCE/tests/e2e/x11

for tool in Xvfb xdotool xwininfo xprop import compare; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
export LANG=C.UTF-8
# A registry of running instances of our own, so that no wrsh of another test cascades ours.
export XDG_RUNTIME_DIR=$work
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# start_x [WIDTHxHEIGHT [XVFB OPTIONS...]]: the server (640x480 unless told) writes the display
# number it took to descriptor 5 once it accepts connections. It does not reset when its last
# client leaves: while resetting it refuses the next wrsh, and it would drop the root window's
# resources.
start_x() {
    local size=${1:-640x480}
    shift $(($# > 0 ? 1 : 0))
    exec 5<> <(:)
    Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 "${size}x24" "$@" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local number
    if ! read -r -t 20 number <&5; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    exec 5<&-
    export DISPLAY=:$number
}

# Ends the server start_x started (and with it every client still on it).
stop_x() {
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}

# start NAME ARGS...: runs wrsh on the X display with ARGS in the background; its process id goes
# to $work/NAME.pid, its exit code to $work/NAME.rc, its standard error to $work/NAME.err.
start() {
    local name=$1
    shift
    (
        WRSH_DISPLAY=x11 "$WRSH" "$@" 2>"$work/$name.err" &
        echo $! >"$work/$name.pid"
        wait $!
        echo $? >"$work/$name.rc"
    ) &
    pids+=($!)
    until_true 5 test -s "$work/$name.pid"
}

# The mapped windows of run NAME (its process id is on them): the console window, or with
# `box` the message box, transient for it. Their ids, once there is one, within 10 seconds.
is_box() { xprop -id "$1" WM_TRANSIENT_FOR | grep -q "window id"; }
find_window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$(cat "$work/$1.pid")" 2>/dev/null); do
        if [ "${2:-}" = box ]; then is_box "$id" && echo "$id" && return 0;
        else is_box "$id" || { echo "$id" && return 0; }; fi
    done
    return 1
}
window_of() {
    local i
    for ((i = 0; i < 100; i++)); do
        find_window "$@" && return 0
        sleep 0.1
    done
    return 1
}

capture() { import -window "$1" "png:$2" 2>/dev/null; }
same_image() { compare -metric AE "$1" "$2" null: 2>/dev/null; }

# capture_matches ID FILE: the window looks like FILE now.
capture_matches() {
    capture "$1" "$work/now.png" && same_image "$work/now.png" "$2"
}

# expect_shot ID NAME WHAT: within 10 seconds the window looks like tests/e2e/x11/NAME.png.
expect_shot() {
    local expected=$shots/$2.png
    if [ "${X11_UPDATE_SHOTS:-}" = 1 ]; then
        sleep 1
        capture "$1" "$expected"
        return 0
    fi
    if ! until_true 10 capture_matches "$1" "$expected"; then
        cp "$work/now.png" "/tmp/x11-$2-actual.png"
        fail "$3: the window differs from $2.png in $(compare -metric AE "$work/now.png" "$expected" null: 2>&1) pixels (capture in /tmp/x11-$2-actual.png)"
        return 1
    fi
}

# expect_like ID FILE WHAT: within 10 seconds the window looks like the capture FILE.
expect_like() {
    if ! until_true 10 capture_matches "$1" "$2"; then
        cp "$work/now.png" "/tmp/x11-like-actual.png"
        fail "$3: the window does not look like $(basename "$2") (capture in /tmp/x11-like-actual.png)"
        return 1
    fi
}

# expect_code NAME CODE WHAT: wrsh ended with CODE within 10 seconds.
has_rc() { [ -s "$work/$1.rc" ]; }
expect_code() {
    if ! until_true 10 has_rc "$1"; then
        fail "$3: wrsh did not end"
        return 1
    fi
    local code
    code=$(cat "$work/$1.rc")
    [ "$code" = "$2" ] || fail "$3: exit code $code, expected $2 ($(cat "$work/$1.err"))"
}

# geometry ID: "X Y WIDTH HEIGHT" of the window on the screen.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# Keys go to the window that has the keyboard; without a window manager we give it ourselves.
keys() {
    local id=$1
    shift
    xdotool windowfocus --sync "$id" key --delay 20 "$@"
}
# click ID COL ROW: a left click on the middle of a cell of the window.
click() { xdotool mousemove --window "$1" $(($2 * 8 + 4)) $(($3 * 16 + 8)) click 1; }
# drag ID COL ROW COL ROW: from one cell to another with the left button held.
drag() {
    xdotool mousemove --window "$1" $(($2 * 8 + 4)) $(($3 * 16 + 8)) mousedown 1 \
        mousemove --window "$1" $(($4 * 8 + 4)) $(($5 * 16 + 8)) mouseup 1
}

