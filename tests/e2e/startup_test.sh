#!/usr/bin/env bash
# The wrsh binary's start-up refusals: an unavailable or unknown display, an X11 display module
# that is missing, unusable or untrusted, an unknown value of a setting, stream mode where it
# cannot stream and a word that cannot be passed on intact each end the program with exit code 255,
# one line on standard error naming the reason, and nothing on standard output (the program
# itself never ran).
set -uo pipefail

: "${WRSH:?the path of the wrsh binary}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# refused NAME PATTERN COMMAND...: runs COMMAND and checks the refusal and its one line.
refused() {
    local name=$1 pattern=$2
    shift 2
    timeout 30 "$@" </dev/null >"$work/out" 2>"$work/err"
    local code=$?
    local lines
    lines=$(wc -l <"$work/err")
    if [ "$code" != 255 ]; then
        echo "FAIL $name: exit code $code, expected 255" >&2
        failures=$((failures + 1))
    fi
    if [ "$lines" != 1 ] || ! grep -q "^wrsh: .*$pattern" "$work/err"; then
        echo "FAIL $name: expected one line 'wrsh: ...$pattern...' on stderr, got:" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
    if [ -s "$work/out" ]; then
        echo "FAIL $name: the program printed on standard output:" >&2
        cat "$work/out" >&2
        failures=$((failures + 1))
    fi
    echo "done $name"
}

refused "x11 display" "x11" env WRSH_DISPLAY=x11 "$WRSH" 127.0.0.1 user echo hi
# The X11 display's module, beside copies of the program laid out as installed: DIR/bin/wrsh,
# and the module where the program looks for it from there (as in the build tree).
: "${X11_MODULE:?the path of the X11 display module}" "${X11_MODULE_OTHER_BUILD:?}" "${X11_MODULE_NO_BUILD:?}"
module_from_program=$(realpath --relative-to="$(dirname "$WRSH")" "$X11_MODULE")
module_at() { realpath -m "$1/bin/$module_from_program"; }
# installed_copy DIR [MODULE]: the program in DIR/bin, with the file MODULE as its module.
installed_copy() {
    mkdir -p "$1/bin" "$(dirname "$(module_at "$1")")"
    cp "$WRSH" "$1/bin/wrsh"
    if [ -n "${2:-}" ]; then
        cp "$2" "$(module_at "$1")"
    fi
}
# The end of the module's loadable segments in its file (the debugging sections come after them).
loaded_end=0
while read -r type offset _ _ size _; do
    if [ "$type" = LOAD ] && [ $((offset + size)) -gt "$loaded_end" ]; then
        loaded_end=$((offset + size))
    fi
done < <(readelf -lW "$X11_MODULE")
echo "not a module" >"$work/text.so"
head -c 100 "$X11_MODULE" >"$work/headers_cut.so"
head -c $((loaded_end / 2)) "$X11_MODULE" >"$work/segments_cut.so"
installed_copy "$work/none"
installed_copy "$work/text" "$work/text.so"
installed_copy "$work/headers_cut" "$work/headers_cut.so"
installed_copy "$work/segments_cut" "$work/segments_cut.so"
installed_copy "$work/fifo" && mkfifo "$(module_at "$work/fifo")"
installed_copy "$work/directory" && mkdir "$(module_at "$work/directory")"
installed_copy "$work/other" "$X11_MODULE_OTHER_BUILD"
installed_copy "$work/no_build" "$X11_MODULE_NO_BUILD"
x11=(env -u DISPLAY WRSH_DISPLAY=x11)
refused "no x11 module" "the x11 display is not installed ($(module_at "$work/none"): No such file or directory)$" \
    "${x11[@]}" "$work/none/bin/wrsh" 127.0.0.1 user echo hi
# The file is checked before it is loaded: a cut one would fault where the loader touches what is
# missing, and opening a FIFO would wait for a writer.
for case in "text:not an ELF file" "headers_cut:truncated at byte 100, inside its program headers" \
    "segments_cut:truncated at byte $((loaded_end / 2)), inside its segments" \
    "fifo:not a regular file" "directory:not a regular file"; do
    refused "x11 module ${case%%:*}" "the x11 display cannot be loaded ($(module_at "$work/${case%%:*}"): ${case#*:})$" \
        "${x11[@]}" "$work/${case%%:*}/bin/wrsh" 127.0.0.1 user echo hi
done
# Its identity is read from the file: nothing of a module of another build runs (these abort when
# they are loaded).
refused "x11 module of another build" "the x11 display module is from another build ($(module_at "$work/other"): build \"1.0.0 another build\", the program's \"[^\"]*\")$" \
    "${x11[@]}" "$work/other/bin/wrsh" 127.0.0.1 user echo hi
refused "x11 module without a build" "the x11 display module is from another build ($(module_at "$work/no_build"): no build identity, the program's \"[^\"]*\")$" \
    "${x11[@]}" "$work/no_build/bin/wrsh" 127.0.0.1 user echo hi
refused "x11 module loaded" "the x11 display needs an X server" "${x11[@]}" "$WRSH" 127.0.0.1 user echo hi

# The program itself links no X library: the X11 display is its module.
if x_libraries=$(ldd "$WRSH" | grep -E 'lib(X|xcb)'); then
    echo "FAIL the program links X libraries:" $x_libraries >&2
    failures=$((failures + 1))
fi
echo "done no X library"

# Set-user-ID root and run by nobody, the program loads its module only from a place no one but
# root may write to: not from under a directory everyone may write to (/tmp), but from a root-only
# tmpfs (in a mount namespace of its own).
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    installed_copy "$work/setuid" "$X11_MODULE"
    chmod 4755 "$work/setuid/bin/wrsh"
    chmod 755 "$work"
    nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups "${x11[@]}")
    refused "privileged, x11 module where others may write" "the x11 display module is refused ($(realpath "$(module_at "$work/setuid")"): .* may be written by others than root, and wrsh runs with raised privileges)$" \
        "${nobody[@]}" "$work/setuid/bin/wrsh" 127.0.0.1 user echo hi
    refused "privileged, x11 module where only root writes" "the x11 display needs an X server" \
        unshare -m bash -c 'mount -t tmpfs -o mode=755 wrsh-test /mnt && cp -a "$1/." /mnt/ && shift &&
            exec "$@" /mnt/bin/wrsh 127.0.0.1 user echo hi' bash "$work/setuid" "${nobody[@]}"
else
    echo "skipped privileged x11 module: not root, or no mount namespace can be made here"
fi
refused "unknown display" "unknown display" env WRSH_DISPLAY=$'vga\nsecond line' "$WRSH" 127.0.0.1 user echo hi
refused "unknown paint mode" "unknown paint mode" env WRSH_DISPLAY=headless WRSH_PAINT=some "$WRSH" 127.0.0.1 user echo hi
refused "unknown character set" 'unknown character set "latin1" in WRSH_CHARSET' env WRSH_DISPLAY=headless WRSH_CHARSET=latin1 "$WRSH" 127.0.0.1 user echo hi
refused "unknown escape handling" 'unknown escape handling "strip" in WRSH_ESCAPES' env WRSH_DISPLAY=headless WRSH_ESCAPES=strip "$WRSH" 127.0.0.1 user echo hi
refused "unknown signal handling" 'unknown signal handling "local" in WRSH_SIGNALS' env WRSH_DISPLAY=headless WRSH_SIGNALS=local "$WRSH" 127.0.0.1 user echo hi
refused "unknown batch mode" 'unknown batch mode "pipe" in WRSH_BATCH (screen or stream)$' env WRSH_DISPLAY=headless WRSH_BATCH=pipe "$WRSH" 127.0.0.1 user echo hi
refused "stream mode with the terminal display" "WRSH_BATCH=stream puts the command's output on standard output, where the terminal display draws" env WRSH_DISPLAY=terminal TERM=xterm WRSH_BATCH=stream "$WRSH" 127.0.0.1 user echo hi
refused "stream mode with standard input a directory" "standard input is a directory" env WRSH_BATCH=stream bash -c 'exec "$@" </' bash "$WRSH" 127.0.0.1 user echo hi
refused "carriage return in a word" "carriage return" env WRSH_DISPLAY=headless "$WRSH" 127.0.0.1 user $'echo a\rb'

# More words than a 16-bit count holds are no start-up failure: the program gets the first 32766
# and refuses a command that long with its box, exit code 1.
words=()
for ((i = 0; i < 40000; i++)); do words+=(w); done
timeout 30 env WRSH_DISPLAY=headless "$WRSH" 127.0.0.1 user "${words[@]}" </dev/null >"$work/out" 2>"$work/err"
code=$?
if [ "$code" != 1 ] || ! grep -q "The command is longer than 16383 characters" "$work/out" || [ -s "$work/err" ]; then
    echo "FAIL 40000 words: exit code $code, expected 1 with the command-too-long box; out and err:" >&2
    cat "$work/out" "$work/err" >&2
    failures=$((failures + 1))
fi
echo "done 40000 words"

if [ "$failures" -ne 0 ]; then
    echo "startup_test: $failures failure(s)" >&2
    exit 1
fi
echo "startup_test: all passed"
