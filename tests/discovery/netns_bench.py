"""The bench of the namespace tests that set strangers on the register: two network namespaces
joined by a veth pair, the register's at REGISTER/16 and the strangers' at GENUINE/16 with every
extra address the test names; a work folder holding the register's host folder. It starts the
register (netns_hijack_probe) and the stranger (netns_stranger.py), pairs a genuine terminal with
the register when asked, stops them, keeps the test's checks, and removes everything at the end.

    with StrangerBench(args, ("tb-freg-", "tb-fterm-", "tbfr", "tbft"), REGISTER, GENUINE, extra,
                       CONSTANT, "tallybrook-flood-") as bench:
        reg, s = bench.register(), bench.stranger()
        bench.check("...", ok, detail)
        bench.stop(reg, s)
        return bench.result()

routed: the register keeps its /24 and reaches the rest of the /16 through GENUINE's side, so
that its namespace needs no neighbour entry per stranger address: the kernel's neighbour table
(1,024 entries by default) is shared by every namespace, and thousands of strangers on the link
would overflow it for every test running beside this one.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_hijack_test import Process  # noqa: E402
from netns_test import create_namespaces, ip, make_register_folder, skip  # noqa: E402

def case_argument(cases):
    """The --case argument, one of cases, taken off the command line."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--case", choices=sorted(cases), required=True)
    known, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    return known.case


def load():
    return "load %.1f" % os.getloadavg()[0]


STRANGER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "netns_stranger.py")


class StrangerBench:
    def __init__(self, args, names, register, genuine, extra, constant, prefix, routed=False):
        self.args, self.names, self.register_address, self.genuine = args, names, register, genuine
        self.routed = routed
        self.extra, self.constant, self.prefix = extra, constant, prefix
        self.tag = str(os.getpid() % 100000)
        self.running = []
        self.checks = []

    def __enter__(self):
        self.a, self.b, error = create_namespaces(self.tag, self.register_address, [self.genuine], self.names)
        self.work = tempfile.mkdtemp(prefix=self.prefix)
        try:
            if error:
                skip("cannot create network namespaces here: " + error)
            for ns, dev, address in ((self.a, self.names[2] + self.tag, self.register_address),
                                     (self.b, self.names[3] + self.tag, self.genuine)):
                if ns == self.a and self.routed:
                    ip("-n", ns, "route", "add", address.rsplit(".", 2)[0] + ".0.0/16", "via", self.genuine)
                    continue
                ip("-n", ns, "addr", "del", address + "/24", "dev", dev)
                ip("-n", ns, "addr", "add", address + "/16", "broadcast", "+", "dev", dev)
            batch = "".join("addr add %s/16 dev %s\n" % (x, self.names[3] + self.tag) for x in self.extra)
            result = subprocess.run(["ip", "-n", self.b, "-batch", "-"], input=batch, capture_output=True, text=True)
            if result.returncode != 0:
                skip("cannot add the stranger's addresses: " + result.stderr.strip())
        except BaseException:
            self.__exit__(None, None, None)
            raise
        self.env = dict(os.environ, TALLYBROOK_HOST_DIR=make_register_folder(self.work, self.constant))
        return self

    def __exit__(self, *exception):
        for p in self.running:
            p.close()
        ip("netns", "del", self.a)
        ip("netns", "del", self.b)
        shutil.rmtree(self.work, ignore_errors=True)
        return False

    def check(self, name, ok, detail=""):
        self.checks.append(ok)
        print(("ok      " if ok else "FAILED  ") + name + ("   " + str(detail) if detail else ""), flush=True)

    def result(self):
        return 0 if all(self.checks) else 1

    def start(self, argv, namespace, cwd=None, environment=None, ready="READY"):
        """A program in namespace (self.a or self.b), once it says ready (when ready is not None)."""
        p = Process(namespace, argv, cwd=cwd, env=environment)
        self.running.append(p)
        if ready is not None and p.line(ready) is None:
            raise RuntimeError("%s did not start" % argv[0])
        return p

    def register(self, command="start"):
        """A fresh register, its discovery started by command ("start", or "discover-start" for the
        host's discovery)."""
        r = self.start([self.args.probe], self.a, cwd=self.work, environment=self.env, ready=None)
        self.check("the register started" + ("" if command == "start" else " (%s)" % command),
                   r.ask(command) == "started")
        return r

    def paired_terminal(self, register_process, sn, code="12345678"):
        """The genuine terminal sn at GENUINE (the simulated terminal's discovery, pairing and payment
        sides), stored and paired with the register; returns its payment side's record file, or
        None when it could not be paired (checked)."""
        service = {"serviceType": "Purchase", "serviceId": "pay", "packageName": "com.pay", "serviceName": "Pay",
                   "serviceTypeName": "Sale", "sn": sn}
        sides = {}
        for mode, extra, script in (("discovery", [], {"constant": self.constant, "sn": sn, "services": [service]}),
                                    ("pairing", ["--tcp-port", "9422"], {"sn": sn, "master_key": "00" * 32}),
                                    ("http", ["--port", "8080"], None)):
            record = os.path.join(self.work, "%s-%s.jsonl" % (sn, mode))
            argv = [sys.executable, self.args.sim, mode, "--host", self.genuine, "--record", record] + extra
            if script is not None:
                path = os.path.join(self.work, "%s-%s.json" % (sn, mode))
                with open(path, "w") as f:
                    json.dump(script, f)
                argv += ["--script", path]
            sides[mode] = (self.start(argv, self.b), record)
        sides["discovery"][0].send(json.dumps({"announce": {"to": self.register_address}}))
        stored = register_process.ask("wait-stored %s 30" % sn)
        sides["pairing"][0].send(json.dumps({"pair": {"to": self.register_address, "from": self.genuine,
                                                     "code": code}}))
        confirmed = register_process.ask("confirm-code %s 30" % code[4:])
        channel = register_process.ask("wait-channel %s %s:8080 30" % (sn, self.genuine))
        paired = channel == "channel %s:8080 1" % self.genuine
        self.check("the genuine terminal %s is stored and paired at %s" % (sn, self.genuine), paired,
                   (stored, confirmed, channel))
        return sides["http"][1] if paired else None

    def stranger(self):
        return self.start([sys.executable, STRANGER_SCRIPT, self.register_address, self.constant], self.b,
                          ready="= ready")

    def stop(self, register_process, *others):
        register_process.ask("stop")
        for p in (register_process,) + others:
            p.close()
            self.running.remove(p)
