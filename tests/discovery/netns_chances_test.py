#!/usr/bin/env python3
"""Every chance counts: strangers that hang up unread, answer slowly or bring more serial numbers
than the store holds keep no stored terminal from the register, between two network namespaces
this test makes.

The register (netns_hijack_probe) runs in one namespace at 10.254.0.1/24, reaching the rest of
10.254.0.0/16 through the other namespace, which holds a stranger with up to 2,000 addresses
(netns_stranger.py) that also plays the stored terminals. One case a run (--case), each over a
window of 40 s:

  ghosts-closing    300 addresses each hold one connection, close it unread 1.9 s after it came
                    up (before the register has given up on it) and open another at once; a stored
                    terminal opening an exchange every 1.5 s is answered with no gap above 5 s;
  ghosts-resetting  the same from 2,000 addresses resetting theirs after 0.05 s;
  slow-answerers    500 addresses announce every 0.5 s and answer each connect-back just before
                    the register gives up on it; a stored terminal that only announces itself
                    (every 3 s) is called back with no gap above 30 s;
  many-serials      150 addresses each announce every 0.5 s and answer each connect-back at once
                    with a signed exchange document of a serial number of its own, also sent to the
                    register all at once: the store holds at most 100 terminals;
  mixed             2,000 addresses at once: 500 slow answerers, 200 claiming the paired
                    terminal's serial number, 300 holding silent connections, 500 flooding
                    documents on 4 connections each, 500 announcing and never answering; the
                    paired terminal is paid at its address, the register's log grows less than
                    1 KB a second, and its mean processor use is printed.

Each gap counts from the moment the attack has run a few seconds, the gap from there to the first
answer and from the last to the window's end included.

Exit 0: passed; 77: skipped (namespaces cannot be created here), with the reason; 1: failed.
"""

import collections
import glob
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_bench import StrangerBench, case_argument, load  # noqa: E402
from netns_test import namespace_test_arguments, records  # noqa: E402

REGISTER = "10.254.0.1"
GENUINE = "10.254.0.2"
STORED = "10.254.0.3"
CONSTANT = "314159"
PAID_SN = "SN-PAID"
STORED_SN = "SN-STORED"
SETTLE_S = 3.0
WINDOW_S = 40.0
LARGEST_ANSWER_GAP_S = 5.0
LARGEST_CALL_GAP_S = 30.0
MAX_STORED = 100
SERIALS = 150
SERIALS_S = 15.0
MAX_LOG_BYTES_PER_S = 1024
PAY_EVERY_S = 10.0


def strangers(count, first=0):
    return ["10.254.%d.%d" % (1 + n // 250, 1 + n % 250) for n in range(first, first + count)]


def gaps(s):
    """(answers, largest gap, connect-backs, largest gap) since the stranger's mark."""
    words = s.ask("gaps").split()
    return int(words[1]), float(words[2]), int(words[3]), float(words[4])


def stored_terminal_under(bench, kind, attack):
    """A fresh register with a stored terminal of kind ("opener" or "announcer") at STORED, then the
    stranger's attack command; after the window, (register, stranger, gaps since the mark)."""
    reg, s = bench.register(), bench.stranger()
    print("%s: %s" % (kind, s.ask("%s %s %s" % (kind, STORED, STORED_SN))), flush=True)
    bench.check("the %s is stored" % kind, reg.ask("wait-stored %s 30" % STORED_SN).startswith("stored"))
    print("%s: %s" % (attack.split()[0], s.ask(attack)), flush=True)
    time.sleep(SETTLE_S)
    s.ask("mark")
    time.sleep(WINDOW_S)
    return reg, s, gaps(s)


def ghosts_case(bench, count, close_s, how):
    reg, s, (answers, largest, _, _) = stored_terminal_under(
        bench, "opener", "ghosts %s %s %s" % (",".join(strangers(count)), close_s, how))
    print("ghosts: %s" % s.ask("ghosts-stop"), flush=True)
    bench.check("under %d addresses each closing its connection unread (%s) after %s s, the stored terminal "
                "opening an exchange every 1.5 s is answered with no gap above %.0f s" %
                (count, how, close_s, LARGEST_ANSWER_GAP_S), largest <= LARGEST_ANSWER_GAP_S,
                "%d answers in %.0f s, the largest gap %.1f s, %s" % (answers, WINDOW_S, largest, load()))
    bench.stop(reg, s)


def slow_answerers_case(bench):
    reg, s, (_, _, calls, largest) = stored_terminal_under(
        bench, "announcer", "slow %s 1.85 4.8 unsigned" % ",".join(strangers(500)))
    print("the attack: %s" % s.ask("slow-answers"), flush=True)
    bench.check("under 500 slow answerers, the stored terminal that only announces itself is called back with "
                "no gap above %.0f s" % LARGEST_CALL_GAP_S, largest <= LARGEST_CALL_GAP_S,
                "%d connect-backs in %.0f s, the largest gap %.1f s, %s" % (calls, WINDOW_S, largest, load()))
    bench.stop(reg, s)


def many_serials_case(bench):
    reg, s = bench.register(), bench.stranger()
    addresses = ",".join(strangers(SERIALS))
    print("slow: %s" % s.ask("slow %s 0 0 signed" % addresses), flush=True)
    print("stored: %s" % s.ask("stored %s" % addresses), flush=True)
    time.sleep(SERIALS_S)
    held = [sn for sn in reg.ask("stored-sns")[len("stored "):].split(",") if sn]
    print("the attack: %s" % s.ask("slow-answers"), flush=True)
    bench.check("after %d serial numbers, each both answering connect-backs at once and sent at once, the store "
                "holds at most %d terminals" % (SERIALS, MAX_STORED), len(held) <= MAX_STORED, "%d held" % len(held))
    bench.stop(reg, s)


def mixed_case(bench):
    reg = bench.register()
    payments = bench.paired_terminal(reg, PAID_SN)
    if payments is None:
        return
    s = bench.stranger()

    def log_size():
        return sum(os.path.getsize(p) for p in glob.glob(os.path.join(bench.work, "Log*.txt")))

    def commonest_lines():
        kinds = collections.Counter()
        for path in glob.glob(os.path.join(bench.work, "Log*.txt")):
            with open(path, "rb") as f:
                for line in f.read().decode("utf-8", "replace").splitlines():
                    kinds[re.sub(r"[0-9]+", "#", line)[:60]] += len(line) + 1
        return kinds.most_common(6)

    def cpu_ms():
        return int(reg.ask("resources").split()[4])

    slow, claim, hold, flood, announce = (strangers(500, 0), strangers(200, 500), strangers(300, 700),
                                          strangers(500, 1000), strangers(500, 1500))
    for command in ("slow %s 1.85 4.8 unsigned" % ",".join(slow), "claim %s %s 5" % (",".join(claim), PAID_SN),
                    "churn %s 1" % ",".join(hold), "flood-fast %s 4 5" % ",".join(flood),
                    "announce %s" % ",".join(announce)):
        print("%s: %s" % (command.split()[0], s.ask(command)), flush=True)
    time.sleep(SETTLE_S)
    started, logged, used = time.monotonic(), log_size(), cpu_ms()
    paid = 0
    while time.monotonic() - started < WINDOW_S:
        before = len(records(payments))
        outcome = reg.ask("pay %s 60" % PAID_SN)
        paid += outcome == "result SUCC" and len(records(payments)) == before + 1
        time.sleep(PAY_EVERY_S)
    elapsed = time.monotonic() - started
    cpu = (cpu_ms() - used) / 10.0 / elapsed
    rate = (log_size() - logged) / elapsed
    print("the attack: %s; %s; %s" % (s.ask("flood-fast-stop"), s.ask("churn-stop"), s.ask("slow-answers")),
          flush=True)
    bench.check("under the mixed attack the paired terminal is paid at its address every time", paid > 0 and
                paid == len(records(payments)), "%d paid" % paid)
    bench.check("the register's log grows less than %d bytes a second" % MAX_LOG_BYTES_PER_S,
                rate < MAX_LOG_BYTES_PER_S, "%.0f bytes a second; its commonest lines: %s" % (rate, commonest_lines()))
    print("mixed attack: the register used %.0f %% of a processor on average over %.0f s, %s" %
          (cpu, elapsed, load()), flush=True)
    bench.stop(reg, s)


CASES = {
    "ghosts-closing": (300, lambda bench: ghosts_case(bench, 300, 1.9, "close")),
    "ghosts-resetting": (2000, lambda bench: ghosts_case(bench, 2000, 0.05, "reset")),
    "slow-answerers": (500, slow_answerers_case),
    "many-serials": (SERIALS, many_serials_case),
    "mixed": (2000, mixed_case),
}


def main():
    case = case_argument(CASES)
    args = namespace_test_arguments()
    count, run = CASES[case]
    with StrangerBench(args, ("tb-creg-", "tb-cterm-", "tbcr", "tbct"), REGISTER, GENUINE,
                       strangers(count) + [STORED], CONSTANT, "tallybrook-chances-", routed=True) as bench:
        run(bench)
        return bench.result()


if __name__ == "__main__":
    sys.exit(main())
