#!/usr/bin/env bash
# WRSH_SIGNALS=remote against the loopback server, in batch mode, stream mode and in a terminal:
# every way of closing wrsh while a silent remote command runs ends that command with the matching
# signal (SIGINT for Ctrl+C, SIGHUP for SIGHUP, SIGTERM for the rest); standard error, which comes
# on the second connection, shows in the window and the transcript with the output (in stream
# mode it goes to standard error); and a run that ends at the prompt leaves the server's command
# to end by itself.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/signals_lib.sh"

# Batch mode: the signals close the window.
mkfifo "$work/keys"
for signal in TERM HUP; do
    sleeper
    WRSH_DISPLAY=headless "$WRSH" "$host" "$user" "$command" <"$work/keys" >/dev/null 2>&1 &
    wrsh=$!
    exec 4>"$work/keys"
    if expect_sleeping "SIG$signal in batch mode"; then
        kill -"$signal" "$wrsh"
    else
        kill "$wrsh"
    fi
    wait "$wrsh"
    code=$?
    exec 4>&-
    [ "$code" = 0 ] || fail "SIG$signal in batch mode: exit code $code, expected 0"
    expect_ended "$signal" "SIG$signal in batch mode"
done

# Both streams in the window's last screen and in the transcript, a line each.
printf '\r' | WRSH_DISPLAY=headless WRSH_TRANSCRIPT="$work/transcript" \
    "$WRSH" "$host" "$user" 'echo out; echo err >&2' >"$work/both.txt" 2>&1
for line in out err; do
    grep -qx "$line *" "$work/both.txt" || fail "batch: '$line' not in the window: $(cat "$work/both.txt")"
done
[ "$(sort "$work/transcript" | tr '\n' ' ')" = "err out " ] ||
    fail "batch: the transcript holds '$(cat "$work/transcript")'"

# Stream mode: the second connection's standard error goes to standard error, the output to
# standard output; SIGTERM ends the command as in batch mode.
WRSH_BATCH=stream "$WRSH" "$host" "$user" 'echo out; echo err >&2' </dev/null \
    >"$work/stream.out" 2>"$work/stream.err"
code=$?
[ "$code" = 0 ] || fail "stream mode: exit code $code, expected 0"
[ "$(cat "$work/stream.out")" = out ] || fail "stream mode: standard output has '$(cat "$work/stream.out")'"
[ "$(cat "$work/stream.err")" = err ] || fail "stream mode: standard error has '$(cat "$work/stream.err")'"
sleeper
WRSH_BATCH=stream "$WRSH" "$host" "$user" "$command" </dev/null >"$work/stream.out" 2>&1 &
wrsh=$!
expect_sleeping "SIGTERM in stream mode" && kill -TERM "$wrsh"
wait "$wrsh"
expect_ended TERM "SIGTERM in stream mode"

# The terminal: keys, the close box (column 86 of the caption row 3) and the signals.
wrsh_pid() { pgrep -P "$(flags "$1" '#{pane_pid}')" -x wrsh; }
close_by() {
    case $1 in
    ctrl-c) tm send-keys -t "$2" C-c ;;
    alt-f4) tm send-keys -t "$2" M-F4 ;;
    close-box) click "$2" 86 3 ;;
    *) kill -"$1" "$(wrsh_pid "$2")" ;;
    esac
}
for way in ctrl-c:INT alt-f4:TERM close-box:TERM TERM:TERM HUP:HUP; do
    name=${way%%:*}
    sleeper
    start "$name" "$host" "$user" "$command"
    expect_shown "$name" sleeping "$name in a terminal" && expect_sleeping "$name in a terminal" ||
        continue
    close_by "$name" "$name"
    expect_code "$name" 0 "$name in a terminal"
    expect_ended "${way#*:}" "$name in a terminal"
done

# The output ends and Return answers the prompt: the command ended by itself, and got nothing.
sleeper
start prompt "$host" "$user" "${command/sleep 600./sleep 0.}"
expect_shown prompt "Press Return:" "the prompt" && tm send-keys -t prompt Enter
expect_code prompt 1 "the prompt"
[ -e "$signals/$mark" ] && fail "the prompt: the remote command got $(cat "$signals/$mark")"

finish
