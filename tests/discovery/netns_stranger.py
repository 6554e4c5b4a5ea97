#!/usr/bin/env python3
"""A stranger with many addresses on the register's LAN, and a genuine terminal's exchange, run by
netns_flood_test.py inside the terminals' network namespace. Commands on standard input, one
answer line each ("= " and the answer):

  hold ADDRESSES N               N connections to the register's TCP port from ADDRESSES (comma
                                 separated) in turn, half silent, half dripping one blank a second
                                 -> "held K" once K of them are connected
  request-auth FROM              a pairing request (random 1234) from FROM, its answer awaited in
                                 the background -> "sent"
  answer FROM SECONDS            -> "answer CODE MESSAGE SECONDS" | "none" (the request's answer)
  exchange FROM SN SECONDS       a signed exchange document from FROM
                                 -> "answered SECONDS SIGNATURE_OK" | "failed REASON"
  announce ADDRESSES             each address announces itself every second and accepts the
                                 register's connect-backs without ever answering -> "announcing"
  accepted                       -> "accepted N" (connect-backs accepted so far)
"""

import json
import os
import select
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
from discovery_peer import (DISCOVERY_TCP_PORT, DISCOVERY_UDP_PORT, announce_signature, compact,  # noqa: E402
                            exchange_signature, now_text, read_json_document, check_exchange_document)

REGISTER = sys.argv[1]
CONSTANT = sys.argv[2]


class State:
    def __init__(self):
        self.lock = threading.Lock()  # guards everything below
        self.held = []
        self.answers = {}
        self.accepted = 0
        self.announcers = []


state = State()


def say(text):
    sys.stdout.write("= %s\n" % text)
    sys.stdout.flush()


def exchange_document(sn, address):
    services = [{}]
    t = now_text()
    doc = {"address": address + ":8080", "authTypes": ["DCA"], "msgType": "exchange", "isCommuincationDevice": True,
           "isP2p": False, "isPeripheral": False, "model": "SimPOS", "parameter": "http", "requireResponse": True,
           "services": services}
    doc["signature"] = exchange_signature(sn, address + ":8080", "http", "SimPOS", t, compact(services))
    doc["sn"] = sn
    doc["time"] = t
    return compact(doc) + "\r\n"


def connect_from(address, timeout_s):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((address, 0))
    s.settimeout(timeout_s)
    s.connect((REGISTER, DISCOVERY_TCP_PORT))
    return s


def hold(addresses, count):
    pending = {}
    for n in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((addresses[n % len(addresses)], 0))
        s.setblocking(False)
        s.connect_ex((REGISTER, DISCOVERY_TCP_PORT))
        pending[s.fileno()] = (s, n % 2 == 1)
    poller = select.poll()
    for fd in pending:
        poller.register(fd, select.POLLOUT)
    connected = 0
    deadline = time.time() + 30
    while pending and time.time() < deadline:
        for fd, _ in poller.poll(1000):
            s, dripping = pending.pop(fd)
            poller.unregister(fd)
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                connected += 1
                with state.lock:
                    state.held.append((s, dripping))
    threading.Thread(target=drip, daemon=True).start()
    return connected


def drip():
    while True:
        time.sleep(1.0)
        with state.lock:
            dripping = [s for s, d in state.held if d]
        for s in dripping:
            try:
                s.send(b" ")
            except OSError:
                pass


def request_auth(address):
    started = time.monotonic()
    text = compact({"authType": "DCA", "initiation": "auto", "model": "X", "random": "1234", "sn": "STRANGER-" + address,
                    "msgType": "request_auth"}) + "\r\n"
    result = "none"
    try:
        s = connect_from(address, 90)
        s.sendall(text.encode())
        reply = read_json_document(s, 90).decode("utf-8", "replace")
        doc = json.loads(reply.strip())
        result = "answer %s %s %.2f" % (doc.get("code"), (doc.get("message") or "-").replace(" ", "_"),
                                        time.monotonic() - started)
    except (OSError, ValueError) as e:
        result = "failed %s" % str(e).replace(" ", "_")
    with state.lock:
        state.answers[address] = result


def exchange(address, sn, timeout_s):
    started = time.monotonic()
    try:
        s = connect_from(address, timeout_s)
        s.sendall(exchange_document(sn, address).encode())
        reply = read_json_document(s, timeout_s).decode("utf-8", "replace")
        s.close()
        _, ok = check_exchange_document(reply)
        return "answered %.2f %s" % (time.monotonic() - started, ok)
    except OSError as e:
        return "failed %s" % str(e).replace(" ", "_")


def announce(addresses):
    listeners = []
    for address in addresses:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, DISCOVERY_TCP_PORT))
        listener.listen(64)
        listeners.append(listener)
        threading.Thread(target=accept_silently, args=(listener,), daemon=True).start()
    senders = []
    for address in addresses:
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind((address, 0))
        senders.append(u)
    threading.Thread(target=announce_every_second, args=(senders,), daemon=True).start()
    with state.lock:
        state.announcers += listeners + senders


def accept_silently(listener):
    while True:
        conn, _ = listener.accept()
        with state.lock:
            state.accepted += 1
            state.held.append((conn, False))  # held open, never answered


def announce_every_second(senders):
    while True:
        for u in senders:
            t = now_text()
            text = '{"isP2p":false,"signature":"%s","time":"%s"}' % (announce_signature(t, CONSTANT), t)
            u.sendto(text.encode(), (REGISTER, DISCOVERY_UDP_PORT))
        time.sleep(1.0)


def main():
    say("ready")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        if command == "hold":
            say("held %d" % hold(args[0].split(","), int(args[1])))
        elif command == "request-auth":
            threading.Thread(target=request_auth, args=(args[0],), daemon=True).start()
            say("sent")
        elif command == "answer":
            deadline = time.time() + float(args[1])
            while True:
                with state.lock:
                    result = state.answers.get(args[0])
                if result is not None or time.time() >= deadline:
                    break
                time.sleep(0.05)
            say(result or "none")
        elif command == "exchange":
            say(exchange(args[0], args[1], float(args[2])))
        elif command == "announce":
            announce(args[0].split(","))
            say("announcing")
        elif command == "accepted":
            with state.lock:
                say("accepted %d" % state.accepted)
        else:
            say("unknown")


if __name__ == "__main__":
    main()
