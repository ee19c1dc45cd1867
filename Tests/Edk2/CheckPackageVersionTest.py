#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""check-package.py's version check on a small tree of its own: the four
files that carry the version (the top-level CMakeLists.txt and the package's
.inf, .dec and .dsc), copied from the repository and then changed one at a
time, so that a version that drifts in any one of them is reported by name.
Standard library only."""
import os
import shutil
import sys
import tempfile
import types
import unittest

CHECKER = sys.argv.pop(1)
REPOSITORY = sys.argv.pop(1)
# The checker is a script (its name is no module name): load its definitions.
checker = types.ModuleType("check_package")
checker.__file__ = CHECKER
with open(CHECKER, encoding="utf-8") as source:
    exec(compile(source.read(), CHECKER, "exec"), checker.__dict__)

PACKAGE = os.path.join("Edk2", "UsbSmmPkg")
FILES = ("CMakeLists.txt", os.path.join(PACKAGE, "UsbSmmCore.inf"),
         os.path.join(PACKAGE, "UsbSmmPkg.dec"), os.path.join(PACKAGE, "UsbSmmPkg.dsc"))


class CheckPackageVersionTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        os.makedirs(os.path.join(self.work, PACKAGE))
        for name in FILES:
            shutil.copy(os.path.join(REPOSITORY, name), os.path.join(self.work, name))
        self.version = checker.project_version(self.work)

    def rewrite(self, name, old, new):
        path = os.path.join(self.work, name)
        with open(path, encoding="utf-8") as text:
            content = text.read()
        self.assertIn(old, content)
        with open(path, "w", encoding="utf-8") as text:
            text.write(content.replace(old, new, 1))

    def test_the_repository_agrees(self):
        self.assertIsNotNone(self.version)
        self.assertEqual(checker.version_faults(self.work), [])

    def test_each_field_that_drifts_is_named(self):
        for name, key in checker.VERSION_FIELDS:
            with self.subTest(file=name):
                self.setUp()
                path = os.path.join(PACKAGE, name)
                value = checker.defines_value(os.path.join(self.work, path), key)
                self.rewrite(path, "= " + value, "= 9.9.9")
                faults = checker.version_faults(self.work)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(name, faults[0])
                self.assertIn(key, faults[0])
                self.assertIn("9.9.9", faults[0])

    def test_a_new_project_version_is_followed(self):
        self.rewrite("CMakeLists.txt", "VERSION " + self.version, "VERSION 9.9.9")
        faults = checker.version_faults(self.work)
        self.assertEqual(len(faults), len(checker.VERSION_FIELDS), faults)
        for fault, (_, key) in zip(faults, checker.VERSION_FIELDS):
            self.assertIn(key, fault)
            self.assertIn("project's version 9.9.9", fault)

    def test_a_field_or_the_project_version_missing(self):
        self.rewrite(os.path.join(PACKAGE, "UsbSmmPkg.dec"), "PACKAGE_VERSION", "# PACKAGE_VERSION")
        self.assertEqual(len(checker.version_faults(self.work)), 1)
        self.assertIn("missing", checker.version_faults(self.work)[0])
        self.rewrite("CMakeLists.txt", "VERSION " + self.version, "")
        self.assertEqual(checker.version_faults(self.work), ["CMakeLists.txt's project() call gives no VERSION"])


if __name__ == "__main__":
    unittest.main()
