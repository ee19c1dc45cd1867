#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""usbsmm-sim --guest records a guest's run as it records a scenario.

  check-guest-recordings.py SIM SCENARIO WORKDIR

Plays SCENARIO with SeaBIOS (--guest seabios) and both recordings: the run
must pass and the guest's console must show the echoed line; sigrok-cli
(Debian sigrok-cli) must read IRQ1 rising at least once for every IRQ1 the
guest took and port 0x60 read at least as often, and xmllint (Debian
libxml2-utils) must find the timeline well formed. Exit 77 (skipped) where
KVM, SeaBIOS, the assembled boot sector or a reader is missing."""

import os
import re
import shutil
import subprocess
import sys

# The tools' tests' reading of a dump by sigrok-cli.
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Tools"))
import sigrok_csv  # noqa: E402

SKIP = 77
# What usbsmm-sim says when the guest cannot run here.
CANNOT_RUN = re.compile(r"KVM is not usable|is missing \(Debian package|was not assembled")


def fail(message):
    print("check-guest-recordings: " + message)
    sys.exit(1)


def skip(message):
    print("check-guest-recordings: skipped: " + message)
    sys.exit(SKIP)


def read_with_sigrok(dump):
    try:
        return sigrok_csv.read(dump, "compress=4")
    except RuntimeError as error:
        fail(str(error))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    sim, scenario, workdir = sys.argv[1:]
    for tool, package in (("sigrok-cli", "sigrok-cli"), ("xmllint", "libxml2-utils")):
        if shutil.which(tool) is None:
            skip("%s not found (Debian package %s)" % (tool, package))
    os.makedirs(workdir, exist_ok=True)
    dump, picture = os.path.join(workdir, "guest.vcd"), os.path.join(workdir, "guest.svg")
    result = subprocess.run([sim, "--guest", "seabios", "--vcd-bits", dump, "--timeline", picture, scenario],
                            capture_output=True, text=True, timeout=240)
    if CANNOT_RUN.search(result.stderr):
        skip(result.stderr.strip())
    if result.returncode != 0:
        fail("usbsmm-sim exited %d: %s\n%s" % (result.returncode, result.stderr.strip(), result.stdout))
    if "| usbsmm> hello usb" not in result.stdout or "| typed: hello usb" not in result.stdout:
        fail("the guest's console does not show the echoed line:\n" + result.stdout)
    taken = re.search(r"^guest seabios: \d+ port accesses, IRQ0 \d+, IRQ1 (\d+),", result.stdout, re.MULTILINE)
    if not taken or int(taken.group(1)) == 0:
        fail("no IRQ1 taken by the guest:\n" + result.stdout)
    names, rows = read_with_sigrok(dump)
    for needed in ("irq1", "rd60"):
        if needed not in names:
            fail("no channel %s in the dump" % needed)
    irq1, reads = sigrok_csv.rises(rows, names.index("irq1")), sigrok_csv.rises(rows, names.index("rd60"))
    if irq1 < int(taken.group(1)) or reads < int(taken.group(1)):
        fail("the dump shows %d IRQ1 rises and %d reads of port 0x60 for %s IRQ1s taken" % (irq1, reads, taken.group(1)))
    checked = subprocess.run(["xmllint", "--noout", picture], capture_output=True, text=True, timeout=60)
    if checked.returncode != 0:
        fail("xmllint: " + (checked.stderr.strip() or "exit %d" % checked.returncode))
    print("check-guest-recordings: %s IRQ1s taken, %d rises and %d port 0x60 reads in the dump" %
          (taken.group(1), irq1, reads))
    return 0


if __name__ == "__main__":
    sys.exit(main())
