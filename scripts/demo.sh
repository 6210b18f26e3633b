#!/usr/bin/env bash
# Sets up, builds, starts the loopback remote-shell server and runs wrsh in this terminal on a
# command with a long output, in a private network namespace; the server stops at the end.
# Other words replace the command: scripts/demo.sh uname -a
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

install_missing
# The server and the client meet in a network namespace of their own: nothing listens on the
# machine's own addresses, not even on loopback, and nothing can leave it.
enter_private_network "$top/scripts/demo.sh" "$@"
build build

"$top/scripts/rshd.sh" start
trap '"$top/scripts/rshd.sh" stop' EXIT

if [ $# -eq 0 ]; then
    set -- ls -l /usr/bin /usr/lib
fi
status=0
"$top/build/remote/wrsh" 127.0.0.1 rshtest "$@" || status=$?
echo "wrsh ended with exit code $status"
