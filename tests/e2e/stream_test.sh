#!/usr/bin/env bash
# Stream mode (WRSH_BATCH=stream) against the loopback server, as a script uses it: the command's
# output on standard output byte for byte (the reference client's, the transcript's), boxes on
# standard error, standard input to the command, flow control both ways, the exit codes of each
# way a run ends, a closed or full standard output; and the examples of the README and the man
# page, run as they are written there.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"
private_work
export WRSH_BATCH=stream
unset WRSH_DISPLAY  # the default display: standard output is not a terminal here

# expect NAME WANT GOT: a code or a text as it should be.
expect() {
    [ "$2" = "$3" ] || fail "$1: got '$3', expected '$2'"
}
# expect_empty NAME FILE
expect_empty() {
    [ -s "$2" ] && fail "$1: $(basename "$2") holds: $(head -c 300 "$2")"
}

# The output byte for byte, as the reference client gets it, and nothing else; the transcript,
# set too, gets the same bytes. The window's text settings do not apply: escapes and UTF-8 pass.
command="ls -l /etc; printf '\\033[31mred\\033[0m caf\\303\\251 \\r\\n'; printf 'no end'"
rsh -l "$user" "$host" "$command" >"$work/reference" 2>&1 </dev/null
WRSH_TRANSCRIPT=$work/transcript WRSH_CHARSET=utf-8 WRSH_ESCAPES=skip \
    timeout 60 "$WRSH" "$host" "$user" "$command" >"$work/out" 2>"$work/err" </dev/null
expect "output: exit code" 0 $?
cmp -s "$work/reference" "$work/out" || fail "output: not the reference client's bytes"
cmp -s "$work/out" "$work/transcript" || fail "output: the transcript differs from it"
expect_empty "output" "$work/err"
echo "done output"

# The screen of batch mode is unchanged when the setting says so, or is empty.
for value in screen ""; do
    WRSH_BATCH=$value timeout 60 "$WRSH" "$host" "$user" echo hi >"$work/out" 2>&1 </dev/null
    expect "WRSH_BATCH='$value': exit code" 0 $?
    expect "WRSH_BATCH='$value': screen" "$(printf '[window] %s\nhi\nPress Return:\n[end]' "$title")" \
        "$(cat "$work/out")"
done
echo "done screen mode"

# Every way a run ends, with what each stream holds: a refusal and a failed connection say so on
# standard error, one line each, and end with 1 (127.0.0.9 has no listener).
while IFS='|' read -r name code want_err target; do
    read -r -a words <<<"$target"
    timeout 60 "$WRSH" "${words[@]}" >"$work/out" 2>"$work/err" </dev/null
    expect "$name: exit code" "$code" $?
    expect "$name: standard error" "$want_err" "$(cat "$work/err")"
    expect_empty "$name" "$work/out"
done <<EOF
refused|1|wrsh: $title: Permission denied.|$host rshnorhosts echo hi
no server|1|wrsh: $title: connection refused by 127.0.0.9|127.0.0.9 $user echo hi
usage|1|wrsh: $title: usage: wrsh HOST USER [COMMAND...]|$host
EOF
# Killed by a signal: SIGUSR1 while the command runs.
marker="sleep 39.$$"
"$WRSH" "$host" "$user" "$marker" </dev/null >"$work/out" 2>"$work/err" &
wrsh_pid=$!
remote_runs() { pgrep -u "$user" -fx "$marker" >/dev/null; }
until_true 20 remote_runs || fail "signal: the command did not start"
kill -USR1 "$wrsh_pid"
wait "$wrsh_pid"
expect "signal: exit code" 138 $?
pkill -u "$user" -fx "$marker"
echo "done exit codes"

# Standard input goes to the command, its end the end of the command's input: 1 MiB of random
# bytes there and back.
head -c 1048576 /dev/urandom >"$work/input"
timeout 60 "$WRSH" "$host" "$user" cat <"$work/input" >"$work/out" 2>"$work/err"
expect "input: exit code" 0 $?
cmp -s "$work/input" "$work/out" || fail "input: the command did not get standard input whole"
# Closed, standard input is at its end: no descriptor wrsh opens is taken for it.
timeout 60 "$WRSH" "$host" "$user" 'echo hi; wc -c' <&- >"$work/out" 2>"$work/err"
expect "closed input: exit code" 0 $?
expect "closed input: output" "$(printf 'hi\n0')" "$(cat "$work/out")"
expect_empty "closed input" "$work/err"
# Input that comes while the output flows without a pause reaches the command before the output
# ends: this one writes 200 MB unless it reads a line first, which is written once 20 MB of the
# output have come (by then the output fills what the connection holds).
mkfifo "$work/lines"
exec 3<>"$work/lines"
timeout 60 "$WRSH" "$host" "$user" 'head -c 200000000 /dev/zero & read -r line; kill $! && echo && echo "got $line"' \
    <&3 >"$work/out" 2>&1 &
wrsh_pid=$!
output_flows() { [ "$(stat -c %s "$work/out")" -gt 20000000 ]; }
until_true 20 output_flows && echo stop >&3
wait "$wrsh_pid"
expect "input beside steady output: exit code" 0 $?
expect "input beside steady output: last line" "got stop" "$(tail -n 1 "$work/out")"
exec 3>&-
echo "done input"

# A command that reads no input before its output ends must still get its output out, however
# much input waits (its input is read last, so nothing is lost to an unread input's reset).
head -c $((20 << 20)) /dev/zero |
    timeout 60 "$WRSH" "$host" "$user" 'seq 1 200000; cat >/dev/null' >"$work/out" 2>"$work/err"
expect "unread input: exit code" 0 $?
cmp -s <(seq 1 200000) "$work/out" || fail "unread input: the output stalled or was cut"
# One that ends with its input unread makes its host reset the connection, which loses output on
# its way: wrsh says so, with how much standard output got, and ends with 1.
head -c $((20 << 20)) /dev/zero |
    timeout 60 "$WRSH" "$host" "$user" 'seq 1 200000' >"$work/out" 2>"$work/err"
expect "reset: exit code" 1 $?
expect "reset: standard error" "wrsh: ERROR: the connection failed: Connection reset by peer. Standard output got the first $(stat -c %s "$work/out") bytes of the output." "$(cat "$work/err")"
echo "done unread input"

# A reader that takes its time: the output waits for it, in bounded memory (the peak resident
# set of wrsh over 50 MiB, far below it).
(timeout 60 /usr/bin/time -f %M -o "$work/rss" "$WRSH" "$host" "$user" 'head -c 52428800 /dev/zero' \
    </dev/null 2>"$work/err"; echo $? >"$work/code") | (sleep 2; wc -c) >"$work/count"
expect "slow reader: exit code" 0 "$(cat "$work/code")"
expect "slow reader: bytes" 52428800 "$(cat "$work/count")"
[ "$(cat "$work/rss")" -lt 16384 ] || fail "slow reader: peak resident set $(cat "$work/rss") KiB"
echo "done slow reader"

# A closed standard output ends wrsh at once, as SIGPIPE; where that signal is ignored, with 1.
# The remote command would run for ever.
timeout 60 "$WRSH" "$host" "$user" yes </dev/null 2>"$work/err" | head -n 1 >"$work/out"
codes="${PIPESTATUS[*]}"
expect "closed output: exit codes" "141 0" "$codes"
expect "closed output: line" y "$(cat "$work/out")"
(trap '' PIPE; timeout 60 "$WRSH" "$host" "$user" yes </dev/null 2>"$work/err" | head -n 1 >/dev/null
    echo "${PIPESTATUS[0]}" >"$work/code")
expect "closed output, SIGPIPE ignored: exit code" 1 "$(cat "$work/code")"
expect_empty "closed output" "$work/err"
echo "done closed output"

# Standard output on a full file system (a 4 KB tmpfs of a mount namespace of its own): one line
# says so with what it got, which is the output's first bytes, and the run ends with 1.
full=$work/full
mkdir "$full"
if unshare -m true 2>/dev/null; then
    unshare -m bash -c 'mount -t tmpfs -o size=4k tmpfs "$1" || exit 99
        timeout 60 "$2" "$3" "$4" "seq 1 2000" </dev/null >"$1/out" 2>"$5/err"
        code=$?
        cp "$1/out" "$5/kept"
        exit $code' bash "$full" "$WRSH" "$host" "$user" "$work"
    code=$?
    kept=$(stat -c %s "$work/kept" 2>/dev/null || echo 0)
    if [ "$code" = 99 ]; then
        echo "skipped full standard output: no tmpfs can be mounted here"
    else
        expect "full output: exit code" 1 "$code"
        expect "full output: standard error" "wrsh: ERROR: cannot write standard output: No space left on device. It got the first $kept bytes of the output." "$(cat "$work/err")"
        cmp -s "$work/kept" <(seq 1 2000 | head -c "$kept") || fail "full output: not the first $kept bytes"
    fi
else
    echo "skipped full standard output: no mount namespace can be made here"
fi
echo "done full output"

# The examples of the section for scripts, each as the README and the man page write it, run here
# with HOST and USER the test server's, in a directory holding `dir`.
readme=$WRSH_SOURCE/README.md
man_text=$(mandoc -Tascii "$WRSH_SOURCE/docs/wrsh.1" | col -b | sed 's/^[[:space:]]*//')
mkdir -p "$work/examples/dir/sub"
seq 1 1000 >"$work/examples/dir/sub/numbers"
echo "a file" >"$work/examples/dir/file"
export PATH="$(dirname "$WRSH"):$PATH"
# example TEXT: runs it, its standard output in $work/example.out, its exit code in $code.
example() {
    grep -qxF "    $1" "$readme" || fail "example not in the README: $1"
    grep -qxF "$1" <<<"$man_text" || fail "example not in the man page: $1"
    local text=${1//HOST/$host}
    (cd "$work/examples" && timeout 60 bash -c "${text//USER/$user}" >"$work/example.out" 2>&1)
    code=$?
    echo "example: $1 -> exit code $code, printed $(wc -c <"$work/example.out") bytes: $(head -c 80 "$work/example.out" | tr '\n' '|')"
}
example "WRSH_BATCH=stream wrsh HOST USER ls -l /etc > out.txt"
expect "example > out.txt: exit code" 0 "$code"
rsh -l "$user" "$host" ls -l /etc </dev/null | cmp -s - "$work/examples/out.txt" ||
    fail "example > out.txt: not the output of ls -l /etc"
rsh -l "$user" "$host" 'rm -rf dir' </dev/null
example "tar cf - dir | WRSH_BATCH=stream wrsh HOST USER 'tar xf -'"
expect "example tar: exit code" 0 "$code"
expect "example tar: the tree on the host" "$(cd "$work/examples" && find dir -type f | sort | xargs cat)" \
    "$(rsh -l "$user" "$host" 'find dir -type f | sort | xargs cat; rm -rf dir' </dev/null)"
example "WRSH_BATCH=stream wrsh HOST USER 'seq 1 1000000' | head -n 1"
expect "example head: exit code" 0 "$code"
expect "example head: line" 1 "$(cat "$work/example.out")"
example "WRSH_BATCH=stream wrsh HOST USER 'exit 3'; echo \$?"
expect "example exit code: printed" 0 "$(cat "$work/example.out")"
finish
