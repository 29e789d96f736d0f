#!/usr/bin/env bash
# CI's short fuzz pass over build/fuzz: every target runs its kept inputs (fuzz/regressions/,
# fuzz/seeds/) once, then fuzzes for SECONDS (default 8) from the seeds with the campaign's
# limits. Any crash, sanitizer report or failed check fails the script.
#
#   fuzz/smoke.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-8}
bin=build/fuzz/fuzz
[ -d build/fuzz-seeds ] || python3 fuzz/seed.py build/fuzz-seeds >/dev/null
targets=$(sed -n '/set(MERVANE_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt | tr -d '()' |
  sed 's/set\|MERVANE_FUZZ_TARGETS//g')
for target in $targets; do
  kept=()
  for dir in fuzz/regressions/$target fuzz/seeds/$target; do
    [ -d "$dir" ] && while IFS= read -r -d '' f; do kept+=("$f"); done < <(find "$dir" -type f -print0)
  done
  if [ ${#kept[@]} -gt 0 ]; then
    "$bin/fuzz_$target" "${kept[@]}" >"build/fuzz-smoke-$target.log" 2>&1 ||
      { cat "build/fuzz-smoke-$target.log"; exit 1; }
  fi
  case $target in
    decode | structured | expand) limits=(-dict=build/fuzz-seeds/descriptors.dict -max_len=4096) ;;
    write) limits=(-max_len=4096) ;;
    framing) limits=(-max_len=65536) ;;
    *) limits=(-max_len=8192) ;;
  esac
  corpus=$(mktemp -d)
  MERVANE_FUZZ_MAX_VALUES=16384 "$bin/fuzz_$target" "${limits[@]}" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$corpus/" \
    "$corpus" "build/fuzz-seeds/$target" >"build/fuzz-smoke-$target.log" 2>&1 ||
    { cat "build/fuzz-smoke-$target.log"; exit 1; }
  rm -rf "$corpus"
  echo "fuzz_$target: ${#kept[@]} kept inputs," \
    "$(grep -o 'number_of_executed_units: *[0-9]*' "build/fuzz-smoke-$target.log" | grep -o '[0-9]*$') runs"
done
