#!/usr/bin/env bash
# The options the wrsh binary answers before any window opens: --help and -h print the usage and
# the keys, --version the version of the build, each on standard output with exit code 0 and
# nothing on standard error. The terminal display is asked for with no terminal to run on, so a
# window opened by mistake would end the program with exit code 255 instead.
set -uo pipefail

: "${WRSH:?the path of the wrsh binary}"
: "${WRSH_VERSION:?the version the build was given}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

# answers OPTION PATTERN...: wrsh OPTION exits 0, prints a line matching each PATTERN (extended
# regular expressions) on standard output and nothing on standard error.
answers() {
    local option=$1
    shift
    WRSH_DISPLAY=terminal timeout 30 "$WRSH" "$option" </dev/null >"$work/out" 2>"$work/err"
    local code=$?
    [ "$code" = 0 ] || fail "$option: exit code $code, expected 0"
    [ -s "$work/err" ] && fail "$option: wrote on standard error: $(cat "$work/err")"
    local pattern
    for pattern in "$@"; do
        grep -Eq -- "$pattern" "$work/out" || fail "$option: no line matching '$pattern' in:
$(cat "$work/out")"
    done
    echo "done $option"
}

help=('^usage: wrsh HOST USER \[COMMAND\.\.\.\]$' 'Page Up, Page Down' 'Alt\+F4' 'Ctrl\+C'
      'WRSH_TRANSCRIPT' '253 characters' 'at most 16383' 'WRSH_CHARSET=utf-8' 'WRSH_ESCAPES=skip'
      'WRSH_SIGNALS=remote' 'firewall' 'WRSH_BATCH=stream')
answers --help "${help[@]}"
answers -h "${help[@]}"
answers --version "^wrsh ${WRSH_VERSION//./\\.}\$"
[ "$(wc -l <"$work/out")" = 1 ] || fail "--version: more than one line"

finish
