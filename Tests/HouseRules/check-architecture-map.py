#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Holds docs/ARCHITECTURE.md to the tree: every path it names exists, every
`file:function` is defined in that file, and every other name it puts in
backticks as code (a function, record, class, type, test) is defined
somewhere in the sources.

The map's own conventions decide where a path is looked for: from the
repository root, below UsbSmm/ (module paths; Kbc/ is
UsbSmm/LegacyDevice/Kbc/), below VirtualPlatform/ for VP/ and inside the
section on the virtual platform, and a bare file name beside a file named
before it in the same paragraph.

    check-architecture-map.py REPOSITORY [MAP]   (MAP: docs/ARCHITECTURE.md)

Prints one line a wrong reference and exits 1 when there is one."""
import glob
import os
import re
import sys

SOURCE_ENDINGS = ('.cpp', '.h', '.c', '.py', '.sh', '.cmake', '.inf', '.dec', '.dsc', '.fdf', '.txt')
FILE_ENDING = re.compile(r'\.(cpp|h|c|py|sh|cmake|inf|dec|dsc|fdf|md|sim|json|\*)$')
PATH_SPAN = re.compile(r'^(?P<path>[\w.*-]+(?:/[\w.*-]*)*)(?::(?P<name>[\w:~]+)(?:\s*\((?P<args>[^)]*)\))?)?$')
NAME_SPAN = re.compile(r'^(?P<name>[A-Za-z_][\w]*(?:::[A-Za-z_]\w*)*)(?:\(\))?$')
TEST_NAME_SPAN = re.compile(r'^[A-Z]\w*\.[A-Z]\w*$')
# Words the map puts in backticks that are not names in the sources.
NOT_CODE = {'VP', 'file:function'}


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def closing_paren(text, at):
    depth = 0
    for i in range(at, len(text)):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return i
    return -1


def defines_function(text, name):
    """A definition of function `name` (possibly qualified): its parameter
    list followed by a body or a constructor's initialisers."""
    for m in re.finditer(r'(?<![\w.>])' + re.escape(name) + r'\s*\(', text):
        end = closing_paren(text, m.end() - 1)
        if end < 0:
            continue
        rest = text[end + 1:end + 200]
        rest = re.sub(r'^\s*((const|noexcept|override|final)\b\s*|->\s*[\w:<>*& ]+?(?=\{))*', '', rest)
        if rest.lstrip().startswith('{') or re.match(r'\s*:(?!:)', rest):
            return True
    return False


def defines_other(text, name):
    """A definition or declaration of a variable, member, enumerator, type,
    macro or test suite called `name`."""
    word = re.escape(name)
    patterns = [
        r'(?m)^[ \t]*(?!return\b|extern\b)[\w:<>,\t *&]*[\w>*&][ \t*&]+' + word + r'\s*(\[[^\]]*\])?\s*(=|;|\{)',
        r'(?m)^[ \t]*' + word + r'\s*(=[^,\n]*)?,',
        r'\b(struct|class|union|enum(\s+class)?|namespace)\s+(\w+::)*' + word + r'\b[^;]*?\{',
        r'\btypedef\b[^;]*\b' + word + r'\s*;',
        r'\}\s*' + word + r'\s*;',
        r'\busing\s+' + word + r'\s*=',
        r'#\s*define\s+' + word + r'\b',
        r'\bTEST(_F|_P)?\s*\(\s*' + word + r'\s*,',
    ]
    return any(re.search(p, text) for p in patterns)


def defines(text, name):
    return defines_function(text, name) or defines_other(text, name)


def defines_qualified(text, qualified):
    """`A::B` is defined as such, or B is defined where A is a class or a
    namespace of the same file."""
    if defines(text, qualified):
        return True
    *outer, last = qualified.split('::')
    holder = re.escape(outer[-1])
    return bool(re.search(r'\b(struct|class|namespace)\s+(\w+::)*' + holder + r'\b', text)) and defines(text, last)


class Tree:
    def __init__(self, root):
        self.root = root
        self.sources = {}
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not d.startswith(('.', 'build')))
            for f in files:
                if f.endswith(SOURCE_ENDINGS) or f == 'CMakeLists.txt':
                    path = os.path.join(folder, f)
                    if os.path.getsize(path) < 1 << 20:
                        with open(path, encoding='utf-8', errors='replace') as source:
                            self.sources[os.path.relpath(path, root)] = strip_comments(source.read())

    def resolve(self, path, bases):
        """The files or folders `path` names from the first base that has it."""
        for base in bases:
            candidate = os.path.normpath(os.path.join(self.root, base, path))
            if not FILE_ENDING.search(path) and not path.endswith('/') and '*' not in path:
                found = glob.glob(candidate + '.*') + ([candidate] if os.path.isdir(candidate) else [])
            else:
                found = glob.glob(candidate)
            if found:
                return [os.path.relpath(f, self.root) for f in found]
        return []

    def defined_anywhere(self, name):
        check = defines_qualified if '::' in name else defines
        last = name.split('::')[-1]
        return any(check(text, name) for text in self.sources.values() if last in text)

    def is_unit(self, name, bases):
        """A part named by its files without their endings (`PlatformMmio`)."""
        return any(glob.glob(os.path.join(self.root, base, name + '.*')) for base in bases)

    def defined_in(self, files, name):
        check = defines_qualified if '::' in name else defines
        return any(check(self.sources.get(f, ''), name) for f in files)


def paragraphs(lines):
    """(line number, text, inside the virtual platform's section) for each
    paragraph or table row."""
    section, start, block = '', 0, []
    for number, line in enumerate(lines + [''], 1):
        if line.startswith('#'):
            section = line
        if line.strip() == '' or line.startswith(('#', '|')):
            if block:
                yield start, '\n'.join(block), 'virtual platform' in section
            block = []
            if line.startswith('|'):
                yield number, line, 'virtual platform' in section
            continue
        if not block:
            start = number
        block.append(line)


def check(tree, lines):
    problems = []
    for first, text, in_vp in paragraphs(lines):
        named_dirs = []
        for m in re.finditer(r'`([^`]+)`', text):
            span = m.group(1)
            where = first + text.count('\n', 0, m.start())
            problem = check_span(tree, span, in_vp, named_dirs)
            if problem:
                problems.append(f'{where}: `{span}`: {problem}')
    return problems


def check_span(tree, span, in_vp, named_dirs):
    if span in NOT_CODE:
        return None
    if TEST_NAME_SPAN.match(span):
        found = any(re.search(r'add_test\s*\(\s*NAME\s+' + re.escape(span) + r'\b', text)
                    for path, text in tree.sources.items() if path.endswith('CMakeLists.txt'))
        return None if found else 'no CTest test has this name'
    m = PATH_SPAN.match(span)
    if m and ('/' in m.group('path') or FILE_ENDING.search(m.group('path'))):
        return check_path(tree, m, in_vp, named_dirs)
    m = NAME_SPAN.match(span)
    if m:
        if in_vp and tree.is_unit(m.group('name'), ['VirtualPlatform']):
            return None
        return None if tree.defined_anywhere(m.group('name')) else 'defined nowhere in the sources'
    return None  # a command, a scenario line, an option: not a name


def check_path(tree, m, in_vp, named_dirs):
    path, name, args = m.group('path'), m.group('name'), m.group('args')
    if path.startswith('VP/'):
        bases = ['VirtualPlatform']
        path = path[3:]
    else:
        bases = ['.', 'UsbSmm', 'UsbSmm/LegacyDevice'] + (['VirtualPlatform'] if in_vp else [])
        if '/' not in path:
            bases = list(reversed(named_dirs)) + bases
    files = tree.resolve(path, bases)
    if not files:
        return 'no such file or folder'
    first = os.path.join(tree.root, files[0])
    named_dirs.append(files[0] if os.path.isdir(first) else os.path.dirname(files[0]))
    if name and not tree.defined_in(files, name):
        return f'{name} is not defined in {", ".join(sorted(files))}'
    for arg in re.findall(r'[A-Za-z_]\w*', args or ''):
        if not tree.defined_anywhere(arg):
            return f'{arg} is defined nowhere in the sources'
    return None


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = sys.argv[1]
    doc = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, 'docs', 'ARCHITECTURE.md')
    with open(doc, encoding='utf-8') as f:
        lines = f.read().split('\n')
    problems = check(Tree(root), lines)
    for problem in problems:
        print(f'{os.path.relpath(doc, root)}:{problem}')
    if problems:
        sys.exit(1)
    print(f'architecture map: every reference in {os.path.relpath(doc, root)} is in the tree')


if __name__ == '__main__':
    main()
