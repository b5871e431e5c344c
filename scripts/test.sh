#!/usr/bin/env bash
# Installs, builds and runs every test: the Windows codec library's checks,
# the optimised build (with the Windows codec library's streams under wine),
# the AddressSanitizer + UndefinedBehaviorSanitizer build, the ThreadSanitizer
# build of the threaded tests, the 32-bit build of the encoder and its tests
# under qemu-i386, the fuzz targets, and the Windows executable's tests under
# wine. The optimised and 32-bit builds also run the kernel bench on emulated
# processors without the newer instruction sets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/setup.sh"
# FFmpeg with liboriel: for the tests through libavcodec, and the codec
# library for Windows (the 32-bit deliverable and its 64-bit twin). A few
# minutes the first time, seconds when nothing changed. The three builds run
# side by side, so that their configure scripts, which run on one core, overlap.
pids=()
for target in linux win-i686 win-x86_64; do
  bash "$root/scripts/build-ffmpeg.sh" "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# source folder, build name, then extra CMake arguments
build_and_test_in() {
  local src=$1 name=$2; shift 2
  local dir="$root/build/$name"
  cmake -S "$src" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}
build_and_test() { build_and_test_in "$root" "$@"; }

# The codec library for Windows: both builds check its DLLs; the 64-bit one
# runs the thread tests under wine and writes the host program that the
# release build runs under wine next to its own.
build_and_test win-i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
build_and_test win-x86_64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
build_and_test release -DCMAKE_BUILD_TYPE=Release
build_and_test asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORIEL_SANITIZE=address,undefined
build_and_test tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORIEL_SANITIZE=thread -DORIEL_THREADED_ONLY=ON
# The client is a 32-bit program: half the vector registers, other sizes.
build_and_test i686 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake"
# libFuzzer under ASan+UBSan: each target a fixed number of inputs from a
# fixed seed (under a minute each, the three side by side).
build_and_test fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORIEL_FUZZ=ON -DORIEL_SANITIZE=address,undefined

# The start-up executable: its tests run in the 64-bit build under wine; the
# shipped 32-bit build is checked for its exports and imports.
build_and_test_in "$root/app" app-x86_64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
build_and_test_in "$root/app" app-i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
