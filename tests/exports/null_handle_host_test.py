#!/usr/bin/env python3
"""Runs the null-handle host (tests/exports/null_handle_host.c) over the golden export lists with a
simulated terminal that streams an event notification before it answers the host's display, and
checks what the host cannot see itself: the terminal received the display's message as it was
set before the null-handle calls, and the journal holds that display alone (no start with a null
handle reached the wire).

  null_handle_host_test.py --host HOST --library LIBRARY --sim SIMTERM --golden GOLDEN_DIR
"""

import argparse
import glob
import json
import os
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from payment_host_test import fail, start_sim  # noqa: E402

NOTIFICATION = ("<?xml version=\"1.0\"?><Document><SaleToPOIEvtNtfctn><Hdr><endFlag>false</endFlag>"
                "<XchgId>e0000000000000000000000000000001</XchgId><RcptPty><Tp>OPOI</Tp></RcptPty></Hdr>"
                "<EvtNtfctn><EvtNtfctn><RtlrEvt><EvtTmStmp>2026-12-14T15:00:00</EvtTmStmp>"
                "<EvtToNtfy>CARD_INSERTED</EvtToNtfy></RtlrEvt></EvtNtfctn></EvtNtfctn>"
                "</SaleToPOIEvtNtfctn></Document>")


def main():
    parser = argparse.ArgumentParser()
    for name in ("host", "library", "sim", "golden"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "integration", "replies", "display.xml"), encoding="utf-8") as f:
        display_reply = f.read()
    lists = sorted(glob.glob(os.path.join(args.golden, "*.txt")))

    with tempfile.TemporaryDirectory(prefix="tallybrook-null-handle-") as folder:
        args.mode = "lan"
        args.script = os.path.join(folder, "script.json")
        with open(args.script, "w", encoding="utf-8") as f:
            json.dump({"replies": [{"status": 200, "chunks": [NOTIFICATION, display_reply]}]}, f)
        sim, ready, record = start_sim(args, folder)
        try:
            run = subprocess.run([args.host, args.library, ready[2], ready[3]] + lists, cwd=folder,
                                 env=dict(os.environ, TALLYBROOK_HOST_DIR=folder), capture_output=True,
                                 text=True, timeout=120)
        finally:
            sim.terminate()
            sim.wait(timeout=10)
        output = run.stdout + run.stderr
        print(output)
        if run.returncode != 0 or not run.stdout.endswith("ok\n"):
            fail("the host found a member form that acted on a null handle", output)

        with open(record, encoding="utf-8") as f:
            requests = [json.loads(line) for line in f if line.strip()]
        if len(requests) != 1:
            fail("the terminal received %d requests" % len(requests))
        sent = requests[0].get("body", "")
        if "KEPT-CONTENT" not in sent or "NULL-HANDLE" in sent:
            fail("the display did not carry the message set before the calls", sent)

        db = sqlite3.connect(os.path.join(folder, "VentraTerminal.db"))
        types = [row[0] for row in db.execute("SELECT serviceType FROM casp_exchange")]
        db.close()
        if types != ["Display"]:
            fail("the journal holds exchanges %r" % types)
    print("ok")


if __name__ == "__main__":
    main()
