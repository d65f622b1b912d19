#!/usr/bin/env bash
# The manual page of quirebind-cli names the same options as its --help,
# command by command (the usage lines of both).
#
#   manpage_test.sh QUIREBIND_CLI MANPAGE
set -euo pipefail
cli=$1
page=$2

# "command: --option --option" for every command, sorted.
from_help() {
    "$cli" --help | grep -E '^ *(usage: +)?quirebind-cli [a-z]+' |
        sed -E 's/^ *(usage: +)?quirebind-cli ([a-z]+)(.*)$/\2 \3/' |
        while read -r command rest; do
            printf '%s:%s\n' "$command" "$(grep -oE -- '--[a-z]+' <<<"$rest" | sort | tr '\n' ' ')"
        done | sort
}
from_page() {
    sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$page" | sed 's/\\-/-/g' |
        awk '/^\.B quirebind-cli /{if (c) print c ":" o; c=$3; o=""; next}
             /^\.SH DESCRIPTION/{print c ":" o; next}
             {while (match($0, /--[a-z]+/)) {o = o " " substr($0, RSTART, RLENGTH); $0 = substr($0, RSTART + RLENGTH)}}' |
        while IFS=: read -r command options; do
            printf '%s:%s\n' "$command" "$(tr ' ' '\n' <<<"$options" | grep -v '^$' | sort | tr '\n' ' ')"
        done | sort
}
help=$(from_help)
manual=$(from_page)
if [ "$help" != "$manual" ]; then
    echo "manpage_test: the options differ"
    diff <(echo "$help") <(echo "$manual") || true
    exit 1
fi
# Every option the page describes is one the tool takes. The help is read
# once: grep -q leaves a pipe early, which pipefail would take as a failure.
usage=$("$cli" --help)
for option in $(sed 's/\\-/-/g' "$page" | grep -oE -- '--[a-z]+' | sort -u); do
    grep -q -- "$option" <<<"$usage" || { echo "manpage_test: $option is not in --help"; exit 1; }
done
echo "manpage_test: ok"
echo "$help"
