#!/usr/bin/env python3
"""A careless C host against the simulated terminal (tests/integration/lifetime_host.c):

  - it unloads the library right after starting a payment, RUNS times: no crash, and the one
    callback still comes;
  - it returns from main while the reply is in flight, RUNS times: no crash, and the exit is not
    held up waiting for the terminal (the terminal of every other run never answers, so an exit
    that waited for it would not end before the hang limit);
  - it loads, pays and unloads RUNS times, and loads, reads the journal and unloads RUNS times:
    the number of open descriptors after the last cycles stays where the first ones left it.

A sanitizer report aborts the host, so in the sanitizer builds each run is also a memory check.
Each host mostly waits (for the terminal, for its moment to exit), so several run at once; the
journal cycles run beside the payment cycles.

  lifetime_host_test.py --host PROGRAM --library LIBRARY --sim SIMTERM [--runs N]
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time

EXIT_HANG_LIMIT_S = 60  # only a hang: the silent terminal answers long after it
SILENT_TERMINAL_MS = 3600 * 1000
UNLOAD_HOSTS_AT_ONCE = 4
EXITING_HOSTS_AT_ONCE = 2


def fail(message, output=""):
    print("FAIL:", message)
    if output:
        print(output)
    sys.exit(1)


def reply(delay_ms):
    body = ("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><XchgId>{{XchgId}}</XchgId>"
            "<MsgFctn>SFSP</MsgFctn></Hdr><SvcRspn><PmtRspn/><Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn>"
            "</SaleToPOISvcRspn></Document>")
    return {"replies": [{"status": 200, "body": body, "delay_ms": delay_ms}]}


def start_sim(sim, folder, name, delay_ms):
    script = os.path.join(folder, name + ".json")
    with open(script, "w") as f:
        json.dump(reply(delay_ms), f)
    # The terminal's own complaints about hosts that went away are no concern here.
    process = subprocess.Popen([sys.executable, sim, "http", "--script", script], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    ready = process.stdout.readline().split()
    if len(ready) < 4 or ready[0] != "READY":
        process.kill()
        fail("the simulated terminal did not start: %r" % ready)
    return process, ready[2], ready[3]


def run(args, env, arguments, limit=60):
    try:
        done = subprocess.run([args.host, args.library] + arguments, env=env, capture_output=True, text=True,
                              timeout=limit)
    except subprocess.TimeoutExpired:
        fail("%s did not end within %d s" % (" ".join(arguments), limit))
    ended = time.monotonic()  # the same clock the host reads
    output = done.stdout + done.stderr
    if done.returncode != 0:
        fail("%s ended with %d" % (" ".join(arguments), done.returncode), output)
    return ended, output


def exit_duration(ended, output):
    for line in output.splitlines():
        if line.startswith("exit at "):
            return ended - float(line.split()[2])
    fail("the host did not say when its exit began", output)


def main():
    parser = argparse.ArgumentParser()
    for name in ("host", "library", "sim"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=100)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tallybrook-lifetime-") as folder:
        env = dict(os.environ, TALLYBROOK_HOST_DIR=folder)
        quick, quick_host, quick_port = start_sim(args.sim, folder, "quick", 50)
        slow, slow_host, slow_port = start_sim(args.sim, folder, "silent", SILENT_TERMINAL_MS)
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=UNLOAD_HOSTS_AT_ONCE) as pool:
                list(pool.map(lambda i: run(args, env, ["unload", quick_host, quick_port]), range(args.runs)))
            print("unload during a LAN exchange: %d runs, no crash, one callback each" % args.runs)

            def exit_run(i):
                # Half the runs exit around the moment the reply comes, half with no reply to come.
                delay = 20 + (i % 9) * 5
                host, port = (quick_host, quick_port) if i % 2 == 0 else (slow_host, slow_port)
                return exit_duration(*run(args, env, ["exit", host, port, str(delay)], EXIT_HANG_LIMIT_S + 60))

            with concurrent.futures.ThreadPoolExecutor(max_workers=EXITING_HOSTS_AT_ONCE) as pool:
                slowest = max(pool.map(exit_run, range(args.runs)))
            if slowest > EXIT_HANG_LIMIT_S:
                fail("an exit with a reply in flight took %.2f s: it waited for the terminal" % slowest)
            print("exit with a reply in flight: %d runs, no crash, slowest %.2f s" % (args.runs, slowest))

            with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                cycles = pool.submit(run, args, env, ["cycles", quick_host, quick_port, str(args.runs)], 600)
                store_cycles = pool.submit(run, args, env, ["store-cycles", str(args.runs)], 600)
                for done in (cycles, store_cycles):
                    print(done.result()[1].strip())
        finally:
            for process in (quick, slow):
                process.terminate()
                process.wait(timeout=10)
    print("ok")


if __name__ == "__main__":
    main()
