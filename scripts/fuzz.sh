#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), one after another,
# and prints the executions each reached. Builds the fuzz preset first, in
# build/libfuzzer (clang, libFuzzer, address and undefined-behaviour
# sanitizers).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# New inputs go to build/libfuzzer/corpus/<target>/, never into the
# repository's seed corpus; a crash, leak or hang leaves its input in
# build/libfuzzer/findings/<target>/, and the script ends with status 1.
# Once fixed, the input belongs in fuzz/regressions/<target>/, which the
# tests replay.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
velantra_install "${VELANTRA_PACKAGES[@]}" "${VELANTRA_FUZZ_PACKAGES[@]}"

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(velantra_jobs)"

bin=build/libfuzzer/bin
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$bin"/fuzz_*; do
    name=${exe##*/fuzz_}
    [[ "$name" == *_replay ]] && continue
    targets+=("$name")
  done
fi

status=0
summary=()
for t in "${targets[@]}"; do
  exe="$bin/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "no fuzz target '$t' (built: ${bin}/fuzz_*)" >&2
    exit 2
  fi
  work=build/libfuzzer/corpus/$t
  findings=build/libfuzzer/findings/$t
  mkdir -p "$work" "$findings"
  log=build/libfuzzer/$t.log
  echo "== $t: $seconds s"
  dirs=("$work" "fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
  set +e
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dirs[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$(printf '%-16s %12s executions  FOUND A FAULT: see %s and %s/' "$t" "${runs:-?}" "$log" "$findings")")
  else
    summary+=("$(printf '%-16s %12s executions  no finding' "$t" "${runs:-?}")")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $status
