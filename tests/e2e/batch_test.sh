#!/usr/bin/env bash
# The wrsh binary in batch mode against the loopback remote-shell server on 127.0.0.1:514, whose
# user rshtest trusts root: keys come from standard input, message boxes and the window's last
# screen are printed on standard output. Checks the printed screen and the exit code of a normal
# run, a long host name, a refused command, a window closed at the prompt and during the output,
# and a transcript on a file system that fills up or over the file size limit.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"

work=$(mktemp -d)
remote_pid=
cleanup() {
    [ -n "$remote_pid" ] && kill "$remote_pid" 2>/dev/null
    rm -rf "$work" "/tmp/wrsh-batch-test.$$"
}
trap cleanup EXIT
# A registry of running instances of our own, so that wrsh programs of other tests running at the
# same time are not taken for earlier instances of these.
export XDG_RUNTIME_DIR=$work

failures=0

# check NAME EXPECTED-CODE EXPECTED-OUTPUT-FILE: compares $code and $work/out with what is expected.
check() {
    local name=$1 want_code=$2 want=$3
    if [ "$code" != "$want_code" ]; then
        echo "FAIL $name: exit code $code, expected $want_code" >&2
        failures=$((failures + 1))
    fi
    if ! diff -u "$want" "$work/out" >&2; then
        echo "FAIL $name: printed output differs (expected first)" >&2
        failures=$((failures + 1))
    fi
    echo "done $name"
}

run() {
    WRSH_DISPLAY=headless timeout 60 "$WRSH" "$@" >"$work/out" 2>"$work/err"
}

# A normal run: Enter typed ahead answers the prompt, and the program ends with exit code 1.
printf '\r' | run "$host" "$user" echo hello
code=$?
printf '[window] %s\nhello\nPress Return:\n[end]\n' "$title" >"$work/want"
check "normal run" 1 "$work/want"

# The words reach the server joined into one command text, which its shell takes apart again:
# a word quoted here arrives as separate words.
printf '\r' | run "$host" "$user" echo 'a    b'
code=$?
printf '[window] %s\na b\nPress Return:\n[end]\n' "$title" >"$work/want"
check "quoted words" 1 "$work/want"

# A host name of 40 characters (the test command's private hosts file gives it 127.0.0.1, so
# that no name server is asked) reaches the server.
if [ -n "${WRSH_TEST_HOST:-}" ] && getent hosts "$WRSH_TEST_HOST" >/dev/null; then
    printf '\r' | run "$WRSH_TEST_HOST" "$user" echo by a long name
    code=$?
    printf '[window] %s\nby a long name\nPress Return:\n[end]\n' "$title" >"$work/want"
    check "long host name (${#WRSH_TEST_HOST} characters)" 1 "$work/want"
else
    echo "skipped long host name: WRSH_TEST_HOST unset or not in the hosts file (scripts/test.sh)"
fi

# A user the server does not know: its refusal in a box, no prompt, exit code 1.
printf '\r' | run "$host" nosuchuser1 echo hello
code=$?
printf '[message box] %s\n' "$title" >"$work/want"
if ! head -n 1 "$work/out" | cmp -s - "$work/want" || ! grep -q 'Permission denied\.' "$work/out"; then
    echo "FAIL refused: no box with the server's refusal:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
fi
if grep -q 'Press Return' "$work/out"; then
    echo "FAIL refused: a prompt was written" >&2
    failures=$((failures + 1))
fi
if [ "$code" != 1 ]; then
    echo "FAIL refused: exit code $code, expected 1" >&2
    failures=$((failures + 1))
fi
echo "done refused"

# Too few words: a usage box, nothing run, exit code 1.
run "$host" </dev/null
code=$?
printf '[message box] %s\nusage: wrsh HOST USER [COMMAND...]\n[end]\n[window] %s\n[end]\n' \
    "$title" "$title" >"$work/want"
check "usage" 1 "$work/want"

# Standard input at its end while the prompt waits: end of input closes the window, exit code 0.
run "$host" "$user" echo hello </dev/null
code=$?
printf '[window] %s\nhello\nPress Return:\n[end]\n' "$title" >"$work/want"
check "closed at the prompt" 0 "$work/want"

# Closed standard streams stand for /dev/null: a closed standard input is at its end (its number
# had gone to the window system's wake pipe, and the prompt waited for ever), a closed standard
# error takes the messages, never another descriptor.
run "$host" "$user" echo hello <&-
code=$?
check "standard input closed" 0 "$work/want"
printf '\r' | WRSH_DISPLAY=headless timeout 60 "$WRSH" "$host" "$user" echo hello >"$work/out" 2>&-
code=$?
printf '[window] %s\nhello\nPress Return:\n[end]\n' "$title" >"$work/want"
check "standard error closed" 1 "$work/want"

# Standard input at its end before a silent host answers: the end of input waits for the prompt,
# never for the host, so the output after the silence is shown.
run "$host" "$user" 'echo first; sleep 1; echo late' </dev/null
code=$?
printf '[window] %s\nfirst\nlate\nPress Return:\n[end]\n' "$title" >"$work/want"
check "end of input during a silence of the host" 0 "$work/want"

# A second run while the first one waits at its prompt: batch runs know nothing of each other,
# and it opens its own window and runs its own command.
keys=$work/first-keys
mkfifo "$keys"
# The first one's command leaves a mark once its window is open.
mark=/tmp/wrsh-batch-test.$$  # removed again by cleanup
WRSH_DISPLAY=headless "$WRSH" "$host" "$user" "echo first; touch $mark" <"$keys" \
    >"$work/first" 2>&1 &
first_pid=$!
exec 4>"$keys"
for _ in $(seq 200); do
    [ -e "$mark" ] && break
    sleep 0.05
done
rm -f "$mark"
printf '\r' | run "$host" "$user" echo second
code=$?
printf '[window] %s\nsecond\nPress Return:\n[end]\n' "$title" >"$work/want"
check "second instance" 1 "$work/want"
printf '\r' >&4
exec 4>&-
wait "$first_pid"
code=$?
mv "$work/first" "$work/out"
printf '[window] %s\nfirst\nPress Return:\n[end]\n' "$title" >"$work/want"
check "first instance" 1 "$work/want"

# Closed while the output is still coming: a close request (SIGTERM) ends the program with 0 at
# once, without waiting for the rest of the output.
marker="sleep 37.$$"
fifo=$work/keys
mkfifo "$fifo"
WRSH_DISPLAY=headless "$WRSH" "$host" "$user" "echo first; $marker; echo late" <"$fifo" \
    >"$work/out" 2>"$work/err" &
wrsh_pid=$!
exec 4>"$fifo"
for _ in $(seq 200); do
    remote_pid=$(pgrep -u "$user" -f "^$marker\$" | head -n 1)
    [ -n "$remote_pid" ] && break
    sleep 0.05
done
sleep 0.2
kill -TERM "$wrsh_pid"
started=$SECONDS
wait "$wrsh_pid"
code=$?
exec 4>&-
printf '[window] %s\nfirst\n[end]\n' "$title" >"$work/want"
check "closed during output" 0 "$work/want"
if [ $((SECONDS - started)) -gt 10 ]; then
    echo "FAIL closed during output: the program waited for the output to end" >&2
    failures=$((failures + 1))
fi

# check_cut_transcript NAME REASON: after a run of "seq 1 2000" with a transcript that could not
# be written to its end (exit code $code, printed output $work/out, the transcript copied to
# $work/transcript from $file), one box names the file and the reason, the file holds the
# output's first bytes, and the window goes on to the end of the output.
check_cut_transcript() {
    local name=$1 reason=$2 kept said
    seq 1 2000 >"$work/sent"
    kept=$(stat -c %s "$work/transcript" 2>/dev/null || echo 0)
    said="cannot write the transcript $file: $reason. It holds the first $kept bytes of the output; the window goes on showing the rest."
    if [ "$code" != 1 ]; then
        echo "FAIL $name: exit code $code, expected 1" >&2
        failures=$((failures + 1))
    elif [ "$(grep -c '^\[message box\]' "$work/out")" != 1 ] ||
        ! grep -qxF "$said" "$work/out"; then
        echo "FAIL $name: not one box saying: $said" >&2
        failures=$((failures + 1))
        cat "$work/out" >&2
    elif ! tail -n 3 "$work/out" | cmp -s - <(printf '2000\nPress Return:\n[end]\n'); then
        echo "FAIL $name: the window did not go on to the end of the output" >&2
        failures=$((failures + 1))
        tail -n 5 "$work/out" >&2
    elif [ "$kept" = 0 ] || ! cmp -s "$work/transcript" <(head -c "$kept" "$work/sent"); then
        echo "FAIL $name: the transcript is not the output's first $kept bytes" >&2
        failures=$((failures + 1))
    fi
    echo "done $name"
}

# A transcript on a file system that fills up. The file system is a 4 KB tmpfs in a mount
# namespace of the run's own.
full=$work/full
mkdir "$full"
if unshare -m true 2>/dev/null; then
    printf '\r' | unshare -m bash -c '
        mount -t tmpfs -o size=4k tmpfs "$1" || exit 99
        WRSH_TRANSCRIPT=$1/t WRSH_DISPLAY=headless timeout 60 "$2" "$3" "$4" "seq 1 2000" \
            >"$5/out" 2>"$5/err"
        code=$?
        cp "$1/t" "$5/transcript"
        exit $code' bash "$full" "$WRSH" "$host" "$user" "$work"
    code=$?
    file=$full/t
    if [ "$code" = 99 ]; then
        echo "skipped full file system: no tmpfs can be mounted here"
    else
        check_cut_transcript "full file system" "No space left on device"
    fi
else
    echo "skipped full file system: no mount namespace can be made here"
fi

# A transcript over the file size limit (4 KB; the printed output goes through a pipe, which the
# limit does not bound) fails as on a full disk, and the program goes on.
file=$work/limited
printf '\r' | bash -c 'ulimit -f 4 && exec "$@"' bash env WRSH_TRANSCRIPT="$file" \
    WRSH_DISPLAY=headless timeout 60 "$WRSH" "$host" "$user" "seq 1 2000" 2>"$work/err" |
    cat >"$work/out"
code=${PIPESTATUS[1]}
cp "$file" "$work/transcript"
check_cut_transcript "file size limit" "File too large"

# The printed output itself over the file size limit (a last screen of 50 rows of 100
# characters, 5 KB, into 1 KB): standard error says it could not be written.
printf '\r' | bash -c 'ulimit -f 1 && exec "$@"' bash env COLUMNS=200 LINES=60 \
    WRSH_DISPLAY=headless timeout 60 "$WRSH" "$host" "$user" "yes $(printf '%0100d' 0) | head -n 100" \
    >"$work/out" 2>"$work/err"
code=$?
said='wrsh: cannot write the batch output to standard output: File too large'
if [ "$code" != 1 ] || ! grep -qxF "$said" "$work/err"; then
    echo "FAIL printed output over the file size limit: exit code $code (expected 1), standard error not \"$said\":" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
fi
echo "done printed output over the file size limit"

if [ "$failures" -gt 0 ]; then
    echo "batch_test: $failures failure(s)" >&2
    exit 1
fi
echo "batch_test: all passed"
