#!/usr/bin/env bash
# Long commands against the loopback remote-shell server on 127.0.0.1:514 (user rshtest), in batch
# mode: a pipeline of 166 characters and the longest command wrsh takes (16383 characters, a blank
# after each word included) run on the server; one character more is refused with the box that
# names the limit, and nothing runs.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"

private_work
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

# runs NAME EXPECTED-CODE EXPECTED-OUTPUT COMMAND-WORD: wrsh in batch mode with Enter typed ahead.
runs() {
    local name=$1 want_code=$2 want=$3 command=$4
    printf '\r' | WRSH_TRANSCRIPT="$work/transcript" WRSH_DISPLAY=headless timeout 60 \
        "$WRSH" "$host" "$user" "$command" >"$work/out" 2>"$work/err"
    local code=$?
    [ "$code" = "$want_code" ] || fail "$name: exit code $code, expected $want_code"
    [ -s "$work/err" ] && fail "$name: wrote on standard error: $(cat "$work/err")"
    printf '%s\n' "$want" | diff -u - "$work/out" >&2 || fail "$name: the output differs (expected first)"
    echo "done $name"
}

pipeline="printf '%s\\n' alpha beta gamma delta epsilon zeta eta theta iota kappa lambda | grep -v -e eta | sort --reverse | tr a-z A-Z | sed -e 's/^/word: /' | head -n 3 | tac"
runs "a pipeline of $((${#pipeline} + 1)) characters" 1 "[window] $title
word: IOTA
word: KAPPA
word: LAMBDA
Press Return:
[end]" "$pipeline"

# "echo " and the word, each with its blank: 16383 characters.
longest="echo $(printf 'x%.0s' $(seq 16377))"
rm -f "$work/transcript"
printf '\r' | WRSH_TRANSCRIPT="$work/transcript" WRSH_DISPLAY=headless timeout 60 \
    "$WRSH" "$host" "$user" "$longest" >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 1 ] || fail "longest command: exit code $code, expected 1: $(cat "$work/out" "$work/err")"
printf '%s\n' "${longest#echo }" | cmp - "$work/transcript" >&2 ||
    fail "longest command: the server did not run it whole"
echo "done longest command ($((${#longest} + 1)) characters)"

rm -f "$work/transcript"
runs "one character too many" 1 "[message box] $title
The command is longer than 16383 characters (a blank after each word included).
[end]
[window] $title
[end]" "${longest}x"
[ -e "$work/transcript" ] && fail "one character too many: the command ran"

finish
