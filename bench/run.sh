#!/usr/bin/env bash
# Every benchmark of wrsh in one run, each next to its reference measured in the same run: builds
# in Release mode, starts a private loopback remote-shell server in a network namespace of its
# own, and prints one table, which it also writes with a plot to bench/results/.
#
#   bench/run.sh [--base WRSH] [--runs N]
#
#   --base WRSH   also time this wrsh binary (an older build) in batch mode at 80 x 25
#   --runs N      interleaved runs per figure, medians reported (default 5, at least 5)
#
# Figures:
# - batch: 20 MiB of remote output (80-column lines, 60-column lines, no line feeds) through
#   wrsh in batch mode at 80 x 25, 132 x 50 and 200 x 60, beside the reference client (rsh) and
#   the same command run locally, both to /dev/null; at 80 x 25 also wrsh with a paint per
#   message (WRSH_PAINT=each) and the --base binary;
# - stream: the same three outputs at 80 x 25 through stream mode (WRSH_BATCH=stream), to
#   /dev/null and into a pipe, beside batch mode on the same command;
# - per byte: the 80-column output at 200 MiB too, wrsh and rsh at 80 x 25: the slope between the
#   two sizes is the time a byte costs beyond the fixed start; and the instructions a byte costs,
#   from callgrind, between 4 and 8 MiB (also without the block copy, and without the frames
#   and looks at input that come with the clock);
# - drain: the 80-column output into a 100 x 30 tmux pane, wrsh against rsh (bench/drain.sh);
# - X11: the same output into wrsh on the X11 display, against the X terminals running rsh
#   (bench/drain_x11.sh);
# - flood: the same drain into wrsh alone and while silent peers flood its instance socket
#   (bench/flood.sh);
# - console: console_output_bench, bytes through console_putchar, merged and per-message paints;
# - idle: the CPU share of wrsh waiting at its prompt in each display (bench/idle.sh);
# - start-up: a trivial remote command (true) through wrsh in batch mode and through rsh, side by
#   side, each started directly (batch mode is the default with standard output not a terminal);
# - peak RSS of the same two runs, and of wrsh and rsh over the 80-column output.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-release
base=""
runs=5
while [ $# -gt 0 ]; do
    case $1 in
    --base) base=$(realpath "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--base WRSH] [--runs N]" >&2; exit 2 ;;
    esac
done
[ "$runs" -ge 5 ] 2>/dev/null || { echo "run.sh: at least 5 runs" >&2; exit 2; }

# The server binds 127.0.0.1:514, which must not clash with any other on this machine: the
# whole run happens in a network namespace of its own, with a state directory of its own.
if [ "${WRSH_BENCH_INSIDE:-}" != 1 ]; then
    . "$top/scripts/setup.sh"
    install_missing cmake g++ libbenchmark-dev tmux rsh-client time gnuplot-nox valgrind
    # Only this run needs them: the X terminals wrsh is measured against, and their font.
    install_missing xvfb xdotool x11-utils xterm rxvt-unicode stterm alacritty fonts-dejavu-core
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWRSH_BENCH=ON >/dev/null
    cmake --build "$build" -j8 --target wrsh console_output_bench >/dev/null
    args=(--runs "$runs")
    [ -n "$base" ] && args+=(--base "$base")
    exec unshare -n env WRSH_BENCH_INSIDE=1 bash "$0" "${args[@]}"
fi

ip link set lo up
unset WRSH_DISPLAY  # the start-up figures take the default display: batch mode
work=$(mktemp -d /tmp/wrsh-bench.XXXXXX)
export WRSH_RSHD_STATE=$work/rshd
export XDG_RUNTIME_DIR=$work/runtime  # no other running wrsh cascades this one's window
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
    "$top/scripts/rshd.sh" stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$top/scripts/rshd.sh" start >/dev/null

wrsh=$build/remote/wrsh
host=127.0.0.1
user=rshtest
mib=20
big_mib=200  # the second size of the slope
lines80() { echo "yes \$(printf %079d 0) 2>/dev/null | head -c $(($1 << 20))"; }
declare -A commands=(
    [lines80]="$(lines80 $mib)"
    [lines60]="yes \$(printf %059d 0) 2>/dev/null | head -c $((mib << 20))"
    [nolf]="head -c $((mib << 20)) /dev/zero | tr '\\000' x"
)
streams=(lines80 lines60 nolf)
sizes=(80x25 132x50 200x60)
results=$top/bench/results
mkdir -p "$results"
samples=$work/samples  # one line per measurement: NAME VALUE
: >"$samples"

# seconds COMMAND...: wall time of COMMAND in seconds, its output discarded.
seconds() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    awk -v d=$((t1 - t0)) 'BEGIN { printf "%.4f", d / 1e9 }'
}
note() { echo "$1 $2" >>"$samples"; }
# rss COMMAND...: the peak resident set of COMMAND in KiB (GNU time's %M).
rss() { /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -1; }
median() {
    awk -v k="$1" '$1 == k { print $2 }' "$samples" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
              else printf "%.4f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
batch() {  # batch BINARY SIZE STREAM [ENV...]
    local binary=$1 cols=${2%x*} rows=${2#*x} stream=$3
    shift 3
    seconds env COLUMNS="$cols" LINES="$rows" WRSH_DISPLAY=headless "$@" \
        "$binary" $host $user "${commands[$stream]}"
}

piped() {  # piped BINARY STREAM: stream mode at 80 x 25 with its output read through a pipe
    local binary=$1 stream=$2
    seconds bash -c '"$@" | cat >/dev/null' bash env COLUMNS=80 LINES=25 WRSH_DISPLAY=headless \
        WRSH_BATCH=stream "$binary" $host $user "${commands[$stream]}"
}

echo "run.sh: $runs interleaved runs of every figure" >&2
for ((r = 1; r <= runs; r++)); do
    echo "run.sh: run $r" >&2
    for stream in "${streams[@]}"; do
        note "rsh.$stream" "$(seconds rsh -l $user $host "${commands[$stream]}")"
        note "local.$stream" "$(seconds bash -c "${commands[$stream]}")"
        note "each.$stream" "$(batch "$wrsh" 80x25 "$stream" WRSH_PAINT=each)"
        note "stream.$stream" "$(batch "$wrsh" 80x25 "$stream" WRSH_BATCH=stream)"
        note "piped.$stream" "$(piped "$wrsh" "$stream")"
        [ -n "$base" ] && note "base.$stream" "$(batch "$base" 80x25 "$stream")"
        for size in "${sizes[@]}"; do
            note "wrsh.$stream.$size" "$(batch "$wrsh" "$size" "$stream")"
        done
    done
    note big.rsh "$(seconds rsh -l $user $host "$(lines80 $big_mib)")"
    note big.wrsh "$(seconds env COLUMNS=80 LINES=25 WRSH_DISPLAY=headless "$wrsh" $host $user \
        "$(lines80 $big_mib)")"
    # Start-up: short runs, so four pairs a run, the first of a pair alternating.
    for ((i = 0; i < 4; i++)); do
        if (((r + i) % 2)); then
            note start.rsh "$(seconds rsh -l $user $host true)"
            note start.wrsh "$(seconds "$wrsh" $host $user true)"
        else
            note start.wrsh "$(seconds "$wrsh" $host $user true)"
            note start.rsh "$(seconds rsh -l $user $host true)"
        fi
    done
    note rss.wrsh.true "$(rss "$wrsh" $host $user true)"
    note rss.rsh.true "$(rss rsh -l $user $host true)"
    note rss.wrsh.lines80 "$(rss "$wrsh" $host $user "${commands[lines80]}")"
    note rss.rsh.lines80 "$(rss rsh -l $user $host "${commands[lines80]}")"
done

# Instructions a byte, from callgrind: the difference between 8 and 4 MiB of the 80-column
# output at 80 x 25, per byte; also without the discard's block copy, which valgrind counts a
# byte at a time (a string instruction each) where the processor runs it as one instruction; and
# also without what the clock brings, the frames and the looks at input: under valgrind a byte
# takes some fifty times as long, and those come that much more often a byte.
instructions() {  # instructions MIB: "TOTAL COPY TIMED" of a batch run
    local out=$work/callgrind.$1
    env COLUMNS=80 LINES=25 WRSH_DISPLAY=headless valgrind --tool=callgrind \
        --callgrind-out-file="$out" "$wrsh" $host $user "$(lines80 "$1")" </dev/null \
        >/dev/null 2>&1 || true
    {
        callgrind_annotate "$out" 2>/dev/null |
            awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print "total", $1 }
                 /__mem(cpy|move)_[a-z0-9_]*unaligned_erms/ && !copy { gsub(",", "", $1); copy = $1; print "copy", $1 }'
        callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
            awk '/win::core::present\(\)|win::core::take_input\(\)/ { gsub(",", "", $1); print "timed", $1 }'
    } | awk '{ v[$1] += $2 } END { print v["total"] + 0, v["copy"] + 0, v["timed"] + 0 }'
}
read -r ir4 copy4 timed4 < <(instructions 4)
read -r ir8 copy8 timed8 < <(instructions 8)

# The tmux drain: bench/drain.sh prints one row per run: run rsh_s wrsh_s ratio frames headless_s.
drain=$("$top/bench/drain.sh" "$wrsh" "$runs" 2>&1 || true)
echo "$drain" | awk '$1 ~ /^[0-9]+$/ { print "drain.rsh", $2; print "drain.wrsh", $3;
                                       print "drain.ratio", $4; print "drain.headless", $6 }' \
    >>"$samples"

# The flood: bench/flood.sh prints one row per run: run alone_s flooded_s ratio alone_gap flooded_gap.
flood=$("$top/bench/flood.sh" "$wrsh" "$runs" 2>&1 || true)
echo "$flood" | awk '$1 ~ /^[0-9]+$/ { print "flood.alone", $2; print "flood.flooded", $3;
                                       print "flood.gap", $6 }' >>"$samples"

# X11: bench/drain_x11.sh prints its medians last: median headless_s x11_s ratio, then a time and
# a ratio per terminal, named in its header.
x11=$("$top/bench/drain_x11.sh" "$wrsh" "$runs" 2>&1 || true)

# Idle at the prompt in each display over 10 s, from the run time the kernel accounted
# (bench/idle.sh): three shares in percent of a core, batch, terminal and X11.
idle=$("$top/bench/idle.sh" "$wrsh" 10 2>/dev/null |
    awk 'seen == 1 { print $1, $2, $3; seen = 2 } $1 == "batch" && !seen { seen = 1 }')

# The console benchmark: median of five repetitions, merged paints and a paint per message.
console_bench() {
    env "$@" "$build/bench/console_output_bench" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '$1 ~ /_median"?$/ { gsub(/"/, "", $1); sub(/^BM_/, "", $1); sub(/_median$/, "", $1);
                                     printf "%s %s\n", $1, $6 / 1048576 }'
}
console_merged=$(console_bench WRSH_PAINT=merged)
console_each=$(console_bench WRSH_PAINT=each)

mbs() {  # mbs SECONDS: MiB per second of the stream
    awk -v s="$1" -v m=$mib 'BEGIN { if (s + 0 > 0) printf "%.1f", m / s; else print "-" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f", a / b; else print "-" }'; }

table=$results/latest.txt
plot_data=$results/throughput.dat
{
    echo "wrsh benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$top" rev-parse --short HEAD)"
    echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "medians of $runs interleaved runs; throughput in MiB/s of $mib MiB; ratios against rsh to /dev/null in the same run"
    echo
    printf '%-8s %-8s %9s %9s %9s %11s\n' stream size wrsh rsh local wrsh/rsh
    for stream in "${streams[@]}"; do
        for size in "${sizes[@]}"; do
            w=$(median "wrsh.$stream.$size")
            printf '%-8s %-8s %9s %9s %9s %11s\n' "$stream" "$size" "$(mbs "$w")" \
                "$(mbs "$(median "rsh.$stream")")" "$(mbs "$(median "local.$stream")")" \
                "$(ratio "$(median "rsh.$stream")" "$w")"
        done
    done
    echo
    echo "80 x 25 batch: merged paints (the default) against a paint per message and the base build"
    printf '%-8s %9s %9s %9s %14s %14s\n' stream merged each base merged/each each/base
    for stream in "${streams[@]}"; do
        m=$(median "wrsh.$stream.80x25")
        e=$(median "each.$stream")
        b=$(median "base.$stream")
        printf '%-8s %9s %9s %9s %14s %14s\n' "$stream" "$(mbs "$m")" "$(mbs "$e")" "$(mbs "$b")" \
            "$(ratio "$e" "$m")" "$(ratio "$b" "$e")"
    done
    echo
    echo "80 x 25: stream mode (WRSH_BATCH=stream) against batch mode on the same command, seconds (ratio stream/batch, at most 1.1 is the target)"
    printf '%-8s %9s %9s %9s %14s %14s\n' stream batch stream piped stream/batch piped/batch
    for stream in "${streams[@]}"; do
        m=$(median "wrsh.$stream.80x25")
        t=$(median "stream.$stream")
        p=$(median "piped.$stream")
        printf '%-8s %9s %9s %9s %14s %14s\n' "$stream" "$m" "$t" "$p" "$(ratio "$t" "$m")" "$(ratio "$p" "$m")"
    done
    echo
    echo "per byte beyond the fixed start, 80-column lines at 80 x 25: the slope between $mib and $big_mib MiB (ns a byte), the whole runs' ratios"
    printf '%-10s %-10s %-14s %-14s %-18s\n' wrsh rsh wrsh/rsh-$mib wrsh/rsh-$big_mib instructions/byte
    slope() { awk -v a="$1" -v b="$2" -v m=$((big_mib - mib)) 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", (b - a) * 1e9 / (m * 1048576); else print "-" }'; }
    printf '%-10s %-10s %-14s %-14s %-18s\n' "$(slope "$(median wrsh.lines80.80x25)" "$(median big.wrsh)")" \
        "$(slope "$(median rsh.lines80)" "$(median big.rsh)")" \
        "$(ratio "$(median wrsh.lines80.80x25)" "$(median rsh.lines80)")" \
        "$(ratio "$(median big.wrsh)" "$(median big.rsh)")" \
        "$(awk -v a="$ir4" -v b="$ir8" -v ca="$copy4" -v cb="$copy8" -v ta="$timed4" -v tb="$timed8" 'BEGIN { n = 4 * 1048576; if (b > a) printf "%.0f (%.0f without the block copy, %.0f also without frames and looks)", (b - a) / n, (b - a - (cb - ca)) / n, (b - a - (cb - ca) - (tb - ta)) / n; else print "-" }')"
    echo
    echo "tmux drain, 20 MiB of 80-column lines in a 100 x 30 pane (seconds; ratio wrsh/rsh, at most 1 is the target)"
    printf '%-10s %-10s %-10s %-14s\n' rsh wrsh ratio wrsh-headless
    printf '%-10s %-10s %-10s %-14s\n' "$(median drain.rsh)" "$(median drain.wrsh)" \
        "$(ratio "$(median drain.wrsh)" "$(median drain.rsh)")" "$(median drain.headless)"
    echo
    echo "silent peers flooding the instance socket, the same drain (seconds; ratio flooded/alone, at most 1.2 is the target)"
    printf '%-10s %-10s %-10s %-18s\n' alone flooded ratio flooded-gap-ms
    printf '%-10s %-10s %-10s %-18s\n' "$(median flood.alone)" "$(median flood.flooded)" \
        "$(ratio "$(median flood.flooded)" "$(median flood.alone)")" "$(median flood.gap)"
    echo
    echo "X11, 20 MiB of 80-column lines: wrsh on the X11 display, and X terminals running rsh in as many cells (seconds; each terminal's ratio is its time / wrsh's)"
    echo "$x11" | awk '/^run / { for (i = 2; i <= NF; i++) head[i] = $i } /^median / {
        printf "wrsh-x11 %s (headless %s)", $3, $2
        for (i = 5; i < NF; i += 2) { name = head[i]; sub(/_s$/, "", name); printf ", %s %s (%s)", name, $i, $(i + 1) }
        print "" }'
    echo
    echo "console_output_bench (MiB/s through console_putchar, 80 x 24 window)"
    printf '%-22s %9s %9s\n' benchmark merged each
    join <(echo "$console_merged" | sort) <(echo "$console_each" | sort) |
        awk '{ printf "%-22s %9.1f %9.1f\n", $1, $2, $3 }'
    echo
    echo "start-up of a trivial command (true), seconds: wrsh batch $(median start.wrsh), rsh $(median start.rsh), ratio $(ratio "$(median start.wrsh)" "$(median start.rsh)") (target at most 1.0)"
    read -r idle_batch idle_terminal idle_x11 <<<"${idle:-- - -}"
    echo "idle at the prompt (10 s, % of a core): batch ${idle_batch}, terminal ${idle_terminal}, x11 ${idle_x11} (target at most 0.05)"
    echo "peak RSS of a batch run of true: wrsh $(median rss.wrsh.true) KiB, rsh $(median rss.rsh.true) KiB (target at most 3072 KiB)"
    echo "peak RSS over the 80-column output: wrsh $(median rss.wrsh.lines80) KiB, rsh $(median rss.rsh.lines80) KiB (target at most 3072 KiB)"
} | tee "$table"

{
    echo "# stream size wrsh_MiBs rsh_MiBs local_MiBs"
    for stream in "${streams[@]}"; do
        for size in "${sizes[@]}"; do
            echo "$stream-$size $(mbs "$(median "wrsh.$stream.$size")") $(mbs "$(median "rsh.$stream")") $(mbs "$(median "local.$stream")")"
        done
    done
} >"$plot_data"
gnuplot <<EOF
set terminal png size 1000,500
set output "$results/throughput.png"
set title "wrsh batch mode against rsh and the local command, MiB/s (log scale)"
set style data histogram
set style histogram clustered gap 1
set style fill solid border -1
set logscale y
set xtics rotate by -30
set key top left
plot "$plot_data" using 2:xtic(1) title "wrsh", "" using 3 title "rsh", "" using 4 title "local"
EOF
echo "run.sh: wrote $table and $results/throughput.png" >&2
