#!/usr/bin/env bash
# setup.sh --undo against records tampered with in ways the minimal-root test does not take: a
# home spelled other than plainly ("/home/alice/") may be another account's, which a comparison
# as text would not see; a user recorded without the names of the accounts there were may have
# been one of them. Each is left, with a line saying so. Run in a private mount namespace over
# copies of /etc and /home, so that the accounts undo may change are the copies'.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

[ "$(id -u)" = 0 ] || { echo "needs root, for a private mount namespace and useradd" >&2; exit 1; }

# Where / is not a mount point (a chroot) no mount namespace can be made private, and the copies
# mounted over /etc and /home could show outside it.
if ! unshare -m true 2>/dev/null; then
    echo "skipped: no private mount namespace here (/ is not a mount point), to undo over copies"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

said=$(unshare --mount --propagation private -- bash -c '
    set -u
    work=$1 source=$2
    cp -a /etc "$work/etc" && mount --bind "$work/etc" /etc || exit 1
    mkdir "$work/home" && mount --bind "$work/home" /home || exit 1
    useradd -l -m -u 4242 alice && useradd -l -m -u 4243 olduser || exit 1
    touch /home/alice/kept /home/olduser/kept
    . "$source/scripts/setup.sh"
    set +e
    record=$work/record
    mkdir -p "$record"
    printf "ghost 4242 /home/alice/\nspook 4242 /home/./alice\nolduser 4243 /home/olduser\n" \
        >"$record/users"
    (set -e; undo)
    echo "undo: $?"
    id olduser >/dev/null 2>&1 && echo "olduser: kept"
' bash "$work" "$WRSH_SOURCE" 2>&1)

[ -e "$work/home/alice/kept" ] || fail "undo removed alice's home, recorded as \"/home/alice/\" for another user: $said"
[ -e "$work/home/olduser/kept" ] && grep -qx "olduser: kept" <<<"$said" ||
    fail "undo removed olduser, with no record of the accounts there were: $said"
grep -qx "undo: 1" <<<"$said" || fail "undo of a record naming what it did not make succeeded: $said"
for want in 'left the user ghost' 'left the user spook' 'left the user olduser'; do
    grep -qF -- "$want" <<<"$said" || fail "undo did not say \"$want\": $said"
done

finish
