# Shared by the end-to-end tests of the second connection (sourced after terminal_lib.sh or
# x11_lib.sh): WRSH_SIGNALS=remote, a remote command that sleeps for ten minutes and writes down
# the signal that ended it, and the check that the signal came and the sleep is gone.
export WRSH_SIGNALS=remote

# The remote commands run as $user, who may write here and nowhere in $work.
signals=$(mktemp -d /tmp/wrsh-signals.XXXXXX)
chmod 1777 "$signals"
trap 'rm -rf "$signals"; cleanup' EXIT
marks=0

# sleeper: a new mark in $mark and the command for it. The shell waits for the sleep in the
# foreground, in the process group the server signals; each trap runs once the sleep has ended.
sleeper() {
    marks=$((marks + 1))
    mark=$$$marks
    local trap sig
    for sig in INT TERM HUP; do
        trap+="trap 'echo $sig >$signals/$mark' $sig; "
    done
    command="${trap}echo sleeping; sleep 600.$mark"
}

sleep_pid() { pgrep -u "$user" -f "^sleep 600\\.$1\$" | head -n 1; }

# gone PID: no such process, or one that has ended and waits to be reaped.
gone() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

# expect_sleeping WHAT: the sleep of $mark runs within 10 seconds; its PID in $sleeping.
expect_sleeping() {
    sleeping=
    until_true 10 eval 'sleeping=$(sleep_pid "$mark"); [ -n "$sleeping" ]' && return 0
    fail "$1: the remote sleep did not start"
    return 1
}

# expect_ended SIGNAL WHAT: within 10 seconds of the close the remote sleep of $mark is gone and
# its shell got SIGNAL (INT, TERM or HUP). A command left running would sleep for ten minutes.
expect_ended() {
    if ! until_true 10 gone "$sleeping"; then
        fail "$2: the remote sleep still runs 10 seconds after the close"
        kill "$sleeping" 2>/dev/null
        return 1
    fi
    until_true 10 test -s "$signals/$mark"
    local got
    got=$(cat "$signals/$mark" 2>/dev/null)
    [ "$got" = "$1" ] || fail "$2: the remote command got '${got:-no signal}', expected $1"
}
