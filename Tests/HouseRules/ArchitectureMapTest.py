#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The architecture map's check on a small tree: each kind of reference is
# accepted where the tree has it and refused where it does not, a function
# only called in a file among them.
#
#   ArchitectureMapTest.py CHECKER
import importlib.util
import os
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'check-architecture-map.py')
spec = importlib.util.spec_from_file_location('architecture_map', CHECKER)
architecture_map = importlib.util.module_from_spec(spec)
spec.loader.exec_module(architecture_map)

TREE = {
    'UsbSmm/Core/Lifecycle.cpp': 'VOID\nStopLegacy (\n  IN UINTN  Mode\n  )\n{\n  ReleaseAll ();\n}\n',
    'UsbSmm/Core/Core.h': 'enum MODE {\n  StopHandoff = 1,\n};\nextern UINTN  gOnlyDeclared;\n',
    'UsbSmm/Core/State.cpp': 'CORE_STATE  gCore;\n',
    'UsbSmm/LegacyDevice/Kbc/Trap.cpp': 'static VOID\nTrapEntry (VOID *Context)\n{\n}\n',
    'Chipset/Pic.cpp': 'BOOLEAN\nIrq1InService ()\n{\n  return FALSE;\n}\n',
    'VirtualPlatform/Usb/Line.cpp': 'bool Line::Check(int Now) const\n{\n  return Now != 0;\n}\n',
    'VirtualPlatform/Usb/Line.h': 'class Line {\npublic:\n  bool Check(int Now) const;\n};\n',
    'VirtualPlatform/Mmio.cpp': '// a part with no class of its own\n',
    'Tests/CMakeLists.txt': 'add_test(NAME Rules.Present COMMAND true)\n',
    'Tests/Core/LifecycleTest.cpp': 'TEST(LifecycleTest, Stops)\n{\n}\n',
}

CASES = [
    # (reference, section, what the check says: None when it holds)
    ('`Core/Lifecycle.cpp:StopLegacy`', '', None),
    ('`Core/Lifecycle.cpp:StopLegacy (StopHandoff)`', '', None),
    ('`Core/Lifecycle.cpp:StopLegacy (StopNever)`', '', 'StopNever is defined nowhere'),
    ('`Core/Lifecycle.cpp:ReleaseAll`', '', 'ReleaseAll is not defined in UsbSmm/Core/Lifecycle.cpp'),
    ('`Core/Missing.cpp`', '', 'no such file or folder'),
    ('`Kbc/Trap.cpp:TrapEntry`', '', None),
    ('`Kbc/Trap.cpp:Irq1InService`', '', 'Irq1InService is not defined'),
    ('`Chipset/Pic.cpp:Irq1InService`', '', None),
    ('`Chipset/Pic*.cpp`', '', None),
    ('`Chipset/Nothing*.cpp`', '', 'no such file or folder'),
    ('`VP/Usb/Line.cpp:Line::Check`', '', None),
    ('`VP/Usb/Line.cpp:Line::Reset`', '', 'Line::Reset is not defined'),
    ('`VP/Usb/Line.*`', '', None),
    ('`Usb/`', '## The virtual platform', None),
    ('`Usb/`', '## Elsewhere', 'no such file or folder'),
    ('`Mmio`', '## The virtual platform', None),
    ('`Mmio`', '## Elsewhere', 'defined nowhere'),
    ('`VP/Usb/Line.h` then `Line.cpp:Line::Check`', '', None),
    ('`gCore`', '', None),
    ('`gOnlyDeclared`', '', 'defined nowhere'),
    ('`StopHandoff`', '', None),
    ('`ReleaseAll`', '', 'defined nowhere'),
    ('`LifecycleTest`', '', None),
    ('`Rules.Present`', '', None),
    ('`Rules.Absent`', '', 'no CTest test has this name'),
    ('`in 0x60` and `keys K1 a`', '', None),
]


class ArchitectureMapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        for path, text in TREE.items():
            full = os.path.join(cls.folder.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        cls.tree = architecture_map.Tree(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_kind_of_reference(self):
        for reference, section, expected in CASES:
            with self.subTest(reference=reference, section=section):
                problems = architecture_map.check(self.tree, [section, '', 'A line with ' + reference + '.'])
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith('3: '), problems[0])


if __name__ == '__main__':
    unittest.main()
