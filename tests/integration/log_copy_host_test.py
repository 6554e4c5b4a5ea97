#!/usr/bin/env python3
"""The log's copy on standard error: the payment demo host pays against the simulated terminal with
the library's log on and TALLYBROOK_DEBUG_OUTPUT=stderr. What the host's standard error receives
is the log's entries, each on one line of its own with its stamp: the daily log file's entries,
in their order, each as "[YYYYMMDDhhmmss]" and its text on one line (the text's line breaks at
either end left out, each run of them inside one blank), ended by a line feed. No entry is glued
to another, none is left out or added, and the card number is not among them.

  log_copy_host_test.py --mode lan|serial --host PAYMENT_DEMO --library LIBRARY --sim SIMTERM --script JSON
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

CARD_NUMBER = "4761739001010119"
STAMP = re.compile(r"\[\d{14}\]")
FEWEST_ENTRIES = 6  # a payment logs its request, its sending, the reply and more


def fail(message, output=""):
    print("FAIL:", message)
    if output:
        print(output)
    sys.exit(1)


def file_entries_as_lines(log):
    """The entries of a log file (each ends with CR CR LF) as standard error is to show them."""
    lines = []
    at = 0
    while at < len(log):
        end = log.find("\r\r\n", at)
        if end < 0:
            fail("the log file ends inside an entry", log[at:])
        entry, at = log[at:end], end + 3
        if not STAMP.match(entry):
            fail("a log entry without its stamp", entry)
        text = re.sub(r"[\r\n]+", " ", entry[16:].strip("\r\n"))
        lines.append(entry[:16] + text + "\n")
    return lines


def main():
    parser = argparse.ArgumentParser()
    for name in ("mode", "host", "library", "sim", "script"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tallybrook-log-copy-") as folder:
        with open(os.path.join(folder, "Debug.ini"), "w", encoding="ascii") as ini:
            ini.write("[LOG]\nDebug=1\n")
        sim = subprocess.Popen([sys.executable, args.sim, "http" if args.mode == "lan" else "serial",
                                "--script", args.script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            ready = sim.stdout.readline().split()
            if len(ready) < 3 or ready[0] != "READY":
                fail("the simulated terminal did not start: %r" % ready)
            route = ["lan", ready[2], ready[3]] if args.mode == "lan" else ["serial", ready[2]]
            env = dict(os.environ, TALLYBROOK_HOST_DIR=folder, TALLYBROOK_DEBUG_OUTPUT="stderr")
            if args.mode == "serial":
                env["TALLYBROOK_SIMULATED_SERIAL_PORTS"] = ready[2]
            run = subprocess.run([args.host, args.library] + route + [CARD_NUMBER], cwd=folder, env=env,
                                 capture_output=True, timeout=60)
        finally:
            sim.terminate()
            sim.wait(timeout=10)
        stderr = run.stderr.decode("utf-8", errors="replace")
        if run.returncode != 0 or not run.stdout.startswith(b"SUCC\n"):
            fail("the payment did not succeed", run.stdout.decode(errors="replace") + stderr)

        expected = []
        for path in sorted(glob.glob(os.path.join(folder, "Log*.txt"))):
            with open(path, encoding="utf-8", errors="replace", newline="") as f:
                expected += file_entries_as_lines(f.read())
        got = stderr.splitlines(keepends=True)
        if len(expected) < FEWEST_ENTRIES:
            fail("the log holds %d entries, not a payment's" % len(expected), "".join(expected))
        for number, line in enumerate(got, 1):
            if not STAMP.match(line) or not line.endswith("\n"):
                fail("standard error's line %d is not one stamped entry: %r" % (number, line[:300]), stderr)
        if got != expected:
            for number, (mine, theirs) in enumerate(zip(got, expected), 1):
                if mine != theirs:
                    fail("standard error's line %d differs from the log's entry:\n  %r\n  %r"
                         % (number, mine[:300], theirs[:300]), stderr)
            fail("standard error holds %d lines for the log's %d entries" % (len(got), len(expected)), stderr)
        if CARD_NUMBER in stderr:
            fail("the card number is on standard error")
        print("%d entries, each on a line of its own on standard error" % len(got))
    print("ok")


if __name__ == "__main__":
    main()
