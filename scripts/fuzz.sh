#!/usr/bin/env bash
# Open-ended fuzzing, apart from CI: scripts/fuzz.sh [target ...] (default: every target). Builds the
# fuzz tree, then lets each target explore from its corpus with a random seed for TALLO_FUZZ_LONG_SECONDS
# (default 600). A crash, timeout or memory blow-up it finds is saved into that target's corpus
# (fuzz/corpus/<name>/crash-<sha1>, timeout-..., oom-...), where scripts/test.sh replays it from then on:
# commit it together with its fix. Goes on to the next target after a finding; exits non-zero if any.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TALLO_FUZZ_LONG_SECONDS:-600}

scripts/build.sh fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for target in build-fuzz/fuzz/*_fuzz; do [ -x "$target" ] && targets+=("$(basename "$target")"); done
fi
found=0
for name in "${targets[@]}"; do
  target=build-fuzz/fuzz/$name
  [ -x "$target" ] || { echo "fuzz: no target $name" >&2; exit 2; }
  corpus=fuzz/corpus/${name%_fuzz}
  mkdir -p "$corpus"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  echo "fuzz: $name for ${seconds}s from seed $seed (rerun a finding with -seed=$seed)"
  if ! "$target" -seed="$seed" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$corpus/" "$work" >"build-fuzz/$name.long.log" 2>&1; then
    tail -n 60 "build-fuzz/$name.long.log"
    echo "fuzz: $name found a fault; its input is saved in $corpus" >&2
    found=1
  fi
  rm -rf "$work"
done
exit "$found"
