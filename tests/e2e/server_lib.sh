# Shared by the end-to-end tests that run wrsh against the loopback remote-shell server (sourced):
# the binary, the server's address and test user, the window's title, a stop with a reason when
# no server listens, and a private work directory.
: "${WRSH:?the path of the wrsh binary}"
host=127.0.0.1
user=rshtest
title="Winsock TOLK DLL Sample"

if ! (exec 3<>"/dev/tcp/$host/514") 2>/dev/null; then
    echo "${0##*/}: no remote-shell server on $host:514 (scripts/rshd.sh start)" >&2
    exit 1
fi

# private_work: $work, a directory removed at exit that is also the registry of running instances
# (mode 0700, as mktemp makes it), so that no other test's wrsh is taken for an earlier instance.
private_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export XDG_RUNTIME_DIR=$work
}
