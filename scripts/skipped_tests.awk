# Reads the JUnit file of a ctest run (ctest --output-junit) and prints, a line each, every test
# ctest did not run and why, as the test said it (gtest's message after "Skipped", else the last
# line of its output, else ctest's own reason) and every test that passed saying it skipped
# itself ("skipped: WHY"), then every line of a test that passed that says it skipped a part
# ("skipped ...").
function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'", s)
    gsub(/&amp;/, "\\&", s)
    return s
}
function attribute(line, key,    v) {
    if (!match(line, key "=\"[^\"]*\"")) return ""
    v = substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3)
    return unescape(v)
}
function reason(    i, why, after, last) {
    why = ""; after = 0; last = ""
    for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^\[  SKIPPED \]/) after = 0
        else if (after && lines[i] != "") why = why (why == "" ? "" : "; ") lines[i]
        if (lines[i] ~ /: Skipped$/) after = 1
        if (lines[i] != "") last = lines[i]
    }
    if (why == "") why = last
    if (why == "") why = message
    return why
}
/<testcase / { name = attribute($0, "name"); status = attribute($0, "status"); n = 0; message = "" }
/<skipped / { message = attribute($0, "message") }
/<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
inside {
    line = $0
    done = sub(/<\/system-out>.*/, "", line)
    if (!(done && line == "")) lines[++n] = unescape(line)
    if (done) inside = 0
    next
}
/<\/testcase>/ {
    if (status == "notrun") {
        print "  " name ": " reason()
    } else if (status == "run") {
        for (i = 1; i <= n; i++) {
            if (lines[i] ~ /^skipped: /) print "  " name ": " substr(lines[i], 10)
            else if (lines[i] ~ /^skipped /) parts = parts "  " name " (in part): " lines[i] "\n"
        }
    }
}
END { printf "%s", parts }
