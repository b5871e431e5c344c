#!/usr/bin/env bash
# The main job: installs, builds the encoder and FFmpeg with it, encodes ten
# seconds of FFmpeg's testsrc2 pattern (1280x720, 30 fps) with the
# meeting-camera tune at CRF 23 into an .mp4, then prints what ffprobe sees
# and the PSNR of the encoded video against its source.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build-ffmpeg.sh"

bin=$root/build/ffmpeg/install/bin
out=$root/build/main-job
mkdir -p "$out"
source_video=testsrc2=size=1280x720:rate=30:duration=10
mp4=$out/testsrc2_meetingCamera_crf23.mp4

"$bin/ffmpeg" -nostdin -hide_banner -y -f lavfi -i "$source_video" \
  -c:v liboriel -tune meetingCamera -crf 23 -pix_fmt yuv420p "$mp4"

echo "== ffprobe: $mp4"
"$bin/ffprobe" -v error -show_entries format=duration,size,bit_rate:stream=codec_name,profile,level,width,height,pix_fmt,r_frame_rate,nb_frames,bit_rate \
  -of default=noprint_wrappers=1 "$mp4"

echo "== PSNR against the source"
"$bin/ffmpeg" -nostdin -hide_banner -i "$mp4" -f lavfi -i "$source_video" \
  -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | grep -o 'PSNR .*'
