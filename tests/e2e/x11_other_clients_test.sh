#!/usr/bin/env bash
# What other X clients may do to wrsh's windows: destroy them (the user closing them: exit code 0
# for the console window, Escape for a message box, and no word from Xlib), and size them far
# beyond the screen (the window system keeps them on it, in memory a screen's image takes, and a
# size whose image does not fit in memory is refused: the window keeps its size and draws on).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
start_x

# The address-space limits below would leave the sanitizers no room for their shadow memory.
sanitized=false
grep -q libasan < <(ldd "$WRSH") && sanitized=true

start destroyed "$host" "$user" seq 1 3
id=$(window_of destroyed) || { fail "no window: $(cat "$work/destroyed.err")"; finish; }
"$X11_DESTROY_WINDOW" "$id" || fail "the window could not be destroyed"
expect_code destroyed 0 "the window destroyed by another client"
[ -s "$work/destroyed.err" ] && fail "destroyed: standard error has '$(cat "$work/destroyed.err")'"

start box "$host" rshnorhosts true
box=$(window_of box box) || { fail "no message box"; finish; }
"$X11_DESTROY_WINDOW" "$box" || fail "the box could not be destroyed"
expect_code box 1 "the message box destroyed by another client answers it"
[ -s "$work/box.err" ] && fail "box: standard error has '$(cat "$work/box.err")'"

# 30000 x 30000 pixels would be a 3.6 GB image: the window stays within the 640 x 480 screen
# (whole window, caption and border cells included: 78 x 28 cells inside), the window manager is
# told so, and the run goes on under an address space of 1.5 GB.
start huge "$host" "$user" seq 1 40
id=$(window_of huge) || { fail "no window"; finish; }
pid=$(cat "$work/huge.pid")
$sanitized || prlimit --pid "$pid" --as=$((1536 << 20)) || fail "prlimit"
xprop -id "$id" WM_NORMAL_HINTS | grep -q "program specified maximum size: 624 by 448" ||
    fail "maximum size: $(xprop -id "$id" WM_NORMAL_HINTS)"
capture "$id" "$work/before.png"
xdotool windowsize "$id" 30000 30000
# A window that is gone takes no keys (xdotool would wait for it): no point going on then.
until_true 10 eval '[ "$(geometry "$id" | cut -d" " -f3-)" = "624 448" ]' ||
    { fail "a huge size: $(geometry "$id"), expected 624 x 448"; finish; }
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
[ "${rss:-0}" -lt $((300 << 10)) ] || fail "a huge size: $rss kB resident"
xdotool windowsize "$id" 464 352
until_true 10 eval '[ "$(geometry "$id" | cut -d" " -f3-)" = "464 352" ]' ||
    { fail "back to 464 x 352: $(geometry "$id")"; finish; }
expect_like "$id" "$work/before.png" "the window back at its size draws as before"
keys "$id" Return
expect_code huge 1 "the run after a huge size"
stop_x

# On a screen of 4000 x 3000 pixels, a window as large as the screen needs a 47 MB image; with the
# address space 24 MB above what the run uses, it cannot have it, and keeps its size and draws.
if $sanitized; then
    echo "skipped under the sanitizers: the image refused for want of memory"
else
    start_x 4000x3000
    start short "$host" "$user" seq 1 40
    id=$(window_of short) || { fail "no window"; finish; }
    xdotool windowsize "$id" 464 352
    until_true 10 eval '[ "$(geometry "$id" | cut -d" " -f3-)" = "464 352" ]' ||
        fail "the window at 464 x 352: $(geometry "$id")"
    keys "$id" Home
    sleep 1
    capture "$id" "$work/home.png"
    pid=$(cat "$work/short.pid")
    vm=$(awk '/VmSize/ { print $2 }' "/proc/$pid/status")
    prlimit --pid "$pid" --as=$(((vm + (24 << 10)) << 10)) || fail "prlimit"
    xdotool windowsize "$id" 4000 3000
    until_true 10 eval '[ "$(geometry "$id" | cut -d" " -f3-)" = "464 352" ]' ||
        { fail "an image that does not fit in memory: $(geometry "$id"), expected 464 x 352"; finish; }
    keys "$id" End
    sleep 1
    capture "$id" "$work/end.png"
    same_image "$work/home.png" "$work/end.png" && fail "the window no longer draws"
    keys "$id" Home
    expect_like "$id" "$work/home.png" "the window draws as before"
    keys "$id" Return
    expect_code short 1 "the run after an image that did not fit"
fi
finish
