#!/usr/bin/env python3
"""A host that keeps its standard output and standard error for itself
(tests/integration/quiet_host.cpp): after a payment against the simulated terminal, a discovery
started and stopped on the LAN and on USB, and a pairing attempt, both are still empty.

  quiet_host_test.py --host PROGRAM --sim SIMTERM --script SCRIPT
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

# This run's own loopback block (scripts/test.sh claims its second octet), so that another checkout's
# suite running at the same time never binds the same discovery ports.
OCTET = int(os.environ.get("TALLYBROOK_TEST_LOOPBACK") or random.randint(1, 254))
BLOCK = "127.%d.139." % OCTET


def main():
    parser = argparse.ArgumentParser()
    for name in ("host", "sim", "script"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tallybrook-quiet-") as folder:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TALLYBROOK_DEBUG")}
        env["TALLYBROOK_HOST_DIR"] = folder
        sim = subprocess.Popen([sys.executable, args.sim, "http", "--host", BLOCK + "2", "--script", args.script],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            ready = sim.stdout.readline().split()
            if len(ready) < 4 or ready[0] != "READY":
                print("FAIL: the simulated terminal did not start: %r" % ready)
                return 1
            run = subprocess.run([args.host, ready[2], ready[3], BLOCK], env=env, cwd=folder, capture_output=True,
                                 timeout=120)
        finally:
            sim.terminate()
            sim.wait(timeout=10)
    if run.returncode != 0:
        print("FAIL: the host ended with %d" % run.returncode)
        return 1
    for name, text in (("standard output", run.stdout), ("standard error", run.stderr)):
        if text:
            print("FAIL: the library wrote to the host's %s:\n%s" % (name, text.decode(errors="replace")))
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
