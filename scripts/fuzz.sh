#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them for a while.
#   scripts/fuzz.sh TARGET [SECONDS]      e.g. scripts/fuzz.sh host_json_fuzz 300
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
command -v clang++ >/dev/null || { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang libclang-rt-14-dev; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOXTREL_FUZZ=ON -DVOXTREL_GUI=OFF -DVOXTREL_SANITIZERS=OFF -DVOXTREL_BENCH=OFF >/dev/null
target=${1:?fuzz target name}
cmake --build build-fuzz --target "$target"
mkdir -p build-fuzz/corpus-"$target"
seeds=()
[ -d "fuzz/seeds/$target" ] && seeds+=("fuzz/seeds/$target")
./build-fuzz/fuzz/"$target" -artifact_prefix=build-fuzz/ -max_total_time="${2:-60}" -max_len=4096 build-fuzz/corpus-"$target" "${seeds[@]}"
