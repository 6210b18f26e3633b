#!/usr/bin/env bash
# Installs what wrsh needs to build and test when it is missing (Debian, as root), leaves no
# network service of those packages listening or enabled, then builds.
# Sourced by demo.sh, test.sh and rshd.sh; run by itself it only sets up and builds.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Compiler and build, test and benchmark libraries, ncursesw for the terminal display, tmux for
# the terminal tests, the loopback remote-shell server and reference client with socat, iproute2
# for the loopback of a private network namespace and for naming a port's holder, dpkg-dev and
# file for the package's dependencies from its shared libraries (CPack finds the binaries with
# file and hands them to dpkg-shlibdeps), mandoc to check the man page, clang with its libFuzzer
# run-time for the fuzz targets, and for bench/run.sh GNU time (peak memory) and gnuplot without
# X (the plot). lintian checks the package against Debian's policy.
# The X11 display: Xlib with its shared-memory extension, and console-setup-linux only to build
# (the build takes the glyphs it builds into the program from its console font); its tests run
# under a virtual X server, driven by xdotool, read back with xprop and xwininfo and captured and
# compared with ImageMagick.
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          tmux rsh-server rsh-client socat procps iproute2 dpkg-dev file mandoc clang
          libclang-rt-14-dev time gnuplot-nox lintian
          libx11-dev libxext-dev console-setup-linux
          xvfb xdotool x11-utils imagemagick)

# The remote-shell server pulls in an inetd; these are its entries for the legacy servers.
inetd_entries=shell,login,exec

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# deny_service_starts / allow_service_starts: while packages install, a policy-rc.d that answers
# "denied" (101) keeps their maintainer scripts from starting any service. One that is already
# there is the administrator's and is left alone.
policy=/usr/sbin/policy-rc.d
deny_service_starts() {
    if [ -e "$policy" ]; then
        return 1
    fi
    printf '#!/bin/sh\n# wrsh set-up: no service starts while packages install\nexit 101\n' >"$policy"
    chmod 755 "$policy"
}
allow_service_starts() { rm -f "$policy"; }

# disable_inetd_services: the legacy servers' inetd entries off, and the inetd itself neither
# running nor enabled at boot, under sysvinit links and under systemd alike. Safe to repeat.
disable_inetd_services() {
    if command -v update-inetd >/dev/null && [ -f /etc/inetd.conf ]; then
        update-inetd --disable "$inetd_entries"
    fi
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
        local unit
        for unit in inetd.service inetd.socket openbsd-inetd.service; do
            if systemctl list-unit-files "$unit" 2>/dev/null | grep -q "^$unit"; then
                systemctl disable --now "$unit" 2>/dev/null || true
            fi
        done
    fi
    if [ -x /etc/init.d/openbsd-inetd ] && command -v update-rc.d >/dev/null; then
        update-rc.d openbsd-inetd disable >/dev/null 2>&1 || true
        # Stopped in case something started it before; no-op when it does not run.
        /etc/init.d/openbsd-inetd stop >/dev/null 2>&1 || true
    fi
}

# install_missing [PACKAGE...]: installs those of the packages (all of the above when none are
# named) that are not installed yet, with service start-up denied, then turns off the network
# services they bring.
install_missing() {
    local missing=()
    local p
    for p in "${@:-${packages[@]}}"; do
        installed "$p" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "${0##*/}: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        local own_policy=0 status=0
        if deny_service_starts; then
            own_policy=1
        fi
        apt-get update -qq &&
            apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
                "${missing[@]}" || status=$?
        if [ $own_policy = 1 ]; then
            allow_service_starts
        fi
        [ $status = 0 ] || return $status
    fi
    if installed rsh-server; then
        disable_inetd_services
    fi
}

# enter_private_network SCRIPT [ARGS...]: runs SCRIPT again, as a child, in a network namespace
# of its own with only the loopback up, so that the loopback server it starts can meet no other
# and no traffic can leave the machine, and exits with its status. In that child it returns at
# once. WRSH_OUTER_NET_PID names the outer process, whose namespace the tests inspect as well.
enter_private_network() {
    if [ -n "${WRSH_OUTER_NET_PID:-}" ]; then
        return 0
    fi
    export WRSH_OUTER_NET_PID=$$
    local status=0
    unshare --net -- bash -c 'ip link set lo up && exec "$@"' bash "$@" || status=$?
    exit $status
}

# build DIR [cmake options...]: with WRSH_JOBS parallel jobs (default: one per processor).
build() {
    local dir=$1
    shift
    cmake -S "$top" -B "$top/$dir" "$@" >/dev/null
    cmake --build "$top/$dir" -j"${WRSH_JOBS:-$(nproc)}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    install_missing
    build build
fi
