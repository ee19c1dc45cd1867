#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks an SMM driver image with pefile (Debian: python3-pefile), a PE
parser that nobody here wrote: PE32+ for x64, an EFI boot-service driver,
no imports, no TLS or C-runtime initialisers, no section both writable and
executable, 4 KiB section alignment, base relocations that cover every
absolute address in the image (and nothing else), the entry point at
_ModuleEntryPoint by the linker's map file, no build-machine path, and
optionally a size limit. Exits 77 (skipped) without pefile."""
import argparse
import re
import struct
import sys

SKIP = 77
IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS_MAGIC = 0x20B
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
DIRECTORY_IMPORT = 1
DIRECTORY_BASERELOC = 5
DIRECTORY_TLS = 9
DIRECTORY_DELAY_IMPORT = 13
REL_BASED_ABSOLUTE = 0
REL_BASED_DIR64 = 10


def entry_from_map(map_path):
    """The RVA + base of _ModuleEntryPoint and of the entry the linker chose."""
    with open(map_path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    symbol = re.search(r"^\s*[0-9a-fA-F]{4}:[0-9a-fA-F]+\s+_ModuleEntryPoint\s+([0-9a-fA-F]+)\s", text, re.M)
    entry = re.search(r"entry point at\s+([0-9a-fA-F]{4}:[0-9a-fA-F]+)", text)
    return (int(symbol.group(1), 16) if symbol else None), (entry.group(1) if entry else None), text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--map", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--max-size", type=int)
    args = parser.parse_args()
    try:
        import pefile
    except ImportError:
        print("SKIP: pefile is missing; install the Debian package python3-pefile")
        return SKIP

    with open(args.image, "rb") as source:
        data = source.read()
    pe = pefile.PE(data=data)
    problems = []
    def check(condition, message):
        if not condition:
            problems.append(message)

    optional = pe.OPTIONAL_HEADER
    check(optional.Magic == PE32_PLUS_MAGIC, "not PE32+ (magic 0x%X)" % optional.Magic)
    check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_AMD64, "machine 0x%X, not x64" % pe.FILE_HEADER.Machine)
    check(optional.Subsystem == SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER,
          "subsystem %d, not EFI boot-service driver (11)" % optional.Subsystem)
    check(optional.SectionAlignment == 0x1000, "section alignment 0x%X, not 0x1000" % optional.SectionAlignment)
    directories = optional.DATA_DIRECTORY
    for index, what in ((DIRECTORY_IMPORT, "import"), (DIRECTORY_DELAY_IMPORT, "delay-import"), (DIRECTORY_TLS, "TLS")):
        check(directories[index].VirtualAddress == 0 and directories[index].Size == 0,
              "the image has a%s %s directory" % ("n" if what[0] in "ai" else "", what))
    check(not hasattr(pe, "DIRECTORY_ENTRY_IMPORT"), "pefile finds imports")

    names = [section.Name.rstrip(b"\0").decode("ascii", "replace") for section in pe.sections]
    for section, name in zip(pe.sections, names):
        writable = section.Characteristics & SCN_MEM_WRITE
        executable = section.Characteristics & SCN_MEM_EXECUTE
        check(not (writable and executable), "section %s is both writable and executable" % name)
        check(not name.lower().startswith((".tls", ".crt")), "section %s holds TLS or C-runtime initialisers" % name)

    # Every 8-byte value anywhere in the loaded image that points into the
    # image is an absolute address and needs a DIR64 relocation; every
    # relocation must be one, at such an address.
    base = optional.ImageBase
    size = optional.SizeOfImage
    memory = pe.get_memory_mapped_image(ImageBase=base)
    relocated = set()
    check(directories[DIRECTORY_BASERELOC].Size != 0, "no base-relocation directory")
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type == REL_BASED_ABSOLUTE:
                continue
            check(entry.type == REL_BASED_DIR64, "relocation of type %d at RVA 0x%X" % (entry.type, entry.rva))
            relocated.add(entry.rva)
    pointers = set()
    for section in pe.sections:
        start = section.VirtualAddress
        end = start + max(section.Misc_VirtualSize, section.SizeOfRawData)
        for rva in range(start, min(end, len(memory)) - 7):
            value = struct.unpack_from("<Q", memory, rva)[0]
            if base <= value < base + size:
                pointers.add(rva)
    for rva in sorted(pointers - relocated):
        problems.append("absolute address at RVA 0x%X has no relocation" % rva)
    for rva in sorted(relocated - pointers):
        value = struct.unpack_from("<Q", memory, rva)[0]
        problems.append("relocation at RVA 0x%X holds 0x%X, outside the image" % (rva, value))

    entry_va, entry_section, map_text = entry_from_map(args.map)
    check(entry_va is not None, "the map file lists no _ModuleEntryPoint")
    if entry_va is not None:
        check(base + optional.AddressOfEntryPoint == entry_va,
              "entry point 0x%X is not _ModuleEntryPoint (0x%X)" % (base + optional.AddressOfEntryPoint, entry_va))
    check(entry_section is not None, "the map file names no entry point")
    check(not re.search(r"\.CRT\$|\.tls", map_text), "the map file lists C-runtime or TLS sections")

    source_dir = args.source_dir.rstrip("/").encode()
    check(source_dir not in data, "the image carries the build machine's path %s" % args.source_dir)

    print("%s: %d bytes, %d relocations, %d sections (%s)" % (args.image, len(data), len(relocated),
                                                            len(names), " ".join(names)))
    if args.max_size is not None:
        check(len(data) <= args.max_size, "%d bytes, over the limit of %d" % (len(data), args.max_size))
        print("size limit %d bytes: %s" % (args.max_size, "kept" if len(data) <= args.max_size else "EXCEEDED"))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
