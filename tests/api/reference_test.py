#!/usr/bin/env python3
"""Builds the API reference with Doxygen and checks it as a register's developer reads it: Doxygen
says nothing (no warning, no undocumented name), the main page is the integration guide, and every
function of the C headers has a brief of its own, so that no two functions read alike in the
function lists.

  reference_test.py --doxygen DOXYGEN --doxyfile DOXYFILE --output DIR --guide GUIDE_MD
"""

import argparse
import collections
import glob
import os
import subprocess
import sys
import xml.etree.ElementTree as ET


def text(element):
    return " ".join("".join(element.itertext()).split()) if element is not None else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doxygen", required=True)
    parser.add_argument("--doxyfile", required=True)
    parser.add_argument("--output", required=True, help="the reference's OUTPUT_DIRECTORY")
    parser.add_argument("--guide", required=True)
    args = parser.parse_args()
    failures = []

    run = subprocess.run([args.doxygen, args.doxyfile], capture_output=True, text=True,
                         cwd=os.path.dirname(args.doxyfile))
    said = (run.stdout + run.stderr).strip()
    if run.returncode != 0 or said:
        failures.append("doxygen exited %d and said:\n%s" % (run.returncode, said))

    # The main page is the guide: its first heading is the page's title.
    with open(args.guide, encoding="utf-8") as f:
        heading = next(line for line in f if line.startswith("# "))[2:].strip()
    index = ET.parse(os.path.join(args.output, "xml", "indexpage.xml")).getroot()
    title = text(index.find("compounddef/title"))
    if title != heading:
        failures.append("the main page is titled %r, not the guide's %r" % (title, heading))
    with open(os.path.join(args.output, "html", "index.html"), encoding="utf-8") as f:
        if "Error codes" not in f.read():
            failures.append("html/index.html does not hold the guide")

    # Every function of a C header: its brief, and which functions share one.
    briefs = collections.defaultdict(list)
    functions = 0
    for path in sorted(glob.glob(os.path.join(args.output, "xml", "*_8h.xml"))):
        for member in ET.parse(path).getroot().iter("memberdef"):
            if member.get("kind") != "function":
                continue
            functions += 1
            name = member.findtext("name")
            brief = text(member.find("briefdescription"))
            if not brief:
                failures.append("%s has no brief" % name)
            briefs[brief].append(name)
    if functions < 400:
        failures.append("only %d functions in the reference's C headers" % functions)
    for brief, names in sorted(briefs.items()):
        if brief and len(names) > 1:
            failures.append("%s share the brief %r" % (", ".join(names), brief))

    if failures:
        print("\n".join(failures))
        return 1
    print("%d functions, each with a brief of its own; the guide is the main page" % functions)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
