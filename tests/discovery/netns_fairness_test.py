#!/usr/bin/env python3
"""No stranger keeps a new terminal out of the register's LAN intake: two network namespaces this
test makes.

The register (netns_hijack_probe) runs in one namespace at 10.252.0.1/16; the other holds a
stranger with hundreds of addresses (netns_stranger.py), which also plays the genuine terminals.
Each stage starts a fresh register:

  1. one address floods signed exchange documents for 4 made-up serial numbers, as fast as it
     can (8 loops, each waiting 0.3 s at most for its answer); a new terminal sending its document
     once a second is stored within 10 s of the first (on a quiet machine: the bound grows with the
     build's slowness and the load, as the C++ tests' waits do);
  2. the same from 50 addresses (3 loops each);
  3. churn from 200 addresses, 4 silent connections each, opened again as the register closes
     them; of 30 documents sent in two pieces 200 ms apart, at least 29 are read (answered within
     10 s on a quiet machine, grown as the bound of stage 1: the register answers a document only
     once it has taken it in);
  4. with the host's discovery running, documents whose serial number or model is not well-formed
     UTF-8, holds a bidirectional control, or is a look-alike with a blank: none is stored or
     reported, while clean ones are.

Exit 0: passed; 77: skipped (namespaces cannot be created here), with the reason; 1: failed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_bench import StrangerBench  # noqa: E402
from netns_test import namespace_test_arguments, patient  # noqa: E402

REGISTER = "10.252.0.1"
GENUINE = "10.252.0.2"
NEWCOMERS = ["10.252.0.3", "10.252.0.4"]
CONSTANT = "314159"
ONE_FLOODER = ["10.252.1.1"]
FLOODERS = ["10.252.2.%d" % n for n in range(1, 51)]
CHURNERS = ["10.252.3.%d" % n for n in range(1, 201)]
TEXT_SENDER = "10.252.4.1"
MALFORMED = ["not-utf8", "lone-surrogate", "cut-sequence", "rtl-override", "isolate-in-model", "look-alike"]
STORED_BOUND_S = 10.0
PIECES = 30
PIECES_READ = 29
PIECE_ANSWER_S = 10.0


def load():
    return "load %.1f" % os.getloadavg()[0]


def main():
    args = namespace_test_arguments()
    extra = NEWCOMERS + ONE_FLOODER + FLOODERS + CHURNERS + [TEXT_SENDER]
    with StrangerBench(args, ("tb-areg-", "tb-aterm-", "tbar", "tbat"), REGISTER, GENUINE, extra, CONSTANT,
                       "tallybrook-fairness-") as bench:
        check, register, stranger, stop = bench.check, bench.register, bench.stranger, bench.stop

        # 1 and 2. Floods of signed documents, each loop waiting a moment for its answer and going on;
        # a new terminal once a second.
        for flooders, threads, newcomer, sn in ((ONE_FLOODER, 8, NEWCOMERS[0], "GEN-ONE"),
                                                (FLOODERS, 3, NEWCOMERS[1], "GEN-FIFTY")):
            reg, s = register(), stranger()
            s.ask("flood %s %d 0.3" % (",".join(flooders), threads))
            time.sleep(2.0)  # the flood is under way before the terminal comes
            started = time.monotonic()
            s.ask("steady %s %s" % (newcomer, sn))
            stored = reg.ask("wait-stored %s 120" % sn)
            took = time.monotonic() - started
            sent = s.ask("steady-stop")
            flooded = s.ask("flood-stop")
            bound = patient(STORED_BOUND_S, args.build_factor)
            check("with %d addresses flooding, a new terminal sending once a second is stored within %.0f s" %
                  (len(flooders), bound),
                  stored.startswith("stored %s:8080" % newcomer) and took < bound,
                  "%.1f s, its documents %s, the flood %s, %s" % (took, sent, flooded, load()))
            stop(reg, s)

        # 3. Churn from 200 addresses; a genuine document in two pieces, thirty times.
        reg, s = register(), stranger()
        churning = s.ask("churn %s 4" % ",".join(CHURNERS))
        time.sleep(2.0)  # the register is at its cap and closing connections
        read = 0
        outcomes = []
        for _ in range(PIECES):
            wait = patient(PIECE_ANSWER_S, args.build_factor)
            answer = s.ask("pieces %s GEN-PIECES 200 %.1f" % (GENUINE, wait))
            read += answer.startswith("answered") and answer.endswith("True")
            outcomes.append(answer)
        reopened = s.ask("churn-stop")
        failed = [o for o in outcomes if not (o.startswith("answered") and o.endswith("True"))]
        check("under churn from 200 addresses (%s) at least %d of %d documents in two pieces are read" %
              (churning, PIECES_READ, PIECES), read >= PIECES_READ,
              "%d read, %s, %s; not read: %s" % (read, reopened, load(), failed))
        stop(reg, s)

        # 4. Text that is no clean UTF-8, reorders what is shown, or a look-alike.
        reg, s = register("discover-start"), stranger()
        clean = s.ask("exchange %s LOOK-1 20" % TEXT_SENDER)
        for case in MALFORMED:
            s.ask("malformed %s %s 20" % (TEXT_SENDER, case))
        clean += " / " + s.ask("exchange %s CLEAN-1 20" % TEXT_SENDER)
        check("the clean documents are stored", reg.ask("wait-stored CLEAN-1 20").startswith("stored") and
              reg.ask("wait-stored LOOK-1 1").startswith("stored"), clean)
        in_store = reg.ask("stored-sns")[len("stored "):].split(",")
        report = reg.ask("discover-stop")[len("report "):].split(",")
        unclean = lambda sns: [sn for sn in sns if sn.startswith("BAD-") or sn.startswith("LOOK-1\\")]  # noqa: E731
        check("no malformed document is stored", not unclean(in_store), in_store)
        check("none is reported, the clean ones are", not unclean(report) and {"LOOK-1", "CLEAN-1"} <= set(report),
              report)
        stop(reg, s)
        return bench.result()


if __name__ == "__main__":
    sys.exit(main())
