#!/usr/bin/env bash
# The main job: builds the vorlane tool and shows its parameters. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vorlane
./build/vorlane params
