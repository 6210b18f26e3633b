# Shared by the drain benchmarks (sourced): the binary and run count from the arguments, the
# loopback server's address and test user, the 20 MiB of 80-column lines they drain, and a stop
# with a reason when the binary or the server is missing.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wrsh=${1:-$top/build/remote/wrsh}
runs=${2:-3}
host=127.0.0.1
user=rshtest
lines=262144  # 80 bytes each: 20 MiB
output="yes \$(printf %079d 0) 2>/dev/null | head -n $lines"

[ -x "$wrsh" ] || { echo "${0##*/}: no wrsh at $wrsh" >&2; exit 1; }
(exec 3<>"/dev/tcp/$host/514") 2>/dev/null ||
    { echo "${0##*/}: no remote-shell server on $host:514 (scripts/rshd.sh start)" >&2; exit 1; }
