#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks every C and C++ source against its house style.
#
# Hosted code (VirtualPlatform/, Tools/, Tests/, Bench/, Platform/Hosted/)
# follows the root .clang-format exactly: clang-format --dry-run -Werror.
#
# Module code (Include/, UsbSmm/, Chipset/, Platform/ but Platform/Hosted/)
# follows UsbSmm/.clang-format, the one file of its style, named explicitly
# for every module file (clang-format's own search would find the root one
# from Include/, Chipset/ and Platform/), through Tools/format-module.py, which compares each file with clang-format's
# output after normalising, on both sides, the EDK II habits clang-format 14
# cannot express, and leaves those to the author:
#   - alignment: the two or more spaces between a declaration's type and its
#     name lined up down a block, and aligned assignments, trailing comments
#     and macro bodies (every run of blanks inside a line counts as one);
#   - the ")" of a parameter block on a line of its own under the parameters
#     (a lone ")" or ");" counts as part of the line before it);
#   - the arguments of a call broken after its "(", which EDK II indents
#     under the function's name (lines inside such a bracket are compared
#     without their indentation);
#   - `extern "C"`, an attribute or `inline`, the return type and EFIAPI on
#     lines of their own above a function's name (clang-format joins some).
# Line breaks, braces, the indentation of statements, spaces around
# operators and before parentheses and blank lines are checked.
#
#   Tools/check-format.sh          fails when a file differs, showing how
#   Tools/check-format.sh --count  says how many lines differ
#   Tools/check-format.sh --apply  formats: hosted files by clang-format,
#                                  module files only where they differ, each
#                                  differing line taking clang-format's form
#                                  (Tools/format.sh runs this)
# Needs clang-format-14 (Debian package clang-format-14) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT=${CLANG_FORMAT:-clang-format-14}
export CLANG_FORMAT=$FORMAT
if ! command -v "$FORMAT" >/dev/null; then
  echo "format: $FORMAT is missing (Debian package clang-format-14)" >&2
  exit 2
fi
mode=${1:-}

patterns=('*.cpp' '*.h' '*.c')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
else
  mapfile -t files < <(find . \( -path './build*' -o -path ./.git \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||' | sort)
fi
module=()
hosted=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    Platform/Hosted/*) hosted+=("$f") ;;
    Include/* | UsbSmm/* | Chipset/* | Platform/*) module+=("$f") ;;
    *) hosted+=("$f") ;;
  esac
done

case "$mode" in
  --apply)
    "$FORMAT" --style=file:"$PWD/.clang-format" -i "${hosted[@]}"
    python3 Tools/format-module.py --fix "${module[@]}"
    echo "format: ${#hosted[@]} hosted and ${#module[@]} module files formatted"
    ;;
  --count)
    changed=0
    files_changed=0
    for f in "${hosted[@]}"; do
      n=$("$FORMAT" --style=file:"$PWD/.clang-format" "$f" | diff "$f" - | grep -c '^[<>]' || true)
      if [ "$n" -gt 0 ]; then
        changed=$((changed + n))
        files_changed=$((files_changed + 1))
      fi
    done
    echo "format: hosted code: $files_changed of ${#hosted[@]} files differ, $changed lines of diff (removed + added)"
    python3 Tools/format-module.py --count "${module[@]}"
    ;;
  "")
    status=0
    "$FORMAT" --style=file:"$PWD/.clang-format" --dry-run -Werror "${hosted[@]}" || status=1
    python3 Tools/format-module.py "${module[@]}" || status=1
    if [ "$status" -ne 0 ]; then
      echo "format: some files differ from their house style; Tools/format.sh formats them" >&2
      exit 1
    fi
    echo "format: ${#hosted[@]} hosted and ${#module[@]} module files follow their house style"
    ;;
  *)
    echo "usage: Tools/check-format.sh [--count | --apply]" >&2
    exit 2
    ;;
esac
