#!/usr/bin/env bash
# The time to drain a 20 MB remote output (80-column lines) into wrsh inside a tmux pane, next to
# the reference remote-shell client printing the same output into an identical pane, measured in
# the same run, with the number of frames wrsh presented.
#
#   bench/drain.sh [WRSH] [RUNS]    WRSH defaults to build/remote/wrsh, RUNS to 3
#
# Needs the loopback remote-shell server (scripts/rshd.sh start), tmux and the rsh client. Both
# clients run the same remote command; wrsh gets its Enter typed ahead, so it ends as soon as
# the output is drained. Each run's wall time is measured inside the pane by the shell's `time`.
set -uo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wrsh=${1:-$top/build/remote/wrsh}
runs=${2:-3}
host=127.0.0.1
user=rshtest
lines=262144  # 80 bytes each: 20 MiB
command="yes \$(printf %079d 0) 2>/dev/null | head -n $lines"

[ -x "$wrsh" ] || { echo "drain: no wrsh at $wrsh" >&2; exit 1; }
command -v rsh >/dev/null || { echo "drain: the rsh client is not installed" >&2; exit 1; }
(exec 3<>"/dev/tcp/$host/514") 2>/dev/null ||
    { echo "drain: no remote-shell server on $host:514 (scripts/rshd.sh start)" >&2; exit 1; }

socket="wrsh-drain-$$"
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
export LANG=C.UTF-8

# pane NAME COMMAND: runs COMMAND in a fresh 100 x 30 pane, timing it; waits until it ends (10
# minutes at most) and prints its wall time in seconds.
pane() {
    local name=$1 run=$2
    rm -f "$work/$name.time"
    printf 'TIMEFORMAT=%%R\n{ time %s ; } 2>%q\nexec sleep 600\n' "$run" "$work/$name.time" \
        >"$work/$name.sh"
    tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 100 -y 30 \
        "TERM=tmux-256color bash $work/$name.sh"
    tmux -L "$socket" set-option -t "$name" status off >/dev/null
    if [[ $name == wrsh* ]]; then
        sleep 0.2
        tmux -L "$socket" send-keys -t "$name" Enter  # answers the prompt once it comes
    fi
    local i
    for ((i = 0; i < 6000; i++)); do
        [ -s "$work/$name.time" ] && break
        sleep 0.1
    done
    tmux -L "$socket" kill-session -t "$name"
    tail -1 "$work/$name.time"
}

printf -v quoted '%q' "$command"
echo "remote command: $command ($((lines * 80)) bytes)"
printf '%-4s %10s %10s %8s %8s\n' run rsh_s wrsh_s ratio frames
for ((r = 1; r <= runs; r++)); do
    t_rsh=$(pane "rsh$r" "rsh -l $user $host $quoted 2>/dev/null")
    t_wrsh=$(pane "wrsh$r" "WRSH_STATS=1 $wrsh $host $user $quoted 2>$work/stats$r")
    frames=$(grep -o '[0-9]* frames' "$work/stats$r" | cut -d' ' -f1)
    ratio=$(awk -v a="$t_wrsh" -v b="$t_rsh" 'BEGIN { printf "%.2f", a / b }')
    printf '%-4s %10s %10s %8s %8s\n' "$r" "$t_rsh" "$t_wrsh" "$ratio" "${frames:-?}"
done
echo "ratio = wrsh time / rsh time (below 1: wrsh drains faster)"
