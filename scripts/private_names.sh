#!/usr/bin/env bash
# Runs a command in a private mount namespace whose /etc/hosts is a given file and whose name
# service reads files only, so that no name the command looks up is asked of a name server.
# The machine's own files are not changed; a missing /etc/hosts is no obstacle. Runs as root.
#
#   scripts/private_names.sh DIR COMMAND [ARGS...]
#
# DIR holds the file `hosts`; the namespace's /etc is the machine's with that file and an
# nsswitch.conf laid over it (an overlay whose upper layer is a tmpfs mounted on DIR/layer, gone
# with the namespace).
#
# Where / is not a mount point (a chroot), a new mount namespace cannot be made private, and
# mounts made in it could show outside; then none is made. The command must then already run in
# a private network namespace, where a lookup cannot leave the machine, and it sees the system's
# own files.
set -euo pipefail

dir=$1
shift

# True when this network namespace has no interface but the loopback.
only_loopback() {
    [ "$(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev)" = lo ]
}

if ! mountpoint -q /; then
    if ! only_loopback; then
        echo "private_names: / is not a mount point, so the name files cannot be replaced" \
            "privately; run in a private network namespace (unshare -n)" >&2
        exit 1
    fi
    exec "$@"
fi

mkdir -p "$dir/layer"
exec unshare --mount --propagation private -- bash -c '
    set -e
    dir=$1
    shift
    mount -t tmpfs -o mode=0755 wrsh-names "$dir/layer"
    mkdir "$dir/layer/upper" "$dir/layer/work"
    cp "$dir/hosts" "$dir/layer/upper/hosts"
    printf "passwd: files\ngroup: files\nshadow: files\nhosts: files\n" \
        >"$dir/layer/upper/nsswitch.conf"
    chmod 644 "$dir/layer/upper/hosts" "$dir/layer/upper/nsswitch.conf"
    mount -t overlay wrsh-names \
        -o "lowerdir=/etc,upperdir=$dir/layer/upper,workdir=$dir/layer/work" /etc
    exec "$@"
' bash "$dir" "$@"
