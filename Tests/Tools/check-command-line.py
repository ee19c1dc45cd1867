#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks usbsmm-sim's command line and that its outputs never destroy a
file: refused output paths, runs that fail, are killed or are ended by a
signal.

  check-command-line.py options     SIM VERSION WORKDIR   --version, --bogus, '--', empty scenarios
  check-command-line.py refusals    SIM VERSION WORKDIR   outputs that must not be written, repeated options
  check-command-line.py keep        SIM VERSION WORKDIR   a refused script and a killed run leave earlier files
  check-command-line.py interrupted SIM VERSION WORKDIR   SIGINT on a script and SIGTERM on a session write
                                                          complete recordings and exit 130 / 143

A playing run is watched through a pseudo-terminal (its result lines come
as they are played), so a signal reaches it in the middle of a scenario
that would run for a long time."""

import hashlib
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

SCENARIO = "load -> EFI_SUCCESS\n"
# A held key repeats for as long as the host reads it: thirty of these
# waits run for many seconds, so a signal finds the run in the middle.
LONG = ("load\nattach keyboard K1\nstart\nos-init\nkeys K1 a\n" + "wait 600s\n" * 30)


def fail(message):
    print("check-command-line: " + message)
    sys.exit(1)


def run(sim, args, workdir, stdin=""):
    return subprocess.run([sim] + args, cwd=workdir, input=stdin, capture_output=True, text=True, timeout=120)


def write(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def snapshot(workdir):
    """Every file under workdir (links not followed) with its content's hash."""
    found = {}
    for root, dirs, files in os.walk(workdir):
        for name in dirs + files:
            path = os.path.join(root, name)
            key = os.path.relpath(path, workdir)
            if os.path.islink(path):
                found[key] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as data:
                    found[key] = hashlib.sha256(data.read()).hexdigest()
            else:
                found[key] = "directory"
    return found


def fresh(workdir):
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    return workdir


# --- options ----------------------------------------------------------------

def check_options(sim, version, workdir):
    fresh(workdir)
    write(os.path.join(workdir, "-x.sim"), SCENARIO)
    write(os.path.join(workdir, "empty.sim"), "")
    write(os.path.join(workdir, "comments.sim"), "# a header comment\n\n   # and an indented one\n")
    # args, standard input, exit status, stdout (whole), first stderr line (regex), more stderr (regex)
    cases = [
        (["--version"], "", 0, "usbsmm-sim %s\n" % version, None, None),
        (["--bogus"], "", 2, "", r"usbsmm-sim: unknown option --bogus", r"\nusage:\n"),
        (["--trace", "--bogus=1", "empty.sim"], "", 2, "", r"usbsmm-sim: unknown option --bogus=1", r"\nusage:\n"),
        (["--", "-x.sim"], "", 0, SCENARIO, None, None),
        (["-x.sim"], "", 2, "", r"usbsmm-sim: unknown option -x\.sim", None),
        (["--", "-x.sim", "--trace"], "", 2, "", r"usbsmm-sim: one scenario at a time", None),
        (["empty.sim"], "", 0, "", r"usbsmm-sim: warning: empty\.sim has no commands", None),
        (["comments.sim"], "", 0, "", r"usbsmm-sim: warning: comments\.sim has no commands", None),
        (["-"], "\n# nothing\n", 0, "", r"usbsmm-sim: warning: standard input has no commands", None),
    ]
    for args, stdin, status, stdout, first, more in cases:
        result = run(sim, args, workdir, stdin)
        lines = result.stderr.splitlines()
        problems = []
        if result.returncode != status:
            problems.append("exit %d, not %d" % (result.returncode, status))
        if result.stdout != stdout:
            problems.append("stdout %r, not %r" % (result.stdout[:200], stdout))
        if first is None and result.stderr:
            problems.append("stderr %r, expected none" % result.stderr)
        if first is not None and (not lines or not re.fullmatch(first + r".*", lines[0])):
            problems.append("first stderr line %r, expected /%s/" % (lines[:1], first))
        if more is not None and not re.search(more, result.stderr):
            problems.append("stderr lacks /%s/" % more)
        if problems:
            fail("usbsmm-sim %s: %s" % (" ".join(args), "; ".join(problems)))
    # --help names what a signal does, and '--'.
    usage = run(sim, ["--help"], workdir).stdout
    for needed in ["--version", "'--' ends the options", "130", "143", "SIGINT", "SIGTERM"]:
        if needed not in usage:
            fail("--help does not say %r" % needed)


# --- refused outputs --------------------------------------------------------

def refusal_fixture(sim, workdir):
    fresh(workdir)
    write(os.path.join(workdir, "play.txt"), SCENARIO)
    write(os.path.join(workdir, "mouse.sim"), SCENARIO)
    write(os.path.join(workdir, "notes.txt"), "my notes\n")
    write(os.path.join(workdir, "page.html"), "<!DOCTYPE html>\n<html><body><svg></svg></body></html>\n")
    write(os.path.join(workdir, "fake.efi"), "not looked at: refused first\n")
    write(os.path.join(workdir, "fake.map"), "not looked at\n")
    os.makedirs(os.path.join(workdir, "sub"))
    os.symlink("play.txt", os.path.join(workdir, "link.vcd"))
    result = run(sim, ["--vcd", "old.vcd", "--timeline", "old.svg", "play.txt"], workdir)
    if result.returncode != 0:
        fail("recording the earlier files: exit %d: %s" % (result.returncode, result.stderr))


def check_refusals(sim, version, workdir):
    refusal_fixture(sim, workdir)
    # args, what the first line of the message must say
    cases = [
        (["--vcd", "play.txt", "play.txt"], r"--vcd: will not write over 'play\.txt': it is the scenario"),
        (["--timeline", "sub/../play.txt", "play.txt"], r"it is the scenario"),
        (["--vcd", "link.vcd", "play.txt"], r"it is the scenario"),
        (["--image", "fake.efi", "--vcd-bits", "fake.efi", "play.txt"], r"it is the image of this run"),
        (["--image", "fake.efi", "--timeline", "fake.map", "play.txt"], r"it is the image's map file"),
        (["--vcd", "mouse.sim"], r"will not write 'mouse\.sim': a name ending in \.sim"),
        (["--vcd-bits", "new.sim", "play.txt"], r"a name ending in \.sim"),
        (["--timeline", "NEW.SIM", "play.txt"], r"a name ending in \.sim"),
        (["--vcd", "notes.txt", "play.txt"], r"'notes\.txt': it holds something that is not a value change dump"),
        (["--vcd", "old.svg", "play.txt"], r"not a value change dump"),
        (["--timeline", "old.vcd", "play.txt"], r"'old\.vcd': it holds something that is not an SVG picture"),
        (["--timeline", "page.html", "play.txt"], r"not an SVG picture"),
        (["--vcd", "sub", "play.txt"], r"cannot write 'sub': it is a directory"),
        (["--vcd", "no/such/dir/x.vcd", "play.txt"], r"cannot write 'no/such/dir/x\.vcd': No such file"),
        (["--vcd", "a.vcd", "--vcd", "b.vcd", "play.txt"], r"--vcd given twice \('a\.vcd', 'b\.vcd'\)"),
        (["--vcd", "a.vcd", "--vcd-bits", "b.vcd", "play.txt"], r"--vcd-bits after --vcd"),
        (["--timeline", "a.svg", "--timeline=b.svg", "play.txt"], r"--timeline given twice"),
        (["--image", "fake.efi", "--image", "other.efi", "play.txt"], r"--image given twice"),
        (["--vcd", "same.out", "--timeline", "same.out", "play.txt"], r"'same\.out' is already another output"),
        (["--vcd", "same.out", "--timeline", "./sub/../same.out", "play.txt"], r"is already another output"),
        (["--vcd", "--trace", "play.txt"], r"--vcd needs a file name \('--trace' is an option"),
        (["--timeline"], r"--timeline needs a file name"),
    ]
    before = snapshot(workdir)
    for args, message in cases:
        result = run(sim, args, workdir)
        lines = result.stderr.splitlines()
        if result.returncode != 2 or result.stdout or not lines or not re.search(message, lines[0]) \
                or not lines[0].startswith("usbsmm-sim: "):
            fail("usbsmm-sim %s: exit %d, stdout %r, stderr %r; expected exit 2, nothing played and /%s/"
                 % (" ".join(args), result.returncode, result.stdout[:200], result.stderr, message))
        after = snapshot(workdir)
        if after != before:
            changed = sorted(set(before.items()) ^ set(after.items()))
            fail("usbsmm-sim %s changed the directory: %s" % (" ".join(args), changed))
    # An earlier file of the output's own kind is replaced.
    result = run(sim, ["--timeline", "old.svg", "--", "mouse.sim"], workdir)
    if result.returncode != 0 or snapshot(workdir)["old.svg"] == before["old.svg"]:
        fail("an earlier SVG was not replaced: exit %d: %s" % (result.returncode, result.stderr))


# --- runs watched through a pseudo-terminal ---------------------------------

class Watched:
    """usbsmm-sim with its standard output (and, for a session, its input)
    on a pseudo-terminal, so that its lines come as they are written."""

    def __init__(self, sim, args, workdir, session=False):
        self.master, slave = pty.openpty()
        stdin = slave if session else subprocess.DEVNULL
        self.child = subprocess.Popen([sim] + args, cwd=workdir, stdin=stdin, stdout=slave, stderr=subprocess.PIPE,
                                      env=dict(os.environ, TERM="xterm"), start_new_session=True)
        os.close(slave)
        self.seen = ""

    def wait_for(self, wanted, timeout=90):
        deadline = time.time() + timeout
        while wanted not in self.seen:
            left = deadline - time.time()
            ready = select.select([self.master], [], [], max(left, 0))[0] if left > 0 else []
            if not ready:
                self.child.kill()
                fail("waited %d s for %r; the terminal showed %r" % (timeout, wanted, self.seen[-500:]))
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                fail("usbsmm-sim ended before %r: %r" % (wanted, self.seen[-500:]))
            self.seen += chunk.decode("utf-8", "replace")

    def send(self, text):
        os.write(self.master, text.encode())

    def end_with(self, signum):
        """Sends the signal and waits for the exit (the terminal read on, so
        that nothing blocks on a full pseudo-terminal)."""
        self.child.send_signal(signum)
        deadline = time.time() + 120
        while self.child.poll() is None and time.time() < deadline:
            if select.select([self.master], [], [], 0.1)[0]:
                try:
                    os.read(self.master, 65536)
                except OSError:
                    pass
        if self.child.poll() is None:
            self.child.kill()
            fail("usbsmm-sim did not end within 120 s of signal %d" % signum)
        os.close(self.master)
        return self.child.returncode, self.child.stderr.read().decode("utf-8", "replace")


def read_vcd(path):
    """Parses a dump whole: every change names a declared signal, time only
    goes forward, and the last line is the end's timestamp, after the last
    change. The values each signal took, and the end time."""
    with open(path, encoding="utf-8") as dump:
        text = dump.read()
    if not text.endswith("\n") or "$enddefinitions $end\n" not in text:
        fail("%s is cut short" % path)
    header, body = text.split("$enddefinitions $end\n", 1)
    names = dict(re.findall(r"\$var \w+ \d+ (\S+) (\w+)", header))
    values = {name: set() for name in names.values()}
    time_now, changed_at = -1, -1
    lines = body.splitlines()
    for line in lines:
        if line.startswith("#"):
            stamp = int(line[1:])
            if stamp <= time_now:
                fail("%s: time goes back at %r" % (path, line))
            time_now = stamp
        elif line in ("$dumpvars", "$end"):
            continue
        else:
            match = re.fullmatch(r"([01xz])(\S+)|b([01xz]+) (\S+)", line)
            code = match and (match.group(2) or match.group(4))
            if code not in names:
                fail("%s: %r is no change of a declared signal" % (path, line))
            values[names[code]].add(int(match.group(1) or match.group(3), 2))
            changed_at = time_now
    if not lines[-1].startswith("#") or time_now <= changed_at:
        fail("%s does not end with its end time after the last change (last line %r)" % (path, lines[-1]))
    return values, time_now


def check_recordings(workdir, vcd, svg, earlier):
    values, end = read_vcd(os.path.join(workdir, vcd))
    # The key held before the signal was delivered, read (0x1e) and repeated.
    if 1 not in values.get("K1_report", set()) or 0x1e not in values["port60"] or end <= 0:
        fail("%s does not show the key that was typed (K1_report %s, port60 %s)"
             % (vcd, values.get("K1_report"), sorted(values["port60"])))
    root = ElementTree.parse(os.path.join(workdir, svg)).getroot()
    if root.tag != "{http://www.w3.org/2000/svg}svg":
        fail("%s is not an SVG picture" % svg)
    now = snapshot(workdir)
    if any(now[name] == earlier[name] for name in (vcd, svg)):
        fail("the earlier recordings were not replaced")
    extra = sorted(set(now) - set(earlier))
    if extra:
        fail("files left beside the recordings: %s" % extra)


def check_interrupted(sim, version, workdir):
    refusal_fixture(sim, workdir)
    write(os.path.join(workdir, "long.txt"), LONG)
    earlier = snapshot(workdir)
    # Ctrl-C in the middle of a script.
    watched = Watched(sim, ["--vcd", "old.vcd", "--timeline", "old.svg", "long.txt"], workdir)
    watched.wait_for("keys K1 a -> delivered")
    status, stderr = watched.end_with(signal.SIGINT)
    if status != 130 or "ended by SIGINT" not in stderr:
        fail("SIGINT: exit %d, stderr %r; expected 130 and 'ended by SIGINT'" % (status, stderr))
    check_recordings(workdir, "old.vcd", "old.svg", earlier)
    # SIGTERM at a session's prompt.
    earlier = snapshot(workdir)
    watched = Watched(sim, ["-i", "--vcd", "old.vcd", "--timeline", "old.svg"], workdir, session=True)
    watched.wait_for("usbsmm> ")
    for line, answer in [("load", "load -> EFI_SUCCESS"), ("attach keyboard K1", "attach keyboard K1 ->"),
                         ("start", "start -> EFI_SUCCESS"), ("keys K1 a", "keys K1 a -> delivered"),
                         ("in 0x60", "in 0x60 -> 0x1e")]:
        watched.send(line + "\r")
        watched.wait_for(answer)
    watched.wait_for("usbsmm> ")
    status, stderr = watched.end_with(signal.SIGTERM)
    if status != 143 or "ended by SIGTERM" not in stderr:
        fail("SIGTERM: exit %d, stderr %r; expected 143 and 'ended by SIGTERM'" % (status, stderr))
    check_recordings(workdir, "old.vcd", "old.svg", earlier)


# --- earlier files kept -----------------------------------------------------

def check_keep(sim, version, workdir):
    refusal_fixture(sim, workdir)
    write(os.path.join(workdir, "bad.txt"), "load\nattach keyboard K1\nnosuchcommand\n")
    write(os.path.join(workdir, "long.txt"), LONG)
    earlier = snapshot(workdir)
    outputs = ["--vcd", "old.vcd", "--timeline", "old.svg"]
    # A script refused before its first command ran.
    result = run(sim, outputs + ["bad.txt"], workdir)
    if result.returncode != 2 or snapshot(workdir) != earlier:
        fail("a refused script: exit %d (expected 2), the directory %s" % (
            result.returncode, "unchanged" if snapshot(workdir) == earlier else "changed"))
    # An image that cannot be loaded.
    result = run(sim, outputs + ["--image", "fake.efi", "play.txt"], workdir)
    if result.returncode != 2 or snapshot(workdir) != earlier:
        fail("an image that does not load: exit %d (expected 2), the directory %s" % (
            result.returncode, "unchanged" if snapshot(workdir) == earlier else "changed"))
    # A run killed in the middle, with no chance to tidy up.
    watched = Watched(sim, outputs + ["long.txt"], workdir)
    watched.wait_for("keys K1 a -> delivered")
    status, _ = watched.end_with(signal.SIGKILL)
    now = snapshot(workdir)
    if status != -signal.SIGKILL or any(now.get(name) != earlier[name] for name in ("old.vcd", "old.svg")):
        fail("a killed run: exit %d, old.vcd %s, old.svg %s" % (
            status, now.get("old.vcd") == earlier["old.vcd"], now.get("old.svg") == earlier["old.svg"]))


def main():
    checks = {"options": check_options, "refusals": check_refusals, "keep": check_keep,
              "interrupted": check_interrupted}
    if len(sys.argv) != 5 or sys.argv[1] not in checks:
        print(__doc__)
        return 2
    # The runs go in the work directory: the program's path must hold there.
    checks[sys.argv[1]](os.path.abspath(sys.argv[2]), sys.argv[3], os.path.abspath(sys.argv[4]))
    print("check-command-line: %s: all cases held" % sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
