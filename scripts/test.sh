#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every check:
#  1. all tests (ctest) on the normal build;
#  2. the engine, format and backup tests again under AddressSanitizer and
#     UndefinedBehaviorSanitizer (clang);
#  3. the web-update tests again under ThreadSanitizer (worker threads);
#  4. every fuzz target of the sanitizer build, coverage-guided, for a short time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build"
# Warnings in our own code fail the test build.
"$root/scripts/build.sh" -DORVANTA_WERROR=ON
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

echo "== thread sanitizer"
# Only the update tests and the libraries they link, in a build of their own.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
      -DORVANTA_BUILD_BENCH=OFF -DORVANTA_BUILD_FUZZ=OFF >/dev/null
cmake --build "$tsan" --parallel "$jobs" --target update_tests
# Qt and glibc are not built with ThreadSanitizer and guard their own state
# with locks it cannot see: their accesses are left out of the comparison.
# The HTTPS test forks an openssl server from the test process, after which
# ThreadSanitizer loses track of locks it has seen; it runs in step 1.
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/scripts/tsan.supp" \
    GTEST_FILTER='-*Https*' ctest --output-on-failure --timeout 1800 -R '^update_tests$')

echo "== fuzz"
"$root/scripts/fuzz.sh" "$san" "${ORVANTA_FUZZ_SECONDS:-10}"
echo "== all checks passed"
