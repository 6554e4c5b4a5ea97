#!/usr/bin/env python3
"""The demo host (plain C, flat functions, dlopen) pays against the simulated terminal playing a
careless or hostile one (the step kind card_leak): each reply carries the payment's clear card
number in one more form a plain search of its bytes may miss. Every payment must still succeed,
and a judge of this file's own finds the number in no form in what the host printed, in no table
of the journal and nowhere in the debug log; every document the journal keeps still parses. Modes:
lan (HTTP) and serial (a pseudo-terminal).

  card_leak_host_test.py --mode lan|serial --host PAYMENT_DEMO --library LIBRARY --sim SIMTERM
"""

import argparse
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sim"))
sys.path.insert(0, HERE)
import card_leak  # noqa: E402
from payment_host_test import CARD_NUMBER, fail, start_sim  # noqa: E402


# ---- the judge ----


def _character(match):
    value = int(match.group(1)[1:], 16) if match.group(1)[0] in "xX" else int(match.group(1))
    return chr(value) if value < 0x80 else "?"


def _luhn(digits):
    total = 0
    for i, c in enumerate(reversed(digits)):
        d = int(c) * (2 if i % 2 else 1)
        total += d - 9 if d > 9 else d
    return total % 10 == 0


def _numbers_in(reading):
    """Every run of whole groups of a row of digit groups (joined by single blanks or hyphens)
    that holds 13 to 19 digits and passes the Luhn check."""
    found = []
    for row in re.finditer(r"\d+(?:[ \t-]\d+)*", reading):
        groups = re.split(r"[ \t-]", row.group(0))
        for first in range(len(groups)):
            digits = ""
            for group in groups[first:]:
                digits += group
                if len(digits) > 19:
                    break
                if len(digits) >= 13 and _luhn(digits):
                    found.append(digits)
    return found


def card_numbers(text):
    """The card numbers a reader could find in text: as its bytes stand, with character references
    decoded and CDATA markers dropped, reading comments as text or dropping them whole, along with
    processing instructions."""
    decoded = re.sub(r"&#([0-9]{1,12}|[xX][0-9a-fA-F]{1,12});", _character, text)
    plain = re.sub(r"<!\[CDATA\[(.*?)(?:\]\]>|$)", r"\1", decoded, flags=re.S)
    through_comments = re.sub(r"<!--(.*?)(?:-->|$)", r"\1", plain, flags=re.S)
    without_comments = re.sub(r"<\?.*?(?:\?>|$)", "", re.sub(r"<!--.*?(?:-->|$)", "", plain, flags=re.S), flags=re.S)
    return sorted(set(_numbers_in(text) + _numbers_in(through_comments) + _numbers_in(without_comments)))


def journal_numbers(path):
    """In every table of the journal's database, but for the columns of the library's own clock."""
    found = []
    db = sqlite3.connect(path)
    try:
        tables = [row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        for table in tables:
            cursor = db.execute('SELECT * FROM "%s"' % table)
            columns = [d[0] for d in cursor.description]
            for row in cursor:
                for column, value in zip(columns, row):
                    if column.endswith(("Time", "time")) or value is None:
                        continue
                    found += ["%s.%s: %s" % (table, column, n) for n in card_numbers(str(value))]
    finally:
        db.close()
    return found


def unparsed_rows(path):
    """The journal's documents that no longer parse as XML."""
    db = sqlite3.connect(path)
    try:
        rows = [row[0] for row in db.execute("SELECT message FROM casp_exchange_msg")]
    finally:
        db.close()
    broken = []
    for message in rows:
        try:
            ET.fromstring(message.encode("utf-8"))
        except ET.ParseError as error:
            broken.append("%s: %s" % (error, message[:200]))
    return broken


def log_numbers(folder):
    """In every log file: each line without the time stamps in front of it, hex dumps read back."""
    text = ""
    for name in sorted(os.listdir(folder)):
        if not (name.startswith("Log") and name.endswith(".txt")):
            continue
        with open(os.path.join(folder, name), encoding="latin-1") as f:
            for line in f.read().split("\n"):
                line = line.rstrip("\r")
                while re.match(r"\[\d{14}\]", line):
                    line = line[16:]
                dump = re.fullmatch(r"([^:]*:)((?:[0-9A-F]{2} )+)", line)
                if dump:
                    line = dump.group(1) + bytes.fromhex(dump.group(2)).decode("latin-1")
                text += line + "\n"
    return card_numbers(text)


# ---- the payments ----


def pay(args, folder, form):
    script = os.path.join(folder, "script.json")
    with open(script, "w") as f:
        json.dump({"replies": [{"kind": "card_leak", "form": form}]}, f)
    sim, ready, _ = start_sim(argparse.Namespace(mode=args.mode, sim=args.sim, script=script), folder)
    try:
        route = ["lan", ready[2], ready[3]] if args.mode == "lan" else ["serial", ready[2]]
        env = dict(os.environ, TALLYBROOK_HOST_DIR=folder)
        if args.mode == "serial":
            env["TALLYBROOK_SIMULATED_SERIAL_PORTS"] = ready[2]
        return subprocess.run([args.host, args.library] + route + [CARD_NUMBER], cwd=folder, env=env,
                              capture_output=True, text=True, timeout=120)
    finally:
        sim.terminate()
        sim.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    for name in ("mode", "host", "library", "sim"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    # The judge finds the number in each form the terminal writes it in.
    for form in sorted(card_leak.FORMS):
        reply = card_leak.FORMS[form](CARD_NUMBER)("<Document><Card><MskdPAN>x</MskdPAN></Card><CmonNm>y</CmonNm>"
                                                   "<RtlrPmtRslt></RtlrPmtRslt><Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn></Document>")
        if CARD_NUMBER not in card_numbers(reply):
            fail("the judge misses the form " + form, reply)

    for form in sorted(card_leak.FORMS):
        with tempfile.TemporaryDirectory(prefix="tallybrook-card-leak-") as folder:
            with open(os.path.join(folder, "Debug.ini"), "w") as ini:
                ini.write("[LOG]\nDebug=1\n")
            run = pay(args, folder, form)
            output = run.stdout + run.stderr
            if run.returncode != 0 or not run.stdout.startswith("SUCC\n"):
                fail("%s: the payment did not end in one SUCC" % form, output)
            found = ["the host's output: " + n for n in card_numbers(output)]
            found += journal_numbers(os.path.join(folder, "VentraTerminal.db"))
            found += ["the log: " + n for n in log_numbers(folder)]
            if found:
                fail("%s: the card number came out\n  %s" % (form, "\n  ".join(found)), output)
            broken = unparsed_rows(os.path.join(folder, "VentraTerminal.db"))
            if broken:
                fail("%s: a journalled document no longer parses\n  %s" % (form, "\n  ".join(broken)), output)
            print("%s: SUCC, no card number out" % form)
    print("ok")


if __name__ == "__main__":
    main()
