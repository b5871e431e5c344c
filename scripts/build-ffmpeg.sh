#!/usr/bin/env bash
# Builds FFmpeg 5.1 from Debian's source package with the liboriel encoder
# into build/ffmpeg (source in src/, objects in obj/, libraries, headers and
# the ffmpeg and ffprobe programs in install/). Safe to re-run: it unpacks and
# configures again only when the patch or the configuration changed, and
# otherwise rebuilds what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
top=$root/build/ffmpeg
src=$top/src
obj=$top/obj
prefix=$top/install
oriel_build=$root/build/release

components=(
  --enable-decoder=h264,hevc,aac,png,mjpeg,bmp,svq1,svq3,mpeg4,rawvideo
  --enable-encoder=liboriel,png,wrapped_avframe
  --enable-muxer=mp4,h264,null
  --enable-demuxer=mov,h264,hevc,aac,image2,rawvideo,yuv4mpegpipe
  --enable-parser=h264
  --enable-protocol=file
  --enable-indev=lavfi
  --enable-filter=testsrc2,scale,format,psnr,ssim
)
config=(
  --prefix="$prefix"
  --disable-everything --disable-autodetect --disable-doc --disable-debug
  --disable-network --disable-postproc --disable-swresample --disable-ffplay
  --enable-zlib --enable-liboriel
  "${components[@]}"
  --extra-cflags="-I$root/encoder"
  --extra-ldflags="-L$oriel_build/encoder"
)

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

unpack() {
  local stamp=$top/src.stamp want
  want=$(sha256sum < "$root/codec_wrapper/add-to-ffmpeg.sh")
  [ -d "$src" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return
  mkdir -p "$top/dl"
  if ! ls "$top"/dl/ffmpeg_5.1*.dsc >/dev/null 2>&1; then
    add_deb_src
    (cd "$top/dl" && apt-get source -qq --download-only ffmpeg)
  fi
  rm -rf "$src" "$obj"
  # apt has checked the download against the signed archive index.
  dpkg-source -x "$(ls "$top"/dl/ffmpeg_5.1*.dsc | tail -1)" "$src" >"$top/unpack.log" 2>&1 ||
    { cat "$top/unpack.log" >&2; exit 1; }
  bash "$root/codec_wrapper/add-to-ffmpeg.sh" "$src"
  echo "$want" > "$stamp"
}

configure() {
  local stamp=$obj/configure.stamp want
  want=$(printf '%s\n' "${config[@]}")
  [ -f "$obj/config.h" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return
  mkdir -p "$obj"
  (cd "$obj" && "$src/configure" "${config[@]}" >configure.log) ||
    { tail -20 "$obj/ffbuild/config.log" >&2; exit 1; }
  echo "$want" > "$stamp"
}

# The encoder library comes from the project's own release build.
cmake -S "$root" -B "$oriel_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$oriel_build" --target oriel -j "$jobs" >/dev/null

unpack
cmp -s "$root/codec_wrapper/liborielenc.c" "$src/libavcodec/liborielenc.c" ||
  cp "$root/codec_wrapper/liborielenc.c" "$src/libavcodec/liborielenc.c"
configure
# The programs link the encoder library statically; make does not track it.
for p in ffmpeg_g ffprobe_g; do
  if [ "$oriel_build/encoder/liboriel.a" -nt "$obj/$p" ]; then rm -f "$obj/$p"; fi
done
# FFmpeg's own sources warn a lot; the log is shown when the build fails.
make -C "$obj" -j "$jobs" install >"$top/make.log" 2>&1 || { tail -40 "$top/make.log" >&2; exit 1; }
