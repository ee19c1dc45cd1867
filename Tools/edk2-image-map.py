#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes, for an image that EDK II's GCC5 tool chain built, the map file the
virtual platform reads beside an image (the layout of an lld-link /MAP
listing: "Preferred load address is ...", the entry point, and one
"SSSS:OOOOOOOO Name Rva+Base Object" line a symbol; section 0000 places by
RVA).

    edk2-image-map.py GNU_LD_MAP OUTPUT_MAP

GCC5 links an ELF file whose addresses are the PE image's RVAs (GenFw keeps
the layout) at base 0. A variable is found by its symbol line or, where link
time optimisation made it local and the map lists no symbol, by the section
of its own that -fdata-sections gave it (.data.NAME, .bss.NAME,
.rodata.NAME).
"""
import re
import sys

SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]{16})\s+([A-Za-z_][A-Za-z0-9_]*)\s*$")
SECTION = re.compile(r"^ \.(?:data|bss|rodata)\.([A-Za-z_][A-Za-z0-9_]*)(?:\s+0x([0-9a-fA-F]+)\s+0x[0-9a-fA-F]+\s+\S.*)?$")
ENTRY = "_ModuleEntryPoint"
PLACEMENT = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+0x[0-9a-fA-F]+\s+\S")


def read_symbols(path):
    symbols = {}
    pending = None
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            line = line.rstrip("\n")
            if pending is not None:
                placed = PLACEMENT.match(line)
                if placed:
                    symbols.setdefault(pending, int(placed.group(1), 16))
                pending = None
                continue
            symbol = SYMBOL.match(line)
            if symbol:
                symbols[symbol.group(2)] = int(symbol.group(1), 16)
                continue
            section = SECTION.match(line)
            if section:
                if section.group(2):
                    symbols.setdefault(section.group(1), int(section.group(2), 16))
                else:
                    pending = section.group(1)
    return symbols


def main(argv):
    if len(argv) != 3:
        print("usage: edk2-image-map.py GNU_LD_MAP OUTPUT_MAP", file=sys.stderr)
        return 2
    try:
        symbols = read_symbols(argv[1])
    except OSError as error:
        print("edk2-image-map: %s" % error, file=sys.stderr)
        return 1
    if not symbols:
        print("edk2-image-map: %s lists no symbol" % argv[1], file=sys.stderr)
        return 1
    # EDK II's entry point library: GenFw takes the ELF entry, this symbol.
    if ENTRY not in symbols:
        print("edk2-image-map: %s names no %s" % (argv[1], ENTRY), file=sys.stderr)
        return 1
    with open(argv[2], "w") as out:
        out.write(" UsbSmmCore\n\n Preferred load address is 0000000000000000\n\n")
        out.write(" entry point at         0000:%08x\n\n" % symbols[ENTRY])
        out.write("  Address         Publics by Value              Rva+Base               Lib:Object\n\n")
        for name, address in sorted(symbols.items(), key=lambda item: (item[1], item[0])):
            out.write(" 0000:%08x       %-40s %016x     UsbSmmCore.dll\n" % (address, name, address))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
