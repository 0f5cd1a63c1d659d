#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs the engine against zita-convolver; the arguments go to
# engine_bench (--rounds R, --seconds S, --cpu C, --only TEXT). Takes about five minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF >/dev/null
cmake --build build-bench -j6 --target engine_bench processor_bench render_latency_bench >/dev/null
build-bench/engine_bench "$@"
