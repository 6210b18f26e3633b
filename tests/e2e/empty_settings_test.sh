#!/usr/bin/env bash
# One rule for every setting wrsh reads: an empty value is unset. For each, a run against the
# loopback remote-shell server on 127.0.0.1:514 (user rshtest) with the setting empty ends as the
# run without it does: the same exit code and the same bytes on standard output and standard
# error.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"
wrsh=$WRSH

# run NAME SETTING HOW: wrsh with SETTING (an env word: NAME=VALUE, or -u NAME) run as HOW says:
#   batch     the display chosen by default (standard output is a file: batch mode)
#   headless  WRSH_DISPLAY=headless
#   x11       WRSH_DISPLAY=x11 with no X server named (the display ends start-up: exit code 255)
#   terminal  the terminal display, in a tmux pane, Enter typed at the prompt; standard error
#             alone is kept
# Its exit code, standard output and standard error go to $work/NAME.{code,out,err}.
run() {
    local name=$1 setting=$2 how=$3 command=("$wrsh" "$host" "$user" echo hello)
    case $how in
    headless) command=(env WRSH_DISPLAY=headless "${command[@]}") ;;
    x11) command=(env -u DISPLAY WRSH_DISPLAY=x11 "${command[@]}") ;;
    esac
    if [ "$how" = terminal ]; then
        WRSH=env stderr_to=$work/$name.err start "$name" "$setting" "${command[@]}"
        expect_shown "$name" "Press Return:" "$setting" && tm send-keys -t "$name" Enter
        until_true 10 has_rc "$name" && cp "$work/$name.rc" "$work/$name.code"
        : >"$work/$name.out"
    else
        printf '\r' | env "$setting" timeout 60 "${command[@]}" >"$work/$name.out" 2>"$work/$name.err"
        echo $? >"$work/$name.code"
    fi
}

# setting NAME HOW: the run with NAME empty ends as the run with NAME unset.
setting() {
    local name=$1 how=$2 part
    rm -f "$work"/unset.* "$work"/empty.*
    run unset "-u$name" "$how"
    run empty "$name=" "$how"
    for part in code out err; do
        cmp -s "$work/unset.$part" "$work/empty.$part" ||
            fail "$name= ($how): its $part differs from the run without it: $(cat "$work/empty.$part") instead of $(cat "$work/unset.$part")"
    done
    echo "done $name"
}

setting WRSH_DISPLAY batch
setting WRSH_PAINT headless
setting WRSH_TRANSCRIPT headless
setting WRSH_CHARSET headless
setting WRSH_ESCAPES headless
setting WRSH_SCALE x11
setting WRSH_STATS terminal
setting WRSH_BATCH headless
setting WRSH_SIGNALS headless

finish
