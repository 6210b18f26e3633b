#!/usr/bin/env bash
# The text settings end to end, against the loopback remote-shell server on 127.0.0.1:514 (user
# rshtest): the output of ls and grep in colour and of file names in UTF-8, as the batch display
# prints the last screen with neither setting, with WRSH_CHARSET=utf-8, with WRSH_ESCAPES=skip and
# with both; and in every case the transcript, which keeps the bytes the host sent.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"

private_work
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

# The remote user reads the files and writes what its commands print as they printed it.
chmod 0755 "$work"
names=$work/names
mkdir "$names" "$names/日本"
touch "$names/café" "$names/naïve.txt" "$names/bad"$'\xff' "$names/run.sh"
chmod 0755 "$names/run.sh"
printf 'café au lait\nthé\ncoffee\n' >"$work/menu.txt"
mkdir -m 0777 "$work/raw"

# The server gives its commands no TERM, without which ls colours nothing.
ls_plain="cd $names && LC_ALL=C.UTF-8 ls"
ls_colour="cd $names && TERM=xterm LC_ALL=C.UTF-8 ls --color=always"
grep_colour="LC_ALL=C.UTF-8 grep --color=always é $work/menu.txt"
# A character and a colour cut between the host's writes, so that they arrive in separate reads
# when the pauses let them (and whole otherwise).
split="printf 'caf\\303'; sleep 0.2; printf '\\251 \\033[1;'; sleep 0.2; printf '31mred\\033[0m after\\n'"
forced="printf 'café \\033[1;31mred\\033[0m after\\n'"

# What the window shows, each byte a character of Windows-1252 (printed in UTF-8).
names_as_bytes=$'badÿ\ncafÃ©\nnaÃ¯ve.txt\nrun.sh\næ—¥æœ¬'
names_decoded=$'badÿ\ncafé\nnaïve.txt\nrun.sh\n??'

# shows NAME SETTINGS COMMAND EXPECTED-ROWS: wrsh in batch mode with SETTINGS (words for env)
# runs COMMAND and prints the window with EXPECTED-ROWS, then the prompt, exit code 1; its
# transcript holds what COMMAND printed on the host, which the host keeps in $work/raw/sent.
shows() {
    local name=$1 settings=$2 command=$3 rows=$4
    rm -f "$work/transcript" "$work/raw/sent"
    # shellcheck disable=SC2086 # the settings are words
    printf '\r' | env $settings WRSH_TRANSCRIPT="$work/transcript" WRSH_DISPLAY=headless \
        timeout 60 "$WRSH" "$host" "$user" "{ $command; } | tee $work/raw/sent" \
        >"$work/out" 2>"$work/err"
    local code=$?
    printf '[window] %s\n%s\nPress Return:\n[end]\n' "$title" "$rows" >"$work/want"
    [ "$code" = 1 ] || fail "$name: exit code $code, expected 1"
    [ -s "$work/err" ] && fail "$name: wrote on standard error: $(cat "$work/err")"
    diff -u "$work/want" "$work/out" >&2 || fail "$name: the printed window differs (expected first)"
    cmp "$work/raw/sent" "$work/transcript" >&2 || fail "$name: the transcript is not what was sent"
    echo "done $name"
}

# in_colour NAME: the host's output of the last case held colours, so that skipping them was tested.
in_colour() {
    grep -q $'\033\\[' "$work/raw/sent" || fail "$1: the host sent no colour"
}

both="WRSH_CHARSET=utf-8 WRSH_ESCAPES=skip"
shows "neither: UTF-8 names as bytes" "" "$ls_plain" "$names_as_bytes"
shows "neither: a colour erases the text before it" "" "$forced" "[0m after"
shows "charset: UTF-8 names decoded" "WRSH_CHARSET=utf-8" "$ls_plain" "$names_decoded"
shows "escapes: ls in colour" "WRSH_ESCAPES=skip" "$ls_colour" "$names_as_bytes"
in_colour "escapes: ls in colour"
shows "both: ls in colour" "$both" "$ls_colour" "$names_decoded"
shows "both: grep in colour" "$both" "$grep_colour" $'café au lait\nthé'
in_colour "both: grep in colour"
shows "both: a forced colour" "$both" "$forced" "café red after"
shows "both: cut between writes" "$both" "$split" "café red after"

finish
