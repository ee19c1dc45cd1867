#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Disassembles an image with llvm-objdump (Debian: llvm) and fails on any
instruction that touches an MMX, SSE or AVX register: SMM entry code does
not promise to save them for a driver. Exits 77 (skipped) without
llvm-objdump."""
import re
import shutil
import subprocess
import sys

SKIP = 77
VECTOR_REGISTER = re.compile(r"%(x|y|z)mm\d+|%mm\d\b")


def main():
    image = sys.argv[1]
    objdump = shutil.which("llvm-objdump") or shutil.which("llvm-objdump-14")
    if objdump is None:
        print("SKIP: llvm-objdump is missing; install the Debian package llvm")
        return SKIP
    run = subprocess.run([objdump, "-d", "--no-show-raw-insn", image], capture_output=True, text=True)
    if run.returncode != 0:
        print("FAIL: llvm-objdump could not disassemble %s: %s" % (image, run.stderr.strip()))
        return 1
    instructions = [line for line in run.stdout.splitlines() if re.match(r"^\s*[0-9a-f]+:\s*\t", line)]
    offending = [line.strip() for line in instructions if VECTOR_REGISTER.search(line)]
    print("%s: %d instructions, %d touch a vector register" % (image, len(instructions), len(offending)))
    for line in offending[:20]:
        print("FAIL: " + line)
    return 1 if offending or not instructions else 0


if __name__ == "__main__":
    sys.exit(main())
