#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks (and on request fixes) module sources against UsbSmm/.clang-format,
leaving to the author the EDK II habits that clang-format 14 cannot express.
The file and clang-format's output of it are compared after both are
normalised in the same way:

  * Alignment. EDK II puts at least two spaces between a declaration's type
    and its name and lines the names up down a block
    (`IN EFI_HANDLE  DispatchHandle,`, `VOID        *Interface = NULL;`);
    clang-format aligns by other rules. Every run of blanks inside a line
    (after its indentation) counts as one space, so the alignment of
    declarations, assignments, trailing comments and macro bodies is the
    author's.
  * The ")" of a parameter block on a line of its own, indented under the
    parameters ("  )"); clang-format joins it to the last parameter. A line
    that is only ")" or ");" counts as part of the line before it.
  * The arguments of a call broken right after its "(": EDK II indents them
    two columns past the start of the function's name, clang-format by a
    fixed step. A line that starts inside a bracket that ended an earlier
    line is compared without its indentation.
  * The function header on lines of its own: `extern "C"`, an attribute, the
    return type and `EFIAPI` each on a line; clang-format joins some of them
    (`VOID EFIAPI`). A line that is only `EFIAPI` counts as part of the line
    before it, a line of only `extern "C"`, `__attribute__ ((...))`, `inline`,
    `static` or `constexpr` as part of the line after it.

Everything else clang-format decides is enforced: line breaks, braces, the
indentation of statements, spaces around operators and before parentheses,
blank lines. clang-format 14 has no way to be told that VOID is a type and
misreads `VOID` return types, `(VOID)` parameter lists and casts; it is shown
`void` (the same length) and each word gets its own spelling back afterwards.

  format-module.py FILE...          reports each file that differs, with a
                                    diff of the normalised lines; exit status 1
  format-module.py --count FILE...  says how many lines differ
  format-module.py --fix FILE...    rewrites each file that differs: the lines
                                    that agree stay as written (alignment
                                    kept), only the differing lines take
                                    clang-format's form

Needs clang-format-14 (Debian package clang-format-14), or $CLANG_FORMAT.
"""
import difflib
import os
import re
import subprocess
import sys

CLANG_FORMAT = os.environ.get("CLANG_FORMAT", "clang-format-14")
# The one style file of module code, wherever the module file lies.
MODULE_STYLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "UsbSmm", ".clang-format")
_RUN = re.compile(r"[ \t]+")
_CLOSE = re.compile(r"^\);?$")
_JOIN_NEXT = re.compile(r'^(?:(?:extern "C"|__attribute__ ?\(\(.*?\)\)|inline|static|STATIC|constexpr) ?)+$')
_VOID = re.compile(r"\b(?:VOID|void)\b")
_TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|[()]|\n|\S', re.S)


def open_brackets(text):
    """For each line of text: whether it starts inside a "(" that ended an
    earlier line (an argument or parameter list broken after its bracket)."""
    inside = [False]
    stack = []
    last = None
    for match in _TOKEN.finditer(text):
        token = match.group(0)
        if token == "\n":
            if last == "(" and stack:
                stack[-1] = True
            inside.append(bool(stack) and stack[-1])
            last = None
        elif token.startswith("/*"):
            for _ in range(token.count("\n")):
                inside.append(bool(stack) and stack[-1])
        elif token.startswith("//"):
            continue
        else:
            if token == "(":
                stack.append(False)
            elif token == ")" and stack:
                stack.pop()
            last = token
    return inside


def normalise(line, in_list):
    """One line as the check sees it: every inner run of blanks one space, no
    trailing blanks, the indentation kept but in a list broken after its
    bracket and before a lone ")"."""
    body = _RUN.sub(" ", line.strip(" \t\r\n"))
    if in_list or _CLOSE.match(body):
        return body
    return line[: len(line) - len(line.lstrip(" \t"))] + body


def groups(lines):
    """The file as the check compares it: a list of (normalised text, number
    of lines it stands for). A lone ")" or ");" and a lone EFIAPI are part of
    the line before; a line of only `extern "C"`, attributes and specifiers
    is part of the line after."""
    out = []
    join_next = False
    for line, in_list in zip(lines, open_brackets("".join(lines))):
        text = normalise(line, in_list)
        word = text.strip()
        if out and (join_next or word == "EFIAPI" or _CLOSE.match(word)):
            previous, count = out[-1]
            glue = "" if _CLOSE.match(word) or previous.endswith("*") else " "
            out[-1] = (previous + glue + word, count + 1)
        else:
            out.append((text, 1))
        join_next = bool(_JOIN_NEXT.match(word))
    return out


def formatted(path, text):
    """clang-format's form of text, VOID spelled as written."""
    spellings = _VOID.findall(text)
    result = subprocess.run(
        [CLANG_FORMAT, "--style=file:" + MODULE_STYLE, "--assume-filename=" + path],
        input=_VOID.sub("void", text),
        capture_output=True,
        text=True,
        check=False,
    )
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit("format: %s failed on %s" % (CLANG_FORMAT, path))
    if len(_VOID.findall(result.stdout)) != len(spellings):
        raise SystemExit("format: %s changed the number of VOID words in %s" % (CLANG_FORMAT, path))
    back = iter(spellings)
    return _VOID.sub(lambda m: next(back), result.stdout)


def split(lines, grouped):
    """lines cut into the runs that each group stands for."""
    out = []
    at = 0
    for _, count in grouped:
        out.append(lines[at : at + count])
        at += count
    return out


def merge(original, clang):
    """The original lines where their normalised form agrees with
    clang-format's, clang-format's lines where it does not."""
    a, b = groups(original), groups(clang)
    a_lines, b_lines = split(original, a), split(clang, b)
    out = []
    matcher = difflib.SequenceMatcher(None, [t for t, _ in a], [t for t, _ in b], autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        for run in (a_lines[i1:i2] if tag == "equal" else b_lines[j1:j2]):
            out.extend(run)
    return out


def main(argv):
    mode = "check"
    if argv and argv[0] in ("--count", "--fix"):
        mode = argv[0][2:]
        argv = argv[1:]
    failed = 0
    changed = 0
    for path in argv:
        with open(path, encoding="utf-8", newline="") as f:
            original = f.read().splitlines(keepends=True)
        clang = formatted(path, "".join(original)).splitlines(keepends=True)
        a = [t for t, _ in groups(original)]
        b = [t for t, _ in groups(clang)]
        if a == b:
            continue
        failed += 1
        diff = list(difflib.unified_diff(a, b, path, path + " (clang-format)", n=1, lineterm=""))
        changed += sum(1 for d in diff if d[:1] in "+-" and d[:3] not in ("+++", "---"))
        if mode == "check":
            print("\n".join(diff))
        elif mode == "fix":
            # A changed line can change how clang-format reads the lines
            # around it; a second round settles that.
            result = original
            for _ in range(2):
                result = merge(result, formatted(path, "".join(result)).splitlines(keepends=True))
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write("".join(result))
            print("format: fixed %s" % path)
    if mode == "count":
        print("format: module code: %d of %d files differ, %d lines of normalised diff (removed + added)"
              % (failed, len(argv), changed))
    elif mode == "check" and failed:
        print("format: %d of %d module files differ from UsbSmm/.clang-format (alignment aside); "
              "Tools/format.sh fixes them" % (failed, len(argv)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
