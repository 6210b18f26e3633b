#!/usr/bin/env bash
# Sets up, builds (plain, with ASan/UBSan, and Release), starts the loopback remote-shell server
# and runs every test in both test builds, then builds the Debian packages and runs the binary from
# them, and runs each fuzz target for a short while (scripts/fuzz.sh). Everything after the set-up
# runs in a private network namespace (only its loopback up) and a private mount namespace whose
# hosts file names the test host names (scripts/private_names.sh), so that the server meets no
# other and no name is asked of a name server.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# A host name of 40 characters for the tests, known only to the private hosts file.
export WRSH_TEST_HOST=a-forty-character-test-host.wrsh.example

# build_all: the two builds the tests run in, with warnings as errors, and a Release build,
# whose optimiser warns of things the others do not see.
build_all() {
    build build -DWRSH_WERROR=ON
    build build-sanitize -DWRSH_SANITIZE=ON -DWRSH_BENCH=OFF -DWRSH_WERROR=ON
    build build-release -DCMAKE_BUILD_TYPE=Release -DWRSH_BENCH=OFF -DWRSH_WERROR=ON
}

# run_tests: the loopback server for the time of the tests, every test in both builds, then the
# tests each build skipped, wholly or in part, and why.
run_tests() {
    local status=0 jobs
    jobs=$(nproc)
    junit=$(mktemp -d)  # not local: the exit trap removes it
    "$top/scripts/rshd.sh" start
    trap '"$top/scripts/rshd.sh" stop; rm -rf "$junit"' EXIT
    ctest --test-dir "$top/build" --output-on-failure -j"$jobs" \
        --output-junit "$junit/build.xml" || status=1
    UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$top/build-sanitize" --output-on-failure -j"$jobs" \
        --output-junit "$junit/build-sanitize.xml" || status=1
    skipped_summary "$junit" build build-sanitize
    return $status
}

# skipped_summary DIR BUILD...: for each build, the tests its JUnit file in DIR says were skipped.
skipped_summary() {
    local dir=$1 build list
    shift
    for build in "$@"; do
        [ -f "$dir/$build.xml" ] || continue
        list=$(awk -f "$top/scripts/skipped_tests.awk" "$dir/$build.xml")
        if [ -n "$list" ]; then
            printf 'Skipped in %s:\n%s\n' "$build" "$list"
        else
            echo "Skipped in $build: none"
        fi
    done
}

# check_package: builds the packages (wrsh, and wrsh-x11 with the X11 display's module) from the
# plain build and checks each (check_deb); then unpacks wrsh into a scratch root and runs the
# binary from there: it prints its version, links no X library and names the missing X11 display
# in one line; with wrsh-x11 unpacked too it loads the module from where the package puts it.
# What installing them with apt adds to a minimal root is minimal_root_test.sh's.
check_package() {
    local root deb x11_deb version depends status=0 line
    root=$(mktemp -d)
    rm -f "$top/build"/wrsh_*.deb "$top/build"/wrsh-x11_*.deb
    if ! (cd "$top/build" && cpack -G DEB >/dev/null); then
        echo "FAIL package: cpack -G DEB failed" >&2
        return 1
    fi
    deb=$(ls "$top/build"/wrsh_*.deb)
    x11_deb=$(ls "$top/build"/wrsh-x11_*.deb)
    check_deb "$deb" wrsh || status=1
    check_deb "$x11_deb" wrsh-x11 || status=1
    depends=$(dpkg-deb -f "$deb" Depends)
    case $depends in *libx11* | *libxext* | *libxcb*) echo "FAIL package: wrsh depends on X: $depends" >&2; status=1 ;; esac
    depends=$(dpkg-deb -f "$x11_deb" Depends)
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$top/build/CMakeCache.txt")
    case $depends in *"wrsh (= $version)"*libx11-6*) ;; *) echo "FAIL package: wrsh-x11 does not depend on its own wrsh and on Xlib: $depends" >&2; status=1 ;; esac

    dpkg-deb -x "$deb" "$root"
    [ -f "$root/usr/share/man/man1/wrsh.1.gz" ] || { echo "FAIL package: no wrsh.1.gz" >&2; status=1; }
    line=$("$root/usr/bin/wrsh" --version) || status=1
    [ "$line" = "wrsh $version" ] || { echo "FAIL package: wrsh --version printed '$line'" >&2; status=1; }
    if ldd "$root/usr/bin/wrsh" | grep -E 'libX|libxcb'; then
        echo "FAIL package: wrsh links an X library" >&2
        status=1
    fi
    line=$(env -u DISPLAY WRSH_DISPLAY=x11 "$root/usr/bin/wrsh" 127.0.0.1 user true 2>&1 </dev/null)
    case $line in "wrsh: the x11 display is not installed ($root/usr/lib/"*"/wrsh-x11.so: No such file or directory)") ;;
    *) echo "FAIL package: wrsh alone, for the X11 display, printed: $line" >&2; status=1 ;; esac
    dpkg-deb -x "$x11_deb" "$root"
    line=$(env -u DISPLAY WRSH_DISPLAY=x11 "$root/usr/bin/wrsh" 127.0.0.1 user true 2>&1 </dev/null)
    case $line in "wrsh: the x11 display needs an X server"*) ;;
    *) echo "FAIL package: wrsh with wrsh-x11, for the X11 display, printed: $line" >&2; status=1 ;; esac
    echo "package: $(basename "$deb") and $(basename "$x11_deb"); $line"
    rm -rf "$root"
    return $status
}

# check_deb DEB NAME: the package NAME's dependencies must have come from its files' libraries,
# and it must change nothing else on a machine: only files under /usr, no maintainer scripts or
# configuration files, no relation but Depends, its copyright and changelog. lintian must find no
# error in it (its warnings are listed).
check_deb() {
    local deb=$1 name=$2 root depends fields files report status=0
    root=$(mktemp -d)
    depends=$(dpkg-deb -f "$deb" Depends)
    dpkg-deb -x "$deb" "$root"
    echo "package: $(basename "$deb"), Depends: $depends"
    case $depends in *libc6*) ;; *) echo "FAIL package $name: no libc6 among its dependencies" >&2; status=1 ;; esac
    fields=$(dpkg-deb -f "$deb" Pre-Depends Recommends Suggests Enhances)
    [ -z "$fields" ] || { echo "FAIL package $name: it has more than Depends: $fields" >&2; status=1; }
    files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -vxE '\./|\./(control|md5sums)' || true)
    [ -z "$files" ] || { echo "FAIL package $name: scripts or configuration files:" $files >&2; status=1; }
    files=$(cd "$root" && find . -mindepth 1 ! -path './usr' ! -path './usr/*')
    [ -z "$files" ] || { echo "FAIL package $name: files outside /usr:" $files >&2; status=1; }
    for file in "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz"; do
        [ -f "$root/$file" ] || { echo "FAIL package $name: no /$file" >&2; status=1; }
    done
    # As root lintian warns of itself; it only reads the package.
    report=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1) || true
    if grep -q '^E: ' <<<"$report"; then
        echo "FAIL package $name: lintian reports errors:" >&2
        grep '^E: ' <<<"$report" >&2
        status=1
    fi
    if grep -q '^[WIP]: ' <<<"$report"; then
        echo "package $name: lintian's other findings:"
        grep '^[WIP]: ' <<<"$report"
    elif [ $status = 0 ]; then
        echo "package $name: lintian finds nothing"
    fi
    rm -rf "$root"
    return $status
}

# in_test_names COMMAND...: COMMAND with the hosts file of the tests.
in_test_names() {
    local dir
    dir=$(mktemp -d)
    printf '127.0.0.1 localhost %s\n::1 localhost ip6-localhost ip6-loopback\n' \
        "$WRSH_TEST_HOST" >"$dir/hosts"
    local status=0
    "$top/scripts/private_names.sh" "$dir" "$@" || status=$?
    rm -rf "$dir"
    return $status
}

# main: the set-up outside; everything else in a private network namespace, but for the package
# and set-up test on a minimal root, which needs Debian's mirror and runs outside it afterwards.
main() {
    install_missing
    if [ -z "${WRSH_OUTER_NET_PID:-}" ]; then
        local status=0
        (enter_private_network "$top/scripts/test.sh" "$@") || status=1
        "$top/scripts/minimal_root_test.sh" || status=1
        return $status
    fi
    build_all
    local status=0
    in_test_names "$top/scripts/test.sh" run-tests || status=1
    check_package || status=1
    "$top/scripts/fuzz.sh" || status=1
    return $status
}

# "run-tests" is main's own call, made inside the private namespaces.
case ${1:-} in
run-tests) run_tests ;;
*) main "$@" ;;
esac
