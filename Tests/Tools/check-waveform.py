#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Reads usbsmm-sim's waveform of a scenario with a reader nobody here wrote
and compares it with the scenario's own lines.

  check-waveform.py sigrok  SIM SCENARIO WORKDIR   (--vcd-bits, Debian sigrok-cli)
  check-waveform.py gtkwave SIM SCENARIO WORKDIR   (--vcd, Debian gtkwave under xvfb-run)

The scenario's 'in PORT -> V' and 'out PORT V' lines for 0x60/0x64 must be
the values the dump shows at each strobe of that port, in order, and IRQ1
must rise as often as its 'peek irq' lines go from none to irq1. For
GTKWave, loading the dump (and the demo's) must print nothing but its
usual banner lines, and the demo's save file (demo.gtkw beside demo.vcd)
must show every signal of the dump in its groups with the whole run in
view. For sigrok, the README's downsampled reading must give one sample a
microsecond with the IRQ1 rises intact.
Exit 77 (skipped) when the reader is missing."""

import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sigrok_csv  # noqa: E402  (beside this script)

SKIP = 77
STROBES = {("rd", 0x60): "rd60", ("wr", 0x60): "wr60", ("rd", 0x64): "rd64", ("wr", 0x64): "wr64"}


def fail(message):
    print("check-waveform: " + message)
    sys.exit(1)


def scenario_expectations(path):
    """Values per strobe and the number of IRQ1 rises the lines state."""
    values = {name: [] for name in STROBES.values()}
    rises, irq1 = 0, False
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if len(line) == 4 and line[0] == "in" and line[2] == "->" and int(line[1], 0) in (0x60, 0x64):
            values[STROBES[("rd", int(line[1], 0))]].append(int(line[3], 0))
        elif len(line) == 3 and line[0] == "out" and int(line[1], 0) in (0x60, 0x64):
            values[STROBES[("wr", int(line[1], 0))]].append(int(line[2], 0))
        elif line[:3] == ["peek", "irq", "->"]:
            now = line[3] == "irq1"
            rises += now and not irq1
            irq1 = now
    return values, rises


def run_sim(sim, option, scenario, dump):
    result = subprocess.run([sim, option, dump, scenario], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        fail("usbsmm-sim exited %d: %s" % (result.returncode, result.stderr.strip()))


def rises_of(levels):
    """Indexes (or times) where a list of (key, level) pairs goes 0 -> 1."""
    found, before = [], 0
    for key, level in levels:
        if level and not before:
            found.append(key)
        before = level
    return found


def read_with_sigrok(sim, scenario, workdir):
    if shutil.which("sigrok-cli") is None:
        print("check-waveform: sigrok-cli not found (Debian package sigrok-cli); skipped")
        sys.exit(SKIP)
    dump = os.path.join(workdir, "waveform-bits.vcd")
    run_sim(sim, "--vcd-bits", scenario, dump)
    # compress keeps every change but shortens the idle stretches between them.
    names, rows = read_csv_with_sigrok(dump, "compress=4")
    column = {name: index for index, name in enumerate(names)}
    for needed in ["irq1", "irq12", "smi", "obf", "ibf", "aux", "port60[0]", "port64[7]", "output[0]",
                   "cmdbyte[0]", "kbd_data_depth[0]", "smi_kind[2]", "K1_report"] + list(STROBES.values()):
        if needed not in column:
            fail("no channel %s in the dump (channels: %s)" % (needed, ", ".join(names)))

    def byte(row, signal):
        return sum(row[column["%s[%d]" % (signal, bit)]] << bit for bit in range(8))

    strobes = {}
    for name in STROBES.values():
        port = "port" + name[2:]
        strobes[name] = [byte(rows[index], port) for index in rises_of(
            [(index, row[column[name]]) for index, row in enumerate(rows)])]
    irq1_rises = len(rises_of([(index, row[column["irq1"]]) for index, row in enumerate(rows)]))
    downsampled_keeps_levels(dump, irq1_rises)
    return strobes, irq1_rises


def read_csv_with_sigrok(dump, options):
    """The channel names and the sample rows sigrok-cli reads from the dump."""
    try:
        return sigrok_csv.read(dump, options)
    except RuntimeError as error:
        fail(str(error))


def downsampled_keeps_levels(dump, irq1_rises):
    """The README's reading for real time (downsample=1000): one sample a
    microsecond of the run, the levels (here IRQ1) as in every change."""
    last = [int(line[1:]) for line in open(dump, encoding="ascii") if line.startswith("#")][-1]
    names, rows = read_csv_with_sigrok(dump, "downsample=1000")
    if abs(len(rows) - last // 1000) > 1:
        fail("downsample=1000 gives %d samples for a run of %d ns" % (len(rows), last))
    irq1 = names.index("irq1")
    rises = len(rises_of([(index, row[irq1]) for index, row in enumerate(rows)]))
    if rises != irq1_rises:
        fail("IRQ1 rises %d times downsampled, %d times in every change" % (rises, irq1_rises))


GTKWAVE_BANNER = re.compile(r"^(|GTKWave Analyzer v.*|\[\d+\] (start|end) time\.|GTKWAVE \| Executing Tcl script .*|Exiting\.)$")


def run_gtkwave(dump, script_lines, workdir, save=None):
    """Loads the dump (and a save file) in GTKWave with a Tcl script; its
    printed lines, and every line that is not its usual banner."""
    script = os.path.join(workdir, os.path.basename(save or dump) + ".tcl")
    with open(script, "w", encoding="utf-8") as out:
        out.write("\n".join(script_lines + ["gtkwave::/File/Quit", ""]))
    try:
        result = subprocess.run(["xvfb-run", "-a", "gtkwave", "-S", script, dump] + ([save] if save else []),
                                capture_output=True, text=True,
                                timeout=120, env=dict(os.environ, HOME=workdir), start_new_session=True)
    except subprocess.TimeoutExpired:
        fail("GTKWave did not finish its script within 120 s")
    lines = (result.stdout + result.stderr).splitlines()
    printed = [line for line in lines if line.startswith(("SIGNAL ", "FACILITY ", "TRACE ", "WINDOW "))]
    other = [line for line in lines if not GTKWAVE_BANNER.match(line) and line not in printed]
    if other:
        fail("GTKWave said more than its banner about %s:\n  %s" % (dump, "\n  ".join(other)))
    if result.returncode != 0:
        fail("GTKWave exited %d on %s" % (result.returncode, dump))
    return printed


def demo_loads_quietly(sim, workdir):
    """The demo's dump (both devices, the whole run) loads without a word."""
    dump = os.path.join(workdir, "demo.vcd")
    result = subprocess.run([sim, "--vcd", dump], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        fail("usbsmm-sim demo exited %d: %s" % (result.returncode, result.stderr.strip()))
    printed = run_gtkwave(dump, ["for {set i 0} {$i < [gtkwave::getNumFacs]} {incr i} "
                                 "{ puts \"FACILITY [gtkwave::getFacName $i]\" }"], workdir)
    names = {line.split(" ", 1)[1] for line in printed}
    for needed in ("usbsmm.usb.K1_report", "usbsmm.usb.M1_report", "usbsmm.smi_kind[2:0]", "usbsmm.cmdbyte[7:0]"):
        if needed not in names:
            fail("GTKWave lists no %s in the demo's dump (it lists %s)" % (needed, sorted(names)))
    save_file_shows_the_run(dump, names, workdir)


GROUP_BEGIN = 0x800000  # GTKWave's trace flag of a group's first line
GROUPS = ["host ports", "SMI", "IRQ", "controller", "queues", "USB"]


def save_file_shows_the_run(dump, facilities, workdir):
    """The save file written beside the dump: every signal shown, in the
    groups, and the view from 0 to past the end, the run filling most of it."""
    save = os.path.splitext(dump)[0] + ".gtkw"
    if not os.path.exists(save):
        fail("no save file %s beside the dump" % save)
    printed = run_gtkwave(dump, ["puts \"WINDOW [gtkwave::getWindowStartTime] [gtkwave::getWindowEndTime] "
                                 "[gtkwave::getMaxTime]\"",
                                 "foreach name [gtkwave::getDisplayedSignals] { puts \"TRACE signal $name\" }",
                                 "for {set i 0} {$i < [gtkwave::getTotalNumTraces]} {incr i} "
                                 "{ puts \"TRACE [gtkwave::getTraceFlagsFromIndex $i] [gtkwave::getTraceNameFromIndex $i]\" }"],
                          workdir, save)
    shown = {line.split(" ", 2)[2] for line in printed if line.startswith("TRACE signal ")}
    if shown != facilities:
        fail("the save file shows %s; the dump has %s" % (sorted(shown), sorted(facilities)))
    groups = [line.split(" ", 2)[2] for line in printed
              if re.fullmatch(r"TRACE \d+ .*", line) and int(line.split()[1]) & GROUP_BEGIN]
    if groups != GROUPS:
        fail("the save file's groups are %s, not %s" % (groups, GROUPS))
    window = [line.split()[1:] for line in printed if line.startswith("WINDOW ")]
    start, end, last = (int(value) for value in window[0])
    if start != 0 or not last <= end <= 2 * last:
        fail("GTKWave opens the save file on %d..%d ns, the run is 0..%d ns" % (start, end, last))


def read_with_gtkwave(sim, scenario, workdir):
    for tool, package in (("gtkwave", "gtkwave"), ("xvfb-run", "xvfb")):
        if shutil.which(tool) is None:
            print("check-waveform: %s not found (Debian package %s); skipped" % (tool, package))
            sys.exit(SKIP)
    demo_loads_quietly(sim, workdir)
    dump = os.path.join(workdir, "waveform.vcd")
    run_sim(sim, "--vcd", scenario, dump)
    signals = ["usbsmm.irq1", "usbsmm.port60[7:0]", "usbsmm.port64[7:0]"] + ["usbsmm." + name for name in STROBES.values()]
    # A name goes through a variable: brackets in it are no command (and
    # GTKWave may change the string it is given).
    printed = run_gtkwave(dump, ["set name {%s}\nputs \"SIGNAL %d [gtkwave::signalChangeList $name -max 1000000]\""
                                 % (name, index) for index, name in enumerate(signals)], workdir)
    changes = {}
    for line in printed:
        found = re.fullmatch(r"SIGNAL (\d+) (.*)", line)
        if found:
            words = found.group(2).split()
            changes[signals[int(found.group(1))]] = [(int(words[i]), words[i + 1]) for i in range(0, len(words) - 1, 2)
                                                     if int(words[i]) < 2**62]
    if len(changes) != len(signals) or any(not each for each in changes.values()):
        fail("GTKWave did not list every signal (found %s)" % sorted(changes))

    def value_at(signal, time):
        value = 0
        for at, text in changes[signal]:
            if at > time:
                break
            value = int(text, 16 if text.startswith("0x") else 2)
        return value

    strobes = {}
    for name in STROBES.values():
        port = "usbsmm.port%s[7:0]" % name[2:]
        times = rises_of([(at, text == "1") for at, text in changes["usbsmm." + name]])
        strobes[name] = [value_at(port, at) for at in times]
    irq1_rises = len(rises_of([(at, text == "1") for at, text in changes["usbsmm.irq1"]]))
    return strobes, irq1_rises


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("sigrok", "gtkwave"):
        print(__doc__)
        return 2
    reader, sim, scenario, workdir = sys.argv[1:]
    os.makedirs(workdir, exist_ok=True)
    expected, expected_rises = scenario_expectations(scenario)
    strobes, rises = (read_with_sigrok if reader == "sigrok" else read_with_gtkwave)(sim, scenario, workdir)
    for name, values in expected.items():
        if strobes[name] != values:
            fail("%s: the dump shows %s, the scenario says %s" % (
                name, [hex(v) for v in strobes[name]], [hex(v) for v in values]))
    if rises != expected_rises:
        fail("IRQ1 rises %d times in the dump, %d times by the scenario" % (rises, expected_rises))
    print("check-waveform: %s read %d port accesses and %d IRQ1 rises as the scenario states" % (
        reader, sum(len(v) for v in expected.values()), rises))
    return 0


if __name__ == "__main__":
    sys.exit(main())
