#!/usr/bin/env bash
# Installs what wrsh needs to build and test when it is missing (Debian, as root), then builds.
# Sourced by demo.sh, test.sh and rshd.sh; run by itself it only sets up and builds.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Compiler and build, test and benchmark libraries, ncursesw for the terminal display, tmux for
# the terminal tests, the loopback remote-shell server and reference client with socat, and for
# bench/run.sh GNU time (peak memory) and gnuplot without X (the plot).
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          tmux rsh-server rsh-client socat procps time gnuplot-nox)

# install_missing [PACKAGE...]: those of the packages (all of the above when none are named)
# that are not installed yet.
install_missing() {
    local missing=()
    local p
    for p in "${@:-${packages[@]}}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "${0##*/}: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        # policy-rc.d or the lack of an init system keeps the packaged inetd from starting
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$top" -B "$top/$dir" "$@" >/dev/null
    cmake --build "$top/$dir" -j"$(nproc)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    install_missing
    build build
fi
