#!/usr/bin/env bash
# Two promises checked on a fresh minimal Debian root (debootstrap's minbase, of this machine's
# release, from the mirror apt uses here), as a new user's machine would be:
#  - the set-up can be undone: after the loopback server's set-up (rshd.sh start installs its
#    packages, creates the test users and its state directory) and `setup.sh --undo`, the package
#    list, the users and /etc are as before; once as the test command does it on a machine,
#    under a hosts file laid over /etc privately (scripts/private_names.sh; so the users it
#    creates are private too, but their homes are real), once as in a bare chroot, where the
#    users are real and a missing /etc/hosts is created;
#  - installing the packages with apt adds no boot script, service or keyboard configuration: no
#    new file under /etc/rc*.d, /etc/init.d or /etc/systemd, and no /etc/default/keyboard; wrsh
#    alone brings no X library, and with wrsh-x11 the X11 display is loaded.
# As root; it fetches the minimal root and a few packages from Debian's mirror and takes a minute
# or two, so the test command does not run it.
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
trap 'rm -rf "$root"' EXIT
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

# in_root COMMAND...: COMMAND in the root, with a /proc of its own (a private mount namespace).
in_root() {
    unshare --mount --fork -- chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root bash -c 'mount -t proc proc /proc && exec "$@"' bash "$@"
}
# offline_in_root chroot|machine COMMAND...: the same in a network namespace with only its
# loopback up, where the loopback server may run; as "machine" with the root a mount point, as
# a machine's / is.
offline_in_root() {
    local bind=:
    [ "$1" = machine ] && bind='mount --bind "$0" "$0"'
    shift
    unshare --mount --net --fork -- bash -c "$bind"' && exec chroot "$0" /usr/bin/env -i \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        bash -c "mount -t proc proc /proc && ip link set lo up && exec \"\$@\"" bash "$@"' \
        "$root" "$@"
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

# set_up_and_undo chroot|machine: the loopback server's set-up there, and its undoing.
set_up_and_undo() {
    local mode=$1 before after
    before=$(state)
    quietly in_root bash -c '. /root/wrsh/scripts/setup.sh && install_missing rsh-server rsh-client socat iproute2' ||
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
