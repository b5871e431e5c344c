#!/usr/bin/env bash
# The project's ffmpeg program writes what its users write: it reads a Y4M
# clip from a pipe and encodes it with liboriel into a Matroska file and, at
# the same time, MPEG-TS to a pipe. Debian's own FFmpeg, built apart from
# this one, must decode both with the h264 decoder without a message, find
# every picture with a key frame at each GOP start, and see the same pictures
# in both (each output's encoder codes the same stream).
#   usage: ffmpeg_program_check.sh OUR_FFMPEG WORK_DIR
set -uo pipefail
ours=$(realpath "$1")
work=$2
frames=30 gop=10
debian_ffmpeg=/usr/bin/ffmpeg debian_ffprobe=/usr/bin/ffprobe

mkdir -p "$work"
cd "$work" || exit 1
rm -f out.mkv out.ts ./*.264 ./*.log
fail() { echo "FAIL: $*" >&2; exit 1; }

"$debian_ffmpeg" -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v $frames \
  -f yuv4mpegpipe - |
  "$ours" -nostdin -hide_banner -v warning -i pipe:0 \
    -c:v liboriel -crf 26 -g $gop out.mkv \
    -c:v liboriel -crf 26 -g $gop -f mpegts pipe:1 2>encode.log | cat >out.ts
[ "${PIPESTATUS[1]}" = 0 ] || fail "our ffmpeg failed: $(cat encode.log)"

# One line per decoded picture: its hash.
decode() {
  "$debian_ffmpeg" -nostdin -hide_banner -v warning -c:v h264 -i "$1" -map 0:v -f framemd5 - 2>"$1.log" |
    awk -F', *' '!/^#/ { print $6 }' >"$1.md5"
  [ "${PIPESTATUS[0]}" = 0 ] && ! [ -s "$1.log" ] || fail "$1 does not decode cleanly: $(cat "$1.log")"
  [ "$(wc -l <"$1.md5")" = $frames ] || fail "$1 decodes to $(wc -l <"$1.md5") pictures, not $frames"
  local keys
  keys=$("$debian_ffprobe" -v error -select_streams v -show_entries packet=flags -of csv=p=0 "$1" | grep -c '^K')
  [ "$keys" = $((frames / gop)) ] || fail "$1 marks $keys key frames, not $((frames / gop))"
}
decode out.mkv
decode out.ts
cmp -s out.mkv.md5 out.ts.md5 || fail "out.mkv and out.ts decode to other pictures"
echo "Matroska file and MPEG-TS pipe: $frames pictures each, decoded cleanly and alike"

# Options as users type them from guides reach the encoder: -aq-mode (the
# program reads -aq as audio quality) by number and by name, -profile:v by
# name (the profile coded: nothing to say), and FFmpeg's own -qmin and -qmax.
"$debian_ffmpeg" -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 10 -y clip.y4m
code() {
  local name=$1
  shift
  "$ours" -nostdin -hide_banner -v warning -i clip.y4m -c:v liboriel -crf 26 "$@" -f h264 -y "$name.264" \
    2>"$name.log" || fail "our ffmpeg $*: $(cat "$name.log")"
}
code default
code aq-off -aq-mode 0
code aq-off-by-name -aq-mode off
code profile-qp-range -profile:v high -qmin 30 -qmax 40
! cmp -s default.264 aq-off.264 || fail "-aq-mode 0 codes the default stream"
cmp -s aq-off.264 aq-off-by-name.264 || fail "-aq-mode off and -aq-mode 0 code other streams"
! cmp -s default.264 profile-qp-range.264 || fail "-qmin 30 -qmax 40 codes the default stream"
! [ -s profile-qp-range.log ] || fail "-profile:v high -qmin 30 -qmax 40 says: $(cat profile-qp-range.log)"
echo "-aq-mode, -profile:v high, -qmin and -qmax as typed: taken"

# Input in a format the encoder does not read is converted by the program to
# one it lists: a webcam's MJPEG (yuvj422p, full range, which the stream
# keeps) and NV12.
for input in yuvj422p:pc nv12:unknown; do
  format=${input%:*} range=${input#*:}
  "$ours" -nostdin -hide_banner -v warning -f lavfi -i "testsrc2=size=320x240:rate=25,format=$format" \
    -frames:v 10 -c:v liboriel -crf 26 -f h264 -y "$format.264" 2>"$format.log" ||
    fail "our ffmpeg on $format input: $(cat "$format.log")"
  coded=$("$debian_ffprobe" -v error -show_entries stream=pix_fmt,color_range -of csv=p=0 "$format.264")
  case $coded in
    yuv*420p,$range) ;;
    *) fail "$format input codes $coded, not 4:2:0 in range $range" ;;
  esac
done
echo "yuvj422p and nv12 input: converted and coded"

# Segment lines force a key frame every so often (here every 4 pictures):
# -forced-idr 1 makes them key frames; without it the user is told once.
key_frames() { "$debian_ffprobe" -v error -show_entries packet=flags -of csv=p=0 "$1" | grep -c '^K'; }
code forced -force_key_frames 'expr:gte(n,n_forced*4)'
code forced-idr -force_key_frames 'expr:gte(n,n_forced*4)' -forced-idr 1
[ "$(key_frames forced.264)" = 1 ] && [ "$(key_frames forced-idr.264)" = 3 ] ||
  fail "forced key frames: $(key_frames forced.264) key frames, with -forced-idr 1 $(key_frames forced-idr.264)"
[ "$(grep -c . forced.log)" = 1 ] && grep -q -- "-forced-idr 1 codes them as IDR key frames.$" forced.log ||
  fail "forced pictures that are no key frames: $(cat forced.log)"
! [ -s forced-idr.log ] || fail "-forced-idr 1 says: $(cat forced-idr.log)"
echo "-force_key_frames: key frames with -forced-idr 1, said once without"
