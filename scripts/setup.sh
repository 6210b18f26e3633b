#!/usr/bin/env bash
# Installs what wrsh needs to build and test when it is missing (Debian, as root), leaves no
# network service of those packages listening or enabled, then builds. Records what it adds, and
# what rshd.sh adds (the test users, an /etc/hosts, its state directory).
# Sourced by demo.sh, test.sh and rshd.sh; run by itself it only sets up and builds.
#
#   scripts/setup.sh          installs what is missing and builds build/
#   scripts/setup.sh --undo   removes what the set-up recorded adding, and only that
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Compiler and build, test and benchmark libraries, ncursesw for the terminal display, tmux for
# the terminal tests, the loopback remote-shell server and reference client with socat, iproute2
# for the loopback of a private network namespace and for naming a port's holder, dpkg-dev and
# file for the package's dependencies from its shared libraries (CPack finds the binaries with
# file and hands them to dpkg-shlibdeps), mandoc to check the man page, clang with its libFuzzer
# run-time for the fuzz targets, and for bench/run.sh GNU time (peak memory) and gnuplot without
# X (the plot). lintian checks the package against Debian's policy, and debootstrap makes the
# minimal root on which scripts/minimal_root_test.sh installs it and undoes the set-up.
# The X11 display: Xlib with its shared-memory extension, XCB for the selections' connection (read
# an event at a time, which Xlib does not), and console-setup-linux only to build
# (the build takes the glyphs it builds into the program from its console font); its tests run
# under a virtual X server, driven by xdotool, read back with xprop and xwininfo, covered by xev's
# window, and captured and compared with ImageMagick. pdsh is the fan-out engine the tests run
# wrsh under, one wrsh a host, and the reference its own rsh module gives.
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          tmux rsh-server rsh-client socat procps iproute2 dpkg-dev file mandoc clang
          libclang-rt-14-dev time gnuplot-nox lintian debootstrap
          libx11-dev libxext-dev libxcb1-dev console-setup-linux
          xvfb xdotool x11-utils imagemagick pdsh)

# The remote-shell server pulls in an inetd; these are its entries for the legacy servers.
inetd_entries=shell,login,exec

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# What the set-up adds, recorded so that `setup.sh --undo` can take away that and nothing else:
# a file per kind under $record, one entry a line, appended as things are added.
#   packages         each package an install here brought that was not installed before it
#   packages-before  every package installed before the set-up's first install
#   users            "NAME UID HOME" of each user the set-up created
#   files            "CHECKSUM PATH" of each file it created where none was
#   package-files    "CHECKSUM PATH" of each file under /etc that an install's maintainer scripts
#                    created where none was (netbase's /etc/hosts): no package owns it, so purging
#                    leaves it
#   dirs             each state directory it created
# Every path in it is absolute.
record=/var/lib/wrsh-setup

recorded() { [ -f "$record/$1" ] && grep -qxF -- "$2" "$record/$1"; }

note() {
    mkdir -p "$record"
    recorded "$1" "$2" || printf '%s\n' "$2" >>"$record/$1"
}

absolute() { [[ $1 == /* ]]; }
# plain PATH: absolute, and spelled as its only name: no ".", "..", empty or trailing part, so that
# comparing it with another path as text compares the places.
plain() { absolute "$1" && [ "$(realpath -m -s -- "$1")" = "$1" ]; }

# installed_packages: every installed package, one name a line, sorted.
installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' 2>/dev/null |
        awk '$1 ~ /^.i/ { print $2 }' | LC_ALL=C sort
}

# note_packages_before INSTALLED: records INSTALLED (as installed_packages lists them) as the
# packages there were before the set-up, unless that is recorded already; those an earlier
# install recorded as its own are not among them.
note_packages_before() {
    [ ! -f "$record/packages-before" ] || return 0
    mkdir -p "$record"
    printf '%s\n' "$1" | awk -v own="$(list packages)" '
        BEGIN { n = split(own, names, "\n"); for (i = 1; i <= n; i++) mine[names[i]] = 1 }
        { name = $0; sub(/:.*/, "", name) }
        !(name in mine)' >"$record/packages-before"
}

# etc_files: every regular file under /etc, one path a line, sorted.
etc_files() { find /etc -type f 2>/dev/null | LC_ALL=C sort; }

# note_package_files ETC_FILES: records each file under /etc that is not in ETC_FILES (as
# etc_files listed it before an install) and that no installed package owns.
note_package_files() {
    local path
    while IFS= read -r path; do
        note package-files "$(sha256sum -- "$path" | cut -d' ' -f1) $path"
    done < <(LC_ALL=C comm -13 <(printf '%s\n' "$1") <(etc_files) |
        LC_ALL=C comm -23 - <(cat /var/lib/dpkg/info/*.list | LC_ALL=C sort -u))
}

# The copies the user tools keep of the account files, saved as they were before the set-up's
# first user: removing the users rewrites them, so undoing puts these back (and removes those
# that were not there).
account_backups=(/etc/passwd- /etc/group- /etc/shadow- /etc/gshadow- /etc/subuid- /etc/subgid-)
# With them, the names of the accounts there were, which undoing never deletes.
save_account_backups() {
    [ -d "$record/accounts" ] && return 0
    mkdir -p "$record/accounts"
    getent passwd | cut -d: -f1 >"$record/accounts/names"
    local file
    for file in "${account_backups[@]}"; do
        if [ -e "$file" ]; then
            cp -a "$file" "$record/accounts/"
        fi
    done
}
restore_account_backups() {
    [ -d "$record/accounts" ] || return 0
    local file
    for file in "${account_backups[@]}"; do
        if [ -e "$record/accounts/${file##*/}" ]; then
            cp -a "$record/accounts/${file##*/}" "$file"
        else
            rm -f "$file"
        fi
    done
    rm -rf "$record/accounts"
}

# add_user NAME: a user with a home directory and /bin/bash, unless it exists.
add_user() {
    id "$1" >/dev/null 2>&1 && return 0
    save_account_backups
    useradd -m -s /bin/bash "$1"
    note users "$1 $(id -u "$1") $(getent passwd "$1" | cut -d: -f6)"
}

# add_file PATH CONTENT: writes CONTENT (printf format) to PATH; a file it creates is recorded.
add_file() {
    local existed=1
    [ -e "$1" ] || existed=0
    # shellcheck disable=SC2059
    printf "$2" >"$1"
    [ $existed = 1 ] || note files "$(sha256sum "$1" | cut -d' ' -f1) $1"
}

# add_dir PATH: creates the directory, recording it if it was not there. Undoing removes it
# whatever the working directory then is, so PATH must be absolute.
add_dir() {
    if ! absolute "$1"; then
        echo "${0##*/}: $1: a directory the set-up records must be named by an absolute path" >&2
        return 1
    fi
    [ -d "$1" ] && return 0
    mkdir -p "$1"
    note dirs "$1"
}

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
# services they bring. Every package that was not installed before, dependencies included, is
# recorded.
install_missing() {
    local missing=()
    local p
    for p in "${@:-${packages[@]}}"; do
        installed "$p" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "${0##*/}: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        local own_policy=0 status=0 before etc_before
        if deny_service_starts; then
            own_policy=1
        fi
        before=$(installed_packages)
        note_packages_before "$before"
        etc_before=$(etc_files)
        apt-get update -qq &&
            apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
                "${missing[@]}" || status=$?
        # Also after a failure: what did install is the set-up's.
        for p in $(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(installed_packages)); do
            note packages "${p%%:*}"
        done
        note_package_files "$etc_before"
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

# list KIND: the entries recorded of that kind.
list() { [ -f "$record/$1" ] && cat "$record/$1" || true; }

# keep KIND [ENTRY...]: the record of that kind holds only the entries given; with none it goes.
keep() {
    local kind=$1
    shift
    if [ $# = 0 ]; then
        rm -f "$record/$kind"
    else
        printf '%s\n' "$@" >"$record/$kind"
    fi
}

# left ENTRY WHY: says why undoing leaves what the record names.
left() { echo "${0##*/}: left $1: $2" >&2; }

# remove_packages: purges the recorded packages still installed. It removes none when one of them
# was installed before the set-up (the record is not what the set-up wrote), or when purging them
# would take along a package the set-up did not install (one installed since that depends on
# them): it names those.
remove_packages() {
    local packages=() p plan others before
    for p in $(list packages); do
        installed "$p" && packages+=("$p")
    done
    if [ ${#packages[@]} -gt 0 ]; then
        before=$(LC_ALL=C comm -12 <(printf '%s\n' "${packages[@]}" | LC_ALL=C sort -u) \
            <(list packages-before | sed 's/:.*//' | LC_ALL=C sort -u) | tr '\n' ' ')
        if [ -n "$before" ]; then
            echo "${0##*/}: the record names ${before% } as installed by the set-up, but they were installed before it; removed no package" >&2
            return 1
        fi
        plan=$(apt-get -s purge "${packages[@]}" |
            awk '$1 == "Purg" || $1 == "Remv" { sub(/:.*/, "", $2); print $2 }' | LC_ALL=C sort -u)
        others=$(LC_ALL=C comm -23 <(printf '%s\n' "$plan") <(list packages | LC_ALL=C sort -u) |
            tr '\n' ' ')
        if [ -n "${others// /}" ]; then
            echo "${0##*/}: removing the packages the set-up installed would also remove ${others% }, which it did not install; removed none" >&2
            return 1
        fi
        echo "${0##*/}: purging ${packages[*]}"
        local own_policy=0 status=0
        if deny_service_starts; then
            own_policy=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq \
            "${packages[@]}" >/dev/null || status=$?
        if [ $own_policy = 1 ]; then
            allow_service_starts
        fi
        [ $status = 0 ] || return $status
    fi
    rm -f "$record/packages" "$record/packages-before"
}

# remove_dirs: each recorded state directory, after stopping any loopback server still running
# there. Entries are whole lines: a directory's name may hold blanks.
remove_dirs() {
    local path kept=()
    while IFS= read -r -u 3 path; do
        if ! absolute "$path"; then
            left "\"$path\"" "the record names it, but not as an absolute path"
            kept+=("$path")
        elif [ -d "$path" ]; then
            WRSH_RSHD_STATE=$path "$top/scripts/rshd.sh" stop
            rm -rf -- "$path"
            echo "${0##*/}: removed $path"
        fi
    done 3< <(list dirs)
    keep dirs "${kept[@]}"
    [ ${#kept[@]} = 0 ]
}

# remove_users: each recorded user with its home, while the account is the one the set-up
# created: the uid and home it recorded, and a name that was not there before. A user created
# under a private view of /etc (the tests' hosts file) went with it; then its home, if no account
# has it now, is left to remove.
remove_users() {
    local line name uid home now kept=()
    while IFS= read -r -u 3 line; do
        name=${line%% *} uid=${line#* } home=${line#* * }
        uid=${uid%% *}
        if ! plain "$home"; then
            left "the user $name" "the record gives it \"$home\" as its home, not a plain absolute path"
        elif now=$(getent passwd "$name" | cut -d: -f3,6); then
            if [ "$now" != "$uid:$home" ]; then
                left "the user $name" "its uid and home are ${now%%:*} and ${now#*:}, not $uid and $home as the set-up created it"
            elif [ ! -f "$record/accounts/names" ]; then
                left "the user $name" "the record does not name the accounts there were before the set-up"
            elif grep -qxF -- "$name" "$record/accounts/names"; then
                left "the user $name" "it was there before the set-up"
            elif userdel -r "$name"; then
                echo "${0##*/}: removed the user $name and its home"
                continue
            fi
        elif [ "$uid" != 0 ] && [ "$home" != / ] && [ -d "$home" ] &&
            [ "$(stat -c %u "$home")" = "$uid" ] &&
            ! grep -qxF -- "$home" <<<"$(getent passwd | cut -d: -f6)"; then
            rm -rf -- "$home"
            echo "${0##*/}: removed $home, the home of the user $name"
            continue
        else
            continue
        fi
        kept+=("$line")
    done 3< <(list users)
    keep users "${kept[@]}"
    [ ${#kept[@]} = 0 ]
}

# remove_files KIND: each file recorded of that kind, unless it changed since it was recorded.
remove_files() {
    local line sum path kept=()
    while IFS= read -r -u 3 line; do
        sum=${line%% *} path=${line#* }
        if ! absolute "$path"; then
            left "\"$path\"" "the record names it, but not as an absolute path"
            kept+=("$line")
        elif [ ! -e "$path" ]; then
            continue
        elif [ "$(sha256sum -- "$path" | cut -d' ' -f1)" = "$sum" ]; then
            rm -f -- "$path"
            echo "${0##*/}: removed $path"
        else
            left "$path" "it changed since the set-up created it"
        fi
    done 3< <(list "$1")
    keep "$1" "${kept[@]}"
    [ ${#kept[@]} = 0 ]
}

# undo: removes what the record names: the loopback servers of each state directory and the
# directory, the users with their homes (and so their .rhosts), the files it created unless they
# changed since, then the packages and after them the files their installation created. What the
# record names but undo must not remove (it did not come from the set-up) is named and stays
# recorded. Last the record. Run again, it does what is left.
undo() {
    if [ ! -d "$record" ]; then
        echo "${0##*/}: nothing to undo: no record in $record"
        return 0
    fi
    local status=0
    remove_dirs || status=1
    if remove_users; then
        restore_account_backups
    else
        status=1
    fi
    remove_files files || status=1
    if remove_packages; then
        remove_files package-files || status=1
    else
        status=1
    fi
    rmdir "$record" 2>/dev/null || true
    return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case ${1:-} in
    --undo) undo ;;
    "")
        install_missing
        build build
        ;;
    *)
        echo "usage: $0 [--undo]" >&2
        exit 2
        ;;
    esac
fi
