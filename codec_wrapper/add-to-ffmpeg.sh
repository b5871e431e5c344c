#!/usr/bin/env bash
# Adds the liboriel encoder to an unpacked FFmpeg 5.1 source tree: the
# configure switch, the library check, the codec-list entry and the object.
# Usage: add-to-ffmpeg.sh FFMPEG_SOURCE_DIR
set -euo pipefail
src=$1
here=$(cd "$(dirname "$0")" && pwd)

# file, line after which to insert (exact match), line to insert
insert_after() {
  local file=$1 anchor=$2 line=$3
  grep -qxF -- "$line" "$file" && return
  grep -qxF -- "$anchor" "$file" || { echo "anchor not found in $file: $anchor" >&2; exit 1; }
  ANCHOR=$anchor LINE=$line awk '{ print } $0 == ENVIRON["ANCHOR"] && !done { print ENVIRON["LINE"]; done = 1 }' \
    "$file" > "$file.tmp"
  cat "$file.tmp" > "$file"  # keeps configure executable
  rm "$file.tmp"
}

cd "$src"
insert_after configure \
  '  --enable-libopenh264     enable H.264 encoding via OpenH264 [no]' \
  '  --enable-liboriel        enable H.264 encoding via liboriel [no]'
insert_after configure '    libopenh264' '    liboriel'
insert_after configure 'libopenh264_encoder_deps="libopenh264"' 'liboriel_encoder_deps="liboriel"'
insert_after configure \
  'enabled libopenh264       && require_pkg_config libopenh264 openh264 wels/codec_api.h WelsGetCodecVersion' \
  'enabled liboriel          && require liboriel oriel.h oriel_version -loriel -lstdc++ -lpthread -lm'
insert_after libavcodec/allcodecs.c \
  'extern const FFCodec ff_libopenh264_decoder;' \
  'extern const FFCodec ff_liboriel_encoder;'
insert_after libavcodec/Makefile \
  'OBJS-$(CONFIG_LIBOPENH264_ENCODER)        += libopenh264enc.o libopenh264.o' \
  'OBJS-$(CONFIG_LIBORIEL_ENCODER)           += liborielenc.o'
