# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A value change dump as sigrok-cli (Debian sigrok-cli) reads it: the tests'
one reading of usbsmm-sim's --vcd-bits waveforms by an outside reader."""
import re
import subprocess


def read(dump, options):
    """The channel names and the sample rows (lists of 0/1) sigrok-cli reads
    from the dump with -I vcd:OPTIONS; RuntimeError says why it could not."""
    result = subprocess.run(["sigrok-cli", "-I", "vcd:" + options, "-i", dump, "-O", "csv"],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0 or result.stderr.strip():
        raise RuntimeError("sigrok-cli: " + (result.stderr.strip() or "exit %d" % result.returncode))
    names, rows = None, []
    for line in result.stdout.splitlines():
        if line.startswith("; Channels"):
            names = [name.strip() for name in line.split(":", 1)[1].split(",")]
        elif re.fullmatch(r"[01](,[01])*", line):
            rows.append([int(bit) for bit in line.split(",")])
    if names is None or not rows:
        raise RuntimeError("sigrok-cli read no samples from the dump (-I vcd:%s)" % options)
    return names, rows


def rises(rows, index):
    """How often channel index goes from 0 to 1."""
    count, before = 0, 0
    for row in rows:
        count += row[index] and not before
        before = row[index]
    return count
