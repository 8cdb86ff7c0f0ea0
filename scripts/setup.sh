#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing), as root
# or through sudo. Sourced by demo.sh and test.sh.
set -euo pipefail

VELANTRA_PACKAGES=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libtiff-dev libjpeg62-turbo-dev liblcms2-dev
)

# The results page of the main job: python3 with Pillow for the thumbnails
# (Debian's own python3, /usr/bin/python3, which runs the page's scripts).
VELANTRA_DEMO_PACKAGES=(python3 python3-pil)

# The test of the results page opens it in a real browser.
VELANTRA_PAGE_TEST_PACKAGES=(chromium)

# The Windows builds and their tests: MinGW-w64 with the win32 thread model
# (no runtime DLLs to ship), Wine for the 64-bit programs (this kind of
# machine runs no 32-bit ones), a virtual display for the dialogs, and
# python3 for the test images.
VELANTRA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32
  wine wine64 xvfb xauth python3
)

# The fuzz build: clang with libFuzzer and the sanitizer runtimes.
VELANTRA_FUZZ_PACKAGES=(clang libclang-rt-dev)

velantra_missing_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

velantra_install() {
  local missing
  missing=$(velantra_missing_packages "$@")
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: $missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

velantra_jobs() { nproc 2>/dev/null || echo 2; }
