#!/usr/bin/env python3
"""Claims a loopback block for one test run: picks a second octet R (1..254) at random that no
other run on this machine holds, prints it, and holds it until every reader of its standard
output has gone (scripts/test.sh keeps the pipe open in itself and in every test it starts).

The claim is an abstract Unix socket named after R: it leaves no file behind, and the kernel
gives it up when this process ends, however the run ends.
"""

import random
import select
import socket
import sys


def main():
    for octet in random.sample(range(1, 255), 254):
        claim = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            claim.bind("\0tallybrook-test-loopback-%d" % octet)
        except OSError:
            claim.close()
            continue
        print(octet, flush=True)
        # The write end of a pipe reports an error once no reader is left.
        watch = select.poll()
        watch.register(sys.stdout.fileno(), select.POLLERR)
        while not watch.poll():
            pass
        return 0
    sys.exit("claim_loopback.py: every loopback block is held by another run")


if __name__ == "__main__":
    sys.exit(main())
