#!/usr/bin/env python3
"""Every sender in its turn: no group of strangers keeps a new terminal from being called back or
read, between two network namespaces this test makes.

The register (netns_hijack_probe, with its selection window) runs in one namespace at
10.253.0.1/16, with the genuine terminal SN-PAID paired at 10.253.0.2; the other namespace holds a
stranger with hundreds of addresses (netns_stranger.py), which also plays the new terminals. One
case a run (--case):

  slow-answerers         500 addresses announce every 0.5 s and answer each connect-back just
                         before the register gives up on it (1.85 s, 4.8 s once they answered
                         one), with a document the register does not store;
  stored-slow-answerers  100 addresses, each first stored by one signed exchange document of its
                         own, then announce and answer as above, with that document;
  single-connections     300 addresses hold one silent connection each, opened again as soon as
                         the register closes it;
  document-flood         300 addresses send signed exchange documents on 4 connections each, each
                         connection opened again as soon as its answer came.

Once the attack has run 30 s, a new terminal that only announces itself (every 3 s) and one that
only opens exchanges (every 1.5 s) are each stored within 10 s of their first datagram or document
(on a quiet machine: the bound grows with the build's slowness and the load, as the C++ tests'
waits do); under the document flood, twelve such newcomers one after another, each within that
bound. Throughout, the paired terminal is paid at its address (during the attack and after the
newcomers), the register holds fewer than 512 descriptors and less than 64 MB, and its log grows
less than 1 KB a second.

Exit 0: passed; 77: skipped (namespaces cannot be created here), with the reason; 1: failed.
"""

import glob
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_bench import StrangerBench, case_argument, load  # noqa: E402
from netns_test import namespace_test_arguments, patient, records  # noqa: E402

REGISTER = "10.253.0.1"
GENUINE = "10.253.0.2"
CONSTANT = "314159"
PAID_SN = "SN-PAID"
NEWCOMERS = ["10.253.0.%d" % n for n in range(10, 22)]
ATTACK_S = 30.0
STORED_BOUND_S = 10.0
MAX_DESCRIPTORS = 512
MAX_RSS_KB = 64 * 1024
MAX_LOG_BYTES_PER_S = 1024
SAMPLE_EVERY_S = 2.0


WHAT_IT_DOES = {"announces": "announces itself", "opens": "opens exchanges"}


def strangers(count):
    return ["10.253.%d.%d" % (1 + n // 250, 1 + n % 250) for n in range(count)]


# case -> (stranger addresses, the stranger's commands that start the attack, the one that tells
# what the attack did, the newcomers' kinds)
CASES = {
    "slow-answerers": (strangers(500), lambda a: ["slow %s 1.85 4.8 unsigned" % a], "slow-answers",
                       ["announces", "opens"]),
    "stored-slow-answerers": (strangers(100), lambda a: ["stored %s" % a, "slow %s 1.85 4.8 signed" % a],
                              "slow-answers", ["announces", "opens"]),
    "single-connections": (strangers(300), lambda a: ["churn %s 1" % a], "churn-stop", ["announces", "opens"]),
    "document-flood": (strangers(300), lambda a: ["flood-fast %s 4 5" % a], "flood-fast-stop",
                       ["announces", "opens"] * 6),
}


def main():
    case = case_argument(CASES)
    args = namespace_test_arguments()
    addresses, attack, tell, kinds = CASES[case]
    with StrangerBench(args, ("tb-nreg-", "tb-nterm-", "tbnr", "tbnt"), REGISTER, GENUINE, addresses + NEWCOMERS,
                       CONSTANT, "tallybrook-turns-") as bench:
        check = bench.check
        reg = bench.register()
        payments = bench.paired_terminal(reg, PAID_SN)
        if payments is None:
            return bench.result()

        def log_size():
            return sum(os.path.getsize(p) for p in glob.glob(os.path.join(bench.work, "Log*.txt")))

        samples = []

        def sample():
            words = reg.ask("resources").split()
            samples.append((int(words[1]), int(words[2])))

        def pay(when):
            before = len(records(payments))
            outcome = reg.ask("pay %s 60" % PAID_SN)
            check("%s the paired terminal is paid at its address" % when,
                  outcome == "result SUCC" and len(records(payments)) == before + 1, outcome)

        s = bench.stranger()
        started = time.monotonic()
        logged_before = log_size()
        for command in attack(",".join(addresses)):
            print("%s: %s" % (command.split()[0], s.ask(command)), flush=True)
        paid = False
        while time.monotonic() - started < ATTACK_S:
            sample()
            if not paid and time.monotonic() - started >= ATTACK_S / 2:
                pay("during the attack,")
                paid = True
            time.sleep(SAMPLE_EVERY_S)

        bound = patient(STORED_BOUND_S, args.build_factor)
        for n, kind in enumerate(kinds):
            sn = "NEW-%d-%s" % (n, kind)
            came = time.monotonic()
            s.ask("newcomer %s %s %s" % (NEWCOMERS[n], sn, kind))
            stored = reg.ask("wait-stored %s %d" % (sn, int(bound * 2)))
            took = time.monotonic() - came
            check("after %.0f s of %s, a newcomer that only %s is stored within %.0f s" %
                  (ATTACK_S, case, WHAT_IT_DOES[kind], bound),
                  stored.startswith("stored %s:8080" % NEWCOMERS[n]) and took < bound,
                  "%.1f s, %s" % (took, load()))
            sample()
        s.ask("newcomers-stop")
        print("the attack: %s" % s.ask(tell), flush=True)
        pay("after the newcomers,")
        sample()
        rate = (log_size() - logged_before) / (time.monotonic() - started)
        descriptors = max(d for d, _ in samples)
        rss = max(r for _, r in samples)
        check("the register holds fewer than %d descriptors" % MAX_DESCRIPTORS, descriptors < MAX_DESCRIPTORS,
              "at most %d" % descriptors)
        check("and less than %d MB" % (MAX_RSS_KB // 1024), rss < MAX_RSS_KB, "at most %d KB" % rss)
        check("its log grows less than %d bytes a second" % MAX_LOG_BYTES_PER_S, rate < MAX_LOG_BYTES_PER_S,
              "%.0f bytes a second" % rate)
        print("%s: descriptors at most %d, resident memory at most %d KB, log %.0f bytes a second, %s" %
              (case, descriptors, rss, rate, load()), flush=True)
        bench.stop(reg, s)
        return bench.result()


if __name__ == "__main__":
    sys.exit(main())
