#!/usr/bin/env bash
# wrsh in a terminal: the caption, the output in the client area, the caret after the prompt,
# the scrolling keys, and a key at the prompt ending the program with exit code 1 and the
# terminal's modes given back.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/terminal_lib.sh"

# 200 lines "1".."200": with the prompt, lines 0..200, 20 rows to a page (21 shown).
start keys "$host" "$user" seq 1 200
expect_shown keys "Press Return:" "output" || { finish; exit 1; }

row_has keys 3 "$title" || fail "caption: row 3 is '$(row keys 3)'"
row_has keys 3 "▲×" || fail "caption: no maximise and close boxes in '$(row keys 3)'"
row_has keys 4 "^ *│" || fail "frame: no border left of the client area"

# The caret is the terminal's cursor, just after "Press Return: ".
prompt_row=$(screen keys | grep -n "Press Return:" | head -1 | cut -d: -f1)
prompt_row=$((prompt_row - 1))
[ "$(cursor keys)" = "27,$prompt_row" ] || fail "caret: cursor at $(cursor keys), expected 27,$prompt_row"
[ "$(flags keys '#{cursor_flag}')" = 1 ] || fail "caret: the cursor is hidden at the prompt"

tm send-keys -t keys Home
expect_top keys 1 "Home"
expect_row keys 1 2 "Home, second row"
# The write position is out of view now: no caret.
until_true 5 test "$(flags keys '#{cursor_flag}')" = 0 || fail "Home: the cursor is still shown"

tm send-keys -t keys PPage
expect_top keys 1 "Page Up at the top"
tm send-keys -t keys NPage
expect_top keys 20 "Page Down: one page less one line"
tm send-keys -t keys Down
expect_top keys 21 "Down"
tm send-keys -t keys Up Up
expect_top keys 19 "Up twice"
tm send-keys -t keys PPage
expect_top keys 1 "Page Up"
# Right: one column left of the view goes, so row 9 ("10") shows "0".
tm send-keys -t keys Right
expect_row keys 9 0 "Right"
tm send-keys -t keys Left
expect_row keys 9 10 "Left"

# End: column 0 and the last line (the prompt) in the top row; the caret comes back.
tm send-keys -t keys End
expect_top keys "Press Return:" "End"
until_true 5 test "$(cursor keys)" = "27,4" || fail "End: cursor at $(cursor keys), expected 27,4"

# A key at the prompt: echoed, and the program ends with exit code 1.
tm send-keys -t keys x
expect_code keys 1 "key at the prompt"
expect_restored keys "after the prompt"

# Keys in forms the terminfo entry for TERM does not name: inside tmux with TERM=xterm-256color,
# Home comes as tmux's "ESC [ 1 ~" where the entry says "ESC O H". Home and End scroll, Ctrl+Down
# (a key the entry names itself) is Down, a click is a click, and Insert, the F-keys and keys
# with modifiers the console has no use for do nothing: none of them types its bytes, which would
# answer the prompt.
term=xterm-256color start foreign "$host" "$user" seq 1 200
if expect_shown foreign "Press Return:" "TERM=xterm-256color"; then
    tm send-keys -t foreign Home
    expect_top foreign 1 "TERM=xterm-256color: Home"
    tm send-keys -t foreign C-Down
    expect_top foreign 2 "TERM=xterm-256color: Ctrl+Down"
    # The entry names "ESC [ <", the start of a mouse report, as a key of its own.
    click foreign 86 24
    expect_top foreign 3 "TERM=xterm-256color: a click on the down arrow"
    tm send-keys -t foreign IC F1 F2 F5 F12 M-Home C-F1 S-F4 M-Up
    tm send-keys -t foreign End
    expect_top foreign "Press Return:" "TERM=xterm-256color: End after Insert, F-keys and modifiers"
    has_rc foreign && fail "TERM=xterm-256color: a key typed its bytes and answered the prompt"
    tm send-keys -t foreign x
    expect_code foreign 1 "TERM=xterm-256color: a key at the prompt"
    expect_restored foreign "after TERM=xterm-256color"
fi

# Control bytes in the output are drawn as glyphs and never reach the terminal: a title change
# and a leave-the-full-screen sequence from the remote side do nothing.
start controls "$host" "$user" printf "'\\033]2;changed\\007\\033[?1049lsafe\\n'"
expect_shown controls "Press Return:" "control bytes"
shows controls safe || fail "control bytes: the text after them is not shown"
[ "$(flags controls '#{pane_title}')" != changed ] || fail "control bytes: the pane title changed"
[ "$(flags controls '#{alternate_on}')" = 1 ] || fail "control bytes: the full screen was left"
tm send-keys -t controls Enter
expect_code controls 1 "control bytes, Enter at the prompt"
finish
