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
  accepted                       -> "accepted N D" (connect-backs accepted so far, from D addresses)
  flood ADDRESSES THREADS WAIT_S THREADS loops at each address, as fast as they can: connect, send a
                                 signed exchange document for one of 4 made-up serial numbers of
                                 the address, read the answer for WAIT_S at most -> "flooding"
  flood-stop                     -> "flooded SENT ANSWERED"
  steady FROM SN                 a signed exchange document from FROM once a second, the first now
                                 -> "sending"
  steady-stop                    -> "sent N answered M"
  burst ADDRESSES N PREFIX       N signed exchange documents from each address at once, serial
                                 numbers PREFIX-000 ... -> "sent K" once all are sent
  burst-answers SECONDS          -> "answered K of N" once every answer of the burst is in
  churn ADDRESSES N              N silent connections from each address, each one the register closes
                                 opened again at once -> "churning K" once all K are being opened
  churn-stop                     -> "reopened N"
  pieces FROM SN GAP_MS SECONDS  a signed exchange document from FROM in two pieces GAP_MS apart
                                 -> "answered SECONDS SIGNATURE_OK" | "failed REASON"
  malformed FROM CASE SECONDS    a signed exchange document from FROM whose text is CASE (see
                                 MALFORMED) -> "answered ..." | "failed ..."
  slow ADDRESSES FIRST_S LATER_S KIND
                                 each address announces itself every 0.5 s and answers each of the
                                 register's connect-backs FIRST_S after it came (LATER_S once the
                                 address has answered one), with a signed exchange document of its
                                 own (KIND "signed", serial number SLOW-<address>) or one whose
                                 signature does not match ("unsigned") -> "answering"
  slow-answers                   -> "answered N" (connect-backs answered so far)
  stored ADDRESSES               one signed exchange document from each address, its serial number
                                 SLOW-<address>, as slow answers it -> "stored K" (K answered)
  flood-fast ADDRESSES N WAIT_S  N connections from each address at once, each sending a signed
                                 exchange document for one of 4 made-up serial numbers of the
                                 address and opened again once the answer came or WAIT_S passed
                                 -> "flooding"
  flood-fast-stop                -> "flooded SENT ANSWERED"
  newcomer FROM SN KIND          a genuine new terminal at FROM: KIND "announces" announces itself
                                 every 3 s and answers the register's connect-backs at once; "opens"
                                 sends its signed exchange document every 1.5 s and is never called
                                 back -> "started" once its first datagram or document is out
  newcomers-stop                 -> "stopped"
  ghosts ADDRESSES CLOSE_S HOW   one connection from each address, closed unread CLOSE_S after it
                                 came up (HOW "close": as a peer closes, "reset": with a reset) and
                                 opened again at once, as is one the register closes first; spread
                                 over 2 processes -> "haunting K"
  ghosts-stop                    -> "stopped"
  opener FROM SN                 a stored terminal at FROM: a signed exchange document every 1.5 s,
                                 each answer's time noted -> "opening" once the first is answered
  announcer FROM SN              a stored terminal at FROM: announces itself every 3 s and answers
                                 each connect-back at once, its time noted -> "announcing" once the
                                 first connect-back is answered
  mark                           the largest gaps count from now -> "marked"
  gaps                           -> "gaps OPENER_ANSWERS OPENER_LARGEST_S ANNOUNCER_CALLS
                                 ANNOUNCER_LARGEST_S" since the mark, the gap from the mark to the
                                 first and from the last to now included
  claim ADDRESSES SN WAIT_S      one connection from each address sending a signed exchange document
                                 for SN, opened again once the answer came or WAIT_S passed
                                 -> "claiming"
"""

import hashlib
import heapq
import itertools
import json
import multiprocessing
import os
import resource
import select
import selectors
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
from discovery_peer import (DISCOVERY_TCP_PORT, DISCOVERY_UDP_PORT, announce_signature, compact,  # noqa: E402
                            now_text, read_json_document, check_exchange_document)

REGISTER = sys.argv[1]
CONSTANT = sys.argv[2]
GHOST_PROCESSES = 2


# Serial numbers and models that are no clean text, by name: (serial number, model), as bytes.
MALFORMED = {
    "not-utf8": (b"BAD-\xff\xfe", b"SimPOS"),
    "lone-surrogate": (b"BAD-\xed\xa0\x80", b"SimPOS"),
    "cut-sequence": (b"BAD-\xe2\x82", b"SimPOS"),
    "rtl-override": ("BAD-\u202e1".encode(), b"SimPOS"),
    "isolate-in-model": (b"BAD-MODEL", "SimPOS\u2066".encode()),
    "look-alike": (b"LOOK-1 ", b"SimPOS"),
}


class Loops:
    """Exchange loops in the background, each sending from its address in turn for its serial
    numbers, gap_s apart; counts what was sent and what was answered."""

    def __init__(self):
        self.stop = threading.Event()
        self.counts = [0, 0]  # sent, answered; under state.lock

    def start(self, address, sns, wait_s, gap_s, threads=1):
        for _ in range(threads):
            threading.Thread(target=self.run, args=(address, sns, wait_s, gap_s), daemon=True).start()

    def run(self, address, sns, wait_s, gap_s):
        n = 0
        while not self.stop.is_set():
            result = exchange(address, sns[n % len(sns)], wait_s)
            n += 1
            with state.lock:
                self.counts[0] += 1
                self.counts[1] += answered(result)
            self.stop.wait(gap_s)

    def end(self):
        self.stop.set()
        with state.lock:
            return tuple(self.counts)


class Timeline:
    """The times something happened, and the largest gap between them since a mark."""

    def __init__(self):
        self.times = []  # under state.lock
        self.since = time.monotonic()

    def note(self):
        with state.lock:
            self.times.append(time.monotonic())

    def first_after(self, t):
        with state.lock:
            return any(x > t for x in self.times)

    def largest_gap(self):
        """(times since the mark, the largest gap) under state.lock."""
        now = time.monotonic()
        times = [self.since] + [t for t in self.times if t > self.since] + [now]
        return len(times) - 2, max(b - a for a, b in zip(times, times[1:]))


class State:
    def __init__(self):
        self.lock = threading.Lock()  # guards everything below
        self.held = []
        self.answers = {}
        self.accepted = 0
        self.accepted_from = set()
        self.announcers = []
        self.flood = Loops()
        self.steady = Loops()
        self.burst = []  # threads
        self.burst_answered = 0
        self.stop_churn = threading.Event()
        self.reopened = 0
        self.slow_answered = 0
        self.fast_floods = []
        self.newcomers = []  # their stop events
        self.ghosts = None  # (stop event, processes)
        self.opened = Timeline()
        self.called = Timeline()


state = State()


def say(text):
    sys.stdout.write("= %s\n" % text)
    sys.stdout.flush()


def md5hex_of_bytes(data):
    return hashlib.md5(data).hexdigest().upper().encode()


def exchange_document(sn, address, model=b"SimPOS", signed=True):
    """A signed exchange document as bytes (one whose signature does not match unless signed); sn
    and model may be any bytes (no quote or backslash), signed as they are, so that text that is no
    clean UTF-8 reaches the register's own checks."""
    sn = sn if isinstance(sn, bytes) else sn.encode()
    claimed = (address + ":8080").encode()
    t = now_text().encode()
    bean = (b"DiscoverHandshakeBean{sn='" + sn + b"', address='" + claimed + b"', parameter='http', model='" + model +
            b"', time='" + t + b"', services=[{}]}")
    signature = md5hex_of_bytes(md5hex_of_bytes(bean) + t) if signed else b"0" * 32
    return (b'{"address":"' + claimed + b'","authTypes":["DCA"],"msgType":"exchange","isCommuincationDevice":true,'
            b'"isP2p":false,"isPeripheral":false,"model":"' + model + b'","parameter":"http","requireResponse":true,'
            b'"services":[{}],"signature":"' + signature + b'","sn":"' + sn + b'","time":"' + t + b'"}\r\n')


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


def exchange(address, sn, timeout_s, model=b"SimPOS", gap_s=None):
    """One exchange document from address (in two pieces gap_s apart when given) and its answer."""
    started = time.monotonic()
    try:
        s = connect_from(address, timeout_s)
        document = exchange_document(sn, address, model)
        if gap_s is None:
            s.sendall(document)
        else:
            s.sendall(document[:len(document) // 2])
            time.sleep(gap_s)
            s.sendall(document[len(document) // 2:])
        reply = read_json_document(s, timeout_s).decode("utf-8", "replace")
        s.close()
        _, ok = check_exchange_document(reply)
        return "answered %.2f %s" % (time.monotonic() - started, ok)
    except OSError as e:
        return "failed %s" % str(e).replace(" ", "_")


def answered(result):
    return result.startswith("answered") and result.endswith("True")


def flood(addresses, threads, wait_s):
    state.flood = Loops()
    for address in addresses:
        sns = ["FLOOD-%s-%d" % (address.replace(".", "-"), k) for k in range(4)]
        state.flood.start(address, sns, wait_s, 0, threads)


def burst(addresses, count, prefix):
    """Every document connects and is sent at once, each on a thread of its own; returns once all
    are sent, the answers are read in the background."""
    sent = threading.Semaphore(0)

    def one(address, sn):
        try:
            s = connect_from(address, 60)
            s.sendall(exchange_document(sn, address))
        except OSError:
            sent.release()
            return
        sent.release()
        reply = read_json_document(s, 60).decode("utf-8", "replace")
        s.close()
        with state.lock:
            state.burst_answered += check_exchange_document(reply)[1]

    threads = []
    for a, address in enumerate(addresses):
        for k in range(count):
            threads.append(threading.Thread(target=one, args=(address, "%s-%03d" % (prefix, a * count + k)),
                                            daemon=True))
    with state.lock:
        state.burst = threads
        state.burst_answered = 0
    for t in threads:
        t.start()
    for _ in threads:
        sent.acquire()
    return len(threads)


def churn(addresses, count, connected):
    """Keeps count silent connections from each address; one the register closes (at its cap or at
    its deadline) is opened again at once."""
    selector = selectors.DefaultSelector()

    def open_one(address):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((address, 0))
        s.connect_ex((REGISTER, DISCOVERY_TCP_PORT))
        selector.register(s, selectors.EVENT_READ, address)

    for address in addresses:
        for _ in range(count):
            open_one(address)
    connected.set()
    while not state.stop_churn.is_set():
        for key, _ in selector.select(0.5):
            selector.unregister(key.fileobj)
            key.fileobj.close()
            with state.lock:
                state.reopened += 1
            open_one(key.data)
    for key in list(selector.get_map().values()):
        key.fileobj.close()


def announce(addresses):
    listeners = [listener_at(address) for address in addresses]
    for listener in listeners:
        threading.Thread(target=accept_silently, args=(listener,), daemon=True).start()
    senders = udp_senders(addresses)
    threading.Thread(target=announce_every, args=(senders, 1.0), daemon=True).start()
    with state.lock:
        state.announcers += listeners + senders


def accept_silently(listener):
    while True:
        conn, sender = listener.accept()
        with state.lock:
            state.accepted += 1
            state.accepted_from.add(listener.getsockname()[0])
        threading.Thread(target=hold_until_closed, args=(conn,), daemon=True).start()


def hold_until_closed(conn):
    """Reads and ignores the register's request, never answers, and closes once the register has."""
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    conn.close()


def announcement():
    t = now_text()
    return ('{"isP2p":false,"signature":"%s","time":"%s"}' % (announce_signature(t, CONSTANT), t)).encode()


def announce_every(senders, period_s, stop=None):
    """Each UDP socket of senders announces every period_s, until stop (an Event) is set."""
    while stop is None or not stop.is_set():
        started = time.monotonic()
        for u in senders:
            u.sendto(announcement(), (REGISTER, DISCOVERY_UDP_PORT))
        time.sleep(max(0.0, period_s - (time.monotonic() - started)))


def udp_senders(addresses):
    senders = []
    for address in addresses:
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind((address, 0))
        senders.append(u)
    return senders


def listener_at(address):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, DISCOVERY_TCP_PORT))
    listener.listen(64)
    return listener


def slow_sn(address):
    return "SLOW-" + address


def answer_slowly(listeners, first_s, later_s, signed):
    """Accepts the register's connect-backs at listeners and answers each one first_s after it came
    (later_s once its address has answered one), unless the register has closed it by then."""
    selector = selectors.DefaultSelector()
    for listener in listeners:
        listener.setblocking(False)
        selector.register(listener, selectors.EVENT_READ, None)
    due = []  # (when, n, connection, address), soonest first
    order = itertools.count()
    answered_once = set()
    while True:
        timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
        for key, _ in selector.select(timeout):
            if key.data is None:  # a listener: a connect-back came
                try:
                    conn, _ = key.fileobj.accept()
                except OSError:
                    continue
                address = key.fileobj.getsockname()[0]
                conn.setblocking(False)
                delay = later_s if address in answered_once else first_s
                heapq.heappush(due, (time.monotonic() + delay, next(order), conn, address))
                selector.register(conn, selectors.EVENT_READ, address)
                continue
            try:
                data = key.fileobj.recv(65536)  # the register's request, read and ignored
            except OSError:
                data = b""
            if not data:  # the register gave up first
                selector.unregister(key.fileobj)
                key.fileobj.close()
        while due and due[0][0] <= time.monotonic():
            _, _, conn, address = heapq.heappop(due)
            if conn.fileno() < 0:
                continue
            selector.unregister(conn)
            try:
                conn.setblocking(True)
                conn.settimeout(1.0)
                conn.sendall(exchange_document(slow_sn(address), address, signed=signed))
                answered_once.add(address)
                with state.lock:
                    state.slow_answered += 1
            except OSError:
                pass
            conn.close()


def slow(addresses, first_s, later_s, kind):
    listeners = [listener_at(address) for address in addresses]
    threading.Thread(target=answer_slowly, args=(listeners, first_s, later_s, kind == "signed"), daemon=True).start()
    senders = udp_senders(addresses)
    threading.Thread(target=announce_every, args=(senders, 0.5), daemon=True).start()
    with state.lock:
        state.announcers += listeners + senders


def store_each(addresses):
    """One signed exchange document from each address at once; how many were answered."""
    results = []
    threads = [threading.Thread(target=lambda a=address: results.append(answered(exchange(a, slow_sn(a), 30))))
               for address in addresses]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(results)


class FastFlood:
    """per_address connections from each address at once, each sending a signed exchange document
    and opened again as soon as its answer came, the register closed it, or wait_s passed; all on
    one thread."""

    def __init__(self, addresses, per_address, wait_s, sn=None):
        self.addresses, self.per_address, self.wait_s, self.sn = addresses, per_address, wait_s, sn
        self.stop = threading.Event()
        self.counts = [0, 0]  # sent, answered; under state.lock
        self.selector = selectors.DefaultSelector()
        self.n = 0

    def open_one(self, address):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((address, 0))
        s.connect_ex((REGISTER, DISCOVERY_TCP_PORT))
        self.n += 1
        sn = self.sn or "FLOOD-%s-%d" % (address.replace(".", "-"), self.n % 4)
        self.selector.register(s, selectors.EVENT_WRITE, {"address": address, "sn": sn, "at": time.monotonic(),
                                                          "reply": b""})

    def again(self, s, data):
        self.selector.unregister(s)
        s.close()
        self.open_one(data["address"])

    def step(self, s, data, events):
        if events & selectors.EVENT_WRITE:
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                return self.again(s, data)
            try:
                s.send(exchange_document(data["sn"], data["address"]))
            except OSError:
                return self.again(s, data)
            with state.lock:
                self.counts[0] += 1
            self.selector.modify(s, selectors.EVENT_READ, data)
            return None
        try:
            chunk = s.recv(65536)
        except OSError:
            chunk = b""
        data["reply"] += chunk
        if chunk and not check_exchange_document(data["reply"].decode("utf-8", "replace"))[1]:
            return None  # more to come
        if chunk:
            with state.lock:
                self.counts[1] += 1
        return self.again(s, data)

    def run(self):
        for address in self.addresses:
            for _ in range(self.per_address):
                self.open_one(address)
        swept = time.monotonic()
        while not self.stop.is_set():
            for key, events in self.selector.select(0.1):
                self.step(key.fileobj, key.data, events)
            if time.monotonic() - swept >= 0.1:
                swept = time.monotonic()
                late = [(key.fileobj, key.data) for key in self.selector.get_map().values()
                        if swept - key.data["at"] > self.wait_s]
                for s, data in late:
                    self.again(s, data)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()

    def end(self):
        self.stop.set()
        with state.lock:
            return tuple(self.counts)


def answer_at_once(listener, address, sn, stop, answers=None):
    """Answers each connect-back at listener at once with sn's signed exchange document, until stop
    is set; each answer noted in answers (a Timeline) when given."""
    while not stop.is_set():
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        read_json_document(conn, 5)
        try:
            conn.sendall(exchange_document(sn, address))
            if answers is not None:
                answers.note()
        except OSError:
            pass
        conn.close()


def newcomer(address, sn, kind):
    """A genuine new terminal; returns once its first datagram or document is out."""
    stop = threading.Event()
    with state.lock:
        state.newcomers.append(stop)
    if kind == "announces":
        listener = listener_at(address)
        threading.Thread(target=answer_at_once, args=(listener, address, sn, stop), daemon=True).start()
        sender = udp_senders([address])
        sender[0].sendto(announcement(), (REGISTER, DISCOVERY_UDP_PORT))
        threading.Thread(target=lambda: (stop.wait(3.0), announce_every(sender, 3.0, stop), listener.close()),
                         daemon=True).start()
        return
    first = threading.Event()

    def open_every():
        while not stop.is_set():
            try:
                s = connect_from(address, 5)
                s.sendall(exchange_document(sn, address))
                threading.Thread(target=lambda c=s: (read_json_document(c, 5), c.close()), daemon=True).start()
            except OSError:
                pass
            first.set()
            stop.wait(1.5)

    threading.Thread(target=open_every, daemon=True).start()
    first.wait()


def haunt(addresses, close_s, reset, stop, opened):
    """Keeps one connection open from each address, closing it unread close_s after it came up (with
    a reset when reset) or when the register closed it, and opening it again at once."""
    selector = selectors.DefaultSelector()
    due = []  # (when, n, socket), soonest first
    order = itertools.count()

    def open_one(address):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((address, 0))
        if reset:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.connect_ex((REGISTER, DISCOVERY_TCP_PORT))
        selector.register(s, selectors.EVENT_WRITE, [address, False])
        with opened.get_lock():
            opened.value += 1

    def again(s, data):
        selector.unregister(s)
        s.close()
        open_one(data[0])

    for address in addresses:
        open_one(address)
    while not stop.is_set():
        timeout = max(0.0, min(due[0][0] - time.monotonic(), 0.5)) if due else 0.5
        for key, events in selector.select(timeout):
            s, data = key.fileobj, key.data
            if events & selectors.EVENT_WRITE and not data[1]:
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    again(s, data)
                    continue
                data[1] = True  # connected: closed close_s from now, or when the register closes it
                selector.modify(s, selectors.EVENT_READ, data)
                heapq.heappush(due, (time.monotonic() + close_s, next(order), s))
                continue
            try:
                if s.recv(4096):
                    continue
            except OSError:
                pass
            again(s, data)
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, _, s = heapq.heappop(due)
            if s.fileno() < 0:
                continue  # closed by the register and opened again already
            again(s, selector.get_key(s).data)


def ghosts(addresses, close_s, reset):
    stop = multiprocessing.Event()
    opened = multiprocessing.Value("q", 0)
    parts = [addresses[k::GHOST_PROCESSES] for k in range(GHOST_PROCESSES)]
    processes = [multiprocessing.Process(target=haunt, args=(part, close_s, reset, stop, opened), daemon=True)
                 for part in parts if part]
    for p in processes:
        p.start()
    with state.lock:
        state.ghosts = (stop, processes, opened)


def ghosts_stop():
    with state.lock:
        stop, processes, opened = state.ghosts
    stop.set()
    for p in processes:
        p.join(10)
    return opened.value


def opener(address, sn):
    """A stored terminal that opens an exchange every 1.5 s; returns once the first was answered."""
    stop = threading.Event()
    with state.lock:
        state.newcomers.append(stop)
    started = time.monotonic()

    def one():
        if answered(exchange(address, sn, 10)):
            state.opened.note()

    def open_every():
        while not stop.is_set():
            threading.Thread(target=one, daemon=True).start()
            stop.wait(1.5)

    threading.Thread(target=open_every, daemon=True).start()
    while not state.opened.first_after(started) and time.monotonic() - started < 60:
        time.sleep(0.05)


def announcer(address, sn):
    """A stored terminal that only announces itself; returns once its first connect-back was
    answered."""
    stop = threading.Event()
    with state.lock:
        state.newcomers.append(stop)
    listener = listener_at(address)
    started = time.monotonic()
    threading.Thread(target=answer_at_once, args=(listener, address, sn, stop, state.called), daemon=True).start()
    sender = udp_senders([address])
    threading.Thread(target=lambda: (announce_every(sender, 3.0, stop), listener.close()), daemon=True).start()
    while not state.called.first_after(started) and time.monotonic() - started < 60:
        time.sleep(0.05)


def main():
    # Hundreds of held and churned connections: as many descriptors as the machine allows.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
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
                say("accepted %d %d" % (state.accepted, len(state.accepted_from)))
        elif command == "flood":
            flood(args[0].split(","), int(args[1]), float(args[2]))
            say("flooding")
        elif command == "flood-stop":
            say("flooded %d %d" % state.flood.end())
        elif command == "steady":
            state.steady = Loops()
            state.steady.start(args[0], [args[1]], 5, 1.0)
            say("sending")
        elif command == "steady-stop":
            say("sent %d answered %d" % state.steady.end())
        elif command == "burst":
            say("sent %d" % burst(args[0].split(","), int(args[1]), args[2]))
        elif command == "burst-answers":
            deadline = time.monotonic() + float(args[0])
            with state.lock:
                threads = list(state.burst)
            for t in threads:
                t.join(max(0.0, deadline - time.monotonic()))
            with state.lock:
                say("answered %d of %d" % (state.burst_answered, len(threads)))
        elif command == "churn":
            state.stop_churn.clear()
            connected = threading.Event()
            threading.Thread(target=churn, args=(args[0].split(","), int(args[1]), connected), daemon=True).start()
            connected.wait()
            say("churning %d" % (len(args[0].split(",")) * int(args[1])))
        elif command == "churn-stop":
            state.stop_churn.set()
            with state.lock:
                say("reopened %d" % state.reopened)
        elif command == "pieces":
            say(exchange(args[0], args[1], float(args[3]), gap_s=int(args[2]) / 1000.0))
        elif command == "slow":
            slow(args[0].split(","), float(args[1]), float(args[2]), args[3])
            say("answering")
        elif command == "slow-answers":
            with state.lock:
                say("answered %d" % state.slow_answered)
        elif command == "stored":
            say("stored %d" % store_each(args[0].split(",")))
        elif command in ("flood-fast", "claim"):
            if command == "claim":
                fast = FastFlood(args[0].split(","), 1, float(args[2]), args[1])
            else:
                fast = FastFlood(args[0].split(","), int(args[1]), float(args[2]))
            state.fast_floods.append(fast)
            threading.Thread(target=fast.run, daemon=True).start()
            say("flooding" if command == "flood-fast" else "claiming")
        elif command == "flood-fast-stop":
            counts = [fast.end() for fast in state.fast_floods]
            say("flooded %d %d" % (sum(c[0] for c in counts), sum(c[1] for c in counts)))
        elif command == "ghosts":
            ghosts(args[0].split(","), float(args[1]), args[2] == "reset")
            say("haunting %d" % len(args[0].split(",")))
        elif command == "ghosts-stop":
            say("stopped, %d opened" % ghosts_stop())
        elif command == "opener":
            opener(args[0], args[1])
            say("opening")
        elif command == "announcer":
            announcer(args[0], args[1])
            say("announcing")
        elif command == "mark":
            with state.lock:
                state.opened.since = state.called.since = time.monotonic()
            say("marked")
        elif command == "gaps":
            with state.lock:
                say("gaps %d %.1f %d %.1f" % (state.opened.largest_gap() + state.called.largest_gap()))
        elif command == "newcomer":
            newcomer(args[0], args[1], args[2])
            say("started")
        elif command == "newcomers-stop":
            with state.lock:
                for stop in state.newcomers:
                    stop.set()
            say("stopped")
        elif command == "malformed":
            sn, model = MALFORMED[args[1]]
            say(exchange(args[0], sn, float(args[2]), model=model))
        else:
            say("unknown")


if __name__ == "__main__":
    main()
