#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks every tracked C and C++ source against its house style: module code
# against UsbSmm/.clang-format (linked from Include/, Chipset/, Platform/),
# hosted code against the root .clang-format (linked from Platform/Hosted/).
# Needs clang-format-14 (Debian package clang-format-14).
#   Tools/check-format.sh          fails on the first file that would change
#   Tools/check-format.sh --count  says how many lines formatting would change
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$FORMAT" >/dev/null; then
  echo "format: $FORMAT is missing (Debian package clang-format-14)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')

if [ "${1:-}" = "--count" ]; then
  changed=0
  files_changed=0
  for f in "${files[@]}"; do
    n=$("$FORMAT" --style=file "$f" | diff "$f" - | grep -c '^[<>]' || true)
    if [ "$n" -gt 0 ]; then
      changed=$((changed + n))
      files_changed=$((files_changed + 1))
    fi
  done
  echo "format: $files_changed of ${#files[@]} files would change, $changed lines of diff (removed + added)"
  exit 0
fi

"$FORMAT" --style=file --dry-run -Werror "${files[@]}"
echo "format: ${#files[@]} files follow their house style"
