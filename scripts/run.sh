#!/bin/sh
# Sets everything up on a fresh Debian machine, builds Pegelwart and starts it.
# Arguments are passed on (for example /min or /dev).
set -eu
cd "$(dirname "$0")/.."

./scripts/setup-debian.sh

cmake --preset release
cmake --build --preset release --target pegelwart
exec ./build/release/src/app/pegelwart "$@"
