#!/usr/bin/env bash
# Several instances on one terminal, the second started once the first has made it raw: while
# either runs the terminal keeps the raw modes (Ctrl+C typed to the one left is a key that closes
# its window, not an interrupt), and whichever ends first, also when the first is killed
# outright, the terminal ends with the modes it had before the first. The same without a usable
# runtime directory: one of mode 0755, or one where the modes' records of an earlier version are
# planted as symbolic links, which nothing follows.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

# two NAME RUNTIME: the pane's shell starts one instance, and a second once $work/NAME.go
# exists, both reading keys from the terminal (a background job's standard input is /dev/null),
# then waits for both and writes their exit codes. The terminal's own modes differ from a new
# one's, in and outside what the raw modes change.
two() {
    local name=$1 runtime=$2 run=$work/$1.run
    local wrsh
    wrsh="TERM=tmux-256color LANG=C.UTF-8 $(printf '%q' "$WRSH") $host $user"
    mkdir -m 700 "$run"
    case $runtime in
        open) ;;
        0755) mkdir -m 755 "$run/wrsh" ;;
        links) mkdir -m 700 "$run/wrsh" && echo victim >"$work/$name.victim" ;;
    esac
    cat >"$work/$name.sh" <<SCRIPT
export XDG_RUNTIME_DIR=$run
if [ $runtime = links ]; then
    set -- \$(stat -L -c '%t %T' "\$(tty)")
    ln -s $work/$name.victim $run/wrsh/terminal-\$(printf %d 0x\$1)-\$(printf %d 0x\$2).modes
fi
stty -ixon brkint -echoctl
stty -g >$work/$name.modes
$wrsh echo first-instance 2>>$work/$name.err & first=\$!
echo \$first >$work/$name.first
while [ ! -e $work/$name.go ]; do sleep 0.1; done
$wrsh echo second-instance 2>>$work/$name.err & second=\$!
echo \$second >$work/$name.second
wait \$first; echo \$? >$work/$name.first.rc
wait \$second; echo \$? >$work/$name.second.rc
echo 0 >$work/$name.rc; exec sleep 600
SCRIPT
    tm -f /dev/null new-session -d -s "$name" -x 100 -y 30 "sh $work/$name.sh"
    tm set-option -t "$name" status off >/dev/null
}
gone() { ! kill -0 "$1" 2>/dev/null; }
raw() { stty -a -F "$(flags "$1" '#{pane_tty}')" | grep -q -- "-isig -icanon .*-echo "; }

cases=()
for runtime in open 0755 links; do
    for order in "first second TERM" "second first TERM" "first second KILL"; do
        read -r one other how <<<"$order"
        cases+=("$runtime $one $other $how")
        two "$runtime-$one-$how" "$runtime"
    done
done
for c in "${cases[@]}"; do
    read -r runtime one other how <<<"$c"
    name="$runtime-$one-$how"
    what="$name: two instances, the $one ended first by SIG$how"
    expect_shown "$name" "first-instance" "$what: the first instance" || continue
    touch "$work/$name.go"
    expect_shown "$name" "second-instance" "$what: the second instance" || continue
    kill "-$how" "$(cat "$work/$name.$one")"
    until_true 10 gone "$(cat "$work/$name.$one")" || { fail "$what: it did not end"; continue; }
    raw "$name" || fail "$what: the terminal is not raw while the $other runs: $(stty -a -F "$(flags "$name" '#{pane_tty}')")"
    tm send-keys -t "$name" C-c
    expect_code "$name" 0 "$what: Ctrl+C to the $other" || continue
    [ "$(cat "$work/$name.$other.rc")" = 0 ] ||
        fail "$what: the $other ended with $(cat "$work/$name.$other.rc") on Ctrl+C, not by its close"
    expect_restored "$name" "$what"
    if [ "$runtime" = links ] && [ "$(cat "$work/$name.victim")" != victim ]; then
        fail "$what: the file a planted link names was changed"
    fi
done

finish
