#!/usr/bin/env bash
# Sets up, builds and runs every test: the dev, asan and tsan presets with ctest, then each
# fuzzer of the fuzz preset for a bounded time. The release preset (the benchmarks) is built too, so
# that the README's benchmark command cannot break unnoticed. Stops at the first failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

fuzz_seconds=60

section() {
  printf '\n========== %s ==========\n' "$*"
}

section "Setup"
bash scripts/setup.sh

for preset in dev asan tsan; do
  section "$preset: configure"
  cmake --preset "$preset"
  section "$preset: build"
  cmake --build --preset "$preset"
  section "$preset: test"
  ctest --preset "$preset"
done

section "release: configure and build (benchmarks are not run)"
cmake --preset release
cmake --build --preset release

section "fuzz: configure"
cmake --preset fuzz
section "fuzz: build"
# Only the fuzzers and what they need: the rest was built and tested above.
cmake --build --preset fuzz --target fuzz/all

fuzzers=()
for fuzzer in build/fuzz/fuzzers/*; do
  [[ -f $fuzzer && -x $fuzzer ]] && fuzzers+=("$fuzzer")
done
if ((${#fuzzers[@]} == 0)); then
  echo "test: no fuzzer was built in build/fuzz/fuzzers" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/findings
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  section "fuzz: $name for ${fuzz_seconds} s"
  # A working copy, so the run's new inputs do not land in the repository's corpus.
  corpus="$work/$name"
  mkdir -p "$corpus"
  # fuzz_X keeps its seeds in fuzz/X/corpus.
  for seeds in "fuzz/$name/corpus" "fuzz/${name#fuzz_}/corpus"; do
    if [[ -d $seeds ]]; then
      cp -R "$seeds/." "$corpus/"
      break
    fi
  done
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$name-" "$corpus"; then
    echo "test: $name found a failing input; it is saved under build/fuzz/findings/" >&2
    exit 1
  fi
done

section "All tests passed"
