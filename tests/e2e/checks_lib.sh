# Shared by the end-to-end tests (sourced): counting failures, waiting for a condition, and the
# verdict at the end.
failures=0

fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# until_true SECONDS COMMAND...: true as soon as COMMAND succeeds, false after SECONDS.
until_true() {
    local limit=$(($1 * 10))
    shift
    local i
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# finish: the exit code and last line of a test script.
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all passed"
}
