#!/usr/bin/env bash
# The CPU share of wrsh waiting at its prompt ("Press Return" after a command with no output) in
# each display: batch (headless, standard input an open pipe that stays silent), the terminal
# display in a tmux pane, and the X11 display under a virtual X server of its own. The share is
# the run time the kernel accounted to the process (/proc/PID/task/*/schedstat, nanoseconds)
# over SECONDS of wall time, so a wait that wakes now and then shows although it never fills a
# clock tick. Target: at most 0.05% of a core in each display. Then the per-call costs of the
# busy path (win_bench), each also as a ratio to one system call measured in the same run.
#
#   bench/idle.sh [WRSH] [SECONDS]   WRSH defaults to build/remote/wrsh, SECONDS to 10
#
# Needs the loopback remote-shell server (scripts/rshd.sh start), tmux and Xvfb; a display whose
# program is missing is reported as "-". The per-call costs need a build with WRSH_BENCH on.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/drain_lib.sh"
wrsh=$(realpath "$wrsh")
seconds=${2:-10}

pids=()
stop_pids() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
}
pane_work idle stop_pids

# run_ns PID: nanoseconds the process has run on a CPU so far, all its threads together.
run_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'
}

# share PID: sets `result` to the process's CPU share in percent of one core over the next
# SECONDS ("-" when it is gone). The displays' runs set `result` rather than print it, so that
# they run in this shell, which knows every process to end.
result=-
share() {
    local before after
    result=-
    [ -r "/proc/$1/schedstat" ] || return
    before=$(run_ns "$1")
    sleep "$seconds"
    after=$(run_ns "$1")
    [ -n "$after" ] && [ "$after" != 0 ] || return
    result=$(awk -v d=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.3f", 100 * d / (s * 1e9) }')
}

# The console prints its prompt once the command has ended; a second is ample for `true`.
settle() { sleep 1; }

batch() {
    mkfifo "$work/in"
    WRSH_DISPLAY=headless "$wrsh" "$host" "$user" true <"$work/in" >"$work/batch.out" 2>&1 &
    local pid=$!
    pids+=("$pid")
    exec 6>"$work/in"  # standard input stays open and silent
    settle
    share "$pid"
    exec 6>&-  # its end closes the window
    wait "$pid" 2>/dev/null
}

terminal() {
    result=-
    command -v tmux >/dev/null || return
    tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 \
        "TERM=tmux-256color exec $wrsh $host $user true"
    local i pid
    for ((i = 0; i < 100; i++)); do
        tmux -L "$socket" capture-pane -p | grep -q "Press Return" && break
        sleep 0.05
    done
    pid=$(tmux -L "$socket" display-message -p '#{pane_pid}' 2>/dev/null)
    [ -n "$pid" ] || return
    share "$pid"
    tmux -L "$socket" send-keys Enter 2>/dev/null
}

x11() {
    result=-
    command -v Xvfb >/dev/null || return
    exec 5<> <(:)
    Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    local xvfb=$! number pid
    pids+=("$xvfb")
    read -r -t 20 number <&5 || return
    exec 5<&-
    DISPLAY=:$number WRSH_DISPLAY=x11 "$wrsh" "$host" "$user" true </dev/null >/dev/null 2>&1 &
    pid=$!
    pids+=("$pid")
    settle
    share "$pid"
    kill -TERM "$pid" 2>/dev/null  # a close request
    wait "$pid" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
}

echo "idle at the prompt over $seconds s, percent of one core (target at most 0.05)"
batch
batch_share=$result
terminal
terminal_share=$result
x11
x11_share=$result
printf '%-10s %-10s %-10s\n' batch terminal x11
printf '%-10s %-10s %-10s\n' "$batch_share" "$terminal_share" "$x11_share"

bench=$(dirname "$(dirname "$wrsh")")/bench/win_bench
[ -x "$bench" ] || exit 0
echo
# Time per item (a peek, a cycle, a message) from the items-per-second column.
"$bench" --benchmark_format=csv \
    --benchmark_filter='PeekEmptyWhileBusy|ClockReading|ReferenceSystemCall|ReferencePoll|InvalidatePeekPaint|DispatchMillion' \
    2>/dev/null | awk -F, '
    NR > 1 {
        gsub(/"/, "", $1); sub(/^BM_/, "", $1); sub(/\/.*/, "", $1)
        ns[NR] = 1e9 / $7; name[NR] = $1
        if ($1 == "ReferenceSystemCall") syscall = ns[NR]
    }
    END {
        for (i = 2; i <= NR; i++)
            printf "%-28s %9.1f ns per item  (%.3f of one system call)\n", name[i], ns[i], ns[i] / syscall
    }'
