#!/usr/bin/env bash
# Closing wrsh while the remote command still writes ends that command at one of its next writes,
# as with a server an inetd runs: the command finds the connection gone and SIGPIPE, at its default,
# ends it. Closed by Ctrl+C in a terminal and by a close request (SIGTERM) in batch mode.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

# A shell loop whose echo, with SIGPIPE ignored, would fail and go on for ever.
writer() { echo "while :; do echo tick.$1; sleep 0.2; done"; }
left=()
trap 'for pid in "${left[@]}"; do kill "$pid" 2>/dev/null; done; cleanup' EXIT

# remote_pid MARK: the remote command's shell, found by its mark, within 10 seconds.
remote_pid() {
    local pid
    for _ in $(seq 100); do
        pid=$(pgrep -u "$user" -f "tick\\.$1;" | head -n 1)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    echo "$pid"
}

gone() { ! kill -0 "$1" 2>/dev/null; }

# expect_ended PID WHAT: the remote command ended within 10 seconds of the close.
expect_ended() {
    if [ -z "$1" ]; then
        fail "$2: the remote command was not found running"
    elif ! until_true 10 gone "$1"; then
        fail "$2: the remote command still runs 10 seconds after wrsh was closed"
        left+=("$1")
    fi
}

mark=terminal$$
start terminal "$host" "$user" "$(writer "$mark")"
if expect_shown terminal "tick.$mark" "Ctrl+C in a terminal"; then
    pid=$(remote_pid "$mark")
    tm send-keys -t terminal C-c
    expect_code terminal 0 "Ctrl+C in a terminal"
    expect_ended "$pid" "Ctrl+C in a terminal"
fi

mark=batch$$
mkfifo "$work/keys"
WRSH_DISPLAY=headless "$WRSH" "$host" "$user" "$(writer "$mark")" <"$work/keys" >/dev/null 2>&1 &
wrsh=$!
exec 4>"$work/keys"
pid=$(remote_pid "$mark")
kill -TERM "$wrsh"
wait "$wrsh"
code=$?
exec 4>&-
[ "$code" = 0 ] || fail "SIGTERM in batch mode: exit code $code, expected 0"
expect_ended "$pid" "SIGTERM in batch mode"

finish
