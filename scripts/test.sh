#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every check:
#  1. all tests (ctest) on the normal build;
#  2. the engine, format and backup tests again under AddressSanitizer and
#     UndefinedBehaviorSanitizer;
#  3. the web-update tests again under ThreadSanitizer (worker threads);
#  4. every fuzz target for a short time on its seed inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build"
"$root/scripts/build.sh"
echo "== tests"
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs" --timeout 900)

echo "== sanitizers"
san="$root/build-san"
sanitized=$(cat "$root/scripts/sanitized-tests.txt" | sed 's/#.*//' | xargs)
if [ -n "$sanitized" ]; then
    cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON \
          -DORVANTA_BUILD_BENCH=OFF -DORVANTA_BUILD_FUZZ=OFF >/dev/null
    cmake --build "$san" --parallel "$jobs" --target $sanitized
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
# The HTTPS test forks an openssl server from the test process, after which
# ThreadSanitizer loses track of locks it has seen; it runs in step 1.
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
    GTEST_FILTER='-*Https*' ctest --output-on-failure --timeout 1800 -R '^update_tests$')

echo "== fuzz"
seconds=${ORVANTA_FUZZ_SECONDS:-20}
for target in $(cat "$root/build/fuzz-targets.txt" 2>/dev/null); do
    corpus="$root/fuzz/corpus/$target"
    echo "-- $target (${seconds}s)"
    "$root/build/bin/$target" -max_total_time="$seconds" $( [ -d "$corpus" ] && echo "$corpus" )
done
echo "== all checks passed"
