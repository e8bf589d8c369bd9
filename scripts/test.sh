#!/bin/sh
# Sets everything up on a fresh Debian machine and runs the whole test suite:
# the CI build (warnings are errors), then the sanitizer build.
# Run as root (or with sudo): the metering tests build network namespaces.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup-debian.sh

cmake --preset ci
cmake --build --preset ci
ctest --preset ci --output-on-failure -j2

if [ "${PEGELWART_SKIP_ASAN:-0}" != "1" ]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan --output-on-failure -j2 -LE "bench|e2e|package"
fi

# Each parser of outside input under libFuzzer for a bounded time.
if [ "${PEGELWART_SKIP_FUZZ:-0}" != "1" ]; then
  ./scripts/fuzz.sh "${PEGELWART_FUZZ_SECONDS:-45}"
fi
