# Shared by the terminal end-to-end tests (sourced): the wrsh binary runs in a pane of a private
# tmux server against the loopback remote-shell server on 127.0.0.1:514, whose user rshtest trusts
# root. Panes are 100 x 30, TERM=tmux-256color, LANG=C.UTF-8; keys go in with send-keys, mouse
# reports as the SGR sequences a terminal sends; the screen comes back with capture-pane.
#
# In a 100 x 30 pane the console window covers columns 12..87 and rows 3..26: caption row 3
# (maximise box at column 85, close box at 86), client area columns 13..85 and rows 4..24,
# vertical scroll bar column 86 (arrows at rows 4 and 24), horizontal bar row 25 (arrows at
# columns 13 and 85), border column 12 and 87 and row 26.

. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

socket="wrsh-test-$$"
work=$(mktemp -d)
export LANG=C.UTF-8
# A registry of running instances of our own: a wrsh that another test runs at the same time
# would otherwise be this one's previous instance, and its window would open cascaded.
export XDG_RUNTIME_DIR=$work

cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"  # the server leaves its socket behind
    rm -rf "$work"
}
trap cleanup EXIT

tm() { tmux -L "$socket" "$@"; }

# start NAME ARGS...: runs wrsh with ARGS in a new 100 x 30 session NAME. The pane's terminal
# modes before it are written to $work/NAME.modes and its exit code to $work/NAME.rc; the shell
# then waits, so that the pane's modes can be read after wrsh ended. With stdin_from set, wrsh's
# standard input comes from that file; with stderr_to set, its standard error goes to that file;
# with run_first set, that shell command runs in the pane before it; with term set, TERM is that.
start() {
    local name=$1
    shift
    local args
    args=$(printf ' %q' "$@")
    if [ -n "${stdin_from:-}" ]; then
        args+=" <$(printf '%q' "$stdin_from")"
    fi
    if [ -n "${stderr_to:-}" ]; then
        args+=" 2>$(printf '%q' "$stderr_to")"
    fi
    printf 'stty -g >%q; %s\nTERM=%q LANG=C.UTF-8 %q%s; echo $? >%q; exec sleep 600\n' \
        "$work/$name.modes" "${run_first:-}" "${term:-tmux-256color}" "$WRSH" "$args" \
        "$work/$name.rc" >"$work/$name.sh"
    tm -f /dev/null new-session -d -s "$name" -x 100 -y 30 "sh $work/$name.sh"
    tm set-option -t "$name" status off >/dev/null
    tm resize-window -t "$name" -x 100 -y 30 2>/dev/null
}

screen() { tm capture-pane -p -t "$1"; }
# row NAME N: line N (0-based) of the pane.
row() { screen "$1" | sed -n "$(($2 + 1))p"; }
# row_has NAME N PATTERN: line N of the pane matches the basic regular expression PATTERN.
row_has() { row "$1" "$2" | grep -q -- "$3"; }
cursor() { tm display -p -t "$1" '#{cursor_x},#{cursor_y}'; }
flags() { tm display -p -t "$1" "$2"; }

shows() { screen "$1" | grep -qF -- "$2"; }

# expect_shown NAME TEXT WHAT: TEXT appears in the pane within 10 seconds.
expect_shown() {
    if ! until_true 10 shows "$1" "$2"; then
        fail "$3: '$2' not shown; the pane:"
        screen "$1" >&2
        return 1
    fi
}

# client_row NAME N: the text of client row N (pane row N + 4, columns 13..85), trailing blanks
# removed.
client_row() {
    local line
    line=$(row "$1" $(($2 + 4)))
    line=${line:13:73}
    printf '%s\n' "${line%"${line##*[! ]}"}"
}

# expect_row NAME N TEXT WHAT: client row N reads TEXT within 5 seconds.
row_is() { [ "$(client_row "$1" "$2")" = "$3" ]; }
expect_row() {
    if ! until_true 5 row_is "$1" "$2" "$3"; then
        fail "$4: client row $2 is '$(client_row "$1" "$2")', expected '$3'"
        return 1
    fi
}
expect_top() { expect_row "$1" 0 "$2" "$3"; }

# expect_code NAME CODE WHAT: wrsh ended with CODE within 10 seconds.
has_rc() { [ -s "$work/$1.rc" ]; }
expect_code() {
    if ! until_true 10 has_rc "$1"; then
        fail "$3: wrsh did not end; the pane:"
        screen "$1" >&2
        return 1
    fi
    local code
    code=$(cat "$work/$1.rc")
    [ "$code" = "$2" ] || fail "$3: exit code $code, expected $2"
}

# expect_restored NAME WHAT: after wrsh ended the pane is back to its normal modes, and its
# terminal has the modes it had before (when start wrote them down).
expect_restored() {
    local want="0 0 0 0 0 0 1"
    local got
    got=$(flags "$1" '#{alternate_on} #{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag} #{keypad_flag} #{keypad_cursor_flag} #{cursor_flag}')
    [ "$got" = "$want" ] ||
        fail "$2: modes left on (alternate mouse_any mouse_button mouse_sgr keypad keypad_cursor cursor) = $got, expected $want"
    if [ -s "$work/$1.modes" ]; then
        got=$(stty -g -F "$(flags "$1" '#{pane_tty}')")
        [ "$got" = "$(cat "$work/$1.modes")" ] ||
            fail "$2: the terminal's modes are '$got', before wrsh they were '$(cat "$work/$1.modes")'"
    fi
}

# Mouse reports: press, release, drag (motion with the left button held), wheel; 0-based cells.
sgr() { printf '\033[<%d;%d;%d%s' "$1" $(($2 + 1)) $(($3 + 1)) "$4"; }
click() { tm send-keys -t "$1" -l "$(sgr 0 "$2" "$3" M)$(sgr 0 "$2" "$3" m)"; }
double_click() { click "$@"; click "$@"; }
drag() { tm send-keys -t "$1" -l "$(sgr 0 "$2" "$3" M)$(sgr 32 "$4" "$5" M)$(sgr 0 "$4" "$5" m)"; }
wheel_down() { tm send-keys -t "$1" -l "$(sgr 65 "$2" "$3" M)"; }
wheel_up() { tm send-keys -t "$1" -l "$(sgr 64 "$2" "$3" M)"; }

