# Shared start of the end-to-end scripts, sourced after `set -euo pipefail`
# with E2E_NAME, E2E_SCREEN and the script's own arguments:
#   - exits 77 when xvfb-run or xdotool is missing;
#   - runs the script again under Xvfb when it is not yet;
#   - makes the scratch folder $work and ends the program $pid (when set)
#     and removes $work on exit.

for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "$E2E_NAME: $tool is missing, skipped"
        exit 77
    fi
done

if [ -z "${QB_E2E_DISPLAY_READY:-}" ]; then
    export QB_E2E_DISPLAY_READY=1
    exec xvfb-run -a -s "-screen 0 $E2E_SCREEN -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Stops the script as failed, with the program's output ($work/out.log)
# when there is one. A script may define its own after sourcing this.
fail() {
    echo "$E2E_NAME: FAILED: $*" >&2
    if [ -f "$work/out.log" ]; then
        sed 's/^/  program: /' "$work/out.log" >&2
    fi
    exit 1
}
