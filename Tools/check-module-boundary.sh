#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks the probe boundary: no hosted source outside the module (the
# virtual platform, its hosted seam, usbsmm-sim, the benchmark) includes a
# module-private header, a header under UsbSmm/ or Chipset/, save
# VirtualPlatform/ModuleImage.cpp, the probe itself. Include/ and
# Platform/*.h are public. An include counts as private when it names a
# private header beside the including file (a relative path such as
# "../UsbSmm/LegacyDevice/Kbc/Kbc.h"), or when only the module's own include
# path (the repository root and its private folders) would find it.
# Usage: check-module-boundary.sh [ROOT] (default: this repository).
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

public_dirs=(Include VirtualPlatform VirtualPlatform/Include)
private_dirs=(. UsbSmm/Core UsbSmm/LegacyDevice UsbSmm/LegacyDevice/Kbc)

is_private() { # a path relative to the root
  case "$1" in UsbSmm/* | Chipset/*) return 0 ;; *) return 1 ;; esac
}

relative() { # the path of an existing file relative to the root
  local full
  full=$(realpath -m "$1")
  printf '%s\n' "${full#"$root"/}"
}

# Where an include of Name from File lands: beside File first, then the
# platform's include path (Platform/ as "Platform/X.h"), then the module's.
verdict() {
  local file=$1 name=$2 dir candidate
  candidate="$(dirname "$file")/$name"
  if [ -f "$candidate" ]; then
    is_private "$(relative "$candidate")" && return 1
    return 0
  fi
  for dir in "${public_dirs[@]}"; do
    [ -f "$dir/$name" ] && return 0
  done
  case "$name" in Platform/*.h) [ -f "$name" ] && return 0 ;; esac
  for dir in "${private_dirs[@]}"; do
    if [ -f "$dir/$name" ] && is_private "$(relative "$dir/$name")"; then
      return 1
    fi
  done
  return 0
}

mapfile -t files < <(find VirtualPlatform Platform/Hosted Platform/Common Tools Bench \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | sort)
found=()
for file in "${files[@]}"; do
  [ "$file" = VirtualPlatform/ModuleImage.cpp ] && continue
  while IFS= read -r name; do
    verdict "$file" "$name" || found+=("$file: #include \"$name\"")
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
if [ "${#found[@]}" -gt 0 ]; then
  echo "module boundary: ${#found[@]} includes of a module-private header outside VirtualPlatform/ModuleImage.cpp" >&2
  echo "  (read module state through the probe, VirtualPlatform/ModuleImage.h):" >&2
  printf '  %s\n' "${found[@]}" >&2
  exit 1
fi
echo "module boundary: ${#files[@]} hosted sources include no module-private header"
