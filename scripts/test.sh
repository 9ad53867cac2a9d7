#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every check:
#  1. all tests (ctest) on the normal build;
#  2. the engine, format and backup tests again under AddressSanitizer and
#     UndefinedBehaviorSanitizer (clang);
#  3. every fuzz target of that build, coverage-guided, for a short time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build"
"$root/scripts/build.sh"
echo "== tests"
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs" --timeout 900)

echo "== sanitizers and fuzzing"
# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer in
# which every library carries libFuzzer's coverage: it runs the tests listed
# in sanitized-tests.txt, then each fuzz target, coverage-guided, for a short
# time (scripts/fuzz.sh; fuzz/README.md has the longer run before a release).
san="$root/build-fuzz"
sanitized=$(sed 's/#.*//' "$root/scripts/sanitized-tests.txt" | xargs)
CC=clang CXX=clang++ cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
      -DORVANTA_SANITIZE=ON -DORVANTA_LIBFUZZER=ON -DORVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$san" --parallel "$jobs" --target $sanitized fuzz_targets
if [ -n "$sanitized" ]; then
    regex=$(echo "$sanitized" | tr ' ' '|')
    (cd "$san" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure --parallel "$jobs" --timeout 1800 -R "^($regex)\$")
fi
"$root/scripts/fuzz.sh" "$san" "${ORVANTA_FUZZ_SECONDS:-10}"
echo "== all checks passed"
