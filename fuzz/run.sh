#!/usr/bin/env bash
# A time-bound fuzz run of the Cfg.ini reader: fuzz/run.sh [SECONDS] (default 60).
# Builds with clang in build-fuzz/, starts from the seeds in fuzz/corpus/ and keeps
# what it finds in build-fuzz/corpus/; a crashing input lands in build-fuzz/ and
# the run fails. FW_FUZZ_BUILD names another build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${FW_FUZZ_BUILD:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFW_BUILD_FUZZ=ON -DFW_BUILD_QT=OFF -DFW_BUILD_TESTS=OFF -DFW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_cfg_ini
mkdir -p "$build/corpus"
"$build/bin/fuzz_cfg_ini" -max_total_time="$seconds" -artifact_prefix="$build/" \
  "$build/corpus" "$root/fuzz/corpus"
