#!/usr/bin/env bash
# WRSH_SIGNALS=remote on X11: every way of closing the window while a silent remote command runs
# (the window manager's close, another client destroying the window, Ctrl+C without a selection,
# Alt+F4, SIGTERM, SIGHUP) ends that command with the matching signal, and standard error shows
# in the window with the output.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/signals_lib.sh"
start_x

close_by() {
    case $1 in
    delete) "$X11_DELETE_WINDOW" "$2" ;;
    destroy) "$X11_DESTROY_WINDOW" "$2" ;;
    ctrl-c) keys "$2" ctrl+c ;;
    alt-f4) keys "$2" alt+F4 ;;
    *) kill -"$1" "$(cat "$work/$3.pid")" ;;
    esac
}
for way in delete:TERM destroy:TERM ctrl-c:INT alt-f4:TERM TERM:TERM HUP:HUP; do
    name=${way%%:*}
    sleeper
    start "$name" "$host" "$user" "$command"
    id=$(window_of "$name") || { fail "$name: no window: $(cat "$work/$name.err")"; continue; }
    expect_sleeping "$name on X11" || continue
    close_by "$name" "$id" "$name"
    expect_code "$name" 0 "$name on X11"
    expect_ended "${way#*:}" "$name on X11"
done

# Standard error comes on the second connection: the window shows it with the output.
start both "$host" "$user" 'echo out; echo err >&2'
id=$(window_of both) || fail "both: no window"
expect_shot "$id" signals_both "standard error with the output"
keys "$id" Return
expect_code both 1 "standard error with the output"

finish
