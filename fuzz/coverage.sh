#!/usr/bin/env bash
# Line and branch coverage of src/ (llvm-cov) reached by the kept inputs of fuzz targets: each
# target's campaign corpus, seeds and regression inputs, replayed by a coverage build.
#
#   fuzz/coverage.sh TARGET...      (the report covers all the targets given together)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: fuzz/coverage.sh TARGET..." >&2; exit 2; }
cmake -S . -B build/fuzz-cov -DMERVANE_FUZZ=ON -DMERVANE_FUZZ_COVERAGE=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build/fuzz-cov -j2 >/dev/null
out=build/fuzz-coverage
mkdir -p $out
profiles=()
objects=()
for target in "$@"; do
  dirs=()
  for dir in build/fuzz-corpus/$target build/fuzz-seeds/$target fuzz/seeds/$target \
    fuzz/regressions/$target; do
    [ -d "$dir" ] && dirs+=("$dir")
  done
  LLVM_PROFILE_FILE=$out/$target.profraw nice -n 10 build/fuzz-cov/fuzz/replay_$target "${dirs[@]}" |
    head -1 | sed "s/^/$target: /"
  profiles+=($out/$target.profraw)
  objects+=(-object build/fuzz-cov/fuzz/replay_$target)
done
llvm-profdata-14 merge -sparse "${profiles[@]}" -o $out/merged.profdata
llvm-cov-14 report "${objects[@]:1}" -instr-profile=$out/merged.profdata \
  -ignore-filename-regex='^/usr/|/fuzz/[^/]+\.[ch]pp$' -show-region-summary=false -show-instantiation-summary=false
