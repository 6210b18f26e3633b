#!/usr/bin/env bash
# The time to drain a 20 MiB remote output (80-column lines) into wrsh on the X11 display, next to
# wrsh on the headless display draining the same output and to the X terminals installed here
# running the reference client (rsh) on it, measured side by side in each run.
#
#   bench/drain_x11.sh [WRSH] [RUNS]    WRSH defaults to build/remote/wrsh, RUNS to 3
#
# Needs the loopback remote-shell server (scripts/rshd.sh start), Xvfb and xdotool; starts a
# virtual X server of its own (1024 x 768, no TCP listener). The headless screen is as many cells
# (128 x 48), so that both windows have the same size: the console's cost per byte depends on it.
# Each run's time is the whole program's wall time, from start to exit. The headless run gets its
# Enter on standard input; the X11 run gets it typed into its window as soon as the window shows
# (it waits in the type-ahead until the output ends), so both end once the output is drained and
# shown. A run whose window never showed is reported as failed and left out of the medians.
# Each X terminal found (xterm, urxvt, st, alacritty) runs rsh in as many cells as wrsh's client
# area, with DejaVu Sans Mono at 13 pixels (cells of 8 x 15 to 17 pixels, beside the 8 x 16 of
# wrsh's font), and its time runs from its start to its exit, which follows the last byte's
# arrival; its ratio is its time / wrsh's on X11 in the same run (above 1: wrsh is faster).
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/drain_lib.sh"
command="$output"

work=$(mktemp -d)
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work  # no other running wrsh cascades this one's window

exec 5<> <(:)
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 number <&5 || { echo "drain_x11: Xvfb did not start" >&2; exit 1; }
exec 5<&-
export DISPLAY=:$number

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

headless() {
    local start
    start=$(now)
    printf '\r' | COLUMNS=128 LINES=48 WRSH_DISPLAY=headless "$wrsh" "$host" "$user" "$command" \
        >/dev/null
    elapsed "$start"
}

# window_of PID: the X window that process PID shows, once shown (up to 4 s); nothing if none.
window_of() {
    local id="" i
    for ((i = 0; i < 200; i++)); do
        id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)
        [ -n "$id" ] && break
        sleep 0.02
    done
    echo "$id"
}

x11() {
    local start pid id
    start=$(now)
    WRSH_DISPLAY=x11 "$wrsh" "$host" "$user" "$command" </dev/null &
    pid=$!
    id=$(window_of "$pid")
    if [ -z "$id" ]; then
        wait "$pid"
        echo failed
        return
    fi
    xdotool windowfocus --sync "$id" key Return
    wait "$pid"
    elapsed "$start"
}

# The X terminals that are installed, each as the command that starts it in COLS x ROWS cells
# with the font above and runs the rest of its words.
font="DejaVu Sans Mono"
terminal_names=()
declare -A terminal_commands=()
add_terminal() {  # add_terminal NAME BINARY ARGS...
    local name=$1 binary=$2
    shift 2
    command -v "$binary" >/dev/null || return 0
    terminal_names+=("$name")
    terminal_commands[$name]="$binary $*"
}
terminal_cells() {  # the X window of wrsh, less one cell for each scroll bar, in 8 x 16 cells
    WRSH_DISPLAY=x11 "$wrsh" "$host" "$user" true </dev/null &
    local pid=$! id
    id=$(window_of "$pid")
    if [ -n "$id" ]; then
        xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
                                  END { printf "%d %d\n", w / 8 - 1, h / 16 - 1 }'
        xdotool windowfocus --sync "$id" key Return
    fi
    wait "$pid"
}
read -r cols rows < <(terminal_cells)
cols=${cols:-93}
rows=${rows:-33}
add_terminal xterm xterm -geometry "${cols}x$rows" -fa "'$font:pixelsize=13'" -e
add_terminal urxvt urxvt -geometry "${cols}x$rows" -fn "'xft:$font:pixelsize=13'" -e
add_terminal st stterm -g "${cols}x$rows" -f "'$font:pixelsize=13'" -e
add_terminal alacritty alacritty -o "'font.normal.family=\"$font\"'" -o font.size=9.75 \
    -o window.dimensions.columns="$cols" -o window.dimensions.lines="$rows" -e

terminal() {  # terminal NAME: the terminal's wall time running rsh on the command
    local start
    start=$(now)
    eval "${terminal_commands[$1]} rsh -l $user $host $(printf '%q' "$command")" \
        </dev/null >/dev/null 2>&1
    elapsed "$start"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
all_headless=()
all_x11=()
all_ratio=()
declare -A all_terminal=()
declare -A all_terminal_ratio=()

echo "remote command: $command ($((lines * 80)) bytes); terminals in $cols x $rows cells"
printf '%-4s %12s %10s %8s' run headless_s x11_s ratio
for name in "${terminal_names[@]}"; do
    printf ' %12s %8s' "${name}_s" ratio
done
echo
for ((r = 1; r <= runs; r++)); do
    t_headless=$(headless)
    t_x11=$(x11)
    if [ "$t_x11" = failed ]; then
        printf '%-4s %12s %10s\n' "$r" "$t_headless" failed
        continue
    fi
    ratio=$(awk -v a="$t_x11" -v b="$t_headless" 'BEGIN { printf "%.2f", a / b }')
    printf '%-4s %12s %10s %8s' "$r" "$t_headless" "$t_x11" "$ratio"
    all_headless+=("$t_headless")
    all_x11+=("$t_x11")
    all_ratio+=("$ratio")
    for name in "${terminal_names[@]}"; do
        t=$(terminal "$name")
        tr=$(awk -v a="$t" -v b="$t_x11" 'BEGIN { printf "%.2f", a / b }')
        printf ' %12s %8s' "$t" "$tr"
        all_terminal[$name]+=" $t"
        all_terminal_ratio[$name]+=" $tr"
    done
    echo
done
printf '%-4s %12s %10s %8s' median "$(median "${all_headless[@]}")" "$(median "${all_x11[@]}")" \
    "$(median "${all_ratio[@]}")"
for name in "${terminal_names[@]}"; do
    printf ' %12s %8s' "$(median ${all_terminal[$name]})" "$(median ${all_terminal_ratio[$name]})"
done
echo
echo "ratio = x11 time / headless time (target: at most 1.2); each terminal's ratio = its time / wrsh's x11 time"
