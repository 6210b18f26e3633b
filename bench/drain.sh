#!/usr/bin/env bash
# The time to drain a 20 MB remote output (80-column lines) into wrsh inside a tmux pane, next to
# the reference remote-shell client printing the same output into an identical pane, measured in
# the same run, with the number of frames wrsh presented.
#
#   bench/drain.sh [WRSH] [RUNS]    WRSH defaults to build/remote/wrsh, RUNS to 3
#
# Needs the loopback remote-shell server (scripts/rshd.sh start), tmux and the rsh client. Both
# clients run the same remote command, which ends with a marker line. Each time runs from the
# moment the pane's shell starts the client to the moment the marker shows in the pane, the last
# byte shown, for both clients alike: the pane is looked at every 10 ms. wrsh then gets its Enter
# and ends. A run whose marker never showed is reported as failed.
# A third figure, wrsh on the headless display (batch mode, nothing drawn to the pane until the
# window's last screen is printed at its end), shows how much of wrsh's time is the terminal
# display's.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/drain_lib.sh"
command="$output; echo drain-done"
command -v rsh >/dev/null || { echo "drain: the rsh client is not installed" >&2; exit 1; }

pane_work drain

now_ns() { date +%s%N; }

# pane NAME COMMAND: runs COMMAND in a fresh 100 x 30 pane and prints the seconds from its start
# to the marker showing in the pane, or "failed" when it never showed (10 minutes at most). The
# pane's shell notes the start; a wrsh gets its Enter once the marker shows, and the pane is
# closed once the command has ended.
pane() {
    local name=$1 run=$2
    rm -f "$work/$name.start" "$work/$name.done"
    printf 'date +%%s%%N >%q\n%s\n: >%q\nexec sleep 600\n' "$work/$name.start" "$run" \
        "$work/$name.done" >"$work/$name.sh"
    tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 100 -y 30 \
        "TERM=tmux-256color bash $work/$name.sh"
    tmux -L "$socket" set-option -t "$name" status off >/dev/null
    local i shown=""
    for ((i = 0; i < 60000; i++)); do
        if tmux -L "$socket" capture-pane -p -t "$name" | grep -q drain-done; then
            shown=$(now_ns)
            break
        fi
        sleep 0.01
    done
    if [ -n "$shown" ]; then
        [[ $name == wrsh* ]] && tmux -L "$socket" send-keys -t "$name" Enter
        for ((i = 0; i < 1000; i++)); do
            [ -e "$work/$name.done" ] && break
            sleep 0.01
        done
    fi
    tmux -L "$socket" kill-session -t "$name"
    if [ -n "$shown" ] && [ -s "$work/$name.start" ]; then
        awk -v a="$(cat "$work/$name.start")" -v b="$shown" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
    else
        echo failed
    fi
}

printf -v quoted '%q' "$command"
echo "remote command: $command ($((lines * 80)) bytes)"
printf '%-4s %10s %10s %8s %14s %12s\n' run rsh_s wrsh_s ratio frames/time headless_s
for ((r = 1; r <= runs; r++)); do
    t_rsh=$(pane "rsh$r" "rsh -l $user $host $quoted 2>/dev/null")
    t_wrsh=$(pane "wrsh$r" "WRSH_STATS=1 $wrsh $host $user $quoted 2>$work/stats$r")
    frames=$(grep -o '[0-9]* frames presented in [0-9]* ms' "$work/stats$r" | awk '{ print $1 "/" $5 "ms" }')
    t_headless=$(pane "headless$r" "WRSH_DISPLAY=headless $wrsh $host $user $quoted </dev/null | tail -3 | head -1")
    ratio=$(awk -v a="$t_wrsh" -v b="$t_rsh" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }')
    printf '%-4s %10s %10s %8s %14s %12s\n' "$r" "$t_rsh" "$t_wrsh" "$ratio" "${frames:-?}" "$t_headless"
done
echo "ratio = wrsh time / rsh time (below 1: wrsh drains faster)"
