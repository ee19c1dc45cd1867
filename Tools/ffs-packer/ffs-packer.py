#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Packs a PE32+ SMM driver image into a firmware file (FFS) and a minimal
firmware volume (FV) that holds just that file.

The file is of type SMM (0x0A) and holds, in this order, the SMM
dependency expression, the PE32 image and the user-interface name. Every
section starts on a 4-byte boundary of the file, the file on an 8-byte
boundary of the volume; header and data checksums are filled in; the
volume's free space is erased flash (0xFF, erase polarity 1).

Usage:
  ffs-packer.py --image UsbSmmCore.efi --guid GUID|@FILE --name UsbSmmCore
                --depex GUID|HEADER:MACRO [--depex ...]
                --ffs OUT.ffs [--fv OUT.fv]

A --depex value is a GUID in registry format or HEADER:MACRO, a C header
and the name of a #define there of the form { 0x..., 0x..., 0x..., { 8 bytes } },
so the protocols are named where the module's code names them. Python 3
standard library only.
"""
import argparse
import re
import struct
import sys
import uuid

# File and section types, attributes and states of the firmware file system.
FV_FILETYPE_SMM = 0x0A
SECTION_PE32 = 0x10
SECTION_USER_INTERFACE = 0x15
SECTION_SMM_DEPEX = 0x1C
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA
# HEADER_CONSTRUCTION | HEADER_VALID | DATA_VALID, inverted for erase polarity 1.
FILE_STATE_VALID = 0xFF & ~0x07
FFS_HEADER_SIZE = 24
SECTION_HEADER_SIZE = 4
MAX_SIZE_24 = 0xFFFFFF

# Dependency-expression opcodes.
DEPEX_PUSH = 0x02
DEPEX_AND = 0x03
DEPEX_END = 0x08

# Firmware volume.
FFS2_FILE_SYSTEM_GUID = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FVH_SIGNATURE = b"_FVH"
FVH_REVISION = 2
FV_BLOCK_SIZE = 0x1000
FVB2_READ_DISABLED_CAP = 0x00000001
FVB2_READ_ENABLED_CAP = 0x00000002
FVB2_READ_STATUS = 0x00000004
FVB2_WRITE_DISABLED_CAP = 0x00000008
FVB2_WRITE_ENABLED_CAP = 0x00000010
FVB2_WRITE_STATUS = 0x00000020
FVB2_STICKY_WRITE = 0x00000200
FVB2_MEMORY_MAPPED = 0x00000400
FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT_16 = 0x00040000
FV_ATTRIBUTES = (FVB2_READ_DISABLED_CAP | FVB2_READ_ENABLED_CAP | FVB2_READ_STATUS
                 | FVB2_WRITE_DISABLED_CAP | FVB2_WRITE_ENABLED_CAP | FVB2_WRITE_STATUS
                 | FVB2_STICKY_WRITE | FVB2_MEMORY_MAPPED | FVB2_ERASE_POLARITY
                 | FVB2_ALIGNMENT_16)
FV_HEADER_SIZE = 0x38 + 2 * 8           # the header and a block map of one entry and its end
ERASED = 0xFF


class PackError(Exception):
    pass


def padded(data, alignment, fill=0):
    return data + bytes([fill]) * (-len(data) % alignment)


def checksum8(data):
    """The byte that makes data plus itself sum to zero."""
    return (-sum(data)) & 0xFF


def checksum16(data):
    words = struct.unpack("<%dH" % (len(data) // 2), data)
    return (-sum(words)) & 0xFFFF


def size24(size, what):
    if size > MAX_SIZE_24:
        raise PackError("%s of %d bytes is too large for a 24-bit size field" % (what, size))
    return size.to_bytes(3, "little")


def section(section_type, data):
    size = SECTION_HEADER_SIZE + len(data)
    return size24(size, "section 0x%02X" % section_type) + bytes([section_type]) + data


def guid_from_header(reference):
    header, _, macro = reference.rpartition(":")
    try:
        with open(header, encoding="utf-8") as source:
            text = source.read()
    except OSError as error:
        raise PackError("cannot read %s: %s" % (header, error.strerror))
    number = r"\s*(0[xX][0-9a-fA-F]+)\s*"
    pattern = (r"#define\s+" + re.escape(macro) + r"\s*\\?\s*\{" + number + "," + number + ","
               + number + r",\s*\{" + ",".join([number] * 8) + r"\}\s*\}")
    match = re.search(pattern, text)
    if not match:
        raise PackError("%s defines no GUID named %s" % (header, macro))
    values = [int(value, 16) for value in match.groups()]
    return uuid.UUID(fields=(values[0], values[1], values[2], values[3], values[4],
                             int.from_bytes(bytes(values[5:]), "big")))


def parse_guid(text):
    text = text.strip()
    if text.startswith("@"):
        try:
            with open(text[1:], encoding="utf-8") as source:
                text = source.read().strip()
        except OSError as error:
            raise PackError("cannot read %s: %s" % (text[1:], error.strerror))
    if re.fullmatch(r"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}", text):
        return uuid.UUID(text)
    if ":" in text:
        return guid_from_header(text)
    raise PackError("'%s' is neither a GUID (8-4-4-4-12 hex digits) nor HEADER:MACRO" % text)


def depex(guids):
    """PUSH every GUID and AND them together: the module needs them all."""
    if not guids:
        raise PackError("a dependency expression needs at least one GUID")
    code = bytearray()
    for index, guid in enumerate(guids):
        code += bytes([DEPEX_PUSH]) + guid.bytes_le
        if index > 0:
            code.append(DEPEX_AND)
    code.append(DEPEX_END)
    return bytes(code)


def check_pe32(image):
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise PackError("the image is not a PE file (no MZ header)")
    pe_offset = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise PackError("the image is not a PE file (no PE signature)")
    magic = struct.unpack_from("<H", image, pe_offset + 24)[0]
    if magic != 0x20B:
        raise PackError("the image is not PE32+ (optional-header magic 0x%X)" % magic)


def ffs_file(name_guid, image, ui_name, depex_guids):
    check_pe32(image)
    sections = [
        section(SECTION_SMM_DEPEX, depex(depex_guids)),
        section(SECTION_PE32, image),
        section(SECTION_USER_INTERFACE, (ui_name + "\0").encode("utf-16-le")),
    ]
    data = b""
    for item in sections:
        data = padded(data, 4) + item
    size = FFS_HEADER_SIZE + len(data)
    attributes = FFS_ATTRIB_CHECKSUM
    header = bytearray(name_guid.bytes_le + bytes([0, 0, FV_FILETYPE_SMM, attributes])
                       + size24(size, "the file") + bytes([0]))
    header[16] = checksum8(header)                  # with the file checksum and the state 0
    header[17] = checksum8(data) if attributes & FFS_ATTRIB_CHECKSUM else FFS_FIXED_CHECKSUM
    header[23] = FILE_STATE_VALID
    return bytes(header) + data


def firmware_volume(files):
    body = b""
    for item in files:
        body = padded(body, 8, ERASED) + item
    length = FV_HEADER_SIZE + len(body)
    length += -length % FV_BLOCK_SIZE
    header = bytearray(bytes(16) + FFS2_FILE_SYSTEM_GUID.bytes_le
                       + struct.pack("<Q4sIHHHBB", length, FVH_SIGNATURE, FV_ATTRIBUTES,
                                     FV_HEADER_SIZE, 0, 0, 0, FVH_REVISION)
                       + struct.pack("<IIII", length // FV_BLOCK_SIZE, FV_BLOCK_SIZE, 0, 0))
    assert len(header) == FV_HEADER_SIZE
    struct.pack_into("<H", header, 0x32, checksum16(header))
    volume = bytes(header) + body
    return volume + bytes([ERASED]) * (length - len(volume))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", required=True, help="the PE32+ image")
    parser.add_argument("--guid", required=True, help="FILE_GUID, or @FILE holding it")
    parser.add_argument("--name", required=True, help="user-interface name")
    parser.add_argument("--depex", action="append", default=[], help="a protocol the module needs")
    parser.add_argument("--ffs", required=True, help="the firmware file to write")
    parser.add_argument("--fv", help="the firmware volume to write")
    args = parser.parse_args(argv)
    try:
        with open(args.image, "rb") as source:
            image = source.read()
        packed = ffs_file(parse_guid(args.guid), image, args.name, [parse_guid(g) for g in args.depex])
        with open(args.ffs, "wb") as out:
            out.write(packed)
        if args.fv:
            with open(args.fv, "wb") as out:
                out.write(firmware_volume([packed]))
    except (PackError, OSError) as error:
        print("ffs-packer: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
