#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs one of them for a bounded time from a small seed corpus of valid inputs.
# Fails on any crash, leak, sanitizer report, slow input or oversized allocation.
#
#   tools/fuzz.sh NAME SECONDS      e.g. tools/fuzz.sh fuzz_wav 60
#
# A target NAME gets its seeds from a function seeds_NAME below (none: an empty corpus).
# The last run's log is build-fuzz/NAME.log; inputs that failed are kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/fuzz.sh NAME SECONDS"
name=${1:?$usage}
seconds=${2:?$usage}
build=build-fuzz
jobs=$(nproc)

# WAV files written by sox: every width the reader takes, mono and stereo, several rates,
# lengths around the 1024 frames an IR uses, and the layouts sox chooses (extensible, fact).
seeds_fuzz_wav() {
  local dir=$1 i=0
  command -v sox >/dev/null || { echo "sox is missing; run tools/install-deps.sh" >&2; exit 1; }
  for fmt in "-b 8" "-b 16" "-b 24" "-e floating-point -b 32" "-e signed-integer -b 32"; do
    for ch in 1 2; do
      for rate_length in "44100 0.002" "48000 0.03" "96000 0.001" "8000 0.2"; do
        set -- $rate_length
        i=$((i + 1))
        # shellcheck disable=SC2086
        sox -D -n -r "$1" $fmt -c "$ch" "$dir/seed$i.wav" synth "$2" sine 1000 fade 0 "$2" "$2" \
          >/dev/null
      done
    done
  done
}

# State chunks: a first byte that is odd makes the target overwrite a saved chunk naming a WAV
# file (see tests/fuzz/fuzz_state.cpp), so short seeds reach complete chunks and refusals alike.
seeds_fuzz_state() {
  local dir=$1
  printf '\001\000\000' >"$dir/saved"    # the saved chunk as it is
  printf '\003\130\002' >"$dir/cut"      # cut after 600 bytes, inside its first block
  printf '\000' >"$dir/empty"             # an empty chunk
}

# Presets: the target builds valid XML and binary ones itself (see tests/fuzz/fuzz_aupreset.cpp);
# a first byte of 1 or 2 mutates them, 0 gives the bytes as they are.
seeds_fuzz_aupreset() {
  local dir=$1
  printf '\001\000\000' >"$dir/binary"
  printf '\002\000\000' >"$dir/xml"
  printf '\000<plist version="1.0"><dict><key>a</key><array><integer>1</integer></array></dict></plist>' \
    >"$dir/plain"
}

# Limits: a preset is parsed within a small stack (KiB) and little memory (MB), so a parse that
# recurses or copies without bound fails here; the others get room for a whole IR file.
case $name in
  fuzz_aupreset) stack_kb=1024 rss_mb=1024 malloc_mb=64 ;;
  *) stack_kb=$(ulimit -s) rss_mb=2048 malloc_mb=512 ;;
esac

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLANE_FUZZ=ON -DVORLANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "$name"

seeds="$build/seeds/$name"
corpus="$build/corpus/$name"
artifacts="$build/artifacts/$name"
rm -rf "$seeds" "$corpus" "$build/tmp"
mkdir -p "$seeds" "$corpus" "$artifacts" "$build/tmp"
if declare -F "seeds_$name" >/dev/null; then
  "seeds_$name" "$seeds"
fi

log="$build/$name.log"
echo "fuzzing $name for ${seconds}s (log: $log)"
status=0
(
  ulimit -s "$stack_kb"
  TMPDIR="$PWD/$build/tmp" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    exec "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_mb" \
      -malloc_limit_mb="$malloc_mb" -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "$seeds"
) >"$log" 2>&1 || status=$?
tail -n 15 "$log"
if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
  echo "$name: FAILED (status $status); see $log and $artifacts/" >&2
  exit 1
fi
echo "$name: no failures in ${seconds}s"
