#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
#
# Builds the QEMU test platform of the USB SMM core (OVMF from Debian's
# edk2 source with the module, the test platform's drivers and the test
# application) and boots it in QEMU with SMM; the application's check
# lines are taken from QEMU's debug console.
#
#   Tools/qemu/run-test.sh CACHE_DIR OUT_DIR [options]
#     --target DEBUG|RELEASE   the EDK II build target (DEBUG)
#     --cpus N                 processors of the machine (1)
#     --boot-mode-uefi         setup option BootMode "Uefi": the module stays idle
#     --no-dispatch            no dispatch protocols: the module is never loaded
#     --timeout S              seconds before a hung boot fails (120)
#     --require TEXT           a check line containing TEXT must pass as well
#     --build-only / --run-only
#     --prepare-only           only fetch and extract the EDK II tree (once,
#                              before builds of several variants at a time)
#
# It needs qemu-system-x86_64 (Debian package qemu-system-x86), and iasl and
# nasm for the build (acpica-tools, nasm): without them a build is skipped
# and a run exits 77, CTest's code for a skipped test, naming the packages.
#
# CACHE_DIR is Tools/edk2-build.sh's (the Debian source package and its
# BaseTools, fetched and built there when missing). Each variant is built
# in its own folder of OUT_DIR: OUT_DIR/<target>-<variant>/.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$#" -lt 2 ]; then
  sed -n '7,26p' "$0" >&2
  exit 2
fi
mkdir -p "$1" "$2"
cache=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
shift 2
target=DEBUG cpus=1 boot_mode_uefi=FALSE dispatch=TRUE timeout=120 build=1 run=1 require=
while [ "$#" -gt 0 ]; do
  case "$1" in
    --target) target=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --boot-mode-uefi) boot_mode_uefi=TRUE ;;
    --no-dispatch) dispatch=FALSE ;;
    --timeout) timeout=$2; shift ;;
    --require) require=$2; shift ;;
    --build-only) run=0 ;;
    --run-only) build=0 ;;
    --prepare-only) build=0 run=0 ;;
    *) echo "qemu: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
edk2="$cache/edk2"
jobs=$(nproc 2>/dev/null || echo 4)
variant="$target"
[ "$boot_mode_uefi" = TRUE ] && variant="$variant-uefi"
[ "$dispatch" = FALSE ] && variant="$variant-nodispatch"
work="$out/$variant"
ws="$work/workspace"
fv="$ws/Build/UsbSmmQemuX64/${target}_GCC5/FV"

log() { echo "qemu: $*"; }

# The tools this test needs that the machine lacks, as Debian packages.
missing_packages() {
  local missing=()
  command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
  command -v iasl >/dev/null || missing+=(acpica-tools)
  command -v nasm >/dev/null || missing+=(nasm)
  echo "${missing[*]}"
}

prepare_tree() {
  if [ ! -f "$edk2/.extracted" ] || [ ! -f "$edk2/.basetools" ]; then
    "$repo/Tools/edk2-build.sh" "$cache" "$out/edk2-package" GCC5
  fi
}

build_platform() {
  local missing
  missing=$(missing_packages)
  if [ -n "$missing" ]; then
    log "not built: missing Debian packages $missing"
    return
  fi
  prepare_tree
  mkdir -p "$ws/Conf"
  python3 "$repo/Tools/qemu/make-platform.py" "$edk2" "$ws/UsbSmmQemuPlatform"
  local start=$SECONDS
  log "building the platform ($variant)"
  (
    export WORKSPACE="$ws"
    export PACKAGES_PATH="$ws:$edk2:$repo/Edk2"
    export EDK_TOOLS_PATH="$edk2/BaseTools"
    export CONF_PATH="$ws/Conf"
    cd "$edk2"
    set +u
    # shellcheck disable=SC1091
    . ./edksetup.sh BaseTools >/dev/null
    build -p UsbSmmQemuPlatform/UsbSmmQemuX64.dsc -a X64 -t GCC5 -b "$target" -n "$jobs" -s \
      -D USBSMM_DISPATCH="$dispatch" -D USBSMM_BOOT_MODE_UEFI="$boot_mode_uefi" \
      >"$work/build.log" 2>&1 ||
      { grep -E 'error|Error' "$work/build.log" | tail -n 40 >&2
        echo "qemu: the platform build failed (log: $work/build.log)" >&2; exit 1; }
  )
  log "built in $((SECONDS - start)) s: $fv"
}

run_platform() {
  local missing
  missing=$(missing_packages)
  if [ -n "$missing" ]; then
    echo "qemu: skipped: missing Debian packages $missing" >&2
    exit 77
  fi
  # Several runs of one build may go on at the same time: each has a folder
  # of its own, removed when it passes.
  local dir esp vars debug
  dir=$(mktemp -d "$work/run-cpus$cpus-XXXXXX")
  esp="$dir/esp" vars="$dir/vars.fd" debug="$dir/debugcon.log"
  mkdir -p "$esp/EFI/BOOT"
  cp "$ws/Build/UsbSmmQemuX64/${target}_GCC5/X64/UsbSmmQemuTest.efi" "$esp/EFI/BOOT/BOOTX64.EFI"
  # The variable store is written by the firmware: every run starts from the built one.
  cp "$fv/OVMF_VARS.fd" "$vars"
  rm -f "$debug"
  local start=$SECONDS status=0
  timeout "$timeout" qemu-system-x86_64 \
    -machine q35,smm=on,accel=tcg -smp "$cpus" -m 512 \
    -global driver=cfi.pflash01,property=secure,value=on \
    -global ICH9-LPC.disable_s3=1 \
    -drive if=pflash,format=raw,unit=0,readonly=on,file="$fv/OVMF_CODE.fd" \
    -drive if=pflash,format=raw,unit=1,file="$vars" \
    -drive file=fat:rw:"$esp",format=raw,media=disk \
    -debugcon file:"$debug" -global isa-debugcon.iobase=0x402 \
    -display none -serial none -monitor none -no-reboot -net none \
    >"$dir/qemu.log" 2>&1 || status=$?
  log "boot took $((SECONDS - start)) s (status $status; debug console: $debug)"
  if [ "$status" -eq 124 ]; then
    echo "qemu: the boot did not power off within $timeout s" >&2
  fi
  grep -a '^usbsmm-qemu: ' "$debug" || true
  local summary
  summary=$(grep -a -E '^usbsmm-qemu: [0-9]+ passed, [0-9]+ failed' "$debug" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    echo "qemu: the test application did not finish" >&2
    exit 1
  fi
  case "$summary" in
    *" 0 failed") [ "$status" -eq 0 ] || exit 1 ;;
    *) exit 1 ;;
  esac
  [ "$dispatch" = TRUE ] || check_not_loaded "$debug"
  if [ -n "$require" ] && ! grep -a -q -F "usbsmm-qemu: PASS: $require" "$debug"; then
    echo "qemu: no passing check line contains: $require" >&2
    exit 1
  fi
  rm -rf "$dir"
}

# Without the dispatch protocols the SMM core must have found the module and
# left it: a DEBUG core says so in its log (a RELEASE one logs nothing).
check_not_loaded() {
  local guid
  guid=$(sed -n 's/^ *FILE_GUID *= *\([0-9A-Fa-f-]*\).*/\1/p' "$repo/Edk2/UsbSmmPkg/UsbSmmCore.inf")
  if [ "$target" != DEBUG ]; then
    log "a $target build logs nothing: the module's not being loaded is shown by the application alone"
  elif grep -a -q -i "SMM Driver $guid was discovered but not loaded" "$1"; then
    log "PiSmmCore: the module ($guid) was discovered but not loaded"
  else
    echo "qemu: PiSmmCore's log does not say the module ($guid) was discovered but not loaded" >&2
    exit 1
  fi
}

[ "$build" -eq 0 ] && [ "$run" -eq 0 ] && [ -z "$(missing_packages)" ] && prepare_tree
[ "$build" -eq 1 ] && build_platform
[ "$run" -eq 1 ] && run_platform
exit 0
