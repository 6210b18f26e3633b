#!/usr/bin/env bash
# Serving other instances never holds up the output: a 20 MB run in a tmux pane while a flood of
# silent peers connects to its instance socket takes at most 1.2 times as long as the same run
# without them, measured side by side (alternating, median of three each).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

lines=262144  # 80 bytes each: 20 MiB
remote="yes \$(printf %079d 0) 2>/dev/null | head -n $lines"
flooder=

# Every 20 ms a new peer connects to each instance socket and says nothing for 3 seconds; one
# process holds them all, so that the flood itself costs the machine little.
flood() {
    exec perl -MIO::Socket::UNIX -MTime::HiRes=sleep,time -e '
        my @held;
        while (1) {
            for my $socket (glob "$ARGV[0]/*.sock") {
                my $peer = IO::Socket::UNIX->new(Peer => $socket, Type => SOCK_STREAM, Blocking => 0);
                push @held, [time, $peer] if $peer;
            }
            @held = grep { time - $_->[0] < 3 } @held;
            sleep 0.02;
        }' "$XDG_RUNTIME_DIR/wrsh"
}
stop_flood() {
    [ -n "$flooder" ] || return 0
    kill "$flooder" 2>/dev/null
    wait "$flooder" 2>/dev/null
    flooder=
}
trap 'stop_flood; cleanup' EXIT

# timed NAME: runs the 20 MB command in pane NAME with Enter typed ahead, so that wrsh ends once
# the output is shown; prints the run's wall time in milliseconds.
timed() {
    local name=$1
    printf 'b=$(date +%%s%%N); TERM=tmux-256color %q %s %s %q; r=$?; e=$(date +%%s%%N); echo $r $(((e - b) / 1000000)) >%q; exec sleep 600\n' \
        "$WRSH" "$host" "$user" "$remote" "$work/$name.ms" >"$work/$name.run"
    tm -f /dev/null new-session -d -s "$name" -x 100 -y 30 "sh $work/$name.run"
    tm set-option -t "$name" status off >/dev/null
    full_screen() { [ "$(flags "$name" '#{alternate_on}')" = 1 ]; }
    until_true 10 full_screen
    tm send-keys -t "$name" Enter
    until_true 120 test -s "$work/$name.ms"
    tm kill-session -t "$name"
    local code ms
    read -r code ms <"$work/$name.ms" 2>/dev/null
    if [ "${code:-}" != 1 ]; then
        echo "$name: the run did not end normally (exit code ${code:-none})" >&2
        ms=0
    fi
    echo "$ms"
}

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

plain=() flooded=()
for round in 1 2 3; do
    plain+=("$(timed "plain$round")")
    flood &
    flooder=$!
    flooded+=("$(timed "flooded$round")")
    stop_flood
done
for ms in "${plain[@]}" "${flooded[@]}"; do
    [ "$ms" -gt 0 ] || fail "a timed run did not end normally"
done
ratio=$(awk -v a="$(median "${flooded[@]}")" -v b="$(median "${plain[@]}")" \
    'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "none" }')
echo "20 MB run: ${plain[*]} ms alone, ${flooded[*]} ms with silent peers flooding; ratio $ratio"
if [ "$ratio" = none ] || awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }'; then
    fail "the flooded run took $ratio times as long, more than 1.2"
fi
finish
