# Shared by the end-to-end tests that run wrsh against the loopback remote-shell server (sourced):
# the binary, the server's address and test user, the window's title, and a stop with a reason
# when no server listens.
: "${WRSH:?the path of the wrsh binary}"
host=127.0.0.1
user=rshtest
title="Winsock TOLK DLL Sample"

if ! (exec 3<>"/dev/tcp/$host/514") 2>/dev/null; then
    echo "${0##*/}: no remote-shell server on $host:514 (scripts/rshd.sh start)" >&2
    exit 1
fi
