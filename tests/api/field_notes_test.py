#!/usr/bin/env python3
"""The class headers as installed say of each field what the C header says of it: every setter of
a request or item class has a brief of its own, the very words of the flat function that sets the
same field of the same class, and a field's note (kept and not sent, sent, echoed ...) stands on
that field's own member and on no other.

  field_notes_test.py --include INCLUDE_DIR
"""

import argparse
import collections
import glob
import os
import re
import sys

DOC = r"/\*\*(?!<)((?:(?!\*/).)*)\*/"
# A flat function with the documentation over it: Family_member(Class* handle, the rest).
FLAT = re.compile(DOC + r"\s*TALLYBROOK_API\s+bool\s+[A-Za-z0-9]+_(\w+)\((\w+)\* handle(?:, ([^)]*))?\);", re.S)
# A member function of a class with the documentation over it.
MEMBER_FUNCTION = re.compile(DOC + r"\s*bool (\w+)\(([^)]*)\);", re.S)
FIELD = re.compile(r"^\s*char\*? m_(\w+)(?:\[\d+\])?;(?:\s*/\*\*<(.*?)\*/)?\s*$", re.M)
CLASS = re.compile(r"^class TALLYBROOK_API (\w+) \{(.*?)^\};", re.M | re.S)


def squeezed(text):
    return " ".join(text.replace("\n", " ").replace(" * ", " ").split())


def key(cls, member, parameters):
    """A setter by its class, its field and its parameters' names: the text and the enumerated
    setter of one field differ ("text", "value"); the flat ...ByString function is the text one."""
    names = ",".join(re.findall(r"(\w+)\s*(?:,|$)", parameters))
    if member.endswith("ByString"):
        member = member[: -len("ByString")]
    if member == "serviceIdSNDestination":
        member = "serviceDestination"
    return cls, member, names


def flat_docs(include):
    docs = {}
    for path in glob.glob(os.path.join(include, "tallybrook", "*.h")):
        with open(path, encoding="utf-8") as f:
            for doc, member, cls, parameters in FLAT.findall(f.read()):
                if member != "startAsyncExchange":  # the class's takes its callbacks by value
                    docs[key(cls, member, parameters or "")] = squeezed(doc)
    return docs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--include", required=True, help="the installed include folder")
    args = parser.parse_args()
    flat = flat_docs(args.include)
    if len(flat) < 300:
        print("FAIL: only %d documented flat setters found" % len(flat))
        return 1
    failures = []
    setters = fields = noted = 0
    for path in sorted(glob.glob(os.path.join(args.include, "tallybrook", "*.hpp"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for cls, body in CLASS.findall(text):
            if not any(key[0] == cls for key in flat):
                continue  # a class without flat setters (the settings manager, the interfaces)
            briefs = collections.defaultdict(list)
            seen = set()
            for doc, member, parameters in MEMBER_FUNCTION.findall(body):
                setter = key(cls, member, parameters)
                if setter not in flat:
                    continue
                seen.add(setter)
                setters += 1
                briefs[squeezed(doc)].append(member)
                if squeezed(doc) != flat[setter]:
                    failures.append("%s::%s(%s) reads %r; its flat function reads %r" %
                                    (cls, member, parameters, squeezed(doc), flat[setter]))
            for brief, members in briefs.items():
                if len(members) > 1:
                    failures.append("%s: %s share the brief %r" % (cls, ", ".join(members), brief))
            for setter in sorted(k for k in flat if k[0] == cls and k not in seen and k[2] in ("text", "value")):
                if re.search(r"\bm_%s\b" % setter[1], body):
                    failures.append("%s: the setter of %s has no documentation of its own" % (cls, setter[1]))
            notes = {}
            for field, note in FIELD.findall(body):
                docs = [doc for setter, doc in flat.items() if setter[0] == cls and setter[1] == field]
                if docs:
                    notes[field] = (squeezed(note) if note else "", " ".join(docs))
            # A note is the member's own when the flat function of the same field says it; a
            # member without one must not lack a note its flat function gives.
            known = {note for note, _ in notes.values() if note}
            for field, (note, doc) in sorted(notes.items()):
                fields += 1
                if note:
                    noted += 1
                    if note.lower() not in doc.lower():
                        failures.append("%s::m_%s carries %r, which the C header does not say of %s" %
                                        (cls, field, note, field))
                for other in known - {note}:
                    if other.lower() in doc.lower() and other.lower() not in note.lower():
                        failures.append("%s::m_%s lacks the note %r the C header gives %s" %
                                        (cls, field, other, field))
    if setters < 300 or noted < 40:
        failures.append("only %d setters and %d noted fields found in the class headers" % (setters, noted))
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        return 1
    print("%d class setters read as their flat functions; %d fields, %d of them with a note of their own" %
          (setters, fields, noted))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
