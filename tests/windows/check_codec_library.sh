#!/usr/bin/env bash
# objdump PROCESSOR AVCODEC_DLL AVUTIL_DLL: both DLLs are Windows DLLs of the
# processor's format (PE32 for i686, PE32+ for x86_64); the codec library
# exports the calls that a host makes to find, open, feed, drain and close a
# codec, and carries the encoder and the DXVA2 acceleration of the h264 and
# hevc decoders; both export only FFmpeg's own names (nothing of the encoder
# or the compiler runtime); and they import only system DLLs, the codec
# library also the utility library (no runtime DLL that a client machine
# would lack).
set -euo pipefail
objdump=$1 processor=$2 avcodec=$3 avutil=$4
case $processor in
  i686) format=PE32 ;;
  x86_64) format=PE32+ ;;
  *) echo "unknown processor $processor" >&2; exit 2 ;;
esac
client_calls='avcodec_version avcodec_find_encoder avcodec_find_encoder_by_name avcodec_find_decoder
  avcodec_alloc_context3 avcodec_open2 avcodec_send_frame avcodec_receive_packet avcodec_send_packet
  avcodec_receive_frame avcodec_flush_buffers avcodec_close avcodec_free_context
  av_packet_alloc av_packet_unref av_packet_free'
system='kernel32|user32|advapi32|ole32|bcrypt|msvcrt|api-ms-win-crt-.*'
status=0
problem() { echo "$1" >&2; status=1; }

check() {
  local dll=$1 allowed=$2 tables exports
  tables=$("$objdump" -p "$dll")
  grep '^Magic' <<<"$tables" | grep -Fq "($format)" || problem "$dll: not a $format file"
  grep -q '^[[:space:]]*DLL$' <<<"$tables" || problem "$dll: not a DLL"
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' <<<"$tables")
  [ -n "$exports" ] || problem "$dll: exports nothing"
  while read -r name; do
    [ -z "$name" ] || [[ $name == av* ]] || problem "$dll: exports $name"
  done <<<"$exports"
  while read -r import; do
    grep -Eiqx "$allowed" <<<"$import" || problem "$dll: imports $import"
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables")
  EXPORTS=$exports
}

check "$avutil" "($system)\.dll"
check "$avcodec" "($system)\.dll|avutil_pn-57\.dll"
for name in $client_calls; do
  grep -qx "$name" <<<"$EXPORTS" || problem "$avcodec: does not export $name"
done
# The names of the codec and the accelerations, as the library lists them.
names=$(strings -a "$avcodec")
for name in liboriel h264_dxva2 hevc_dxva2; do
  grep -qx "$name" <<<"$names" || problem "$avcodec: has no $name"
done
exit $status
