# What bench/peers and bench/presets do before a run, sourced by both; they
# set root, jobs, out and base (a checkout, or empty) first.

# bench_build PROGRAM: builds build/release/bench/PROGRAM and, with a base,
# the base's encoder library (in this checkout's build/base-NAME, so that
# nothing is written into the other checkout) and PROGRAM_base against it.
bench_build() {
  local targets=("$1") base_build=''
  bash "$root/scripts/setup.sh"
  if [ -n "$base" ]; then
    base_build=$root/build/base-$(basename "$base")
    cmake -S "$base" -B "$base_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$base_build" --target oriel -j "$jobs" >/dev/null
    targets+=("$1_base")
  fi
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORIEL_BENCH_BASE="$base" \
    -DORIEL_BENCH_BASE_LIBRARY="${base_build:+$base_build/encoder/liboriel.a}" >/dev/null
  cmake --build "$root/build/release" --target "${targets[@]}" -j "$jobs" >/dev/null
}

# bench_clips [NAME ...]: the shared clips (all without NAMEs) as .y4m in
# $clips, converted where missing (a conversion rewrites the file, which
# another run may be reading); sets `names`.
bench_clips() {
  local name missing=()
  mkdir -p "$out"
  names=("$@")
  if [ ${#names[@]} = 0 ]; then
    for name in "$testdata"/clips/*; do names+=("$(basename "${name%.*}")"); done
  fi
  for name in "${names[@]}"; do [ -s "$clips/$name.y4m" ] || missing+=("$name"); done
  if [ ${#missing[@]} -gt 0 ]; then OUTDIR=$clips "$testdata/make-y4m.sh" "${missing[@]}" >&2; fi
}

# The commit of a checkout, marked when its files differ from it.
bench_commit() { git -C "$1" describe --always --dirty 2>/dev/null || echo "(no git)"; }
