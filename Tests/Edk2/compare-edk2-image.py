#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Plays one scenario on the firmware preset's image (clang and lld-link, the
firmware seam) and on the image EDK II built (MdePkg's libraries), both with
usbsmm-sim --image --trace, and requires the same exit status and the same
output line for line: every trapped access, SMI, USB transfer, IRQ change
and command result alike.

    compare-edk2-image.py USBSMM_SIM REFERENCE_IMAGE EDK2_IMAGE SCENARIO

REFERENCE_IMAGE may be "hosted": the module built into usbsmm-sim.

One difference is allowed, and checked: MdePkg's SmmMemLib keeps its copy of
the SMRAM map in the SMRAM pool from load on, so the EDK II image holds that
many bytes more at every 'peek smram'. The script measures each side first (a
load that stops at the boot-mode gate, where the module itself holds
nothing), and
plays the scenario without its expectations (' -> ...'), so that both runs
go to the end and every result is compared; a scenario that must fail (an
'# expect-exit:' header) is played as it is.
"""
import os
import re
import subprocess
import sys
import tempfile

SMRAM = re.compile(r"^peek smram -> (\d+)$")


def run(sim, image, scenario_text):
    with tempfile.NamedTemporaryFile("w", suffix=".sim", delete=False) as scenario:
        scenario.write(scenario_text)
        path = scenario.name
    try:
        command = [sim, "--trace"] + (["--image", image] if image else []) + [path]
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        return result.returncode, result.stdout.replace(path, "SCENARIO"), result.stderr.replace(path, "SCENARIO")
    finally:
        os.unlink(path)


def strip_expectations(text):
    lines = []
    for line in text.splitlines():
        quoted = False
        cut = len(line)
        for index, char in enumerate(line):
            if char == '"' and (index == 0 or line[index - 1] != "\\"):
                quoted = not quoted
            elif not quoted and line.startswith("->", index):
                cut = index
                break
        lines.append(line[:cut].rstrip())
    return "\n".join(lines) + "\n"


def library_smram(sim, image):
    status, out, err = run(sim, image, "nosetup\nload\npeek smram\n")
    match = [SMRAM.match(line) for line in out.splitlines()]
    found = [m for m in match if m]
    if status != 0 or not found:
        raise RuntimeError("the image's own SMRAM could not be measured:\n%s%s" % (out, err))
    return int(found[-1].group(1))


def compare(stream, reference, image, offset, faults):
    reference_lines = reference.splitlines()
    image_lines = image.splitlines()
    for number, (left, right) in enumerate(zip(reference_lines, image_lines), 1):
        if left == right:
            continue
        a, b = SMRAM.match(left), SMRAM.match(right)
        if a and b and int(b.group(1)) == int(a.group(1)) + offset:
            continue
        faults.append("%s line %d: '%s' on the reference, '%s' on the EDK II image" % (stream, number, left, right))
        return
    if len(reference_lines) != len(image_lines):
        faults.append("%s: %d lines on the reference, %d on the EDK II image" % (stream, len(reference_lines), len(image_lines)))


def main(argv):
    if len(argv) != 5:
        print("usage: compare-edk2-image.py USBSMM_SIM REFERENCE_IMAGE EDK2_IMAGE SCENARIO", file=sys.stderr)
        return 2
    sim, reference, image, scenario = argv[1:]
    reference = None if reference == "hosted" else reference
    with open(scenario) as source:
        text = source.read()
    if not re.search(r"^# expect-exit:", text, re.M):
        text = strip_expectations(text)
    try:
        offset = library_smram(sim, image) - library_smram(sim, reference)
    except (RuntimeError, subprocess.TimeoutExpired) as error:
        print(error, file=sys.stderr)
        return 1
    expected = run(sim, reference, text)
    edk2 = run(sim, image, text)
    faults = []
    if expected[0] != edk2[0]:
        faults.append("exit status %d on the reference, %d on the EDK II image" % (expected[0], edk2[0]))
    compare("stdout", expected[1], edk2[1], offset, faults)
    compare("stderr", expected[2], edk2[2], offset, faults)
    for fault in faults:
        print("%s: %s" % (os.path.basename(scenario), fault), file=sys.stderr)
    if faults:
        print(edk2[2], file=sys.stderr)
        return 1
    print("%s: the same %d lines; the EDK II image's libraries hold %d bytes more SMRAM"
          % (os.path.basename(scenario), len(expected[1].splitlines()), offset))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
