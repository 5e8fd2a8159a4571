#!/usr/bin/env bash
# Builds everything and runs every test. FW_SANITIZE=address|thread builds with
# a sanitizer in a folder of its own; the thread build skips the suites that
# load Qt (Debian's Qt is not built for ThreadSanitizer).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
sanitize="${FW_SANITIZE:-}"
build="$root/build${sanitize:+-$sanitize}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFW_SANITIZE="$sanitize" -DFW_BUILD_BENCH="$([ -z "$sanitize" ] && echo ON || echo OFF)" \
  -DFW_BUILD_QT="$([ "$sanitize" = thread ] && echo OFF || echo ON)" >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
