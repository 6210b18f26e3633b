#!/usr/bin/env bash
# The wrsh binary's start-up refusals: an unavailable or unknown display, an unknown value of a
# setting and a word that cannot be passed on intact each end the program with exit code 255,
# one line on standard error naming the reason, and nothing on standard output (the program
# itself never ran).
set -uo pipefail

: "${WRSH:?the path of the wrsh binary}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# refused NAME PATTERN COMMAND...: runs COMMAND and checks the refusal and its one line.
refused() {
    local name=$1 pattern=$2
    shift 2
    timeout 30 "$@" </dev/null >"$work/out" 2>"$work/err"
    local code=$?
    local lines
    lines=$(wc -l <"$work/err")
    if [ "$code" != 255 ]; then
        echo "FAIL $name: exit code $code, expected 255" >&2
        failures=$((failures + 1))
    fi
    if [ "$lines" != 1 ] || ! grep -q "^wrsh: .*$pattern" "$work/err"; then
        echo "FAIL $name: expected one line 'wrsh: ...$pattern...' on stderr, got:" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
    if [ -s "$work/out" ]; then
        echo "FAIL $name: the program printed on standard output:" >&2
        cat "$work/out" >&2
        failures=$((failures + 1))
    fi
    echo "done $name"
}

refused "x11 display" "x11" env WRSH_DISPLAY=x11 "$WRSH" 127.0.0.1 user echo hi
refused "unknown display" "unknown display" env WRSH_DISPLAY=$'vga\nsecond line' "$WRSH" 127.0.0.1 user echo hi
refused "unknown paint mode" "unknown paint mode" env WRSH_DISPLAY=headless WRSH_PAINT=some "$WRSH" 127.0.0.1 user echo hi
refused "unknown character set" 'unknown character set "latin1" in WRSH_CHARSET' env WRSH_DISPLAY=headless WRSH_CHARSET=latin1 "$WRSH" 127.0.0.1 user echo hi
refused "unknown escape handling" 'unknown escape handling "strip" in WRSH_ESCAPES' env WRSH_DISPLAY=headless WRSH_ESCAPES=strip "$WRSH" 127.0.0.1 user echo hi
refused "carriage return in a word" "carriage return" env WRSH_DISPLAY=headless "$WRSH" 127.0.0.1 user $'echo a\rb'

# More words than a 16-bit count holds are no start-up failure: the program gets the first 32766
# and refuses a command that long with its box, exit code 1.
words=()
for ((i = 0; i < 40000; i++)); do words+=(w); done
timeout 30 env WRSH_DISPLAY=headless "$WRSH" 127.0.0.1 user "${words[@]}" </dev/null >"$work/out" 2>"$work/err"
code=$?
if [ "$code" != 1 ] || ! grep -q "The command is longer than 16383 characters" "$work/out" || [ -s "$work/err" ]; then
    echo "FAIL 40000 words: exit code $code, expected 1 with the command-too-long box; out and err:" >&2
    cat "$work/out" "$work/err" >&2
    failures=$((failures + 1))
fi
echo "done 40000 words"

if [ "$failures" -ne 0 ]; then
    echo "startup_test: $failures failure(s)" >&2
    exit 1
fi
echo "startup_test: all passed"
