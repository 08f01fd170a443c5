#!/bin/sh
# The long soak: ten minutes of the service simulator, the browser side and two readers on
# one whitelist file, with kills, from a Release build (tests/soak; ctest runs 20 seconds
# of it). Builds dozo-soak and the programs it starts first. Extra arguments go to
# dozo-soak (for instance --seed 7); BUILD_DIR chooses another build folder.
#
#   bench/soak.sh [--seed S]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j2 --target dozo-soak
exec "$build/tests/bin/dozo-soak" --seconds 600 --kills "$@"
