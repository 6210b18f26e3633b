#!/usr/bin/env bash
# The registry of running instances cannot keep wrsh from starting: another user's
# /tmp/wrsh-UID (a symbolic link, a directory of theirs, a file) leaves the program running as a
# first instance with one note on standard error; a registry lock that another process holds is
# waited for a bounded time; an earlier instance that does not answer counts as none; and a
# termination signal during start-up (a box shown before any window among its waits) ends the
# program at once with exit code 0, the terminal as it was.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

# The victim and the attacker: two user ids without accounts, chosen per run so that no other
# run's /tmp/wrsh-UID is touched. The victim has no login name, so its command is refused with a
# box, which is enough to show that the program ran.
victim=$((60000 + $$ % 2000))
attacker=$((victim + 2000))
planted=/tmp/wrsh-$victim
as() { local uid=$1; shift; setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }
trap 'rm -rf "$planted"; cleanup' EXIT
chmod 755 "$work"  # the victim reads its scripts and writes its standard error here

# The victim runs a copy of the binary: the clone may lie where other users cannot reach (/root).
mkdir -m 755 "$work/bin" && cp "$WRSH" "$work/bin/wrsh"
printf 'exec setpriv --reuid=%d --regid=%d --clear-groups env -u XDG_RUNTIME_DIR %q "$@" 2>>%q\n' \
    "$victim" "$victim" "$work/bin/wrsh" "$work/victim.err" >"$work/victim-wrsh"
chmod 755 "$work/victim-wrsh"
touch "$work/victim.err"
chmod 666 "$work/victim.err"

for kind in link directory file; do
    rm -rf "$planted"
    : >"$work/victim.err"
    case $kind in
        link) as "$attacker" ln -s /tmp "$planted" ;;
        directory) as "$attacker" mkdir -m 700 "$planted" ;;
        file) as "$attacker" touch "$planted" ;;
    esac
    WRSH=$work/victim-wrsh start "victim-$kind" "$host" "$user" echo hi
    if expect_shown "victim-$kind" "[ OK ]" "another user's $kind"; then
        tm send-keys -t "victim-$kind" Enter
    fi
    expect_code "victim-$kind" 1 "another user's $kind as /tmp/wrsh-UID"
    # One note, and besides it only the refusal's box, which the terminal display repeats on
    # standard error once the terminal is given back.
    notes=$(grep -c "running without other instances" "$work/victim.err")
    others=$(grep -v "running without other instances" "$work/victim.err")
    [ "$notes" = 1 ] && [ "$others" = "wrsh: $title: cannot find the login name of user id $victim" ] ||
        fail "another user's $kind: expected one note on standard error, got: $(cat "$work/victim.err")"
done

# A lock held by another process: a SIGTERM while wrsh waits for it ends it at once with 0.
mkdir -p -m 700 "$work/wrsh"
lock=$work/wrsh/registry.lock
: >"$lock"
flock "$lock" sleep 60 &
holder=$!
# wrsh_pid NAME [PROGRAM]: the process of PROGRAM (wrsh) that session NAME runs.
wrsh_pid() { pgrep -P "$(tm display -p -t "$1" '#{pane_pid}')" -x "${2:-wrsh}" | head -1; }
start held "$host" "$user" echo hi
until_true 5 wrsh_pid held >/dev/null || fail "the program did not start"
pid=$(wrsh_pid held)
began=$(date +%s%N)
kill -TERM "$pid"
expect_code held 0 "SIGTERM while the registry lock is held"
elapsed_ms=$((($(date +%s%N) - began) / 1000000))
[ "$elapsed_ms" -lt 1500 ] || fail "SIGTERM while the registry lock is held: ended after $elapsed_ms ms"
expect_restored held "after SIGTERM during start-up"

# Without the signal, the held lock costs at most its time limit, then the program runs alone.
start waited "$host" "$user" echo waited
expect_shown waited "Press Return:" "a start with the registry lock held"
tm send-keys -t waited Enter
expect_code waited 1 "a start with the registry lock held"
# flock runs its command as a child, which holds the lock and the test's output open.
pkill -P "$holder" 2>/dev/null
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

# A message box shown before any window (a console that could not open) ends on SIGTERM and on
# SIGHUP as the rest of start-up does: at once, with exit code 0, the terminal as it was.
for signal in TERM HUP; do
    WRSH=$STARTUP_BOX start "box-$signal"
    expect_shown "box-$signal" "[ OK ]" "the start-up box before SIG$signal" || continue
    kill -"$signal" "$(wrsh_pid "box-$signal" startup_box)"
    expect_code "box-$signal" 0 "SIG$signal during a start-up box"
    expect_restored "box-$signal" "after SIG$signal during a start-up box"
done

# An earlier instance on the same terminal that does not answer (held by SIGSTOP) counts as none:
# the next one opens where a first instance does (its caption on row 3, not cascaded to row 4)
# and shows its output, with no error box. The earlier one is stopped once it has registered, in
# a registry of their own.
mkdir -m 700 "$work/stopped-run"
cat >"$work/after-stopped" <<EOF
#!/bin/sh
export XDG_RUNTIME_DIR=$(printf '%q' "$work/stopped-run")
$(printf '%q' "$WRSH") $host $user sleep 60 </dev/tty 2>/dev/null &
echo \$! >$(printf '%q' "$work/stopped.pid")
for i in \$(seq 100); do ls \$XDG_RUNTIME_DIR/wrsh/*.sock >/dev/null 2>&1 && break; sleep 0.1; done
kill -STOP \$!
exec $(printf '%q' "$WRSH") $host $user echo beside
EOF
chmod +x "$work/after-stopped"
WRSH=$work/after-stopped start after-stopped
if expect_shown after-stopped "Press Return:" "an instance after a stopped one"; then
    row_has after-stopped 3 "$title" && ! row_has after-stopped 4 "$title" ||
        fail "an instance after a stopped one: not at a first instance's place:
$(screen after-stopped)"
    expect_top after-stopped "beside" "an instance after a stopped one"
    tm send-keys -t after-stopped Enter
    expect_code after-stopped 1 "an instance after a stopped one"
fi
stopped=$(cat "$work/stopped.pid")
kill -CONT "$stopped"
kill -TERM "$stopped"

finish
