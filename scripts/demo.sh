#!/usr/bin/env bash
# The main job: installs what is missing, builds, applies each filter to the
# bundled sample photos as scripts/demo-cases.txt lists, and writes the
# results page build/demo/index.html beside the results.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
velantra_install "${VELANTRA_PACKAGES[@]}" "${VELANTRA_DEMO_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(velantra_jobs)"

out=build/demo
./build/bin/velantra list
# A fresh folder: no result of a case since removed from the list stays.
rm -rf "$out"
/usr/bin/python3 scripts/demo_page.py --tool build/bin/velantra --cases scripts/demo-cases.txt \
  --samples samples --out "$out"

echo "Results in $out (open $out/index.html):"
ls -1 "$out"
