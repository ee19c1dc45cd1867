#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
#
# Builds the EDK II package Edk2/UsbSmmPkg with EDK II itself taken from
# Debian's edk2 source package: the package as Tools/edk2-package.py writes
# it (OUT_DIR/package/UsbSmmPkg, its sources inside it), as users take it.
#
#   Tools/edk2-build.sh CACHE_DIR OUT_DIR TOOLCHAIN...
#
# CACHE_DIR keeps the fetched and extracted source package and its built
# BaseTools between runs, so only the first run fetches. OUT_DIR holds the
# EDK II workspace (Conf/, Build/) and the images UsbSmmCore-TOOLCHAIN.efi
# (for GCC5 also UsbSmmCore-GCC5.map, the map the virtual platform reads).
# TOOLCHAIN is an EDK II tool-chain tag: GCC5, CLANGDWARF or CLANGPDB.
#
# The deb-src entry is derived from the machine's own Debian sources and
# lives in a private apt directory under CACHE_DIR; the system's apt
# configuration is read, never changed.
set -euo pipefail

if [ "$#" -lt 3 ]; then
  echo "usage: $0 CACHE_DIR OUT_DIR TOOLCHAIN..." >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1" "$2"
cache=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
shift 2
toolchains=("$@")
edk2="$cache/edk2"
jobs=$(nproc 2>/dev/null || echo 4)

log() { echo "edk2: $*"; }

# The machine's Debian sources with every binary entry turned into a source
# entry: deb822 stanzas (Types: deb) and one-line entries (deb URI ...) alike.
write_source_entries() {
  local dir=$1 found=0
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$dir/debian-src.sources"
    found=1
  fi
  if [ -f /etc/apt/sources.list ] && grep -qE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$dir/debian-src.list"
    found=1
  fi
  if [ "$found" -eq 0 ]; then
    echo "edk2: no Debian sources found (/etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list)" >&2
    exit 1
  fi
}

fetch() {
  if [ -f "$edk2/.extracted" ]; then
    return
  fi
  command -v dpkg-source >/dev/null || { echo "edk2: dpkg-source missing (Debian package dpkg-dev)" >&2; exit 1; }
  local apt="$cache/apt" work="$cache/source"
  rm -rf "$apt" "$work" "$edk2"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$work"
  write_source_entries "$apt/sources.list.d"
  local opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=$(id -un)")
  log "fetching Debian's edk2 source package"
  { apt-get -q "${opts[@]}" update && (cd "$work" && apt-get -q "${opts[@]}" source edk2); } \
    >"$cache/fetch.log" 2>&1 ||
    { tail -n 20 "$cache/fetch.log" >&2; echo "edk2: fetching failed (log: $cache/fetch.log)" >&2; exit 1; }
  local tree
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'edk2-*' | head -n 1)
  if [ -z "$tree" ] || [ ! -f "$tree/edksetup.sh" ]; then
    echo "edk2: the source package did not extract" >&2
    exit 1
  fi
  mv "$tree" "$edk2"
  rm -rf "$work"
  touch "$edk2/.extracted"
}

basetools() {
  if [ -x "$edk2/BaseTools/Source/C/bin/GenFw" ] && [ -f "$edk2/.basetools" ]; then
    return
  fi
  log "building BaseTools"
  make -s -C "$edk2/BaseTools" -j"$jobs" >"$cache/basetools.log" 2>&1 ||
    { tail -n 40 "$cache/basetools.log" >&2; echo "edk2: BaseTools failed (log: $cache/basetools.log)" >&2; exit 1; }
  touch "$edk2/.basetools"
}

build_package() {
  local toolchain=$1
  log "building UsbSmmPkg with $toolchain"
  (
    export WORKSPACE="$out/workspace"
    # The package as users take it: written with its sources inside it.
    export PACKAGES_PATH="$edk2:$out/package"
    export EDK_TOOLS_PATH="$edk2/BaseTools"
    export CONF_PATH="$out/workspace/Conf"
    mkdir -p "$CONF_PATH"
    case "$toolchain" in
      CLANG*) CLANG_BIN="$(dirname "$(command -v clang)")/"; export CLANG_BIN ;;
    esac
    # EDK II's own dependency tracking can miss a changed header of the
    # module (seen with CLANGDWARF): the module is always built afresh, the
    # MdePkg libraries beside it are kept.
    rm -rf "$WORKSPACE/Build/UsbSmmPkg/DEBUG_$toolchain/X64/UsbSmmPkg"
    cd "$edk2"
    # edksetup.sh reads unset variables, so it runs without set -u.
    set +u
    # shellcheck disable=SC1091
    . ./edksetup.sh BaseTools >/dev/null
    build -p UsbSmmPkg/UsbSmmPkg.dsc -a X64 -t "$toolchain" -b DEBUG -n "$jobs" -s \
      >"$out/build-$toolchain.log" 2>&1 ||
      { grep -E 'error|Error' "$out/build-$toolchain.log" | tail -n 40 >&2
        echo "edk2: the $toolchain build failed (log: $out/build-$toolchain.log)" >&2; exit 1; }
  )
  local built="$out/workspace/Build/UsbSmmPkg/DEBUG_$toolchain/X64"
  cp "$built/UsbSmmCore.efi" "$out/UsbSmmCore-$toolchain.efi"
  # The virtual platform finds the module's records in an image through the
  # map file beside it; GCC5's is GNU ld's, turned into the layout it reads.
  if [ "$toolchain" = GCC5 ]; then
    python3 "$repo/Tools/edk2-image-map.py" "$built/UsbSmmPkg/UsbSmmCore/DEBUG/UsbSmmCore.map" \
      "$out/UsbSmmCore-$toolchain.map"
  fi
}

fetch
basetools
python3 "$repo/Tools/edk2-package.py" "$repo" "$out/package" >/dev/null
for toolchain in "${toolchains[@]}"; do
  build_package "$toolchain"
done
log "images: $(for t in "${toolchains[@]}"; do printf '%s ' "$out/UsbSmmCore-$t.efi"; done)"
