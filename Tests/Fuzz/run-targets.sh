#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs every fuzz target of a fuzz build for SECONDS seconds each, in fork
# mode on the available cores, from its seed corpus (new inputs go to a
# scratch corpus, not into the repository). A finding fails the run and is
# printed as its reproducer: the input in hex, the command that replays it,
# and what the replay reports.
#
#   Tests/Fuzz/run-targets.sh [BUILD_DIR [SECONDS]]     (default build-fuzz, 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for target in ports guided swsmi usb ehci setup; do
  binary="$build/Tests/Fuzz/fuzz-$target"
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/findings"
  echo "fuzz: $target for ${seconds}s on $jobs cores"
  if "$binary" -fork="$jobs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="$scratch/$target/findings/" "$scratch/$target/corpus" "Tests/Fuzz/corpus/$target" \
       > "$scratch/$target/log" 2>&1; then
    grep -E "^#[0-9]+: cov|DONE|exec/s" "$scratch/$target/log" | tail -1 || true
  else
    status=1
    echo "fuzz: $target FOUND something; log tail:"
    tail -n 30 "$scratch/$target/log"
  fi
  for finding in "$scratch/$target/findings"/*; do
    [ -e "$finding" ] || continue
    status=1
    name=$(basename "$finding")
    echo "fuzz: $target finding $name, input (hex):"
    od -An -tx1 -v "$finding" | tr -s ' \n' ' '
    echo
    echo "fuzz: reproduce with: printf '$(od -An -tx1 -v "$finding" | tr -d ' \n' | sed 's/../\\x&/g')' > $name;" \
         "USBSMM_FUZZ_TRACE=1 $binary $name"
    echo "fuzz: once fixed, keep it: cp $name Tests/Fuzz/corpus/$target/regression-<what-it-found>"
    "$binary" "$finding" 2>&1 | grep -E "invariant:|ERROR|runtime error|SUMMARY" | head -10 || true
  done
done
exit $status
