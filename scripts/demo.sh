#!/usr/bin/env bash
# The main job: installs what is missing, builds, and applies the filters to
# the bundled sample photo. Results go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
velantra_install "${VELANTRA_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(velantra_jobs)"

mkdir -p build/demo
./build/bin/velantra list
