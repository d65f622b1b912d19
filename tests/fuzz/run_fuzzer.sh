#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time on a scratch copy of its seeds,
# after replaying the inputs that once crashed it.
#
#   run_fuzzer.sh TARGET SEEDS REGRESSIONS SECONDS
set -euo pipefail
target=$1
seeds=$2
regressions=$3
seconds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$seeds"/. "$work/corpus/"
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$target" -runs=0 "$regressions"
fi
cd "$work"
status=0
"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    "$work/corpus" >"$work/log" 2>&1 || status=$?
grep -E '^stat::number_of_executed_units|DONE' "$work/log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/log"
    # Keep the input that crashed the target for a regression test.
    for crash in "$work"/crash-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$crash" ] && cp "$crash" "${TMPDIR:-/tmp}/" && echo "kept ${TMPDIR:-/tmp}/$(basename "$crash")"
    done
fi
exit "$status"
