#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes UsbSmmPkg as EDK II users take a package: one folder that holds
everything it builds from, the .inf beside the sources it lists.

    edk2-package.py REPOSITORY OUT_DIR

The module's sources stay where the repository keeps them (UsbSmm/,
Chipset/, Include/, the seam's Platform/*.h: the hosted build, the firmware
image and this package share them). Edk2/UsbSmmPkg/ holds the package's own
files, which reach those sources from the repository root ("../../"); this
writes OUT_DIR/UsbSmmPkg/ with the sources copied in the same layout below
the package and every path made the package's own. Drop that folder into a
workspace (a PACKAGES_PATH entry) and build it, or add its UsbSmmCore.inf to
a platform's .dsc and .fdf. Tests/Edk2/check-package.py --package checks
that the result reaches nothing outside itself.
"""
import os
import shutil
import sys

# The repository's folders of module code and what of each the package takes.
MODULE_TREES = ("UsbSmm", "Chipset", "Include")
SEAM_HEADERS = "Platform"
SOURCE_ENDINGS = (".cpp", ".h", ".c")
# The package's own files, besides the .inf and the .dec.
PACKAGE_FILES = ("UsbSmmPkg.dsc", "CxxDialect.gcc", "PciExpressWindowPcd.cpp")
UP_TO_ROOT = "../../"


def rewrite_inf(text):
    """The .inf with its sources and include folder below the package."""
    out = []
    for line in text.splitlines(keepends=True):
        stripped = line.strip()
        if stripped.startswith(UP_TO_ROOT):
            line = line.replace(UP_TO_ROOT, "", 1)
        line = line.replace("$(MODULE_DIR)/../..", "$(MODULE_DIR)")
        line = line.replace("from the repository root", "from the package root")
        out.append(line)
    return "".join(out)


def rewrite_dec(text):
    return text.replace("\n  " + UP_TO_ROOT + "Include\n", "\n  Include\n")


def copy_sources(repo, package):
    for tree in MODULE_TREES:
        for folder, _, names in os.walk(os.path.join(repo, tree)):
            relative = os.path.relpath(folder, repo)
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    os.makedirs(os.path.join(package, relative), exist_ok=True)
                    shutil.copy2(os.path.join(folder, name), os.path.join(package, relative, name))
    seam = os.path.join(package, SEAM_HEADERS)
    os.makedirs(seam, exist_ok=True)
    for name in sorted(os.listdir(os.path.join(repo, SEAM_HEADERS))):
        if name.endswith(".h"):
            shutil.copy2(os.path.join(repo, SEAM_HEADERS, name), os.path.join(seam, name))


def write_package(repo, out_dir):
    source = os.path.join(repo, "Edk2", "UsbSmmPkg")
    package = os.path.join(out_dir, "UsbSmmPkg")
    # A file removed from the repository must not linger in the package.
    shutil.rmtree(package, ignore_errors=True)
    os.makedirs(package)
    for name in PACKAGE_FILES:
        shutil.copy2(os.path.join(source, name), os.path.join(package, name))
    with open(os.path.join(source, "UsbSmmCore.inf")) as inf:
        inf_text = rewrite_inf(inf.read())
    with open(os.path.join(package, "UsbSmmCore.inf"), "w") as inf:
        inf.write(inf_text)
    with open(os.path.join(source, "UsbSmmPkg.dec")) as dec:
        dec_text = rewrite_dec(dec.read())
    if UP_TO_ROOT in dec_text or UP_TO_ROOT in inf_text:
        sys.exit("edk2-package: a path of Edk2/UsbSmmPkg still leaves the package: rewrite it here")
    with open(os.path.join(package, "UsbSmmPkg.dec"), "w") as dec:
        dec.write(dec_text)
    copy_sources(repo, package)
    return package


def main(argv):
    if len(argv) != 3:
        print("usage: edk2-package.py REPOSITORY OUT_DIR", file=sys.stderr)
        return 2
    print(write_package(os.path.abspath(argv[1]), os.path.abspath(argv[2])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
