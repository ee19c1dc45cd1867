#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Installs on Debian 12 (bookworm) the packages each CMake preset needs.
#
#   Tools/install-deps.sh [--print] [PRESET ...]
#
# PRESET is a workflow preset of CMakePresets.json (demo, test, sanitize,
# bench, firmware, edk2, qemu, fuzz); none means all of them, which is what
# .ci/run installs. Only the packages missing from the machine are installed,
# after an apt-get update. --print lists the packages of the presets, one a
# line, and installs nothing (it needs neither root nor Debian).
set -euo pipefail

presets=(demo test sanitize bench firmware edk2 qemu fuzz)

# What every preset needs: the build and the scripts around it.
common=(cmake ninja-build g++ python3)

# The packages of one preset beyond the common ones, and why.
preset_packages() {
  case "$1" in
    # GoogleTest (the default configure builds the tests too); libedit: line
    # editing in usbsmm-sim -i.
    demo) echo libgtest-dev libgmock-dev libedit-dev ;;
    # clang, lld, llvm: the small UEFI image of the loader's tests and the
    # freestanding check; clang-format-14: the house-style check; sigrok-cli,
    # gtkwave, xvfb, xauth: the waveform read back by outside readers;
    # chromium, libxml2-utils: the timeline picture checked; nasm, seabios,
    # acpica-tools, grub-pc-bin: the KVM guests (their programs assembled,
    # Debian's SeaBIOS booted, the ACPI table read back by iasl, GRUB's PC
    # image made into a floppy).
    test) echo libgtest-dev libgmock-dev libedit-dev clang lld llvm clang-format-14 \
               sigrok-cli gtkwave xvfb xauth chromium libxml2-utils nasm seabios acpica-tools grub-pc-bin ;;
    # The test suite again, with clang's sanitizer runtimes.
    sanitize) echo "$(preset_packages test)" libclang-rt-14-dev ;;
    # callgrind counts the module's instructions; Google Benchmark the speeds.
    bench) echo valgrind libbenchmark-dev ;;
    # clang and lld-link build the image; pefile, llvm-objdump and
    # UEFIExtract check it; GoogleTest: the hosted bench that plays it.
    firmware) echo clang lld llvm python3-pefile uefitool-cli libgtest-dev libgmock-dev ;;
    # Fetching Debian's edk2 source package and building BaseTools and the
    # package (dpkg-dev, xz-utils, make, nasm, uuid-dev); the reference image
    # is the firmware preset's.
    edk2) echo "$(preset_packages firmware)" dpkg-dev xz-utils make nasm uuid-dev ;;
    # OVMF built from the same source package (its build needs iasl), booted
    # in QEMU.
    qemu) echo dpkg-dev xz-utils make nasm uuid-dev qemu-system-x86 acpica-tools ;;
    # libFuzzer and the sanitizers come with clang's runtimes.
    fuzz) echo clang lld llvm libclang-rt-14-dev ;;
    *) return 1 ;;
  esac
}

usage() {
  echo "usage: Tools/install-deps.sh [--print] [PRESET ...]   (PRESET: ${presets[*]}; default: all)"
}

print_only=0
chosen=()
for arg in "$@"; do
  case "$arg" in
    --print) print_only=1 ;;
    -h | --help) usage; exit 0 ;;
    default) chosen+=(test) ;;
    -*) echo "install-deps: unknown option $arg" >&2; usage >&2; exit 2 ;;
    *)
      if ! preset_packages "$arg" >/dev/null; then
        echo "install-deps: unknown preset '$arg' (presets: ${presets[*]})" >&2
        exit 2
      fi
      chosen+=("$arg") ;;
  esac
done
[ "${#chosen[@]}" -gt 0 ] || chosen=("${presets[@]}")

# The presets' packages, each once, in the order first named.
wanted=()
for p in "${common[@]}" $(for preset in "${chosen[@]}"; do preset_packages "$preset"; done); do
  case " ${wanted[*]} " in *" $p "*) ;; *) wanted+=("$p") ;; esac
done

if [ "$print_only" = 1 ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

distribution="unknown"
if [ -r /etc/os-release ]; then
  distribution=$(. /etc/os-release && echo "${ID:-unknown} ${VERSION_ID:-}")
fi
case "$distribution" in
  "debian 12") ;;
  debian*)
    echo "install-deps: this is $distribution, not Debian 12: the package names are bookworm's" \
         "(clang-format-14, libclang-rt-14-dev); going on" >&2 ;;
  *)
    echo "install-deps: this machine is not Debian ($distribution); the presets ${chosen[*]} need" \
         "these Debian 12 packages, to be found under your distribution's names:" >&2
    echo "  ${wanted[*]}" >&2
    exit 1 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything the presets ${chosen[*]} need is installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing ${missing[*]}" >&2
  echo "install-deps: installing needs root: sudo Tools/install-deps.sh ${*}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
