#!/usr/bin/env bash
# The test command's list of skipped tests (scripts/skipped_tests.awk), read from the JUnit file of
# a real ctest run of a project of four tests: one ctest did not run (its skip return code), one
# that passed saying it skipped itself ("skipped: WHY", as a test that cannot work in a chroot
# does), one that passed saying it skipped a part, and one that skipped nothing, which is not
# named.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"
: "${WRSH_SOURCE:?the source tree}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME not_run COMMAND sh -c "echo 'no such device here'; exit 77")
set_tests_properties(not_run PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME whole COMMAND sh -c "echo 'skipped: / is not a mount point & <so> \"none\"'")
add_test(NAME part COMMAND sh -c "echo 'done first'; echo 'skipped second: no tmpfs'; echo 'all passed'")
add_test(NAME none COMMAND sh -c "echo 'all passed'")
EOF
if ! cmake -S "$work/project" -B "$work/build" >"$work/cmake.log" 2>&1; then
    fail "the project of four tests did not configure: $(tail -5 "$work/cmake.log")"
    finish
fi
(cd "$work/build" && ctest --output-junit "$work/junit.xml" >/dev/null 2>&1)
awk -f "$WRSH_SOURCE/scripts/skipped_tests.awk" "$work/junit.xml" >"$work/out"
cat >"$work/want" <<'EOF'
  not_run: no such device here
  whole: / is not a mount point & <so> "none"
  part (in part): skipped second: no tmpfs
EOF
diff -u "$work/want" "$work/out" >&2 || fail "the list of skipped tests is not the one expected"
finish
