#!/usr/bin/env bash
# The loopback remote-shell server for tests and the demo: the system's in.rshd behind socat on
# 127.0.0.1:514 (and [::1]:514 when the host has IPv6 loopback), no inetd, and on 127.0.0.2 to
# 127.0.0.8, as many hosts for the tests of fanning out. Runs as root.
#
#   scripts/rshd.sh start   installs what is missing, creates the test users, starts the listeners
#                           and waits until they accept; does nothing if they already run
#   scripts/rshd.sh stop    ends the listeners and every server they left running, by PID
#   scripts/rshd.sh status  exit 0 when the IPv4 listener runs
#
# Commands run as user rshtest, whose .rhosts trusts root on both loopback addresses; user
# rshnorhosts has no .rhosts, so every login to it is refused.
#
# The listeners run with an /etc/hosts that names both loopback addresses and a name service that
# uses files only (scripts/private_names.sh): the server looks up its peer's name, and must never
# send that question to a name server off this machine. The machine's own files are not changed.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"  # install_missing, add_user, add_file, add_dir

state=${WRSH_RSHD_STATE:-/run/wrsh-rshd}
user=rshtest
refused_user=rshnorhosts
server=/usr/sbin/in.rshd
ipv4_spec=0100007F:0202                          # 127.0.0.1:514 as /proc/net/tcp shows it
ipv6_spec=00000000000000000000000001000000:0202  # [::1]:514 in /proc/net/tcp6
# More loopback addresses, each a host of its own to a client; connections to them come from
# 127.0.0.1, the loopback's source address, which .rhosts already trusts.
more_hosts=(2 3 4 5 6 7 8)
more_spec() { echo "0${1}00007F:0202"; }  # 127.0.0.N:514

home_of() { getent passwd "$1" | cut -d: -f6; }

make_users() {
    add_user "$user"
    local home
    home=$(home_of "$user")
    add_file "$home/.rhosts" '127.0.0.1 root\n::1 root\n'
    chown "$user": "$home/.rhosts"
    chmod 600 "$home/.rhosts"
    add_user "$refused_user"
    rm -f "$(home_of "$refused_user")/.rhosts"
}

loopback_names='127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n'

# The file the listeners see as /etc/hosts.
make_name_files() {
    printf "$loopback_names" >"$state/hosts"
}

# The server refuses a peer whose address it cannot name. Where / is not a mount point (a bare
# chroot) the listeners see the system's own files, so a missing /etc/hosts is created with the
# loopback names a Debian installation has.
make_system_hosts_file() {
    if ! mountpoint -q / && [ ! -e /etc/hosts ]; then
        add_file /etc/hosts "$loopback_names"
        echo "rshd: created /etc/hosts with the loopback names, for the server to name its peer"
    fi
}

# listening ENDPOINT: true when /proc shows a TCP socket listening on ENDPOINT, "0100007F:0202"
# (127.0.0.1:514) in tcp or "00000000000000000000000001000000:0202" ([::1]:514) in tcp6.
listening() {
    local table=/proc/net/tcp
    [ ${#1} -gt 13 ] && table=/proc/net/tcp6
    awk -v want="$1" '$2 == want && $4 == "0A" { found = 1 } END { exit !found }' "$table"
}

# Processes are read from /proc, not with ps or pgrep, which a minimal root may lack.
# stat_of PID: the fields of /proc/PID/stat after the command name (state, parent, process group,
# ...); fails when there is no such process. The name, in parentheses, may hold any character.
stat_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    echo "${stat##*) }"
}

# group_of PID: its process group.
group_of() {
    local fields
    fields=($(stat_of "$1")) || return 1
    echo "${fields[2]}"
}

# children_of PID: the processes whose parent it is.
children_of() {
    local entry fields
    for entry in /proc/[0-9]*; do
        fields=($(stat_of "${entry#/proc/}")) || continue
        [ "${fields[1]}" = "$1" ] && echo "${entry#/proc/}"
    done
}

# alive PIDFILE: the process it names runs (a zombie that nobody has reaped yet does not count).
alive() {
    [ -f "$1" ] || return 1
    local fields
    fields=($(stat_of "$(cat "$1")")) || return 1
    [ "${fields[0]}" != Z ]
}

# holder_of PORT: who listens on the TCP port, as ss names the processes; empty when nobody does.
holder_of() {
    ss -Hltnp "sport = :$1" 2>/dev/null | sed -n 's/.*users:(\(.*\))$/\1/p' | sort -u | tr '\n' ' '
}

# cannot_start NAME WHY: says why the NAME listener did not start, naming the port's holder.
cannot_start() {
    local holder
    holder=$(holder_of 514)
    echo "rshd: the $1 listener did not start: $2${holder:+; port 514 is held by $holder}" >&2
}

# in_this_network PIDFILE: the process it names shares this shell's network namespace.
in_this_network() {
    [ "$(readlink "/proc/$(cat "$1")/ns/net")" = "$(readlink /proc/self/ns/net)" ]
}

has_ipv6_loopback() { grep -q '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null; }

# start_listener NAME SOCAT-ADDRESS ENDPOINT: a socat in its own session, so that the servers it
# forks share its process group and none of them holds the caller's terminal. The shell in front
# of it writes its own PID, which exec keeps (as the name set-up before it does), so the file names
# socat whether or not setsid forked. Each server starts with every signal at its default, as an
# inetd starts it: socat ignores SIGPIPE, and a command inheriting that would go on writing to a
# client that has gone.
start_listener() {
    local name=$1 address=$2 endpoint=$3
    if alive "$state/$name.pid"; then
        # A listener of another run, in a network namespace of its own, serves nobody here.
        if in_this_network "$state/$name.pid"; then
            return 0
        fi
        echo "rshd: $state/$name.pid names a listener in another network namespace; give this run a state directory of its own (WRSH_RSHD_STATE)" >&2
        return 1
    fi
    rm -f "$state/$name.pid"
    setsid "$top/scripts/private_names.sh" "$state" sh -c '
        echo $$ >"$1"
        exec socat "$2,reuseaddr,fork,backlog=128" EXEC:"env --default-signal $3",nofork,stderr
    ' sh "$state/$name.pid" "$address" "$server" </dev/null >>"$state/$name.log" 2>&1 &
    local starter=$! tries=0
    until listening "$endpoint"; do
        if { ! alive "$state/$name.pid" && ! kill -0 $starter 2>/dev/null; } || [ $tries -ge 100 ]; then
            cannot_start "$name" "$(tail -n 1 "$state/$name.log" 2>/dev/null) (in $state/$name.log)"
            return 1
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
    if ! alive "$state/$name.pid"; then
        cannot_start "$name" "another process listens there"
        return 1
    fi
}

start() {
    install_missing rsh-server rsh-client socat iproute2
    make_users
    add_dir "$state"
    chmod 700 "$state"
    make_name_files
    make_system_hosts_file
    start_listener ipv4 TCP4-LISTEN:514,bind=127.0.0.1 "$ipv4_spec"
    local n
    for n in "${more_hosts[@]}"; do
        start_listener "ipv4-$n" "TCP4-LISTEN:514,bind=127.0.0.$n" "$(more_spec "$n")"
    done
    if has_ipv6_loopback; then
        start_listener ipv6 TCP6-LISTEN:514,bind=[::1],ipv6only=1 "$ipv6_spec" ||
            echo "rshd: no IPv6 listener; the IPv6 tests will be skipped" >&2
    fi
    echo "rshd: listening on 127.0.0.1:514 to 127.0.0.8:514$(alive "$state/ipv6.pid" && echo ' and [::1]:514')"
}

# descendants PID: every process below PID, children before their own children.
descendants() {
    local child
    for child in $(children_of "$1"); do
        echo "$child"
        descendants "$child"
    done
}

# stop_listener NAME ENDPOINT: the listener first, so it forks no new server, then each server it left
# and that server's process group (a shell the server started makes its own). The groups are
# read before anything is killed: a process that has gone shows none.
stop_listener() {
    local file="$state/$1.pid" endpoint=$2
    [ -f "$file" ] || return 0
    local pid own child group groups=()
    pid=$(cat "$file")
    own=$(group_of $$)
    if alive "$file"; then
        local left
        left=$(descendants "$pid")
        for child in $left; do
            group=$(group_of "$child" || true)
            [ -n "$group" ] && [ "$group" != "$own" ] && groups+=("$group")
        done
        kill "$pid" 2>/dev/null || true
        kill -- "-$pid" 2>/dev/null || true
        for child in $left; do kill "$child" 2>/dev/null || true; done
        for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
    fi
    rm -f "$file"
    local tries=0
    while listening "$endpoint" && [ $tries -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.02
    done
}

stop() {
    stop_listener ipv4 "$ipv4_spec"
    local n
    for n in "${more_hosts[@]}"; do
        stop_listener "ipv4-$n" "$(more_spec "$n")"
    done
    stop_listener ipv6 "$ipv6_spec"
}

case ${1:-} in
start) start ;;
stop) stop ;;
status) alive "$state/ipv4.pid" ;;
*)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
