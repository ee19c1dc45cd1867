#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Opens a firmware volume with UEFIExtract (Debian: uefitool-cli), a
firmware-image parser that nobody here wrote, and checks what it found:
the volume's header checksum; the file by its GUID, of type SMM, with valid
header and data checksums; its PE32 section holding the very image; its SMM
dependency expression pushing the expected protocols in order and ANDing
them; its user-interface name; the .ffs file identical to the file inside
the volume; and no message from UEFIExtract but the one any lone volume
draws (no volume top file, which only a whole flash image has). Exits 77
(skipped) without UEFIExtract."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# What UEFIExtract says of every image without a reset-vector file; a
# standalone volume never has one.
EXPECTED_MESSAGES = ("not a single Volume Top File is found",)


def read_info(directory):
    with open(os.path.join(directory, "info.txt"), encoding="utf-8", errors="replace") as source:
        lines = source.read().splitlines()
    fields = {}
    for line in lines:
        key, colon, value = line.partition(":")
        if colon and key not in fields:
            fields[key.strip()] = value.strip()
    return fields, lines


def read_bytes(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as source:
        return source.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fv", required=True)
    parser.add_argument("--ffs", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--guid", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--depex", action="append", default=[])
    args = parser.parse_args()
    extract = shutil.which("UEFIExtract")
    if extract is None:
        print("SKIP: UEFIExtract is missing; install the Debian package uefitool-cli")
        return SKIP

    problems = []
    def check(condition, message):
        if not condition:
            problems.append(message)

    guid = args.guid.upper()
    with tempfile.TemporaryDirectory() as work:
        volume = os.path.join(work, "UsbSmmCore.fv")
        shutil.copyfile(args.fv, volume)
        run = subprocess.run([extract, volume, "all"], capture_output=True, text=True)
        output = (run.stdout + run.stderr).splitlines()
        for line in output:
            if line.strip() and not any(expected in line for expected in EXPECTED_MESSAGES):
                problems.append("UEFIExtract: " + line.strip())
        dump = volume + ".dump"
        check(run.returncode == 0 and os.path.isdir(dump), "UEFIExtract did not open the volume (status %d)" % run.returncode)
        if not os.path.isdir(dump):
            print("\n".join("FAIL: " + p for p in problems))
            return 1

        volumes = [os.path.join(dump, d) for d in sorted(os.listdir(dump)) if os.path.isdir(os.path.join(dump, d))]
        check(len(volumes) == 1, "%d volumes found, not 1" % len(volumes))
        files = []
        for volume_dir in volumes:
            fields, _ = read_info(volume_dir)
            check(fields.get("Type") == "Volume", "top element is %s, not a volume" % fields.get("Type"))
            check(fields.get("Checksum", "").endswith("valid") and "invalid" not in fields.get("Checksum", ""),
                  "volume header checksum: %s" % fields.get("Checksum"))
            for entry in sorted(os.listdir(volume_dir)):
                path = os.path.join(volume_dir, entry)
                if os.path.isdir(path) and read_info(path)[0].get("File GUID", "").upper() == guid:
                    files.append(path)
        check(len(files) == 1, "%d files with GUID %s, not 1" % (len(files), guid))
        if len(files) == 1:
            file_dir = files[0]
            fields, lines = read_info(file_dir)
            check("Type: 0Ah" in lines, "file type is not SMM (0Ah): %s" % fields.get("Subtype"))
            for what in ("Header checksum", "Data checksum"):
                value = fields.get(what, "missing")
                check(value.endswith(", valid"), "%s: %s" % (what.lower(), value))
            with open(args.ffs, "rb") as source:
                check(source.read() == read_bytes(file_dir, "header.bin") + read_bytes(file_dir, "body.bin"),
                      "the .ffs file differs from the file inside the volume")
            sections = {}
            for entry in sorted(os.listdir(file_dir)):
                path = os.path.join(file_dir, entry)
                if os.path.isdir(path):
                    section_fields, section_lines = read_info(path)
                    sections.setdefault(section_fields.get("Subtype"), []).append((path, section_fields, section_lines))
            check(sorted(sections) == ["MM dependency", "PE32 image", "UI"],
                  "sections %s, not the dependency expression, PE32 and UI" % sorted(k or "?" for k in sections))
            for path, section_fields, _ in sections.get("PE32 image", []):
                with open(args.image, "rb") as source:
                    check(read_bytes(path, "body.bin") == source.read(), "the PE32 section does not hold the image")
                check(section_fields.get("Machine type") == "x86-64", "PE32 machine %s" % section_fields.get("Machine type"))
            for path, _, lines in sections.get("MM dependency", []):
                expression = [line.strip() for line in lines[lines.index("Parsed expression:") + 1:]] \
                    if "Parsed expression:" in lines else []
                expected = []
                for index, protocol in enumerate(args.depex):
                    expected.append("PUSH " + protocol.upper())
                    if index > 0:
                        expected.append("AND")
                expected.append("END")
                check(expression == expected, "dependency expression %s, not %s" % (expression, expected))
            for path, section_fields, _ in sections.get("UI", []):
                check(section_fields.get("Text") == args.name, "name %r, not %r" % (section_fields.get("Text"), args.name))
    if not problems:
        print("%s: file %s (%s) found by UEFIExtract with its PE32 image, dependency expression and name"
              % (args.fv, guid, args.name))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
