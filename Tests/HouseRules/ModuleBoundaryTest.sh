#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Tools/check-module-boundary.sh on small trees: each case adds one include
# to a platform file and says whether the check must refuse it.
# Usage: ModuleBoundaryTest.sh CHECK-SCRIPT
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/UsbSmm/LegacyDevice/Kbc "$tree"/UsbSmm/Core "$tree"/Chipset "$tree"/Include/UsbSmmUefi \
         "$tree"/Platform "$tree"/VirtualPlatform/Recording
touch "$tree"/UsbSmm/LegacyDevice/Kbc/Kbc.h "$tree"/UsbSmm/Core/UsbSmmCore.h "$tree"/Chipset/Pch.h \
      "$tree"/Include/UsbSmmUefi/Uefi.h "$tree"/Platform/IoLib.h "$tree"/VirtualPlatform/ModuleImage.h

# file | include | expected: refused or allowed
cases=(
  'VirtualPlatform/ModuleImage.h|../UsbSmm/LegacyDevice/Kbc/Kbc.h|refused'
  'VirtualPlatform/Recording/Probe.cpp|../../UsbSmm/Core/UsbSmmCore.h|refused'
  'VirtualPlatform/Probe.cpp|Chipset/Pch.h|refused'
  'VirtualPlatform/Probe.cpp|Kbc.h|refused'
  'VirtualPlatform/Probe.cpp|UsbSmm/Core/UsbSmmCore.h|refused'
  'VirtualPlatform/Probe.cpp|UsbSmmUefi/Uefi.h|allowed'
  'VirtualPlatform/Probe.cpp|Platform/IoLib.h|allowed'
  'VirtualPlatform/Recording/Probe.cpp|ModuleImage.h|allowed'
  'VirtualPlatform/ModuleImage.cpp|Kbc.h|allowed'
)
failed=0
for case in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$case"
  rm -f "$tree"/VirtualPlatform/*.cpp "$tree"/VirtualPlatform/Recording/*.cpp
  : >"$tree"/VirtualPlatform/ModuleImage.h
  printf '#include "%s"\n' "$include" >>"$tree/$file"
  if "$check" "$tree" >/dev/null 2>&1; then got=allowed; else got=refused; fi
  if [ "$got" != "$expected" ]; then
    echo "$file including \"$include\": $got, expected $expected" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "module boundary check: ${#cases[@]} cases as expected"
exit "$failed"
