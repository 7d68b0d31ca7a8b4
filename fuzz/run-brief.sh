#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into build/fuzz and runs
# every fuzz/<name>_fuzz.cpp that has a seed corpus in fuzz/corpus/<name>/ for a few seconds,
# one after the other, from a fixed seed on a copy of its corpus (the corpus in the tree stays
# as it is). Fails on the first crash, leak, timeout or sanitizer report; the input that
# caused it is kept in build/fuzz/findings/<name>/.
#   fuzz/run-brief.sh [seconds per target] [target ...]   (5 s and every target by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true

targets=()
if [ $# -gt 0 ]; then
  targets=("$@")
else
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    if [ -d "fuzz/corpus/$name" ]; then targets+=("$name"); fi
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz/run-brief.sh: no target has a corpus" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DDV_FUZZ=ON -DDV_SANITIZE=ON -DDV_WERROR=ON -DDV_BUILD_GUI=OFF -DDV_BUILD_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build/fuzz -j2 --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=build/fuzz/brief
for name in "${targets[@]}"; do
  rm -rf "${work:?}/$name" "build/fuzz/findings/$name"
  mkdir -p "$work/$name" "build/fuzz/findings/$name"
  cp -r "fuzz/corpus/$name/." "$work/$name/"
  echo "== $name: ${seconds} s"
  # An input that runs longer than 30 s counts as a hang; the outer limit catches a fuzzer
  # that stops answering altogether.
  if ! timeout $((seconds + 120)) "build/fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" \
    -seed=1 -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$name/" "$work/$name" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log" >&2
    echo "fuzz/run-brief.sh: $name failed; the input is in build/fuzz/findings/$name/" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$name.log" || true
done
echo "fuzz/run-brief.sh: ${#targets[@]} targets ran clean"
