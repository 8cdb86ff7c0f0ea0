#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native build
# (with the main job's results page opened in headless Chromium), then the
# same tests under the address and undefined-behaviour sanitizers, then the
# fuzz targets' corpus and regressions in the fuzz build (clang), then the
# Windows builds (64- and 32-bit) checked and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
velantra_install "${VELANTRA_PACKAGES[@]}" "${VELANTRA_DEMO_PACKAGES[@]}" "${VELANTRA_PAGE_TEST_PACKAGES[@]}" \
  "${VELANTRA_FUZZ_PACKAGES[@]}" "${VELANTRA_WINDOWS_PACKAGES[@]}"
jobs=$(velantra_jobs)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake --preset sanitize
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --test-dir build/libfuzzer --output-on-failure -j "$jobs"

cmake --preset windows-x64
cmake --build build/windows-x64 -j "$jobs"
cmake --preset windows-x86
cmake --build build/windows-x86 -j "$jobs"
bash tests/windows/run.sh
