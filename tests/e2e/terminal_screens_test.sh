#!/usr/bin/env bash
# wrsh on screens of different sizes: instances in two panes are on two screens, and each opens
# its window wholly on its own; a batch run keeps its own geometry while a terminal instance runs;
# the terminal display takes the terminal's real size, whatever COLUMNS and LINES say; a terminal
# wider or taller than 16-bit pixel sizes hold is used up to 4095 x 2047 cells, at start-up and on
# a resize, instead of ending the program.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

# whole_window NAME WHAT: the pane shows the window's caption with its close box and a bottom edge
# with both corners (the capture holds only what is on the pane).
whole_window() {
    local pane
    pane=$(screen "$1")
    if ! grep -qF "$title" <<<"$pane" || ! grep -q "×" <<<"$pane" || ! grep -q "└─*┘" <<<"$pane"; then
        fail "$2: the window is not wholly on the pane:"
        printf '%s\n' "$pane" >&2
    fi
}

# Two terminals, the larger one first: the second instance's window is placed on its own screen,
# not copied from the first one's.
start large "$host" "$user" echo large
expect_shown large "Press Return:" "large pane"
tm -f /dev/null new-session -d -s small -x 60 -y 15 \
    "TERM=tmux-256color LANG=C.UTF-8 $(printf '%q' "$WRSH") $host $user echo small; echo \$? >$work/small.rc; exec sleep 600"
tm set-option -t small status off >/dev/null
tm resize-window -t small -x 60 -y 15 2>/dev/null
expect_shown small "Press Return:" "small pane"
whole_window small "the second instance in a 60 x 15 pane"
whole_window large "the first instance in a 100 x 30 pane"

# A batch run while the terminal instance waits: the same output as a batch run alone, on its own
# COLUMNS x LINES screen.
wide_line=$(printf 'x%.0s' $(seq 1 70))
batch() {
    printf '\r' | COLUMNS=40 LINES=10 WRSH_DISPLAY=headless timeout 60 "$WRSH" "$host" "$user" \
        echo "$wide_line" 2>&1
}
beside=$(batch)
alone=$(XDG_RUNTIME_DIR=$work/alone && mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" && batch)
[ "$beside" = "$alone" ] || fail "a batch run beside a terminal instance printed
$beside
instead of
$alone"
grep -q "^x\{20,28\}$" <<<"$alone" || fail "the batch run did not show its own 40-column window: $alone"
tm send-keys -t large Enter
tm send-keys -t small Enter
expect_code large 1 "the large pane's instance"
expect_code small 1 "the small pane's instance"

# COLUMNS and LINES are batch mode's screen size: the terminal display ignores them and draws on
# the pane's real 100 x 30 cells, the window where such a pane puts it (bottom edge on row 26,
# columns 12..87).
bottom_edge="└$(printf '─%.0s' $(seq 1 74))┘"
for size in "300 100" "40 10" "40000 30"; do
    read -r cols lines <<<"$size"
    name="env${cols}x$lines"
    printf 'COLUMNS=%s LINES=%s exec %q "$@"\n' "$cols" "$lines" "$WRSH" >"$work/$name-wrsh"
    chmod +x "$work/$name-wrsh"
    WRSH=$work/$name-wrsh start "$name" "$host" "$user" echo sized
    what="COLUMNS=$cols LINES=$lines in a 100 x 30 pane"
    if expect_row "$name" 1 "Press Return:" "$what"; then
        line=$(row "$name" 26)
        [ "${line:12:76}" = "$bottom_edge" ] && row_has "$name" 3 "$title" &&
            [ "$(client_row "$name" 0)" = sized ] || {
            fail "$what: the window is not where a 100 x 30 pane puts it:"
            screen "$name" >&2
        }
    fi
    tm send-keys -t "$name" Enter
    expect_code "$name" 1 "$what"
done

# 4096 columns: on a resize while the window shows, and at start-up (4096 x 2100).
start resized "$host" "$user" echo resized
expect_shown resized "Press Return:" "before the resize"
pane_tty=$(tm display -p -t resized '#{pane_tty}')
stty -F "$pane_tty" cols 4096 rows 30
sleep 1
has_rc resized && fail "4096 columns: wrsh ended with code $(cat "$work/resized.rc")"
stty -F "$pane_tty" cols 100 rows 30
expect_shown resized "Press Return:" "after the resize back"
tm send-keys -t resized Enter
expect_code resized 1 "resized past the limit and back"
expect_restored resized "after the oversized resize"

printf 'stty cols 4096 rows 2100; exec %q %s %s echo oversized\n' "$WRSH" "$host" "$user" >"$work/oversized-wrsh"
chmod +x "$work/oversized-wrsh"
WRSH=$work/oversized-wrsh start oversized
# The window is drawn past what the pane shows; the full-screen mode says the display started.
full_screen() { [ "$(flags oversized '#{alternate_on}')" = 1 ]; }
until_true 30 full_screen || fail "started at 4096 x 2100: the display did not start"
sleep 1
has_rc oversized && fail "started at 4096 x 2100: wrsh ended with code $(cat "$work/oversized.rc")"
tm send-keys -t oversized Enter
expect_code oversized 1 "started at 4096 x 2100"
expect_restored oversized "after starting oversized"

finish
