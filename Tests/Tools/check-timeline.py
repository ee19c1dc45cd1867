#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks usbsmm-sim's timeline picture of the demo with programs nobody
here wrote.

  check-timeline.py xmllint  SIM WORKDIR   well formed (Debian libxml2-utils), and the
                                           picture's lanes, tooltips, folds and width; each
                                           lane in colours of its own, the folds labelled,
                                           the axis evenly labelled to the run's end, the
                                           port labels the bytes moved (not status polls)
  check-timeline.py chromium SIM WORKDIR   headless Chromium (Debian chromium) loads it
                                           without a parser error and draws a picture that
                                           is not blank

Chromium is found on PATH (chromium, chromium-browser) or in USBSMM_CHROMIUM.
Exit 77 (skipped) when the program is missing."""

import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SKIP = 77
SVG = "{http://www.w3.org/2000/svg}"
LANES = ["host ports", "SMI", "IRQ1", "IRQ12", "output buffer", "typed text", "USB K1", "USB M1"]
SCREEN_WIDTH = 1920


def fail(message):
    print("check-timeline: " + message)
    sys.exit(1)


def skip(tool, package):
    print("check-timeline: %s not found (Debian package %s); skipped" % (tool, package))
    sys.exit(SKIP)


def draw_demo(sim, workdir):
    picture = os.path.join(workdir, "demo-timeline.svg")
    result = subprocess.run([sim, "--timeline", picture], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        fail("usbsmm-sim exited %d: %s" % (result.returncode, result.stderr.strip()))
    return picture


def check_with_xmllint(picture):
    if shutil.which("xmllint") is None:
        skip("xmllint", "libxml2-utils")
    result = subprocess.run(["xmllint", "--noout", picture], capture_output=True, text=True, timeout=60)
    if result.returncode != 0 or result.stderr.strip():
        fail("xmllint: " + (result.stderr.strip() or "exit %d" % result.returncode))
    root = ElementTree.parse(picture).getroot()
    width = float(root.get("width"))
    if width > SCREEN_WIDTH:
        fail("the demo's picture is %.0f px wide, wider than a screen of %d" % (width, SCREEN_WIDTH))
    names = {"".join(text.itertext()) for text in root.iter(SVG + "text") if text.get("class") == "lane-name"}
    missing = [lane for lane in LANES if lane not in names]
    if missing:
        fail("lanes missing: %s (found %s)" % (missing, sorted(names)))
    marks = 0
    for group in root.iter(SVG + "g"):
        title = group.find(SVG + "title")
        if title is None or not re.match(r"\d+\.\d{3} ms", title.text or ""):
            fail("a mark without a tooltip giving its time: %s" % ElementTree.tostring(group)[:200])
        marks += 1
    tips = [group.find(SVG + "title").text for group in root.iter(SVG + "g")]
    for kind in ("port: in 0x60 -> ", "SMI: port trap", "SMI: hc", "usb: K1 report", "usb: M1 report",
                 "IRQ1 high", "output buffer full", "the host decoded 'H'", "idle"):
        if not any(kind in tip for tip in tips):
            fail("no tooltip tells of '%s'" % kind)
    folds = sum(1 for rect in root.iter(SVG + "rect") if rect.get("class") == "fold")
    if folds == 0:
        fail("the demo's idle gaps are not folded")
    lanes_have_own_colours(root)
    folds_are_labelled(root)
    axis_is_even_to_the_end(root)
    ports_show_data_bytes(root)
    print("check-timeline: xmllint found the picture well formed: %d marks with tooltips, %d folds, %.0f px wide"
          % (marks, folds, width))


def lane_of(root):
    """A function from a y to the name of the lane drawn there."""
    bands = []
    names = [("".join(text.itertext()), float(text.get("y"))) for text in root.iter(SVG + "text")
             if text.get("class") == "lane-name"]
    for rect in root.iter(SVG + "rect"):
        if rect.get("class") in ("lane-even", "lane-odd"):
            top, bottom = float(rect.get("y")), float(rect.get("y")) + float(rect.get("height"))
            bands.append((top, bottom, next(name for name, y in names if top <= y < bottom)))
    return lambda y: next((name for top, bottom, name in bands if top <= y < bottom), None)


def marks_by_lane(root):
    """(lane, tooltip, mark rect, label text or None) of every mark and bar."""
    lane = lane_of(root)
    found = []
    for group in root.iter(SVG + "g"):
        rect, text = group.find(SVG + "rect"), group.find(SVG + "text")
        if rect is not None and rect.get("class") != "fold":
            found.append((lane(float(rect.get("y"))), group.find(SVG + "title").text, rect,
                          None if text is None else "".join(text.itertext())))
    return found


def lanes_have_own_colours(root):
    style = "".join(root.find(SVG + "style").itertext())
    fills = dict(re.findall(r"\.([\w-]+) \{ fill: (#[0-9a-f]{6}); \}", style))
    colours = {}
    for lane, _, rect, _ in marks_by_lane(root):
        colours.setdefault(lane, set()).add(fills[rect.get("class")])
    if None in colours or len(colours) != len(LANES):
        fail("marks outside the lanes, or lanes without marks: %s" % sorted(map(str, colours)))
    for first in colours:
        for second in colours:
            shared = colours[first] & colours[second]
            if first < second and shared:
                fail("lanes %s and %s share the colours %s" % (first, second, sorted(shared)))


def folds_are_labelled(root):
    folds = [group for group in root.iter(SVG + "g")
             if any(rect.get("class") == "fold" for rect in group.iter(SVG + "rect"))]
    labels = ["".join(text.itertext()) for group in folds for text in group.iter(SVG + "text")]
    if len(labels) < len(folds) // 10 or any(not re.fullmatch(r"\+[\d.]+ (us|ms|s)", label) for label in labels):
        fail("%d of %d folds labelled with their length: %s" % (len(labels), len(folds), labels[:10]))
    if folds[-1].find(SVG + "text") is None:
        fail("the last fold, the run's idle end, has no label")


def axis_is_even_to_the_end(root):
    ticks = [text for text in root.iter(SVG + "text") if text.get("class") == "tick-label"
             and re.fullmatch(r"\d+(\.\d+)? ms", text.text or "")]
    xs, times = [float(text.get("x")) for text in ticks], [float(text.text.split()[0]) for text in ticks]
    decimals = {len((text.text.split()[0] + ".").split(".")[1]) for text in ticks}
    steps = [after - before for before, after in zip(xs, xs[1:-1])]
    if len(ticks) < 5 or len(decimals) != 1 or times != sorted(set(times)):
        fail("axis labels not increasing at one precision: %s" % [text.text for text in ticks])
    if max(steps) > 1.2 * min(steps):
        fail("axis labels spaced %.0f to %.0f px apart" % (min(steps), max(steps)))
    # The title gives the run's length to three figures ("2.54 s of virtual time").
    title = "".join(next(text for text in root.iter(SVG + "text") if text.get("class") == "title").itertext())
    value, unit = re.search(r"\(([\d.]+) (us|ms|s) of virtual time\)", title).groups()
    end = float(value) * {"us": 1e-3, "ms": 1, "s": 1e3}[unit]
    if abs(times[-1] - end) > 0.01 * end or xs[-1] < max(xs):
        fail("the axis ends at %s ms, the run at %s %s" % (times[-1], value, unit))


def ports_show_data_bytes(root):
    ports = [(tip, label) for lane, tip, _, label in marks_by_lane(root) if lane == "host ports"]
    polls = [tip for tip, label in ports if label and "in 0x64" in tip]
    data = [tip for tip, label in ports if label and "0x60" in tip]
    if polls or len(data) < 20:
        fail("host port labels: %d status reads labelled (%s), %d data bytes" % (len(polls), polls[:3], len(data)))


def png_pixels(path):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is no PNG")
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][0][:10])
    if depth != 8 or colour not in (2, 6):
        fail("unexpected PNG format (depth %d, colour type %d)" % (depth, colour))
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up, corner = previous[x], previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[x] = (line[x] + near[2]) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return width, height, rows


def find_chromium():
    given = os.environ.get("USBSMM_CHROMIUM")
    if given:
        return given
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    skip("chromium", "chromium")


def check_with_chromium(picture, workdir):
    browser = find_chromium()
    root = ElementTree.parse(picture).getroot()
    width, height = int(float(root.get("width"))), int(float(root.get("height")))
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(workdir, "profile")]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")             # Chromium will not start as root without it
    url = "file://" + os.path.abspath(picture)
    dom = subprocess.run([browser] + flags + ["--dump-dom", url], capture_output=True, text=True, timeout=120)
    if dom.returncode != 0 or "<svg" not in dom.stdout:
        fail("Chromium did not load the picture (exit %d): %s" % (dom.returncode, dom.stderr.strip()[-500:]))
    if "parsererror" in dom.stdout:
        fail("Chromium reports an error in the picture: " + dom.stdout[:500])
    shot = os.path.join(workdir, "demo-timeline.png")
    if os.path.exists(shot):
        os.remove(shot)
    result = subprocess.run([browser] + flags + ["--screenshot=" + shot, "--window-size=%d,%d" % (width, height),
                                                 "--hide-scrollbars", url],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0 or not os.path.exists(shot):
        fail("Chromium took no screenshot (exit %d): %s" % (result.returncode, result.stderr.strip()[-500:]))
    shot_width, shot_height, rows = png_pixels(shot)
    pixels = [pixel for row in rows for pixel in row]
    drawn = sum(1 for pixel in pixels if pixel != (255, 255, 255))
    colours = {(r >> 5, g >> 5, b >> 5) for r, g, b in pixels}
    # The marks and bars are the saturated pixels (the lanes are pale grey).
    marks = sum(1 for r, g, b in pixels if max(r, g, b) - min(r, g, b) > 80)
    if drawn < len(pixels) // 20 or len(colours) < 8 or marks < 2000:
        fail("the rendered picture looks blank: %d of %d pixels drawn, %d in colour, %d colours"
             % (drawn, len(pixels), marks, len(colours)))
    print("check-timeline: Chromium drew %dx%d pixels, %d%% of them not white, %d in colour, %d colours"
          % (shot_width, shot_height, 100 * drawn // len(pixels), marks, len(colours)))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("xmllint", "chromium"):
        print(__doc__)
        return 2
    checker, sim, workdir = sys.argv[1:]
    os.makedirs(workdir, exist_ok=True)
    picture = draw_demo(sim, workdir)
    if checker == "xmllint":
        check_with_xmllint(picture)
    else:
        check_with_chromium(picture, workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
