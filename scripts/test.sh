#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the unit tests, the GUI tests (offscreen)
# and the AddressSanitizer/UBSan runs of the non-GUI libraries' tests, in one CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${VOXTREL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXTREL_SANITIZERS=ON -DVOXTREL_UPDATE_TEST_OVERRIDES=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure
