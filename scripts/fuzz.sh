#!/usr/bin/env bash
# Runs every fuzz target of a build for a given time each:
#   scripts/fuzz.sh BUILD_DIR SECONDS [--grow] [TARGET...]
# Each target starts from its seeds in fuzz/corpus/<target>/ and the inputs
# of past findings in fuzz/regressions/<target>/ (and the words in
# fuzz/dict/<target>.dict, when there). Every input has a time and a memory
# limit, so a hang or a blow-up is a finding like a crash. Findings land in
# BUILD_DIR/fuzz-findings/<target>/; the script fails when there is one.
# With --grow, the inputs that add coverage are merged into the seeds
# (minimized: -merge=1 keeps only what adds coverage), for committing; the
# regression inputs are never merged away.
# Works with either build: libFuzzer (clang) or the blind driver.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:?seconds per target}
shift 2
grow=0
if [ "${1:-}" = "--grow" ]; then grow=1; shift; fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < "$build/fuzz-targets.txt"

# Targets that write files work in the temporary folder: in memory they do
# not wait for the disk at every synced write.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
limits=(-timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024)
failed=()
for target in "${targets[@]}"; do
    [ -n "$target" ] || continue
    bin="$build/bin/$target"
    seeds="$root/fuzz/corpus/$target"
    regressions="$root/fuzz/regressions/$target"
    dict="$root/fuzz/dict/$target.dict"
    findings="$build/fuzz-findings/$target"
    work=$(mktemp -d)
    mkdir -p "$seeds" "$findings"
    echo "-- $target (${seconds}s)"
    # New inputs go to the first folder, so the committed seeds stay as they are.
    if ! QT_QPA_PLATFORM=offscreen "$bin" -max_total_time="$seconds" "${limits[@]}" \
            -artifact_prefix="$findings/" -print_final_stats=1 \
            $( [ -f "$dict" ] && echo "-dict=$dict" ) "$work" "$seeds" \
            $( [ -d "$regressions" ] && echo "$regressions" ); then
        failed+=("$target")
    fi
    if [ "$grow" = 1 ]; then
        merged=$(mktemp -d)
        QT_QPA_PLATFORM=offscreen "$bin" -merge=1 "${limits[@]}" "$merged" "$seeds" "$work" 2>&1 | tail -n 2
        if [ -n "$(ls -A "$merged")" ]; then
            rm -rf "$seeds" && mv "$merged" "$seeds"
        else
            rm -rf "$merged"
        fi
    fi
    rm -rf "$work"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz findings in: ${failed[*]} (inputs in $build/fuzz-findings/)"
    exit 1
fi
