#!/usr/bin/env python3
"""LAN discovery with real broadcast, between two network namespaces this test creates.

The register (netns_probe, the library with no test address) runs in one namespace at
198.51.100.1/24, the simulated terminal in the other at 198.51.100.2/24, joined by a veth pair;
nothing leaves the two namespaces, which are removed at the end. Both announce to 198.51.100.255:
the register answers the terminal's announcement with an exchange and stores the terminal, and
the terminal, hearing the register's announcement, opens an exchange towards it.

Exit 0: passed; 77: skipped (namespaces cannot be created here: not root, no `ip`, or no
permission), with the reason; 1: failed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
REGISTER = "198.51.100.1"
TERMINAL = "198.51.100.2"
BROADCAST = "198.51.100.255"
CONSTANT = "314159"
TERMINAL_SN = "SIM-NS"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def ip(*args):
    return subprocess.run(["ip"] + list(args), capture_output=True, text=True)


def create_namespaces(tag, register, terminals, names=("tb-reg-", "tb-term-", "tbr", "tbt")):
    """Two namespaces joined by a veth pair: the register's at register, the terminals' side at each
    address of terminals (the first with the subnet's broadcast). Returns (a, b, error)."""
    a, b = names[0] + tag, names[1] + tag
    veth_a, veth_b = names[2] + tag, names[3] + tag
    steps = [
        ("netns", "add", a), ("netns", "add", b),
        ("link", "add", veth_a, "type", "veth", "peer", "name", veth_b),
        ("link", "set", veth_a, "netns", a), ("link", "set", veth_b, "netns", b),
        ("-n", a, "addr", "add", register + "/24", "broadcast", "+", "dev", veth_a),
        ("-n", b, "addr", "add", terminals[0] + "/24", "broadcast", "+", "dev", veth_b),
    ]
    steps += [("-n", b, "addr", "add", extra + "/24", "dev", veth_b) for extra in terminals[1:]]
    steps += [
        ("-n", a, "link", "set", veth_a, "up"), ("-n", b, "link", "set", veth_b, "up"),
        ("-n", a, "link", "set", "lo", "up"), ("-n", b, "link", "set", "lo", "up"),
    ]
    for step in steps:
        result = ip(*step)
        if result.returncode != 0:
            return a, b, "ip %s: %s" % (" ".join(step), result.stderr.strip())
    return a, b, None


def make_register_folder(work, constant):
    """The register's host folder under work, with its private tallybrook.conf."""
    host = os.path.join(work, "register")
    os.mkdir(host)
    with open(os.path.join(host, "tallybrook.conf"), "w") as f:
        f.write("[discovery]\nAnnouncementConstant=%s\n[pairing]\nMasterKey=%s\nDataKeyMask=36\nHmacKeyMask=5C\n"
                % (constant, "00" * 32))
    os.chmod(os.path.join(host, "tallybrook.conf"), 0o600)
    return host


def records(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_for(predicate, seconds):
    """Polls predicate until it holds or seconds (only a hang limit) have passed."""
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def patient(seconds, build_factor):
    """A bound of seconds on a quiet machine, grown with the build's slowness and the load per core
    (1 to 4 times), 8 times at most: the scaling of the C++ tests' waits."""
    load = os.getloadavg()[0] / (os.cpu_count() or 1)
    return seconds * min(8.0, build_factor * min(4.0, max(1.0, load)))


def namespace_test_arguments():
    """--probe and --sim (made absolute); skips the test where namespaces cannot be made."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--build-factor", type=float, default=1.0,
                        help="how many times slower than Release the probe's build runs")
    args = parser.parse_args()
    args.probe, args.sim = os.path.abspath(args.probe), os.path.abspath(args.sim)
    if os.geteuid() != 0:
        skip("network namespaces need root")
    if shutil.which("ip") is None:
        skip("the ip command (iproute2) is not installed")
    return args


def main():
    args = namespace_test_arguments()

    tag = str(os.getpid() % 100000)
    a, b, error = create_namespaces(tag, REGISTER, [TERMINAL])
    work = tempfile.mkdtemp(prefix="tallybrook-netns-")
    sim = None
    try:
        if error:
            skip("cannot create network namespaces here: " + error)
        host = make_register_folder(work, CONSTANT)
        config = os.path.join(work, "terminal.json")
        record = os.path.join(work, "terminal.jsonl")
        with open(config, "w") as f:
            json.dump({"constant": CONSTANT, "sn": TERMINAL_SN, "exchange_on_announcement": True,
                       # Once a second until the test ends (120 s at most, a hang limit): however
                       # late the register starts listening, it hears one.
                       "announce": {"to": BROADCAST, "count": 120, "interval_ms": 1000}}, f)
        sim = subprocess.Popen(["ip", "netns", "exec", b, sys.executable, args.sim, "discovery", "--host", "0.0.0.0",
                                "--advertise", TERMINAL, "--script", config, "--record", record],
                               stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
        ready = sim.stdout.readline()
        if not ready.startswith("READY"):
            print("the simulated terminal did not start: %r" % ready)
            return 1
        env = dict(os.environ, TALLYBROOK_HOST_DIR=host)
        # The probe runs discovery until its input ends: once it has stored the terminal, and the
        # terminal has seen both directions (or a hang limit passed).
        probe = subprocess.Popen(["ip", "netns", "exec", a, args.probe, TERMINAL_SN, "60"], env=env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        stored = probe.stdout.readline().strip()
        print(stored)
        terminal_checks = [
            ("the terminal heard a signed broadcast from the register",
             lambda seen: any(r["kind"] == "announcement" and r["from"] == REGISTER and r["signature_ok"]
                              for r in seen)),
            ("the register opened an exchange on the terminal's broadcast",
             lambda seen: any(r["kind"] == "exchange_request" and r["from"] == REGISTER and r["signature_ok"]
                              for r in seen)),
            ("the register answered the terminal's exchange",
             lambda seen: any(r["kind"] == "exchange_reply" and r["from"] == REGISTER and r["signature_ok"]
                              for r in seen)),
        ]
        if stored:
            wait_for(lambda: all(check(records(record)) for _, check in terminal_checks), 60)
        _, probe_errors = probe.communicate(timeout=60)  # closes the probe's input first
        seen = records(record)
        kinds = [r["kind"] for r in seen]
        checks = [("the register stored the terminal at its address",
                   probe.returncode == 0 and stored == "stored %s:8080 0" % TERMINAL)]
        checks += [(name, check(seen)) for name, check in terminal_checks]
        failed = [name for name, ok in checks if not ok]
        for name, ok in checks:
            print(("ok      " if ok else "FAILED  ") + name)
        if failed:
            print("terminal saw: %s" % kinds)
            for r in seen:
                if r["kind"] == "exchange_request":
                    print("exchange request from %s, signature %s: %s" % (r["from"], r["signature_ok"], r["text"][:400]))
            print(probe_errors[-2000:])
            return 1
        print("passed")
        return 0
    finally:
        if sim is not None:
            sim.kill()
            sim.wait()
        ip("netns", "del", a)
        ip("netns", "del", b)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
