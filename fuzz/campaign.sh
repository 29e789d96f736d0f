#!/usr/bin/env bash
# A long fuzz campaign of one target, then the slowest and largest units of its corpus.
#
#   fuzz/campaign.sh [--default-limits] TARGET EXECUTIONS [SECONDS]
#
# Builds the targets if needed (build/fuzz, clang 14), seeds build/fuzz-seeds from the real
# corpus and tables when it is missing, and runs build/fuzz/fuzz/fuzz_TARGET niced for
# EXECUTIONS runs (or SECONDS, when given, whichever ends first) over the corpus it keeps in
# build/fuzz-corpus/TARGET between campaigns. Crashes and slow units go to
# build/fuzz-artifacts/TARGET/; the log to build/fuzz-campaign/TARGET.log. The decoding
# targets run with inputs of at most 4 KiB and a cap of 16384 values a message (see
# fuzz/common.hpp), which keeps every execution fast; MERVANE_FUZZ_MAX_VALUES=0 and
# FUZZ_MAX_LEN=0 lift them. --default-limits runs them as the library decodes: its own value
# limit and inputs of up to 64 KiB, so that what the limit lets through is what is fuzzed.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: fuzz/campaign.sh [--default-limits] TARGET EXECUTIONS [SECONDS]"
if [ "${1:-}" = --default-limits ]; then
  shift
  export MERVANE_FUZZ_MAX_VALUES=0 FUZZ_MAX_LEN=${FUZZ_MAX_LEN:-65536}
fi
target=${1:?$usage}
runs=${2:?$usage}
seconds=${3:-0}

if ! [ -x build/fuzz/fuzz/fuzz_$target ]; then
  cmake -S . -B build/fuzz -DMERVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
  cmake --build build/fuzz -j2
fi
[ -d build/fuzz-seeds/$target ] || python3 fuzz/seed.py build/fuzz-seeds

options=(-runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
  -print_final_stats=1 -artifact_prefix=build/fuzz-artifacts/$target/)
case $target in
  decode | structured | expand)
    options+=(-dict=build/fuzz-seeds/descriptors.dict -max_len="${FUZZ_MAX_LEN:-4096}")
    export MERVANE_FUZZ_MAX_VALUES=${MERVANE_FUZZ_MAX_VALUES:-16384}
    ;;
  framing) options+=(-max_len="${FUZZ_MAX_LEN:-65536}") ;;
  *) options+=(-max_len="${FUZZ_MAX_LEN:-8192}") ;;
esac
mkdir -p build/fuzz-corpus/$target build/fuzz-artifacts/$target build/fuzz-campaign
seed_dirs=(build/fuzz-seeds/$target)
for dir in fuzz/seeds/$target fuzz/regressions/$target; do
  [ -d "$dir" ] && seed_dirs+=("$dir")
done
start=$(date +%s)
nice -n 10 build/fuzz/fuzz/fuzz_$target "${options[@]}" build/fuzz-corpus/$target "${seed_dirs[@]}" \
  2>&1 | tee build/fuzz-campaign/$target.log | grep --line-buffered -E '^#[0-9]+ +(pulse|INITED|DONE)|^stat::|ERROR|SUMMARY'
echo "wall time: $(($(date +%s) - start)) s"
echo "corpus units: $(find build/fuzz-corpus/$target -type f | wc -l)"
# Candidates for fuzz/regressions/TARGET/: the slowest and the largest units.
nice -n 10 build/fuzz/fuzz/replay_$target --top 5 build/fuzz-corpus/$target
