#!/usr/bin/env bash
# The loopback server script in a root without ps and pgrep (procps), as a minimal one is: start
# brings the listener up and it serves, status sees it, and stop ends the listener and a server
# it left running, so that nothing listens afterwards. Runs in a network namespace of its own, so
# that its listener meets neither the test command's server nor any other.
set -uo pipefail

: "${WRSH:?the path of the wrsh binary}"
: "${WRSH_SOURCE:?the source tree}"
if [ -z "${RSHD_SCRIPT_TEST_INNER:-}" ]; then
    exec unshare --net -- bash -c 'ip link set lo up && RSHD_SCRIPT_TEST_INNER=1 exec bash "$1"' \
        bash "$0"
fi
. "$WRSH_SOURCE/tests/e2e/checks_lib.sh"
host=127.0.0.1
user=rshtest

work=$(mktemp -d)
wrsh_pid=
# A listener that stop left running is ended with its servers: its session's process group.
cleanup() {
    [ -n "$wrsh_pid" ] && kill "$wrsh_pid" 2>/dev/null
    local file
    for file in "$work"/state/*.pid; do
        [ -f "$file" ] && kill -- "-$(cat "$file")" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work

# ps and pgrep as on a root that lacks them.
mkdir "$work/bin"
for tool in ps pgrep; do
    printf '#!/bin/sh\necho "%s: not installed" >&2\nexit 127\n' "$tool" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
rshd() { WRSH_RSHD_STATE=$work/state PATH=$work/bin:$PATH "$WRSH_SOURCE/scripts/rshd.sh" "$@"; }
accepts() { (exec 3<>"/dev/tcp/$host/514") 2>/dev/null; }

rshd start >"$work/start.out" 2>&1 || fail "start: $(cat "$work/start.out")"
accepts || fail "start: nothing accepts on $host:514"
rshd status || fail "status: the listener is not seen running"
listener=$(cat "$work/state/ipv4.pid" 2>/dev/null)

out=$(WRSH_DISPLAY=headless timeout 60 "$WRSH" "$host" "$user" echo served </dev/null 2>&1)
grep -qx served <<<"$out" || fail "the server did not run a command: $out"

# A command still running when the server stops.
mark="sleep 301.$$"
WRSH_DISPLAY=headless timeout 60 "$WRSH" "$host" "$user" "$mark" </dev/null >/dev/null 2>&1 &
wrsh_pid=$!
remote() { pgrep -u "$user" -f "^$mark\$" >/dev/null; }
until_true 10 remote || fail "the long command was not found running"

rshd stop >"$work/stop.out" 2>&1 || fail "stop: $(cat "$work/stop.out")"
gone() { ! kill -0 "$1" 2>/dev/null; }
[ -n "$listener" ] && ! until_true 5 gone "$listener" && fail "stop: the listener $listener still runs"
accepts && fail "stop: $host:514 still accepts"
rshd status && fail "status: a listener is seen after stop"
not_remote() { ! remote; }
until_true 5 not_remote || fail "stop: the server's command still runs"

finish
