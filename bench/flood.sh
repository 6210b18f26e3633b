#!/usr/bin/env bash
# How much a flood of silent peers on wrsh's instance socket slows its output: 20 MB of remote
# output (80-column lines) into wrsh in a 100 x 30 tmux pane, alone and while
# tests/tools/silent_peers.pl floods the socket, alternating, with the longest time between two
# frames of each run (WRSH_STATS).
#
#   bench/flood.sh [WRSH] [RUNS]    WRSH defaults to build/remote/wrsh, RUNS to 3
#
# Needs the loopback remote-shell server (scripts/rshd.sh start) and tmux. Each run's Enter is
# typed ahead once the display has started, so wrsh ends as soon as the output is shown; its wall
# time is measured inside the pane. A run that did not end normally is reported as failed.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/drain_lib.sh"
command="$output"

flooder=
stop_flood() {
    [ -n "$flooder" ] || return 0
    kill "$flooder" 2>/dev/null
    wait "$flooder" 2>/dev/null
    flooder=
}
pane_work flood stop_flood

# timed NAME: runs the command through wrsh in a fresh pane NAME; prints its wall time in seconds
# and the longest gap between two frames in milliseconds, or "failed -".
timed() {
    local name=$1
    printf 'b=$(date +%%s%%N); WRSH_STATS=1 TERM=tmux-256color %q %s %s %q 2>%q; r=$?; e=$(date +%%s%%N); echo $r $(((e - b) / 1000000)) >%q; exec sleep 600\n' \
        "$wrsh" "$host" "$user" "$command" "$work/$name.stats" "$work/$name.ms" >"$work/$name.sh"
    tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 100 -y 30 "sh $work/$name.sh"
    tmux -L "$socket" set-option -t "$name" status off >/dev/null
    local i
    for ((i = 0; i < 200; i++)); do
        [ "$(tmux -L "$socket" display -p -t "$name" '#{alternate_on}')" = 1 ] && break
        sleep 0.05
    done
    tmux -L "$socket" send-keys -t "$name" Enter
    for ((i = 0; i < 12000; i++)); do
        [ -s "$work/$name.ms" ] && break
        sleep 0.05
    done
    tmux -L "$socket" kill-session -t "$name"
    local code ms gap
    read -r code ms <"$work/$name.ms" 2>/dev/null
    gap=$(sed -n 's/.*, at most \([0-9]*\) ms apart$/\1/p' "$work/$name.stats" 2>/dev/null)
    if [ "${code:-}" = 1 ]; then
        awk -v ms="$ms" -v gap="${gap:--}" 'BEGIN { printf "%.3f %s\n", ms / 1000, gap }'
    else
        echo "failed -"
    fi
}

echo "remote command: $command ($((lines * 80)) bytes)"
printf '%-4s %10s %10s %8s %14s %14s\n' run alone_s flooded_s ratio alone_gap_ms flooded_gap_ms
for ((r = 1; r <= runs; r++)); do
    read -r t_alone gap_alone < <(timed "alone$r")
    "$top/tests/tools/silent_peers.pl" "$XDG_RUNTIME_DIR/wrsh" &
    flooder=$!
    read -r t_flooded gap_flooded < <(timed "flooded$r")
    stop_flood
    ratio=$(awk -v a="$t_flooded" -v b="$t_alone" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }')
    printf '%-4s %10s %10s %8s %14s %14s\n' "$r" "$t_alone" "$t_flooded" "$ratio" "$gap_alone" "$gap_flooded"
done
echo "ratio = flooded time / time alone (target at most 1.2)"
