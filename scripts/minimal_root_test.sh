#!/usr/bin/env bash
# Two promises checked on a fresh minimal Debian root (debootstrap's minbase, of this machine's
# release, from the mirror apt uses here), as a new user's machine would be:
#  - the set-up can be undone: after the loopback server's set-up (rshd.sh start installs its
#    packages, creates the test users and its state directory) and `setup.sh --undo`, the package
#    list, the users and /etc are as before; once as the test command does it on a machine,
#    under a hosts file laid over /etc privately (scripts/private_names.sh; so the users it
#    creates are private too, but their homes are real), once as in a bare chroot, where the
#    users are real and a missing /etc/hosts is created; and undo leaves what a tampered record
#    names that the set-up did not make;
#  - installing the packages with apt adds no boot script, service or keyboard configuration: no
#    new file under /etc/rc*.d, /etc/init.d or /etc/systemd, and no /etc/default/keyboard; wrsh
#    alone brings no X library, and with wrsh-x11 the X11 display is loaded.
# As root; it fetches the minimal root and a few packages from Debian's mirror and takes a few
# minutes, so the test command runs it last, outside its private network namespace. It runs in a
# chroot too, where / is not a mount point.
#
#   scripts/minimal_root_test.sh [WRSH.deb WRSH-X11.deb]
#       (default: the newest build/wrsh_*.deb and build/wrsh-x11_*.deb)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"  # install_missing

deb=${1:-$(ls -t "$top"/build/wrsh_*.deb 2>/dev/null | head -1)}
x11_deb=${2:-$(ls -t "$top"/build/wrsh-x11_*.deb 2>/dev/null | head -1)}
[ -f "$deb" ] && [ -f "$x11_deb" ] ||
    { echo "usage: $0 WRSH.deb WRSH-X11.deb (or build them: cd build && cpack -G DEB)" >&2; exit 2; }
install_missing debootstrap

. /etc/os-release
# The mirror of this machine's own release, as apt's sources name it.
mirror=$({ sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources
    sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}//p' /etc/apt/sources.list \
        /etc/apt/sources.list.d/*.list || true; } 2>/dev/null | awk '$1 !~ /-security/ { print $1; exit }')
[ -n "$mirror" ] || { echo "$0: no Debian mirror among apt's sources" >&2; exit 1; }
root=$(mktemp -d /var/tmp/wrsh-minimal-root.XXXXXX)
# A mount left by an interrupted command is taken away first, and rm stays on the root's own file
# system whatever is left.
trap '{ umount "$root/proc" || true; umount "$root" || true; } 2>/dev/null; rm -rf --one-file-system "$root"' EXIT
status=0
fail() { echo "FAIL minimal root: $*" >&2; status=1; }

# quietly COMMAND...: COMMAND with its output (apt's and the maintainer scripts' chatter) kept
# in a log, which is shown when it fails.
quietly() {
    local code=0
    "$@" >"$root.log" 2>&1 || code=$?
    [ $code = 0 ] || tail -n 20 "$root.log" >&2
    rm -f "$root.log"
    return $code
}

# rooted NET BIND COMMAND...: COMMAND in the root with a /proc of its own; with NET "net" in a
# network namespace with only its loopback up, where the loopback server may run; with BIND
# "bind" with the root a mount point, as a machine's / is. The mounts are made in a private mount
# namespace, which takes them along when it ends. Where / is not a mount point (this test run in
# a chroot) no mount namespace can be made private, and mounts made in one would show outside as
# well: there they are made in this one and taken away when COMMAND ends.
rooted() {
    local namespaces=() run=()
    [ "$1" = net ] && namespaces+=(--net)
    mountpoint -q / && namespaces+=(--mount)
    [ ${#namespaces[@]} = 0 ] || run=(unshare --fork "${namespaces[@]}" --)
    "${run[@]}" bash -c '
        set -e
        root=$1 net=$2 bind=$3
        shift 3
        trap '\''code=$?; umount "$root/proc"; [ "$bind" != bind ] || umount "$root"; exit $code'\'' EXIT
        if [ "$bind" = bind ]; then mount --bind "$root" "$root"; fi
        mount -t proc proc "$root/proc"
        if [ "$net" = net ]; then ip link set lo up; fi
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"
    ' bash "$root" "$@"
}
# in_root COMMAND...: COMMAND in the root.
in_root() { rooted - - "$@"; }
# offline_in_root chroot|machine COMMAND...: COMMAND in the root, offline; as "machine" with the
# root a mount point.
offline_in_root() {
    local bind=-
    [ "$1" = machine ] && bind=bind
    shift
    rooted net "$bind" "$@"
}

# state: the packages, and every entry of /etc with its type, mode, owner and checksum.
state() {
    in_root dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n'
    (cd "$root" && find etc -printf '%p %y %m %U:%G %l\n' | sort &&
        find etc -type f -print0 | sort -z | xargs -0 sha256sum)
}

echo "minimal root: debootstrap $VERSION_CODENAME from $mirror"
quietly debootstrap --variant=minbase "$VERSION_CODENAME" "$root" "$mirror" || exit 1
mkdir -p "$root/root/wrsh"
cp -a "$top/scripts" "$root/root/wrsh/"
# The server's scripts need ps and pgrep; iproute2 is one of the packages its set-up asks for,
# and being there before, it must stay.
quietly in_root bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends procps iproute2' ||
    exit 1

# set_up_and_undo chroot|machine: the loopback server's set-up there, and its undoing. On the
# machine the set-up also installs netbase (the full set-up's packages bring it, with perl), which
# creates an /etc/hosts that purging it leaves; in the chroot it is not there, so that the
# server's set-up creates the /etc/hosts itself.
set_up_and_undo() {
    local mode=$1 before after packages='rsh-server rsh-client socat iproute2'
    [ "$mode" = machine ] && packages+=' netbase'
    before=$(state)
    quietly in_root bash -c '. /root/wrsh/scripts/setup.sh && install_missing '"$packages" ||
        fail "$mode: the set-up could not install the server's packages"
    local server='/root/wrsh/scripts/rshd.sh start && /root/wrsh/scripts/rshd.sh stop'
    if [ "$mode" = machine ]; then
        server='names=$(mktemp -d) && printf "127.0.0.1 localhost\n" >"$names/hosts" &&
            /root/wrsh/scripts/private_names.sh "$names" bash -c '"'$server'"
    fi
    quietly offline_in_root "$mode" bash -c "$server" ||
        fail "$mode: the loopback server did not start"
    [ -d "$root/home/rshtest" ] || fail "$mode: the set-up created no home for rshtest"
    if [ "$mode" = chroot ]; then
        in_root id rshtest >/dev/null 2>&1 || fail "$mode: the set-up created no user rshtest"
        [ -f "$root/etc/hosts" ] || fail "$mode: the set-up created no /etc/hosts"
    fi
    quietly in_root /root/wrsh/scripts/setup.sh --undo || fail "$mode: setup.sh --undo failed"
    after=$(state)
    if [ "$before" != "$after" ]; then
        fail "$mode: after the set-up and its undoing, the packages or /etc differ:"
        diff <(echo "$before") <(echo "$after") >&2 || true
    fi
    [ ! -e "$root/home/rshtest" ] || fail "$mode: the home of rshtest is still there"
    [ ! -e "$root/var/lib/wrsh-setup" ] || fail "$mode: the record of the set-up is still there"
}
set_up_and_undo machine
set_up_and_undo chroot

# undo_leaves_what_it_did_not_make: a state directory whose name holds a blank is removed whole,
# and nothing else (neither /srv/r4 nor ./state); what a record names that the set-up did not make
# is named and left: a relative path, a user who was there before, a user whose uid is not the
# one recorded, a package installed before. Taken out of the record, undo does what is left.
undo_leaves_what_it_did_not_make() {
    local record=$root/var/lib/wrsh-setup before after said uid
    quietly in_root bash -c 'useradd -m olduser && mkdir -p /srv/r4 /state && touch /srv/r4/kept /state/kept' ||
        { fail "could not create the user and directories that were there before"; return; }
    before=$(state)
    quietly offline_in_root chroot bash -c \
        'WRSH_RSHD_STATE="/srv/r4 state" /root/wrsh/scripts/rshd.sh start && WRSH_RSHD_STATE="/srv/r4 state" /root/wrsh/scripts/rshd.sh stop' ||
        fail "the loopback server with the state directory \"/srv/r4 state\" did not start"
    [ -d "$root/srv/r4 state" ] || fail "the set-up created no \"/srv/r4 state\""
    uid=$(in_root id -u olduser)
    printf 'state\n' >>"$record/dirs"
    printf 'olduser %s /home/olduser\ndaemon 4242 /usr/sbin\n' "$uid" >>"$record/users"
    printf 'procps\n' >>"$record/packages"
    if said=$(in_root /root/wrsh/scripts/setup.sh --undo 2>&1); then
        fail "undo of a record naming what the set-up did not make succeeded"
    fi
    local want
    for want in 'left "state"' 'left the user olduser: it was there before' \
        'left the user daemon: its uid and home are 1 and /usr/sbin' 'names procps as installed by the set-up'; do
        grep -qF -- "$want" <<<"$said" || fail "undo did not say \"$want\": $said"
    done
    [ -e "$root/srv/r4/kept" ] && [ -e "$root/state/kept" ] || fail "undo removed /srv/r4 or /state"
    [ ! -e "$root/srv/r4 state" ] || fail "undo left \"/srv/r4 state\""
    in_root id olduser >/dev/null 2>&1 || fail "undo removed the user olduser, who was there before"
    in_root id daemon >/dev/null 2>&1 || fail "undo removed the user daemon"
    in_root dpkg-query -W procps >/dev/null 2>&1 || fail "undo purged procps, installed before"
    ! in_root id rshtest >/dev/null 2>&1 || fail "undo left the user rshtest, whom the set-up created"
    local kind
    for kind in dirs users packages; do
        [ ! -f "$record/$kind" ] || sed -i '/^state$\|^olduser \|^daemon \|^procps$/d' "$record/$kind"
    done
    quietly in_root /root/wrsh/scripts/setup.sh --undo || fail "undo of what was left failed"
    after=$(state)
    if [ "$before" != "$after" ]; then
        fail "after a set-up with a state directory \"/srv/r4 state\" and its undoing, the packages or /etc differ:"
        diff <(echo "$before") <(echo "$after") >&2 || true
    fi
    [ ! -e "$record" ] || fail "the record of the set-up is still there"
}
undo_leaves_what_it_did_not_make

# The packages: wrsh alone, then wrsh-x11.
cp "$deb" "$root/tmp/wrsh.deb"
cp "$x11_deb" "$root/tmp/wrsh-x11.deb"
before=$(cd "$root" && find etc | sort)
quietly in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/wrsh.deb' ||
    fail "apt could not install $(basename "$deb")"
in_root wrsh --version >/dev/null || fail "the installed wrsh does not run"
x_libraries=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' |
    grep -E '^ii +lib(x11|xext|xcb|xau|xdmcp)' || true)
[ -z "$x_libraries" ] || fail "installing wrsh alone brought X libraries: $(echo $x_libraries)"
quietly in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/wrsh-x11.deb' ||
    fail "apt could not install $(basename "$x11_deb")"
said=$(in_root env WRSH_DISPLAY=x11 wrsh 127.0.0.1 user true 2>&1 </dev/null || true)
case $said in "wrsh: the x11 display needs an X server"*) ;;
*) fail "the installed wrsh did not load the X11 display: $said" ;; esac
added=$(comm -13 <(echo "$before") <(cd "$root" && find etc | sort) |
    grep -E '^etc/(rc.\.d|init\.d|systemd)/|^etc/default/keyboard$' || true)
[ -z "$added" ] || fail "installing the packages added: $(echo $added)"

[ $status = 0 ] && echo "minimal root: the set-up was undone, wrsh alone brought no X library, and the packages added nothing under /etc/rc*.d, /etc/init.d or /etc/systemd"
exit $status
