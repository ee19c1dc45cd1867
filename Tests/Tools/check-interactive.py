#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Drives usbsmm-sim's interactive session through a pseudo-terminal, as a
person at a terminal would, and checks that piped input still runs as a
whole script.

  check-interactive.py SIM EDITING

EDITING is ON when usbsmm-sim was built with libedit: then line editing,
history and Tab completion are checked too; without it those checks are
skipped (exit 77, naming Debian libedit-dev) after the rest passed."""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

SKIP = 77
PROMPT = "usbsmm> "
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|\r|\x07|\x08")


def fail(message, seen=""):
    print("check-interactive: " + message)
    if seen:
        print("--- terminal so far ---\n" + seen[-2000:])
    sys.exit(1)


class Terminal:
    def __init__(self, args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(args[0], args)
        self.seen = ""
        self.cursor = 0

    def read_until(self, wanted, timeout=90):
        """Reads until the screen text (escapes removed) shows wanted after
        what was matched before; returns the text up to it. The timeout is
        for a loaded machine running the sanitizer build beside other
        tests: a working session answers in milliseconds."""
        deadline = time.time() + timeout
        while True:
            plain = ANSI.sub("", self.seen)
            found = plain.find(wanted, self.cursor)
            if found >= 0:
                text, self.cursor = plain[self.cursor:found + len(wanted)], found + len(wanted)
                return text
            left = deadline - time.time()
            if left <= 0:
                fail("waited %d s for %r" % (timeout, wanted), plain)
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    fail("usbsmm-sim ended while waiting for %r" % wanted, plain)
                self.seen += chunk.decode("utf-8", "replace")

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def line(self, keys, wanted):
        """Types keys (a whole line with its Enter) and waits for wanted, then the prompt."""
        self.send(keys)
        plain = self.read_until(wanted)
        self.read_until(PROMPT)
        return plain

    def finish(self):
        for _ in range(50):
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        fail("usbsmm-sim did not end", ANSI.sub("", self.seen))


SCREEN_LINES, SCREEN_COLUMNS = 24, 80


def help_checks(term):
    """help fits a 24x80 screen and names every command; help COMMAND says
    in its first line what that command does, and fits the screen too."""
    listing = term.line("help\r", "checks it.")
    rows = listing.split("\n")[1:]
    if len(rows) > SCREEN_LINES or max(len(r) for r in rows) > SCREEN_COLUMNS:
        fail("help does not fit %dx%d: %d lines, widest %d" % (SCREEN_LINES, SCREEN_COLUMNS, len(rows),
                                                               max(len(r) for r in rows)), listing)
    names = [w for r in rows[1:-1] if not r.startswith("  this session") for w in r[19:].split()]
    for name in ("load", "keys", "peek", "os-claim"):
        if name not in names:
            fail("help does not name %s" % name, listing)
    if "quit" not in listing:
        fail("help does not name quit", listing)
    for name in names:
        term.send("help %s\r" % name)
        text = term.read_until("\n" + PROMPT)
        rows = [r for r in text.split("\n")[1:] if r and r != PROMPT]
        if not re.fullmatch(r"  %s: \S.*" % re.escape(name), rows[0]) or len(rows) > SCREEN_LINES \
                or max(len(r) for r in rows) > SCREEN_COLUMNS:
            fail("help %s: no one-line summary first, or more than a screen" % name, text)


def session_checks(sim, editing):
    term = Terminal([sim, "-i"])
    term.read_until(PROMPT)
    # Before load and start, the legacy ports say why they read 0xff.
    term.line("in 0x64\r", "ports 0x60/0x64 are not trapped: the module is not loaded (load, then start)")
    # Ctrl-C drops the line being typed and prompts again; the session goes on.
    term.send("peek bogus")
    term.send("\x03")
    term.read_until(PROMPT)
    term.line("peek irq\r", "peek irq -> none")
    term.line("load\r", "load -> EFI_SUCCESS")
    # Mistakes print their message, and the session goes on.
    term.line("bogus 1\r", "input:4: unknown command 'bogus'")
    term.line("peek cmdbyte -> 0x00\r", "input:5: expected 0x00, got 0x41")
    term.line("in 0x60 -> zz\r", "input:6:")
    term.line("host-init\r", "host-init: flush output buffer: ports 0x60/0x64 are not trapped: "
              "legacy emulation is not running (start)")
    # The state of the run stays from line to line.
    term.line("attach keyboard K1\r", "attach keyboard K1 ->")
    term.line("start\r", "start -> EFI_SUCCESS")
    term.line("keys K1 a\r", "keys K1 a -> delivered")
    term.line("in 0x60\r", "in 0x60 -> 0x1e")
    help_checks(term)
    term.line("help peek\r", "queue kbd-data|kbd-reply|aux-data|aux-reply")
    term.line("help nosuch\r", "help: unknown command 'nosuch'")
    term.line("help atach\r", "help: unknown command 'atach' (did you mean 'attach'?")
    if editing:
        # Tab completes a command, a peek name and a key name.
        term.line("pe\tcmd\t\r", "peek cmdbyte -> 0x41")
        term.line("keys K1 lsh\t\r", "keys K1 lshift -> delivered")
        # Several matches are listed as people count: f1 f2 ... f10, not f1 f10 f11 f12 f2.
        term.send("keys K1 f\t")
        listed = term.read_until("f12")
        if not re.search(r"f1 +f2 +f3 +f4 +f5 +f6 +f7 +f8 +f9 +f10 +f11 +f12", listed):
            fail("Tab lists the function keys out of their order", listed)
        term.read_until(PROMPT)
        term.send("\x03")
        term.read_until(PROMPT)
        # The arrow key brings the line before back; Ctrl-A edits at its start.
        term.line("\x1b[A\r", "keys K1 lshift -> delivered")
        term.line("cmdbyte\x01peek \r", "peek cmdbyte -> 0x41")
    term.send("quit\r")
    status = term.finish()
    if status != 0:
        fail("quit ended the session with exit status %d" % status, ANSI.sub("", term.seen))

    # '-' on a terminal is a session too; Ctrl-D ends it.
    term = Terminal([sim, "-"])
    term.read_until(PROMPT)
    term.line("peek irq\r", "peek irq -> none")
    term.send("\x04")
    status = term.finish()
    if status != 0:
        fail("Ctrl-D ended the session with exit status %d" % status, ANSI.sub("", term.seen))


def piped_checks(sim):
    # Piped input is a script as before: checked whole before anything runs.
    result = subprocess.run([sim, "-"], input="load\nbogus\n", capture_output=True, text=True, timeout=60)
    if result.returncode != 2 or result.stdout or "-:2: unknown command 'bogus'" not in result.stderr:
        fail("piped script: exit %d, stdout %r, stderr %r" % (result.returncode, result.stdout, result.stderr))
    result = subprocess.run([sim, "-"], input="load\npeek irq -> none\n", capture_output=True, text=True, timeout=60)
    if result.returncode != 0 or result.stdout != "load -> EFI_SUCCESS\npeek irq -> none\n" or PROMPT in result.stdout:
        fail("piped script: exit %d, stdout %r" % (result.returncode, result.stdout))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    sim, editing = sys.argv[1], sys.argv[2].upper() in ("ON", "1", "TRUE", "YES")
    piped_checks(sim)
    session_checks(sim, editing)
    if not editing:
        print("check-interactive: usbsmm-sim was built without libedit (Debian libedit-dev): "
              "line editing, history and Tab completion skipped")
        return SKIP
    print("check-interactive: prompt, errors that keep the session, Ctrl-C, state, help within a screen, "
          "Tab completion in natural order, history and line editing all work; piped input runs as a whole script")
    return 0


if __name__ == "__main__":
    sys.exit(main())
