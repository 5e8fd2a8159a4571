#!/usr/bin/env bash
# Builds the tool and starts it from its program folder (the firmware path is
# relative to the working folder). EDITION=cn starts the Chinese edition.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFW_BUILD_TESTS=OFF -DFW_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build" --target fwupgrade_cn fwupgrade_en
cd "$root/build/program"
exec "./fwupgrade_${EDITION:-en}"
