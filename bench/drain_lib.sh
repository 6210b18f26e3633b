# Shared by the drain and idle benchmarks (sourced): the binary and run count from the arguments, the
# loopback server's address and test user, the 20 MiB of 80-column lines they drain, a stop with
# a reason when the binary or the server is missing, and the panes' tmux server and work directory.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wrsh=${1:-$top/build/remote/wrsh}
runs=${2:-3}
host=127.0.0.1
user=rshtest
lines=262144  # 80 bytes each: 20 MiB
output="yes \$(printf %079d 0) 2>/dev/null | head -n $lines"

[ -x "$wrsh" ] || { echo "${0##*/}: no wrsh at $wrsh" >&2; exit 1; }
(exec 3<>"/dev/tcp/$host/514") 2>/dev/null ||
    { echo "${0##*/}: no remote-shell server on $host:514 (scripts/rshd.sh start)" >&2; exit 1; }

# pane_work NAME [STOP]: for the drains into tmux panes, a tmux server of their own (socket
# NAME-PID) and a work directory that is also the registry of running instances, so that no other
# running wrsh cascades these windows; both go at exit, after the command STOP when there is one.
pane_work() {
    socket="wrsh-$1-$$"
    pane_stop=${2:-}
    work=$(mktemp -d)
    trap pane_cleanup EXIT
    export LANG=C.UTF-8
    export XDG_RUNTIME_DIR=$work
}
pane_cleanup() {
    [ -z "$pane_stop" ] || "$pane_stop"
    tmux -L "$socket" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"  # the server leaves its socket behind
    rm -rf "$work"
}
