#!/usr/bin/env bash
# wrsh in a terminal, the ways out and the ways around: Alt+F4 and Ctrl+C close the window (exit
# code 0), a refused command shows its message box (Enter answers it, exit code 1) and leaves its
# text on standard error, a resized terminal
# keeps the window on screen and usable, keys come from the terminal when standard input is
# redirected, and the terminal's modes are given back after each, also after every signal that
# ends the program, and while the program is stopped.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"
# No core files from the crash signals sent.
ulimit -c 0

# wrsh's own process: the child of the pane's shell.
wrsh_pid() { pgrep -P "$(tm display -p -t "$1" '#{pane_pid}')" | head -1; }

start altf4 "$host" "$user" seq 1 50
expect_shown altf4 "Press Return:" "Alt+F4 output"
tm send-keys -t altf4 M-F4
expect_code altf4 0 "Alt+F4"
expect_restored altf4 "after Alt+F4"

# The terminal is in raw mode: Ctrl+Z is a key that answers the prompt (exit code 1), not a
# suspension; Ctrl+C is a close request, as Alt+F4 (exit code 0), not an interrupt.
for key_code in "C-z 1" "C-c 0"; do
    read -r key code <<<"$key_code"
    start "raw$key" "$host" "$user" seq 1 5
    expect_shown "raw$key" "Press Return:" "$key output"
    tm send-keys -t "raw$key" "$key"
    expect_code "raw$key" "$code" "$key at the prompt"
    expect_restored "raw$key" "after $key at the prompt"
done

# Ctrl+C while the command still runs: the window closes at once, without waiting for its end.
start ctrlc_running "$host" "$user" "echo started; sleep 30; echo late"
if expect_shown ctrlc_running "started" "Ctrl+C during the output"; then
    tm send-keys -t ctrlc_running C-c
    # Within expect_code's 10 seconds, long before the command's 30.
    expect_code ctrlc_running 0 "Ctrl+C during the output"
fi

# A refused command: the server's refusal in a box captioned with the title, over the window.
stderr_to=$work/refused.err start refused "$host" nosuchuser echo hi
if expect_shown refused "[ OK ]" "refused command"; then
    shows refused "$title   ×" || fail "refused: the box has no caption with the title"
    screen refused | grep -q "│  [^ ]" || fail "refused: the box shows no text"
    shows refused "Press Return:" && fail "refused: a prompt was written"
    tm send-keys -t refused Enter
    expect_code refused 1 "refused, answered with Enter"
    # The box's caption and text outlast the window, after the terminal has been given back.
    grep -qx "wrsh: $title: Permission denied\." "$work/refused.err" ||
        fail "refused: standard error holds '$(cat "$work/refused.err")', expected 'wrsh: $title: Permission denied.'"
fi
expect_restored refused "after the refused command"

# Resizing: the window does not fit a 60 x 20 pane and is cut to it; a maximised window follows.
start resize "$host" "$user" seq 1 100
expect_shown resize "Press Return:" "resize output"
tm resize-window -t resize -x 60 -y 20
until_true 5 row_has resize 0 "$title" ||
    fail "resize: the caption is not on row 0: '$(row resize 0)'"
row_has resize 0 "×$" || fail "resize: no close box at the right edge: '$(row resize 0)'"
row_has resize 19 "^└.*┘$" || fail "resize: no bottom border on the last row: '$(row resize 19)'"
tm send-keys -t resize Home
until_true 5 row_has resize 1 '^│1 ' ||
    fail "resize: Home does not scroll: '$(row resize 1)'"
double_click resize 20 0
tm resize-window -t resize -x 90 -y 26
until_true 5 row_has resize 25 '►$' ||
    fail "resize: the maximised window does not fill 90 x 26: '$(row resize 25)'"
row_has resize 0 "↕×$" || fail "resize: not maximised: '$(row resize 0)'"
tm send-keys -t resize End
until_true 5 row_has resize 1 '^Press Return:' ||
    fail "resize: End does not scroll: '$(row resize 1)'"
tm send-keys -t resize Enter
expect_code resize 1 "resize, answered with Enter"
expect_restored resize "after resizing"

# Signals sent by another process, each in a pane of its own, all at once. SIGTERM and SIGHUP
# close the window as the user would (exit code 0). SIGXFSZ is ignored: the window stays, and
# Enter answers its prompt (exit code 1). Every other signal whose default action ends a program
# ends it as that signal (the shell's code 128 + N), once the terminal has been given back; the
# keyboard cannot send the interrupt and quit signals: the terminal is in raw mode. In a
# sanitizer build the sanitizer's own handler reports a crash signal and exits with 1.
closing_signals="TERM HUP"
ignored_signals="XFSZ"
ending_signals="INT QUIT PIPE ALRM USR1 USR2 XCPU VTALRM PROF IO SYS TRAP STKFLT PWR
    ABRT SEGV BUS FPE ILL RTMIN RTMAX"
for sig in $closing_signals $ignored_signals $ending_signals; do
    start "sig$sig" "$host" "$user" seq 1 50
done
for sig in $closing_signals $ignored_signals $ending_signals; do
    expect_shown "sig$sig" "Press Return:" "SIG$sig output" && kill "-$sig" "$(wrsh_pid "sig$sig")"
done
for sig in $ignored_signals; do
    tm send-keys -t "sig$sig" Enter
done
for sig in $closing_signals $ignored_signals $ending_signals; do
    code=$((128 + $(kill -l "$sig")))
    case " $closing_signals " in *" $sig "*) code=0 ;; esac
    case " $ignored_signals " in *" $sig "*) code=1 ;; esac
    if until_true 10 has_rc "sig$sig" && shows "sig$sig" "Sanitizer"; then
        code=1
    fi
    expect_code "sig$sig" "$code" "SIG$sig"
    expect_restored "sig$sig" "after SIG$sig"
done

# A transcript over the file size limit: its box says so, and once it is answered the output goes
# on to the prompt, the terminal given back at the end.
run_first="ulimit -f 1; export WRSH_TRANSCRIPT=$work/limited.bin" start limited "$host" "$user" seq 1 20000
expect_shown limited "cannot write the" "the transcript's box" && tm send-keys -t limited Enter
expect_shown limited "Press Return:" "the output after the transcript's box" &&
    tm send-keys -t limited Enter
expect_code limited 1 "the file size limit"
expect_restored limited "after the file size limit"

# Standard input redirected: the keys come from the terminal all the same.
stdin_from=/dev/null start stdin "$host" "$user" seq 1 50
expect_shown stdin "Press Return:" "standard input redirected"
tm send-keys -t stdin Home
expect_top stdin 1 "standard input redirected, Home"
tm send-keys -t stdin Enter
expect_code stdin 1 "standard input redirected, Enter at the prompt"
expect_restored stdin "after standard input redirected"

# A stop under job control: while stopped the shell has the terminal back, modes off; after fg
# the window is drawn again and takes keys and the mouse.
tm new-session -d -s stop -x 100 -y 30 \
    "env TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
tm set-option -t stop status off >/dev/null
printf -v command '%q %q %q seq 1 100; echo "rc=$?"' "$WRSH" "$host" "$user"
tm send-keys -t stop "$command" Enter
if expect_shown stop "Press Return:" "stop output"; then
    kill -TSTP "$(wrsh_pid stop)"
    expect_shown stop "Stopped" "stopped"
    expect_restored stop "while stopped"
    tm send-keys -t stop "fg" Enter
    expect_shown stop "$title" "continued"
    tm send-keys -t stop Home
    expect_top stop 1 "continued, Home"
    click stop 86 24
    expect_top stop 2 "continued, down arrow"
    tm send-keys -t stop x
    expect_shown stop "rc=1" "continued, key at the prompt"
    expect_restored stop "after continuing"
fi

finish
