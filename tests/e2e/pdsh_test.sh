#!/usr/bin/env bash
# wrsh in stream mode as pdsh's fan-out command (its exec module), against the loopback server
# on 127.0.0.1 to 127.0.0.8 and ::1: the same lines as pdsh's own rsh module gives, sorted; IPv6
# hosts, which that module cannot reach; dshbak's groups; -S returning a refusing host's exit
# code; and 64 hosts at once, named node01 to node64 in a hosts file of the test's own.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/server_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"
: "${WRSH_SOURCE:?the source tree}"
command -v pdsh >/dev/null || { echo "pdsh is not installed (scripts/setup.sh)" >&2; exit 1; }
private_work
export WRSH_BATCH=stream
unset WRSH_DISPLAY
export PATH="$(dirname "$WRSH"):$PATH"
# pdsh reads no host list from the environment, and each run says which module it uses.
unset WCOLL PDSH_RCMD_TYPE

# fan_out PDSH-OPTIONS... -- COMMAND: pdsh running wrsh on each host, as the README shows it.
fan_out() {
    local options=()
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    timeout 120 pdsh -R exec "${options[@]}" wrsh %h %u "$@" </dev/null
}

# The same lines as pdsh's rsh module for IPv4 hosts, names and addresses, sorted (the hosts
# answer in any order).
hosts=127.0.0.1,localhost,127.0.0.[2-8]
command='uname -n; echo "two  words"'
fan_out -l "$user" -w "$hosts" -- "$command" >"$work/exec" 2>"$work/exec.err"
code=$?
timeout 120 pdsh -R rsh -l "$user" -w "$hosts" "$command" </dev/null >"$work/rsh" 2>"$work/rsh.err"
[ "$code" = 0 ] || fail "IPv4: pdsh with wrsh ended with $code: $(cat "$work/exec.err")"
[ "$(wc -l <"$work/exec")" = 18 ] || fail "IPv4: $(wc -l <"$work/exec") lines, expected 18"
cmp -s <(sort "$work/rsh") <(sort "$work/exec") ||
    fail "IPv4: the lines differ from pdsh's rsh module's: $(diff <(sort "$work/rsh") <(sort "$work/exec") | head -5)"
[ -s "$work/exec.err" ] && fail "IPv4: standard error: $(cat "$work/exec.err")"
echo "done IPv4 like pdsh's rsh"

# IPv6 hosts, by address and by name.
if timeout 30 wrsh ::1 "$user" true </dev/null 2>/dev/null; then
    fan_out -l "$user" -w ::1,ip6-localhost -- echo six >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" = 0 ] || fail "IPv6: exit code $code: $(cat "$work/err")"
    [ "$(sort "$work/out")" = $'::1: six\nip6-localhost: six' ] || fail "IPv6: got $(cat "$work/out")"
else
    echo "skipped IPv6: no server on [::1]:514"
fi
echo "done IPv6"

# dshbak gathers the hosts whose output is the same.
fan_out -l "$user" -w '127.0.0.[1-4]' -- echo same 2>&1 | dshbak -c >"$work/out"
printf -- '----------------\n127.0.0.[1-4]\n----------------\nsame\n' >"$work/want"
diff -u "$work/want" "$work/out" >&2 || fail "dshbak -c: not one group of four hosts"
echo "done dshbak"

# With -S pdsh returns the largest exit code of its wrsh runs: a refusal's 1, its reason on pdsh's
# standard error with the host in front; 0 when every host ran the command.
fan_out -S -l rshnorhosts -w 127.0.0.1,127.0.0.2 -- true >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 1 ] || fail "-S with a refusing host: exit code $code, expected 1"
grep -qxF "127.0.0.2: wrsh: $title: Permission denied." "$work/err" ||
    fail "-S with a refusing host: no refusal in: $(cat "$work/err")"
fan_out -S -l "$user" -w 127.0.0.1,127.0.0.2 -- true >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 0 ] || fail "-S with every host running: exit code $code: $(cat "$work/out" "$work/err")"
echo "done -S"

# 64 hosts at once, eight names on each of the eight addresses, all connected together (each
# command waits until every one of them has started): each takes a reserved port of its own
# among those to the same address, and simultaneous instances that meet on a port move on.
# The names are the test's own hosts file's, which scripts/private_names.sh cannot lay over /etc
# where / is not a mount point (a chroot).
if ! mountpoint -q /; then
    echo "skipped 64 hosts: / is not a mount point (a chroot), so no hosts file can name them privately"
    finish
    exit 0
fi
names=$work/names
mkdir "$names"
cp /etc/hosts "$names/hosts"
for ((i = 1; i <= 64; i++)); do
    printf '127.0.0.%d node%02d\n' $(((i - 1) % 8 + 1)) "$i"
done >>"$names/hosts"
gate=$work/gate
mkdir "$gate"
chmod 777 "$gate"
chmod 755 "$work"
wait_all="touch $gate/%h; n=0; while [ \$(ls $gate | wc -l) -lt 64 ] && [ \$n -lt 600 ]; do sleep 0.1; n=\$((n + 1)); done; echo ok"
"$WRSH_SOURCE/scripts/private_names.sh" "$names" timeout 120 \
    pdsh -R exec -f 64 -l "$user" -w 'node[01-64]' wrsh %h %u "$wait_all" </dev/null \
    >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 0 ] || fail "64 hosts: exit code $code: $(head -5 "$work/err")"
[ "$(grep -c '^node[0-9][0-9]: ok$' "$work/out")" = 64 ] ||
    fail "64 hosts: $(grep -c ': ok$' "$work/out") of 64 ran: $(grep -v ': ok$' "$work/out" | head -5)"
[ "$(ls "$gate" | wc -l)" = 64 ] || fail "64 hosts: $(ls "$gate" | wc -l) commands started"
echo "done 64 hosts"
finish
