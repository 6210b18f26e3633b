#!/usr/bin/env bash
# The man page (docs/wrsh.1) passes mandoc's checks without a single message, style included.
set -uo pipefail

: "${WRSH_SOURCE:?the source tree}"
command -v mandoc >/dev/null || { echo "mandoc is not installed (scripts/setup.sh)" >&2; exit 1; }

messages=$(mandoc -Tlint -Wstyle "$WRSH_SOURCE/docs/wrsh.1" 2>&1)
code=$?
if [ "$code" != 0 ] || [ -n "$messages" ]; then
    echo "FAIL man page: mandoc -Tlint exit code $code:" >&2
    echo "$messages" >&2
    exit 1
fi
echo "man_page_test: lint clean"
