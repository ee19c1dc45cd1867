#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The packer's refusals and its dependency-expression encoding, where no
outside tool looks: what it does with input it cannot pack (a clear message
and no output file), and the exact bytes of an expression. Standard library
only; the packed results themselves are checked by UEFIExtract."""
import io
import os
import sys
import tempfile
import types
import unittest
import uuid
from contextlib import redirect_stderr

PACKER = sys.argv.pop(1)
# The packer is a script (its name is no module name): load its definitions.
packer = types.ModuleType("ffs_packer")
packer.__file__ = PACKER
sys.modules["ffs_packer"] = packer
with open(PACKER, encoding="utf-8") as source:
    exec(compile(source.read(), PACKER, "exec"), packer.__dict__)

GUID = "FF59FE0D-7022-439A-A8DF-77501910AF1F"
A = uuid.UUID("EB346B97-975F-4A9F-8B22-F8E92BB3D569")
B = uuid.UUID("18A3C6DC-5EEA-48C8-A1C1-B53389F98999")


def minimal_pe32_plus():
    image = bytearray(0x200)
    image[0:2] = b"MZ"
    image[0x3C:0x40] = (0x80).to_bytes(4, "little")
    image[0x80:0x84] = b"PE\0\0"
    image[0x98:0x9A] = (0x20B).to_bytes(2, "little")
    return bytes(image)


class FfsPackerTest(unittest.TestCase):
    def run_packer(self, image_bytes, *extra):
        with tempfile.TemporaryDirectory() as work:
            image = os.path.join(work, "in.efi")
            ffs = os.path.join(work, "out.ffs")
            with open(image, "wb") as out:
                out.write(image_bytes)
            errors = io.StringIO()
            with redirect_stderr(errors):
                status = packer.main(["--image", image, "--guid", GUID, "--name", "UsbSmmCore",
                                      "--ffs", ffs] + list(extra))
            return status, errors.getvalue(), os.path.exists(ffs)

    def test_refusals_leave_no_file(self):
        header = os.path.join(tempfile.gettempdir(), "ffs-packer-test-none.h")
        pe32 = bytearray(minimal_pe32_plus())
        pe32[0x99] = 0x01                                      # magic 0x10B: PE32, not PE32+
        cases = [
            ("not a PE file", b"\x7fELF" + bytes(60), ["--depex", str(A)], "no MZ header"),
            ("PE32, not PE32+", bytes(pe32), ["--depex", str(A)], "not PE32+"),
            ("no protocols", minimal_pe32_plus(), [], "at least one GUID"),
            ("malformed GUID", minimal_pe32_plus(), ["--depex", "EB346B97-975F"], "neither a GUID"),
            ("unknown header", minimal_pe32_plus(), ["--depex", header + ":NONE"], "cannot read"),
        ]
        for name, image, extra, message in cases:
            with self.subTest(name):
                status, errors, written = self.run_packer(image, *extra)
                self.assertEqual(status, 1)
                self.assertIn(message, errors)
                self.assertTrue(errors.startswith("ffs-packer: "))
                self.assertFalse(written)

    def test_image_too_large_for_24_bit_size(self):
        with self.assertRaisesRegex(packer.PackError, "24-bit size field"):
            packer.ffs_file(uuid.UUID(GUID), minimal_pe32_plus() + bytes(0x1000000), "UsbSmmCore", [A])

    def test_depex_pushes_each_and_ands_them(self):
        self.assertEqual(packer.depex([A, B]),
                         b"\x02" + A.bytes_le + b"\x02" + B.bytes_le + b"\x03\x08")
        self.assertEqual(packer.depex([A]), b"\x02" + A.bytes_le + b"\x08")

    def test_guid_read_from_a_header_define(self):
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as header:
            header.write("#define SOME_GUID \\\n  { 0xeb346b97, 0x975f, 0x4a9f, "
                         "{ 0x8b, 0x22, 0xf8, 0xe9, 0x2b, 0xb3, 0xd5, 0x69 } }\n")
        try:
            self.assertEqual(packer.parse_guid(header.name + ":SOME_GUID"), A)
            with self.assertRaisesRegex(packer.PackError, "defines no GUID named OTHER_GUID"):
                packer.parse_guid(header.name + ":OTHER_GUID")
        finally:
            os.unlink(header.name)


if __name__ == "__main__":
    unittest.main()
