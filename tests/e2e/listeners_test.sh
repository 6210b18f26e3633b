#!/usr/bin/env bash
# After the test command's set-up, with the loopback server running: nothing listens on the
# remote-shell ports 512-514 (exec, login, shell) at any address but loopback, neither in the
# machine's own network namespace (that of process 1), nor in the one the test command was
# started in (WRSH_OUTER_NET_PID), nor in this one.
set -uo pipefail

# wide_listeners TABLE: the listeners of a /proc/net/tcp or tcp6 table on ports 512-514 whose
# address is not loopback (127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6), as ADDRESS:PORT.
wide_listeners() {
    awk 'NR > 1 && $4 == "0A" {
        split($2, local, ":")
        port = local[2]
        if (port != "0200" && port != "0201" && port != "0202") next
        address = local[1]
        if (length(address) == 8 && substr(address, 7, 2) == "7F") next
        if (address == "00000000000000000000000001000000") next
        if (substr(address, 1, 24) == "0000000000000000FFFF0000" && substr(address, 31, 2) == "7F") next
        print address ":" port
    }' "$1" 2>/dev/null
}

failures=0
tables=(/proc/1/net/tcp /proc/1/net/tcp6 /proc/self/net/tcp /proc/self/net/tcp6)
if [ -n "${WRSH_OUTER_NET_PID:-}" ]; then
    tables+=("/proc/$WRSH_OUTER_NET_PID/net/tcp" "/proc/$WRSH_OUTER_NET_PID/net/tcp6")
fi
for table in "${tables[@]}"; do
    [ -r "$table" ] || continue
    found=$(wide_listeners "$table")
    if [ -n "$found" ]; then
        echo "FAIL $table: listeners beyond loopback on ports 512-514 (hex):" $found >&2
        failures=$((failures + 1))
    fi
done
if ! [ -r /proc/1/net/tcp ]; then
    echo "FAIL cannot read the machine's own listeners in /proc/1/net/tcp" >&2
    failures=$((failures + 1))
fi
[ "$failures" -gt 0 ] && exit 1
echo "listeners_test: nothing on ports 512-514 beyond loopback"
