#!/usr/bin/env bash
# The main job: installs what is missing, builds, and applies the filters to
# the bundled sample photo. Results go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
velantra_install "${VELANTRA_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(velantra_jobs)"

out=build/demo
mkdir -p "$out"
# Settings of the demo stay in the build folder, not in the user's own.
rm -rf "$out/settings"
settings=(--settings-dir "$out/settings")
photo=samples/coffee.png

./build/bin/velantra list
# Each filter with its defaults (a fresh settings folder), then with settings
# of our own.
./build/bin/velantra apply duskara "$photo" "$out/coffee-duskara.png" "${settings[@]}"
./build/bin/velantra apply duskara "$photo" "$out/coffee-duskara-blue-45.png" "${settings[@]}" \
  --set colour=40,110,255 --set maximum=80 --set rotation=45 --save-params "$out/duskara-blue-45.prm"

echo "Results in $out:"
ls -1 "$out"
