#!/usr/bin/env python3
"""A stranger on the LAN cannot re-point a paired terminal: two network namespaces this test makes.

The register (netns_hijack_probe) runs in one namespace at 10.250.9.1/24. The other namespace
holds the genuine terminal SN-REAL at 10.250.9.2 and an impostor at 10.250.9.3, each with a
discovery side, a pairing side and an HTTP payment side (the simulated terminal). The terminal is
discovered and paired at .2; the impostor then claims SN-REAL at 10.250.9.3:8080 over both paths
(an exchange it opens, and an announcement the register calls back). The register must keep .2,
log the move it refused, keep its pairing rows through the impostor's cancel_auth, and send a payment routed by serial number to .2; once SN-REAL pairs
again from .3, it moves there.

Exit 0: passed; 77: skipped (namespaces cannot be created here), with the reason; 1: failed.
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_test import (SKIP, create_namespaces, ip, make_register_folder, namespace_test_arguments, records,
                        skip, wait_for)  # noqa: E402

REGISTER = "10.250.9.1"
GENUINE = "10.250.9.2"
IMPOSTOR = "10.250.9.3"
CONSTANT = "314159"
SN = "SN-REAL"
PAYMENT_SERVICE = {"serviceType": "Purchase", "serviceId": "pay", "packageName": "com.pay", "serviceName": "Pay",
                   "serviceTypeName": "Sale", "sn": SN}
REFUSED_CANCEL_LINE = "pairing rows of %s not written: it is paired at" % SN
MOVE_LINE = "terminal %s moved from %s:8080 to %s:8080; pair again to use the new address" % (SN, GENUINE, IMPOSTOR)


class Process:
    """A program in a namespace, spoken to line by line."""

    def __init__(self, namespace, argv, cwd=None, env=None):
        self.proc = subprocess.Popen(["ip", "netns", "exec", namespace] + argv, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, cwd=cwd, env=env)

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def line(self, prefix):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                return None
            if line.startswith(prefix):
                return line[len(prefix):].strip()

    def ask(self, command):
        self.send(command)
        return self.line("= ")

    def close(self):
        self.proc.kill()
        self.proc.wait()


def main():
    args = namespace_test_arguments()

    tag = str(os.getpid() % 100000)
    a, b, error = create_namespaces(tag, REGISTER, [GENUINE, IMPOSTOR], ("tb-hreg-", "tb-hterm-", "tbhr", "tbht"))
    work = tempfile.mkdtemp(prefix="tallybrook-hijack-")
    running = []
    try:
        if error:
            skip("cannot create network namespaces here: " + error)
        host = make_register_folder(work, CONSTANT)

        def sim(mode, address, name, extra, script=None):
            record = os.path.join(work, name + ".jsonl")
            argv = [sys.executable, args.sim, mode, "--host", address, "--record", record] + extra
            if script is not None:
                path = os.path.join(work, name + ".json")
                with open(path, "w") as f:
                    json.dump(script, f)
                argv += ["--script", path]
            p = Process(b, argv)
            running.append(p)
            ready = p.line("READY")
            if ready is None:
                raise RuntimeError("the simulated %s at %s did not start" % (mode, address))
            return p, record

        side = {}
        for who, address in (("genuine", GENUINE), ("impostor", IMPOSTOR)):
            side[who] = {
                "discovery": sim("discovery", address, who + "-discovery", [],
                                 {"constant": CONSTANT, "sn": SN, "services": [PAYMENT_SERVICE]}),
                "pairing": sim("pairing", address, who + "-pairing", ["--tcp-port", "9422"],
                               {"sn": SN, "master_key": "00" * 32}),
                "http": sim("http", address, who + "-http", ["--port", "8080"]),
            }
        env = dict(os.environ, TALLYBROOK_HOST_DIR=host)
        register = Process(a, [args.probe], cwd=work, env=env)
        running.append(register)

        checks = []

        def check(name, ok, detail=""):
            checks.append((name, ok))
            print(("ok      " if ok else "FAILED  ") + name + ("" if ok else "   " + str(detail)))

        def pair(who, code):
            side[who]["pairing"][0].send(json.dumps({"pair": {"to": REGISTER, "from": side_address[who],
                                                              "code": code}}))
            return register.ask("confirm-code %s 20" % code[4:])

        side_address = {"genuine": GENUINE, "impostor": IMPOSTOR}
        check("the register started", register.ask("start") == "started")
        side["genuine"]["discovery"][0].send(json.dumps({"announce": {"to": REGISTER}}))
        stored = register.ask("wait-stored %s 20" % SN)
        check("the genuine terminal is stored at its address", stored == "stored %s:8080 -" % GENUINE, stored)
        check("the user confirms the genuine terminal's pairing code", pair("genuine", "12345678") == "confirmed")
        channel = register.ask("wait-channel %s %s:8080 20" % (SN, GENUINE))
        check("the genuine terminal is paired at .2", channel == "channel %s:8080 1" % GENUINE,
              (channel, records(side["genuine"]["pairing"][1])))

        # The impostor claims SN-REAL at its own address by both paths.
        impostor_discovery, impostor_record = side["impostor"]["discovery"]
        impostor_discovery.send(json.dumps({"exchange": {"to": REGISTER}}))
        impostor_discovery.send(json.dumps({"announce": {"to": REGISTER}}))
        kinds = lambda: [r["kind"] for r in records(impostor_record)]  # noqa: E731
        check("the register answered the impostor's exchange and called it back",
              wait_for(lambda: "exchange_reply" in kinds() and "exchange_request" in kinds(), 15), kinds())
        time.sleep(1.0)
        channel = register.ask("wait-channel %s %s:8080 1" % (SN, GENUINE))
        check("the paired terminal keeps .2 and its pairing", channel == "channel %s:8080 1" % GENUINE, channel)
        def log():
            return "".join(open(p, encoding="utf-8", errors="replace").read()
                           for p in glob.glob(os.path.join(work, "Log*.txt")))

        check("the log names the refused move", MOVE_LINE in log(), log()[-1500:])

        # The impostor cancels SN-REAL's pairing from its own address: the register answers, logs the
        # refusal and keeps every pairing, key and pinned-address row as it was.
        rows = register.ask("rows " + SN)
        check("the paired terminal has one pairing, key and pinned-address row", rows.startswith("rows 1 1 1 "), rows)
        side["impostor"]["pairing"][0].send(json.dumps({"cancel": {"to": REGISTER, "from": IMPOSTOR}}))
        check("the register refuses the impostor's cancel_auth",
              wait_for(lambda: REFUSED_CANCEL_LINE in log(), 15), log()[-1500:])
        after = register.ask("rows " + SN)
        check("the pairing, key and pinned-address rows are unchanged, byte for byte", after == rows, (rows, after))

        outcome = register.ask("pay %s 30" % SN)
        genuine_http = records(side["genuine"]["http"][1])
        impostor_http = records(side["impostor"]["http"][1])
        check("the payment by serial number reaches .2 and succeeds",
              outcome == "result SUCC" and len(genuine_http) == 1 and not impostor_http,
              (outcome, len(genuine_http), len(impostor_http)))

        check("the terminal pairs again from .3", pair("impostor", "87654321") == "confirmed")
        channel = register.ask("wait-channel %s %s:8080 20" % (SN, IMPOSTOR))
        check("pairing again moves it to .3", channel == "channel %s:8080 1" % IMPOSTOR, channel)
        outcome = register.ask("pay %s 30" % SN)
        check("the next payment goes to .3", outcome == "result SUCC" and len(records(side["impostor"]["http"][1])) == 1,
              outcome)
        register.ask("stop")

        if not all(ok for _, ok in checks):
            return 1
        print("passed")
        return 0
    finally:
        for p in running:
            p.close()
        ip("netns", "del", a)
        ip("netns", "del", b)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
