#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Generates the QEMU test platform's .dsc and .fdf from OVMF's.

    Tools/qemu/make-platform.py EDK2_DIR PLATFORM_DIR

EDK2_DIR is the EDK II tree (Debian's edk2 source package); PLATFORM_DIR
is a folder directly inside the EDK II workspace, named as the platform's
package (its name is how the .dsc names the .fdf). It receives
UsbSmmQemuX64.dsc and UsbSmmQemuX64.fdf: OvmfPkgX64's with SMM required,
no shell or secure boot, the USB SMM core, the test
platform's dispatch and policy drivers and the test application added.

Every edit names the exact text it replaces or follows; when that text is
not there exactly once, OVMF's files have changed shape and the script
stops with the line it looked for rather than build another platform.
"""
import os
import re
import sys

DSC_EDITS = [
    # (anchor, replacement): the anchor is replaced, and must occur once.
    ("  PLATFORM_NAME                  = Ovmf\n",
     "  PLATFORM_NAME                  = UsbSmmQemu\n"),
    ("  OUTPUT_DIRECTORY               = Build/OvmfX64\n",
     "  OUTPUT_DIRECTORY               = Build/UsbSmmQemuX64\n"),
    ("  FLASH_DEFINITION               = OvmfPkg/OvmfPkgX64.fdf\n",
     "  FLASH_DEFINITION               = {platform}/UsbSmmQemuX64.fdf\n"),
    ("  DEFINE SECURE_BOOT_ENABLE      = FALSE\n",
     "  DEFINE SECURE_BOOT_ENABLE      = FALSE\n"),
    ("  DEFINE SMM_REQUIRE             = FALSE\n",
     "  DEFINE SMM_REQUIRE             = TRUE\n"
     "  # The test platform: USBSMM_DISPATCH=FALSE leaves out the dispatch\n"
     "  # protocols (the module is then discovered but never loaded),\n"
     "  # USBSMM_BOOT_MODE_UEFI=TRUE makes the setup option BootMode \"Uefi\".\n"
     "  DEFINE USBSMM_DISPATCH         = TRUE\n"
     "  DEFINE USBSMM_BOOT_MODE_UEFI   = FALSE\n"),
    ("  DEFINE BUILD_SHELL             = TRUE\n",
     "  DEFINE BUILD_SHELL             = FALSE\n"),
    ("  MdeModulePkg/Universal/Variable/RuntimeDxe/VariableSmmRuntimeDxe.inf\n",
     "  MdeModulePkg/Universal/Variable/RuntimeDxe/VariableSmmRuntimeDxe.inf\n"
     "\n"
     "  #\n"
     "  # The USB SMM core and its QEMU test platform\n"
     "  #\n"
     "  UsbSmmPkg/UsbSmmCore.inf\n"
     "  UsbSmmQemuPkg/SmmDispatch/SmmDispatch.inf\n"
     "  UsbSmmQemuPkg/PlatformPolicyDxe/PlatformPolicyDxe.inf\n"
     "  UsbSmmQemuPkg/UsbSmmQemuTest/UsbSmmQemuTest.inf\n"),
]

# The PCD section is appended: it is a section of its own at the end.
DSC_TAIL = """
#
# The QEMU test platform's settings
#
[PcdsFixedAtBuild]
!if $(USBSMM_BOOT_MODE_UEFI) == TRUE
  gUsbSmmQemuTokenSpaceGuid.PcdBootModeUefi|TRUE
!endif
!if $(USBSMM_DISPATCH) == FALSE
  gUsbSmmQemuTokenSpaceGuid.PcdDispatchPresent|FALSE
!endif
"""

FDF_EDITS = [
    ("INF  MdeModulePkg/Universal/Variable/RuntimeDxe/VariableSmmRuntimeDxe.inf\n",
     "INF  MdeModulePkg/Universal/Variable/RuntimeDxe/VariableSmmRuntimeDxe.inf\n"
     "\n"
     "#\n"
     "# The USB SMM core and its QEMU test platform\n"
     "#\n"
     "INF  UsbSmmPkg/UsbSmmCore.inf\n"
     "INF  UsbSmmQemuPkg/PlatformPolicyDxe/PlatformPolicyDxe.inf\n"
     "!if $(USBSMM_DISPATCH) == TRUE\n"
     "INF  UsbSmmQemuPkg/SmmDispatch/SmmDispatch.inf\n"
     "!endif\n"),
]


def apply(name, text, edits, platform):
    for anchor, replacement in edits:
        count = text.count(anchor)
        if count != 1:
            sys.exit(f"make-platform: {name} has changed shape: expected once, found {count} times:\n"
                     f"  {anchor.rstrip()}")
        text = text.replace(anchor, replacement.replace("{platform}", platform))
    return text


def rebase_includes(text, edk2):
    """OVMF's .fdf includes some files by their name alone, which EDK II
    looks for beside the .fdf: they are named from OvmfPkg/ instead."""
    def rebase(match):
        name = match.group(1)
        if not os.path.isfile(os.path.join(edk2, "OvmfPkg", name)):
            sys.exit(f"make-platform: OvmfPkgX64.fdf has changed shape: OvmfPkg/{name} is missing")
        return f"!include OvmfPkg/{name}\n"
    text, count = re.subn(r"^!include ([^/\s]+)\n", rebase, text, flags=re.M)
    if count == 0:
        sys.exit("make-platform: OvmfPkgX64.fdf has changed shape: it includes no file beside it")
    return text


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-platform.py EDK2_DIR PLATFORM_DIR")
    edk2, out = sys.argv[1], sys.argv[2]
    platform = os.path.basename(os.path.normpath(out))
    os.makedirs(out, exist_ok=True)
    sources = {
        "dsc": os.path.join(edk2, "OvmfPkg", "OvmfPkgX64.dsc"),
        "fdf": os.path.join(edk2, "OvmfPkg", "OvmfPkgX64.fdf"),
    }
    for kind, path in sources.items():
        if not os.path.isfile(path):
            sys.exit(f"make-platform: {path} is missing")
    with open(sources["dsc"], encoding="utf-8") as f:
        dsc = apply("OvmfPkgX64.dsc", f.read(), DSC_EDITS, platform) + DSC_TAIL
    with open(sources["fdf"], encoding="utf-8") as f:
        fdf = rebase_includes(apply("OvmfPkgX64.fdf", f.read(), FDF_EDITS, platform), edk2)
    header = "## Generated by Tools/qemu/make-platform.py from OvmfPkg/OvmfPkgX64.{}: do not edit.\n"
    for kind, text in (("dsc", dsc), ("fdf", fdf)):
        with open(os.path.join(out, f"UsbSmmQemuX64.{kind}"), "w", encoding="utf-8") as f:
            f.write(header.format(kind) + text)


if __name__ == "__main__":
    main()
