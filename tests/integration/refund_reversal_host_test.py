#!/usr/bin/env python3
"""The refund and reversal demo host (plain C, flat functions, dlopen) gives money back for the
demo payment against the simulated terminal over LAN or over a pseudo-terminal serial line: both
must be answered SUCC, in order, and the reversal must name the payment's transaction.

  refund_reversal_host_test.py --mode lan|serial --host HOST_PROGRAM --library LIBRARY --sim SIMTERM --script JSON
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from payment_host_test import fail, start_sim  # noqa: E402

PAYMENT_REFERENCE = "DEMO-0001"
PAYMENT_TIME = "2026-12-14T15:00:00.000+0000"


def main():
    parser = argparse.ArgumentParser()
    for name in ("mode", "host", "library", "sim", "script"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tallybrook-refund-") as folder:
        sim, ready, record = start_sim(args, folder)
        try:
            route = ["lan", ready[2], ready[3]] if args.mode == "lan" else ["serial", ready[2]]
            env = dict(os.environ, TALLYBROOK_HOST_DIR=folder)
            if args.mode == "serial":
                env["TALLYBROOK_SIMULATED_SERIAL_PORTS"] = ready[2]
            run = subprocess.run([args.host, args.library] + route, cwd=folder, env=env,
                                 capture_output=True, text=True, timeout=120)
        finally:
            sim.terminate()
            sim.wait(timeout=10)
        output = run.stdout + run.stderr
        print(output)
        if run.returncode != 0:
            fail("the refund and the reversal did not both succeed", output)
        refund_at = run.stdout.find("refund SUCC\n")
        reversal_at = run.stdout.find("reversal SUCC\n")
        if refund_at < 0 or reversal_at < refund_at:
            fail("the refund's and the reversal's results are not there in order", output)
        for expected in ("refunded amount        2.50 EUR", "reversed amount        12.50 EUR"):
            if expected not in run.stdout:
                fail("the results lack %r" % expected, output)

        with open(record) as f:
            requests = [json.loads(line) for line in f if line.strip()]
        sent = [r.get("body") or r.get("payload") or "" for r in requests]
        if len(sent) != 2 or "<TxTp>RFND</TxTp>" not in sent[0] or "<RvslReq>" not in sent[1]:
            fail("the terminal did not receive a refund and then a reversal", "\n".join(sent))
        if "<TtlAmt>2.50</TtlAmt>" not in sent[0]:
            fail("the refund lacks its amount", sent[0])
        original = re.search(r"<OrgnlTx>(.*?)</OrgnlTx>", sent[1])
        if not original or "<SaleRefId>%s</SaleRefId>" % PAYMENT_REFERENCE not in original.group(1) or \
                "<TxDtTm>%s</TxDtTm><TxRef>%s</TxRef>" % (PAYMENT_TIME, PAYMENT_REFERENCE) not in original.group(1):
            fail("the reversal does not name the payment's transaction", sent[1])
    print("ok")


if __name__ == "__main__":
    main()
