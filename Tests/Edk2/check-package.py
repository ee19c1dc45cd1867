#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks that Edk2/UsbSmmPkg agrees with the module's sources.

    check-package.py REPOSITORY [MDEPKG_DEC]

- UsbSmmCore.inf lists every module source file (UsbSmm/, Chipset/) but
  UsbSmmGuids.cpp, whose GUIDs EDK II defines from the .dec files, and every
  file it lists (headers too) exists;
- every GUID the module defines is named in the .inf's [Protocols] or
  [Guids], and the value UsbSmmPkg.dec gives it is the module's own;
- with MDEPKG_DEC, the module's values of MdePkg's GUIDs are MdePkg's, and
  every GUID the module's UEFI layer (Include/UsbSmmUefi/) spells out is
  one that MdePkg declares;
- FILE_GUID is the FFS file's (Platform/Firmware/FileGuid.txt);
- the .inf's VERSION_STRING, the .dec's PACKAGE_VERSION and the .dsc's
  PLATFORM_VERSION are the VERSION of the top-level CMakeLists.txt's
  project() call, the project's one version.
With --package, the package Tools/edk2-package.py wrote is checked instead:
its .inf, .dec and sources reach nothing outside the package.
Exit 1 lists every disagreement.
"""
import os
import re
import sys

GUID_BRACES = re.compile(r"\{\s*(0x[0-9A-Fa-f]+)\s*,\s*(0x[0-9A-Fa-f]+)\s*,\s*(0x[0-9A-Fa-f]+)\s*,"
                         r"\s*\{([^}]*)\}\s*\}")


def parse_guid(text):
    match = GUID_BRACES.search(text)
    if not match:
        return None
    tail = [int(byte, 16) for byte in match.group(4).split(",")]
    return tuple([int(match.group(i), 16) for i in (1, 2, 3)] + tail)


def registry_form(text):
    parts = text.strip().split("-")
    if len(parts) != 5:
        return None
    data4 = parts[3] + parts[4]
    return tuple([int(parts[0], 16), int(parts[1], 16), int(parts[2], 16)] +
                 [int(data4[i:i + 2], 16) for i in range(0, 16, 2)])


def sections(path):
    """Section name (lower case, before any '.') -> list of entry lines."""
    result = {}
    current = None
    with open(path) as text:
        for line in text:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].split(".", 1)[0].strip().lower()
                result.setdefault(current, [])
            elif current is not None:
                result[current].append(line)
    return result


def dec_guids(path):
    guids = {}
    for name, entries in sections(path).items():
        if name in ("guids", "protocols", "ppis"):
            for entry in entries:
                key, _, value = entry.partition("=")
                guids[key.strip()] = parse_guid(value)
    return guids


def guid_macros(repo, top="Include"):
    macros = {}
    for folder, _, files in os.walk(os.path.join(repo, top)):
        for name in files:
            with open(os.path.join(folder, name)) as header:
                text = header.read().replace("\\\n", " ")
            for match in re.finditer(r"#define\s+(\w+_GUID)\s+(\{.*)", text):
                macros[match.group(1)] = parse_guid(match.group(2))
    return macros


def module_guids(repo):
    macros = guid_macros(repo)
    guids = {}
    with open(os.path.join(repo, "UsbSmm", "Core", "UsbSmmGuids.cpp")) as source:
        for match in re.finditer(r"EFI_GUID\s+(g\w+)\s*=\s*([^;]+);", source.read()):
            value = match.group(2).strip()
            guids[match.group(1)] = parse_guid(value) if value.startswith("{") else macros.get(value)
    return guids


def module_sources(repo):
    found = set()
    for top in ("UsbSmm", "Chipset"):
        for folder, _, files in os.walk(os.path.join(repo, top)):
            for name in files:
                if name.endswith(".cpp"):
                    found.add(os.path.relpath(os.path.join(folder, name), repo))
    found.discard(os.path.join("UsbSmm", "Core", "UsbSmmGuids.cpp"))
    return found


PROJECT_VERSION = re.compile(r"^\s*project\s*\(([^)]*)\)", re.MULTILINE | re.IGNORECASE)

# The file of the package, and the [Defines] entry in it that carries the version.
VERSION_FIELDS = (("UsbSmmCore.inf", "VERSION_STRING"), ("UsbSmmPkg.dec", "PACKAGE_VERSION"),
                  ("UsbSmmPkg.dsc", "PLATFORM_VERSION"))


def project_version(repo):
    """The VERSION argument of the top-level project() call, or None."""
    with open(os.path.join(repo, "CMakeLists.txt")) as lists:
        match = PROJECT_VERSION.search(lists.read())
    if not match:
        return None
    words = match.group(1).split()
    for index, word in enumerate(words[:-1]):
        if word == "VERSION":
            return words[index + 1]
    return None


def defines_value(path, key):
    for entry in sections(path).get("defines", []):
        name, _, value = entry.partition("=")
        if name.strip() == key:
            return value.strip()
    return None


def version_faults(repo):
    version = project_version(repo)
    if version is None:
        return ["CMakeLists.txt's project() call gives no VERSION"]
    faults = []
    for name, key in VERSION_FIELDS:
        value = defines_value(os.path.join(repo, "Edk2", "UsbSmmPkg", name), key)
        if value != version:
            faults.append("%s's %s is %s, not the project's version %s (CMakeLists.txt)" %
                          (name, key, value if value is not None else "missing", version))
    return faults


def check(repo, mdepkg_dec):
    faults = []
    package = os.path.join(repo, "Edk2", "UsbSmmPkg")
    inf_path = os.path.join(package, "UsbSmmCore.inf")
    inf = sections(inf_path)

    listed = set()
    for entry in inf.get("sources", []):
        path = os.path.normpath(os.path.join(package, entry.split("|")[0].strip()))
        if not os.path.isfile(path):
            faults.append("the .inf lists %s, which does not exist" % entry)
        listed.add(os.path.relpath(path, repo))
    for missing in sorted(module_sources(repo) - listed):
        faults.append("the .inf does not list %s" % missing)

    named = {entry.split()[0] for part in ("protocols", "guids") for entry in inf.get(part, [])}
    own = dec_guids(os.path.join(package, "UsbSmmPkg.dec"))
    mdepkg = dec_guids(mdepkg_dec) if mdepkg_dec else {}
    for name, value in sorted(module_guids(repo).items()):
        if value is None:
            faults.append("%s: its value could not be read" % name)
            continue
        if name not in named:
            faults.append("%s is not named in the .inf's [Protocols] or [Guids]" % name)
        if name in own and own[name] != value:
            faults.append("%s: UsbSmmPkg.dec gives another value than the module" % name)
        elif name not in own and mdepkg_dec:
            if name not in mdepkg:
                faults.append("%s is declared neither by UsbSmmPkg.dec nor by MdePkg.dec" % name)
            elif mdepkg[name] != value:
                faults.append("%s: the module's value is not MdePkg's" % name)
        elif name not in own and not name.startswith("gEfi"):
            faults.append("%s is not declared by UsbSmmPkg.dec" % name)

    if mdepkg_dec:
        known = set(mdepkg.values())
        for macro, value in sorted(guid_macros(repo, os.path.join("Include", "UsbSmmUefi")).items()):
            if value not in known:
                faults.append("%s (Include/UsbSmmUefi/) is no GUID that MdePkg declares" % macro)

    file_guid = None
    for entry in inf.get("defines", []):
        key, _, value = entry.partition("=")
        if key.strip() == "FILE_GUID":
            file_guid = registry_form(value)
    with open(os.path.join(repo, "Platform", "Firmware", "FileGuid.txt")) as ffs:
        ffs_guid = registry_form(ffs.read())
    if file_guid is None or file_guid != ffs_guid:
        faults.append("FILE_GUID is not the FFS file's (Platform/Firmware/FileGuid.txt)")
    faults.extend(version_faults(repo))
    return faults


QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def leaves(package, path):
    """True when path (relative to the package) reaches outside it."""
    return os.path.relpath(os.path.normpath(os.path.join(package, path)), package).startswith("..")


def include_found(name, folders):
    return any(os.path.isfile(os.path.join(folder, name)) for folder in folders)


def self_contained_faults(package, repo):
    """The package written by Tools/edk2-package.py reaches nothing outside
    itself: the .inf's sources and build options, the .dec's include folders,
    and every quoted include of its sources that the repository resolves."""
    faults = []
    inf = sections(os.path.join(package, "UsbSmmCore.inf"))
    dec = sections(os.path.join(package, "UsbSmmPkg.dec"))
    listed = [entry.split("|")[0].strip() for entry in inf.get("sources", [])]
    for entry in listed:
        if leaves(package, entry):
            faults.append("the .inf lists %s, outside the package" % entry)
        elif not os.path.isfile(os.path.join(package, entry)):
            faults.append("the .inf lists %s, which the package lacks" % entry)
    for entry in inf.get("buildoptions", []):
        for word in entry.replace("=", " ").split():
            if "$(MODULE_DIR)" in word and leaves(package, word.split("$(MODULE_DIR)", 1)[1].lstrip("/") or "."):
                faults.append("a build option reaches outside the package: %s" % word)
    for entry in dec.get("includes", []):
        if leaves(package, entry):
            faults.append("the .dec's include folder %s lies outside the package" % entry)
    # Where EDK II looks for a quoted include: the including file's folder,
    # the package root (the .inf's -I$(MODULE_DIR)), the .dec's folders and
    # the folders of the listed sources.
    roots = ["."] + dec.get("includes", []) + sorted({os.path.dirname(entry) for entry in listed})
    for entry in listed:
        if not os.path.isfile(os.path.join(package, entry)):
            continue
        with open(os.path.join(package, entry), errors="replace") as source:
            names = QUOTED_INCLUDE.findall(source.read())
        for name in names:
            here = [os.path.dirname(entry)] + roots
            if include_found(name, [os.path.join(repo, folder) for folder in here]) and \
                    not include_found(name, [os.path.join(package, folder) for folder in here]):
                faults.append("%s includes %s, which the package lacks" % (entry, name))
    return faults


def main(argv):
    if len(argv) == 4 and argv[1] == "--package":
        faults = self_contained_faults(argv[2], argv[3])
        for fault in faults:
            print("UsbSmmPkg (written): %s" % fault, file=sys.stderr)
        if not faults:
            print("the written UsbSmmPkg holds everything it builds from")
        return 1 if faults else 0
    if len(argv) not in (2, 3):
        print("usage: check-package.py REPOSITORY [MDEPKG_DEC]\n"
              "       check-package.py --package WRITTEN_PACKAGE REPOSITORY", file=sys.stderr)
        return 2
    faults = check(argv[1], argv[2] if len(argv) == 3 else None)
    for fault in faults:
        print("UsbSmmPkg: %s" % fault, file=sys.stderr)
    if not faults:
        print("UsbSmmPkg agrees with the module's sources")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
