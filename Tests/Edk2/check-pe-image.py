#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks that an EDK II build's UsbSmmCore image is a PE32+ SMM driver that
a PI loader takes: x64, an EFI boot-service driver, 4 KiB sections laid out
in order inside the file and the image, none both writable and executable,
the entry point in code, no imports, and DIR64 base relocations that all
land inside the image (EDK II links at base 0, so the firmware image's
pointer-by-pointer relocation check of Tests/Firmware does not apply).

    check-pe-image.py IMAGE

The image is parsed by pefile (Debian package python3-pefile); without it
the check is skipped (exit 77). Exit 1 lists every fault found.
"""
import sys

SKIP = 77

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
PE32_PLUS_MAGIC = 0x20B
EFI_BOOT_SERVICE_DRIVER = 11
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
IMAGE_REL_BASED_ABSOLUTE = 0
IMAGE_REL_BASED_DIR64 = 10


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def is_power_of_two(value):
    return value > 0 and (value & (value - 1)) == 0


def check_headers(pe, faults):
    if pe.FILE_HEADER.Machine != IMAGE_FILE_MACHINE_AMD64:
        faults.append("machine 0x%04x, not x64" % pe.FILE_HEADER.Machine)
    if pe.OPTIONAL_HEADER.Magic != PE32_PLUS_MAGIC:
        faults.append("optional header magic 0x%x, not PE32+" % pe.OPTIONAL_HEADER.Magic)
    characteristics = pe.FILE_HEADER.Characteristics
    # The DLL bit may be set (EDK II's PE linkers set it); firmware loaders
    # look at neither it nor the image base.
    if not characteristics & IMAGE_FILE_EXECUTABLE_IMAGE or characteristics & IMAGE_FILE_RELOCS_STRIPPED:
        faults.append("file characteristics 0x%04x: not a relocatable executable image" % characteristics)
    if pe.OPTIONAL_HEADER.Subsystem != EFI_BOOT_SERVICE_DRIVER:
        faults.append("subsystem %d, not EFI boot-service driver (11)" % pe.OPTIONAL_HEADER.Subsystem)
    section_alignment = pe.OPTIONAL_HEADER.SectionAlignment
    file_alignment = pe.OPTIONAL_HEADER.FileAlignment
    # SMM page protection gives each section its own attributes: 4 KiB.
    if section_alignment != 0x1000:
        faults.append("section alignment 0x%x, not 0x1000" % section_alignment)
    if not is_power_of_two(file_alignment) or file_alignment > section_alignment:
        faults.append("file alignment 0x%x" % file_alignment)


def check_sections(pe, file_size, faults):
    header = pe.OPTIONAL_HEADER
    if not pe.sections:
        faults.append("no sections")
        return
    end = header.SizeOfHeaders
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode(errors="replace")
        start = section.VirtualAddress
        size = max(section.Misc_VirtualSize, section.SizeOfRawData)
        if start % header.SectionAlignment:
            faults.append("section %s at 0x%x is not section-aligned" % (name, start))
        if start < end:
            faults.append("section %s at 0x%x overlaps what comes before it (ends 0x%x)" % (name, start, end))
        if section.SizeOfRawData and (section.PointerToRawData % header.FileAlignment or
                                      section.PointerToRawData + section.SizeOfRawData > file_size):
            faults.append("section %s: raw data at 0x%x+0x%x lies outside the file or is unaligned"
                          % (name, section.PointerToRawData, section.SizeOfRawData))
        flags = section.Characteristics
        if flags & IMAGE_SCN_MEM_EXECUTE and flags & IMAGE_SCN_MEM_WRITE:
            faults.append("section %s is both writable and executable" % name)
        end = start + size
    if header.SizeOfImage != align_up(end, header.SectionAlignment):
        faults.append("SizeOfImage 0x%x, sections end at 0x%x" % (header.SizeOfImage, end))


def section_at(pe, rva):
    for section in pe.sections:
        if section.VirtualAddress <= rva < section.VirtualAddress + max(section.Misc_VirtualSize,
                                                                         section.SizeOfRawData):
            return section
    return None


def check_entry_point(pe, faults):
    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    section = section_at(pe, entry)
    if section is None or not section.Characteristics & IMAGE_SCN_MEM_EXECUTE:
        faults.append("entry point 0x%x is not in an executable section" % entry)


def check_directories(pe, faults):
    import pefile

    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    imports = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]]
    if imports.Size:
        faults.append("the image imports (a driver is linked whole)")
    relocations = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if not relocations.Size or not hasattr(pe, "DIRECTORY_ENTRY_BASERELOC"):
        faults.append("no base relocations: the image cannot be loaded where SMRAM has room")
        return
    count = 0
    for block in pe.DIRECTORY_ENTRY_BASERELOC:
        for entry in block.entries:
            if entry.type == IMAGE_REL_BASED_ABSOLUTE:
                continue
            if entry.type != IMAGE_REL_BASED_DIR64:
                faults.append("relocation of type %d at 0x%x (x64 images use DIR64)" % (entry.type, entry.rva))
            elif section_at(pe, entry.rva) is None or entry.rva + 8 > pe.OPTIONAL_HEADER.SizeOfImage:
                faults.append("relocation at 0x%x lies outside every section" % entry.rva)
            count += 1
    if count == 0:
        faults.append("the relocation directory holds no relocation")


def main(argv):
    if len(argv) != 2:
        print("usage: check-pe-image.py IMAGE", file=sys.stderr)
        return 2
    try:
        import pefile
    except ImportError:
        print("skipped: needs the Debian package python3-pefile")
        return SKIP
    path = argv[1]
    try:
        with open(path, "rb") as image:
            data = image.read()
        pe = pefile.PE(data=data)
    except (OSError, pefile.PEFormatError) as error:
        print("%s: %s" % (path, error), file=sys.stderr)
        return 1
    faults = []
    check_headers(pe, faults)
    check_sections(pe, len(data), faults)
    check_entry_point(pe, faults)
    check_directories(pe, faults)
    for fault in faults:
        print("%s: %s" % (path, fault), file=sys.stderr)
    if not faults:
        print("%s: sound PE32+ boot-service driver, %d sections, entry 0x%x"
              % (path, len(pe.sections), pe.OPTIONAL_HEADER.AddressOfEntryPoint))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
