#!/usr/bin/env python3
"""A demo host (plain C, flat functions, dlopen) runs a payment against the simulated terminal and
must print SUCC with the reply's fields; the card number it set must reach neither the journal nor
the debug log. Modes: lan and serial, the payment demo on an explicit route over HTTP or over a
pseudo-terminal serial line; settings, the settings demo, which finds the terminal on the
pseudo-terminal (standing in for a USB port) through the settings functions and pays on the
remembered route it sets.

  payment_host_test.py --mode lan|serial|settings --host HOST_PROGRAM --library LIBRARY --sim SIMTERM
                       --script JSON
"""

import argparse
import json
import os
import sqlite3
import subprocess
import sys
import tempfile

CARD_NUMBER = "4761739001010119"


def fail(message, output=""):
    print("FAIL:", message)
    if output:
        print(output)
    sys.exit(1)


def start_sim(args, folder):
    record = os.path.join(folder, "requests.jsonl")
    sim = subprocess.Popen([sys.executable, args.sim, "http" if args.mode == "lan" else "serial",
                            "--script", args.script, "--record", record],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = sim.stdout.readline().split()
    if len(ready) < 3 or ready[0] != "READY":
        sim.kill()
        fail("the simulated terminal did not start: %r" % ready)
    return sim, ready, record


def main():
    parser = argparse.ArgumentParser()
    for name in ("mode", "host", "library", "sim", "script"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    if args.mode == "serial":
        # An empty port name names no route: the host says so and sends nothing.
        run = subprocess.run([args.host, args.library, "serial", ""], capture_output=True, text=True, timeout=60)
        if run.returncode != 2 or "serial port name is empty; nothing was sent" not in run.stderr:
            fail("an empty port name was not refused", run.stdout + run.stderr)

    with tempfile.TemporaryDirectory(prefix="tallybrook-payment-") as folder:
        with open(os.path.join(folder, "Debug.ini"), "w") as ini:
            ini.write("[LOG]\nDebug=1\n")
        sim, ready, record = start_sim(args, folder)
        try:
            route = []  # the settings demo finds its route itself
            if args.mode == "lan":
                route = ["lan", ready[2], ready[3]]
            elif args.mode == "serial":
                route = ["serial", ready[2]]
            env = dict(os.environ, TALLYBROOK_HOST_DIR=folder)
            if args.mode != "lan":
                env["TALLYBROOK_SIMULATED_SERIAL_PORTS"] = ready[2]
            run = subprocess.run([args.host, args.library] + route + [CARD_NUMBER], cwd=folder, env=env,
                                 capture_output=True, text=True, timeout=60)
        finally:
            sim.terminate()
            sim.wait(timeout=10)
        output = run.stdout + run.stderr
        print(output)
        if args.mode == "settings":
            found = "terminals found: 1\n  SIM-USB-01       model SimPOS   on USB port %s\n" % ready[2]
            if found not in run.stdout or "route: terminal SIM-USB-01 on USB port %s\n" % ready[2] not in run.stdout:
                fail("the terminal was not found and taken as the route", output)
            run.stdout = run.stdout[run.stdout.find("\nSUCC\n") + 1:]
        if run.returncode != 0 or not run.stdout.startswith("SUCC\n"):
            fail("the payment did not succeed", output)
        for expected in ("thread                 library", "authorization code     A1B2C3",
                         "total amount           12.50 EUR", "card                   VISA 476173******0119",
                         "register id            "):
            if expected not in run.stdout:
                fail("the result lacks %r" % expected, output)
        # Each line of the result says its values once, one space apart, with nothing after them.
        for line in run.stdout.splitlines():
            if line != line.rstrip() or "  " in line[25:]:
                fail("the result line %r has a doubled or a trailing space" % line, output)

        # What the terminal received: the payment, its card number, and none of the items.
        with open(record) as f:
            requests = [json.loads(line) for line in f if line.strip()]
        probes = [r for r in requests if r.get("marker") == "/*discover*/"]
        if args.mode == "settings" and not probes:
            fail("the terminal was never asked to describe itself")
        requests = [r for r in requests if r not in probes]
        if len(requests) != 1:
            fail("the terminal received %d requests" % len(requests))
        sent = requests[0].get("body") or requests[0].get("payload") or ""
        for expected in ("<SvcCntt>FSPQ</SvcCntt>", "<TtlAmt>12.50</TtlAmt>", "<Ccy>EUR</Ccy>",
                         "<SaleRefId>DEMO-0001</SaleRefId>", "<TxRef>DEMO-0001</TxRef>", CARD_NUMBER):
            if expected not in sent:
                fail("the request lacks %r" % expected, sent)
        for absent in ("SaleItm", "COFFEE-250", "VAT 19%"):
            if absent in sent:
                fail("the request carries the item text %r" % absent, sent)

        # The journal holds the request and the reply, and the card number in neither.
        db = sqlite3.connect(os.path.join(folder, "VentraTerminal.db"))
        messages = [row[0] for row in db.execute("SELECT message FROM casp_exchange_msg")]
        db.close()
        if len(messages) != 2:
            fail("the journal holds %d messages" % len(messages))
        if any(CARD_NUMBER in m for m in messages):
            fail("the card number is in the journal")
        # The log is on only once the exchange runtime has read Debug.ini (a request that asked the
        # remember rules); when it is, it must not hold the card number either.
        logs = [name for name in os.listdir(folder) if name.startswith("Log") and name.endswith(".txt")]
        for name in logs:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            if CARD_NUMBER in text:
                fail("the card number is in the debug log " + name)
    print("ok")


if __name__ == "__main__":
    main()
