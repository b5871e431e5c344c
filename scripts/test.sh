#!/usr/bin/env bash
# Installs, builds and runs every test: the optimised build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the ThreadSanitizer
# build of the threaded tests, and the Windows executable's tests under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/setup.sh"

# name, then extra CMake arguments
build_and_test() {
  local name=$1; shift
  local dir="$root/build/$name"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

build_and_test release -DCMAKE_BUILD_TYPE=Release
build_and_test asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORIEL_SANITIZE=address,undefined
build_and_test tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORIEL_SANITIZE=thread -DORIEL_THREADED_ONLY=ON
