#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Compiles every module source and header for a bare x86-64 UEFI target, with
# no C or C++ library in reach, and checks that the objects need nothing from
# outside the module but the platform seam (Platform/*.h) and the two memory
# intrinsics a firmware build supplies (memcpy, memset).
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${FREESTANDING_CXX:-clang++}
NM=${FREESTANDING_NM:-llvm-nm}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(--target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -nostdinc++ -nostdinc
       -std=c++20 -Wall -Wextra -Werror -Wno-unused-command-line-argument -O2 -I Include -I .
       -I UsbSmm/Core -I UsbSmm/LegacyDevice -I UsbSmm/LegacyDevice/Kbc)

mapfile -t sources < <(find UsbSmm Chipset -name '*.cpp' | sort)
mapfile -t headers < <( (find Include UsbSmm Chipset -name '*.h'; ls Platform/*.h) | sort)

status=0
for src in "${sources[@]}"; do
  obj="$out/$(echo "$src" | tr '/' '_').obj"
  if ! "$CXX" "${flags[@]}" -c "$src" -o "$obj"; then
    echo "freestanding: $src does not compile for the UEFI target" >&2
    status=1
  fi
done
for hdr in "${headers[@]}"; do
  if ! echo "#include \"$hdr\"" | "$CXX" "${flags[@]}" -x c++ -fsyntax-only -; then
    echo "freestanding: $hdr does not stand on its own for the UEFI target" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit "$status"

shopt -s nullglob
objs=("$out"/*.obj)
defined=$("$NM" --defined-only --format=just-symbols "${objs[@]}" 2>/dev/null | sort -u)
undefined=$("$NM" --undefined-only --format=just-symbols "${objs[@]}" 2>/dev/null | sort -u)
seam=$(grep -ohE '\b[A-Za-z_][A-Za-z0-9_]*\b' Platform/*.h | sort -u; printf '%s\n' memcpy memset)

missing=$(comm -23 <(echo "$undefined") <(echo "$defined") | comm -23 - <(echo "$seam" | sort -u) | sed '/^$/d')
if [ -n "$missing" ]; then
  echo "freestanding: the module needs symbols that neither it nor the platform seam provides:" >&2
  echo "$missing" | sed 's/^/  /' >&2
  exit 1
fi
echo "freestanding: ${#sources[@]} sources and ${#headers[@]} headers build for the bare UEFI target"
