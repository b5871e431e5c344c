#!/usr/bin/env bash
# Builds FFmpeg 5.1 from Debian's source package with the liboriel encoder.
#
#   build-ffmpeg.sh [linux]    static libraries, headers and the ffmpeg and
#                              ffprobe programs in build/ffmpeg/install, for
#                              the main job and the tests
#   build-ffmpeg.sh win-i686   the codec library as the client loads it,
#   build-ffmpeg.sh win-x86_64 cross-built with mingw-w64: avcodec_pn-59.dll
#                              and avutil_pn-57.dll in
#                              build/ffmpeg/TARGET/install/bin (the 32-bit
#                              deliverable, and its 64-bit twin for the tests
#                              under wine), import libraries in lib/
#
# The source is unpacked once into build/ffmpeg/src for every target; each
# target has its own objects and installation. Safe to re-run: it unpacks and
# configures again only when the patch or the configuration changed, and
# otherwise rebuilds what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-linux}
jobs=${JOBS:-$(nproc)}
top=$root/build/ffmpeg
src=$top/src

# The delivered codec configuration; the Linux build adds what its programs
# need to read, convert and write video: test clips and images, and the
# common containers to files, pipes and the network.
decoders=h264,hevc,aac,png,mjpeg,bmp,svq1,svq3,mpeg4
encoders=liboriel,png
common=(
  --disable-everything --disable-autodetect --disable-doc --disable-debug
  --disable-network --disable-postproc --disable-swresample
  --enable-zlib --enable-liboriel
  --extra-cflags="-I$root/encoder"
  # Installed files keep the time of their built file, so that what links
  # them relinks only when FFmpeg changed.
  --install="install -p"
)

case $target in
  linux)
    obj=$top/obj
    prefix=$top/install
    oriel_build=$root/build/release
    toolchain=()
    config=(
      --prefix="$prefix" "${common[@]}" --disable-ffplay
      --enable-decoder=$decoders,rawvideo
      --enable-encoder=$encoders,wrapped_avframe
      --enable-muxer=mp4,h264,matroska,mpegts,flv,rtp,null
      --enable-demuxer=mov,h264,hevc,aac,image2,rawvideo,yuv4mpegpipe
      --enable-parser=h264
      # UDP and RTP need the network layer that the codec library goes without.
      --enable-network --enable-protocol=file,pipe,udp,rtp
      --enable-indev=lavfi
      --enable-filter=testsrc2,scale,format,psnr,ssim
      --extra-ldflags="-L$oriel_build/encoder"
    )
    install=(install)
    # The programs link the encoder library statically; make does not track it.
    relink=("$obj/ffmpeg_g" "$obj/ffprobe_g")
    ;;
  win-i686 | win-x86_64)
    arch=${target#win-}
    triple=$arch-w64-mingw32
    obj=$top/$target/obj
    prefix=$top/$target/install
    oriel_build=$root/build/$target
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake")
    # Only the codec and utility libraries, and no programs. "-static" links
    # the compiler runtime, zlib and the thread library into the DLLs, so
    # that they need no DLL beside them that Windows lacks.
    config=(
      --prefix="$prefix" "${common[@]}"
      --enable-cross-compile --target-os=mingw32 --arch="${arch/i686/x86}"
      --cross-prefix="$triple-" --cc="$triple-gcc-posix" --cxx="$triple-g++-posix"
      --enable-shared --disable-static --build-suffix=_pn
      --disable-programs --disable-avdevice --disable-avformat --disable-avfilter --disable-swscale
      --enable-w32threads --enable-dxva2
      --enable-decoder=$decoders
      --enable-hwaccel=h264_dxva2,hevc_dxva2
      --enable-encoder=$encoders
      --extra-ldflags="-L$oriel_build/encoder -static"
    )
    install=(install-libs install-headers)
    relink=("$obj/libavcodec/avcodec_pn-59.dll")
    ;;
  *)
    echo "usage: $0 [linux|win-i686|win-x86_64]" >&2
    exit 2
    ;;
esac

# Debian's source packages come from deb-src entries for the suites that the
# machine already installs from.
add_deb_src() {
  grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources && return
  grep -qs '^deb-src' /etc/apt/sources.list && return
  local f out=/etc/apt/sources.list.d/oriel-deb-src.sources
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -e "$f" ]; then sed -e 's/^Types:.*/Types: deb-src/' "$f"; echo; fi
  done > "$out.tmp"
  mv "$out.tmp" "$out"
  if [ -e /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/oriel-deb-src.list
  fi
  apt-get update -qq
}

# Builds of several targets may run at once: one of them unpacks, the others
# wait for it.
unpack() {
  local stamp=$top/src.stamp want
  want=$(sha256sum < "$root/codec_wrapper/add-to-ffmpeg.sh")
  mkdir -p "$top/dl"
  exec 9>"$top/unpack.lock"
  flock 9
  if ! [ -d "$src" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    if ! ls "$top"/dl/ffmpeg_5.1*.dsc >/dev/null 2>&1; then
      add_deb_src
      (cd "$top/dl" && apt-get source -qq --download-only ffmpeg)
    fi
    rm -rf "$src"
    # apt has checked the download against the signed archive index.
    dpkg-source -x "$(ls "$top"/dl/ffmpeg_5.1*.dsc | tail -1)" "$src" >"$top/unpack.log" 2>&1 ||
      { cat "$top/unpack.log" >&2; exit 1; }
    bash "$root/codec_wrapper/add-to-ffmpeg.sh" "$src"
    echo "$want" > "$stamp"
  fi
  cmp -s "$root/codec_wrapper/liborielenc.c" "$src/libavcodec/liborielenc.c" ||
    cp "$root/codec_wrapper/liborielenc.c" "$src/libavcodec/liborielenc.c"
  flock -u 9
}

# A new source tree invalidates every target's objects.
configure() {
  local stamp=$obj/configure.stamp want
  want=$(printf '%s\n' "${config[@]}"; cat "$top/src.stamp")
  [ -f "$obj/config.h" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return
  rm -rf "$obj"
  mkdir -p "$obj"
  (cd "$obj" && "$src/configure" "${config[@]}" >configure.log) ||
    { tail -20 "$obj/ffbuild/config.log" >&2; exit 1; }
  echo "$want" > "$stamp"
}

# The encoder library comes from the project's own release build for the target.
cmake -S "$root" -B "$oriel_build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
cmake --build "$oriel_build" --target oriel -j "$jobs" >/dev/null

unpack
configure
for f in "${relink[@]}"; do
  if [ "$oriel_build/encoder/liboriel.a" -nt "$f" ]; then rm -f "$f"; fi
done
# FFmpeg's own sources warn a lot; the log is shown when the build fails.
make -C "$obj" -j "$jobs" "${install[@]}" >"$obj/make.log" 2>&1 || { tail -40 "$obj/make.log" >&2; exit 1; }
