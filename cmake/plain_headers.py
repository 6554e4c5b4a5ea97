#!/usr/bin/env python3
"""Writes the public headers as they are installed: every declaration spelled out in plain C (or
C++ for the class headers), so a reader can grep for a function and a binding generator that reads
no macros (Python's cffi, for one) sees every function, record and enumeration.

The headers in include/ keep their field tables (X-macros): the library, its tests and the export
lists are made from them. Here the C preprocessor expands every use of those tables, comments
inside the macros included (gcc -CC), and the table definitions themselves are left out. Only the
export macro, the C linkage brackets and the include guards stay macros.

Fields of a record without a comment of their own get one that gives their width, so the API
reference has a line for each; a field whose name says reserved is said to be never filled. Each
flat function and each class setter made from a field table gets a documentation line of its own,
the same for both, with the table's note on that field (a note is written after its table entry
as a member comment, /**< ... */, and documents that entry alone).

  plain_headers.py --compiler CC --source INCLUDE_DIR --output OUTPUT_DIR
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

KEPT_MACROS = {"TALLYBROOK_API", "TALLYBROOK_EXTERN_C_BEGIN", "TALLYBROOK_EXTERN_C_END"}
DEFINE = re.compile(r"#\s*define\s+(TALLYBROOK_\w+)(\(?)")
CONSTANT = re.compile(r"#\s*define\s+(TALLYBROOK_\w+)\s+\d+\s*$", re.M)
UNDEF = re.compile(r"#\s*undef\s+(TALLYBROOK_\w+)")
IDENTIFIER = re.compile(r"\b[A-Za-z_]\w*\b")
WIDTH = 100


def is_guard(name):
    return name.endswith("_H") or name.endswith("_HPP")


def constants(headers):
    """The numeric constants the headers define (array sizes a host uses): kept as they are."""
    return {match.group(1) for text in headers.values() for match in CONSTANT.finditer(text)}


def expanded_macros(headers):
    """Every TALLYBROOK_ macro the headers define that the plain headers expand."""
    names = set()
    kept = KEPT_MACROS | constants(headers)
    for text in headers.values():
        for match in DEFINE.finditer(text):
            name = match.group(1)
            if name not in kept and not is_guard(name):
                names.add(name)
    return names


def chunks(text):
    """The file as (kind, text) pieces: "directive" (with its continuation lines), "comment"
    (a comment block on lines of its own), "code" (a statement or a run of lines up to the point
    where parentheses balance) and "blank"."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    pieces = []
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if not stripped:
            pieces.append(("blank", line))
            i += 1
        elif stripped.startswith("#"):
            block = [line]
            while block[-1].endswith("\\") and i + 1 < len(lines):
                i += 1
                block.append(lines[i])
            pieces.append(("directive", "\n".join(block)))
            i += 1
        elif stripped.startswith("/*") or stripped.startswith("//"):
            block = [line]
            if stripped.startswith("/*"):
                while "*/" not in block[-1] and i + 1 < len(lines):
                    i += 1
                    block.append(lines[i])
            else:
                while i + 1 < len(lines) and lines[i + 1].strip().startswith("//"):
                    i += 1
                    block.append(lines[i])
            pieces.append(("comment", "\n".join(block)))
            i += 1
        else:
            # A statement runs until its parentheses and braces close: a whole record, class or
            # enumeration is one piece.
            block = [line]

            def depth(text):
                code = re.sub(r"/\*.*?\*/|//.*", "", text)
                return code.count("(") - code.count(")") + code.count("{") - code.count("}")
            level = depth(line)
            while level > 0 and i + 1 < len(lines):
                i += 1
                block.append(lines[i])
                level += depth(lines[i])
            pieces.append(("code", "\n".join(block)))
            i += 1
    return pieces


def preprocess(compiler, headers, codes, overrides=""):
    """Expands each code piece with every public header's macros in force (then overrides, more
    definitions); returns the texts."""
    marker = "TB_PLAIN_HEADER_PIECE_"
    with tempfile.TemporaryDirectory() as work:
        # Copies of the headers without their #undef lines, so every macro is still in force
        # where the pieces are expanded.
        os.makedirs(os.path.join(work, "tallybrook"))
        for name, text in headers.items():
            with open(os.path.join(work, "tallybrook", name), "w", encoding="utf-8") as f:
                f.write("\n".join(line for line in text.split("\n") if not UNDEF.match(line.strip())))
        unit = os.path.join(work, "expand.cpp")
        with open(unit, "w", encoding="utf-8") as f:
            for header in sorted(headers):
                f.write('#include "tallybrook/%s"\n' % header)
            # The kept macros stay as they are written: a macro defined as itself is not expanded again.
            for name in sorted(KEPT_MACROS | constants(headers)):
                f.write("#undef %s\n#define %s %s\n" % (name, name, name))
            f.write(overrides)
            for n, code in enumerate(codes):
                f.write("%s%d\n%s\n" % (marker, n, code))
            f.write("%s%d\n" % (marker, len(codes)))
        result = subprocess.run([compiler, "-E", "-P", "-CC", "-x", "c++", "-std=c++11", "-I", work, unit],
                                capture_output=True, text=True, cwd=work)
        if result.returncode != 0:
            sys.exit("plain_headers.py: the preprocessor failed:\n" + result.stderr)
    out = result.stdout
    texts = []
    for n in range(len(codes)):
        start = out.index("%s%d" % (marker, n)) + len("%s%d" % (marker, n))
        end = out.index("%s%d" % (marker, n + 1))
        texts.append(out[start:end].strip())
    return texts


def tokens(text):
    """Comments, access specifiers, braces, and statement text, in order."""
    i = 0
    current = ""
    parens = 0
    statement_end = -1  # where the last statement ended, for comments on its line
    while i < len(text):
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = len(text) if end < 0 else end
            if not current.strip() and statement_end >= 0 and "\n" not in text[statement_end:i]:
                # A comment on the line of the declaration before it documents that declaration.
                yield ("trailing", text[i:end])
                current = ""
                i = end
                continue
            if current.strip():
                yield ("text", current.strip())
            current = ""
            # Consecutive // lines are one comment.
            comment = text[i:end]
            while True:
                following = re.match(r"\n\s*(//[^\n]*)", text[end:])
                if not following:
                    break
                comment += "\n" + following.group(1)
                end += following.end()
            yield ("comment", comment)
            i = end
            continue
        if text.startswith("/**<", i) and not current.strip():
            # A member comment (/**< ... */) documents the declaration before it, as a field
            # table's note on one of its entries does.
            end = text.index("*/", i) + 2
            yield ("trailing", text[i:end])
            current = ""
            i = end
            continue
        if text.startswith("/*", i):
            end = text.index("*/", i) + 2
            if current.strip():
                yield ("text", current.strip())
            current = ""
            yield ("comment", text[i:end])
            i = end
            continue
        c = text[i]
        if c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        if parens == 0 and c in ";{}":
            if c == ";":
                yield ("statement", (current + ";").strip())
                statement_end = i + 1
            else:
                if current.strip():
                    yield ("text", current.strip())
                yield (c, c)
            current = ""
        elif parens == 0 and c == ":" and current.strip() in ("public", "private", "protected") \
                and not text.startswith("::", i):
            yield ("access", current.strip() + ":")
            current = ""
        else:
            current += c
        i += 1
    if current.strip():
        yield ("text", current.strip())


def wrap(words, indent):
    """Comma-separated words (an enumerator list) filled into lines of at most WIDTH columns."""
    lines, line = [], indent
    for word in words:
        if line.strip() and len(line) + len(word) + 1 > WIDTH:
            lines.append(line.rstrip())
            line = indent
        line += word + " "
    if line.strip():
        lines.append(line.rstrip())
    return lines


def doc_comment(comment):
    """The comment as documentation: /* becomes /**, // becomes ///."""
    if comment.startswith("/**") or comment.startswith("///") or comment.startswith("/*!"):
        return comment
    if comment.startswith("/*"):
        return "/**" + comment[2:]
    return "\n".join(re.sub(r"^(\s*)//", r"\1///", line) for line in comment.split("\n"))


def file_comment(comment):
    """The file's first comment as the file's documentation."""
    if comment.startswith("/*"):
        body = comment[2:].lstrip("*").lstrip("\n")
        return "/**\n * @file\n" + (body if body.startswith(" *") else " * " + body.lstrip())
    return "/// @file\n" + doc_comment(comment)


def comment_lines(comment, indent):
    """A comment from inside a macro comes out on one line: filled again to WIDTH columns."""
    if comment.startswith("//"):
        return [indent + line.strip() for line in comment.split("\n")]
    words = comment[2:-2].split()
    opening = "/*" + ("*" if words and words[0].startswith("*") else "")
    if words and words[0].startswith("*"):
        words[0] = words[0][1:]
        if not words[0]:
            words.pop(0)
    if len(indent) + len(opening) + len(" ".join(words)) + 4 <= WIDTH:
        return [indent + opening + " " + " ".join(words) + " */"]
    lines = wrap(words, indent + " * ")
    return [indent + opening] + lines + [indent + " */"]


def statements_after(items, start):
    """How many declarations follow items[start] before the next comment, access specifier or brace."""
    count = 0
    for kind, _ in items[start + 1:]:
        if kind == "trailing":
            continue
        if kind != "statement":
            break
        count += 1
    return count


SETTER = re.compile(r"^bool (\w+)\((?:const char\* text|(\w+) value|\w+ item)\);$")
CLASS = re.compile(r"\bclass\s+(?:TALLYBROOK_API\s+)?(\w+)")


# The members every request class has, by declaration, and the flat function whose
# documentation each shares.
FRAME_MEMBERS = {
    "bool terminal(const char* serialNumber);": "terminal",
    "bool serviceDestination(const char* serviceId);": "serviceDestination",
    "bool serviceDestination(const char* serviceId, const char* serialNumber);": "serviceIdSNDestination",
    "bool terminalOnLan(const char* ip, const char* port);": "terminalOnLan",
    "bool terminalOnUsb(const char* portName);": "terminalOnUsb",
    "bool terminalOnUart(const char* portName);": "terminalOnUart",
    "bool terminalOnBluetooth(const char* address);": "terminalOnBluetooth",
    "bool exchangeIdentification(char* out);": "exchangeIdentification",
    "bool targetSN(char* out);": "targetSN",
}


def setter_brief(cls, statement, facts):
    """The documentation of a request or item class's setter, as its flat function has it (the
    same words, with a field table's note on its own field); None for any other declaration."""
    if not cls or not any(fact[1] == cls for fact in facts.values()):
        return None
    if statement in FRAME_MEMBERS:
        return FRAME_DOCS[FRAME_MEMBERS[statement]].format(C=cls, F=cls[1:])
    m = SETTER.match(statement)
    fact = facts.get((cls, m.group(1))) if m else None
    if not fact:
        return None
    return field_doc(cls, m.group(1), fact, fact[0] == "CODE" and m.group(2) is None)


def layout(text, base, facts=None):
    """The expansion of one piece, one declaration a line, indented from base. Its comments are
    documentation: a comment over several declarations documents each of them (a member group).
    A class's setters made from a field table each get their own documentation (setter_brief;
    facts by class and member) unless a comment of its own stands over it; a comment over several
    of them is left for the reader of the header."""
    lines = []
    depth = 0
    pending = ""  # the text before a brace, such as "typedef struct ST_X {"
    group = 0     # declarations left in the open member group
    cls = None    # the class being laid out
    items = list(tokens(text))
    briefs = {}
    for at, (kind, value) in enumerate(items):
        if kind == "{" and at > 0 and items[at - 1][0] == "text" and CLASS.search(items[at - 1][1]):
            cls = CLASS.search(items[at - 1][1]).group(1)
        elif kind == "statement" and facts:
            briefs[at] = setter_brief(cls, value, facts)
    for at, (kind, _) in enumerate(items):
        if kind == "comment" and statements_after(items, at) == 1:
            # A declaration with a comment of its own keeps it.
            briefs[next(n for n in range(at + 1, len(items)) if items[n][0] == "statement")] = None
    briefed = False  # the last declaration carries a brief of its own, note included
    for at, (kind, value) in enumerate(items):
        indent = base + "  " * depth
        if kind == "trailing":
            if briefed:
                continue
            last = len(lines) - 1
            while lines[last].strip() == "/// @}":  # a group closed after its last declaration
                last -= 1
            lines[last] += (" ///<" + value[2:]) if value.startswith("//") else " " + value
            continue
        if group and kind != "statement":
            lines.append(indent + "/// @}")
            group = 0
        if kind == "comment":
            count = statements_after(items, at)
            following = [n for n in range(at + 1, len(items)) if items[n][0] == "statement"][:count]
            heading = at + 1 < len(items) and items[at + 1][0] == "comment"  # over commented ones
            if heading or (following and all(briefs.get(n) for n in following)):
                lines.extend(comment_lines(value, indent))
                continue
            if count > 1:
                lines.append(indent + "/// @{")
                group = count
            lines.extend(comment_lines(doc_comment(value), indent))
        elif kind == "access":
            if lines and not lines[-1].endswith("{"):
                lines.append("")
            lines.append((base + "  " * depth)[:-1] + value)
        elif kind == "{":
            lines.append(indent + (pending + " {").strip())
            pending = ""
            depth += 1
        elif kind == "}":
            if pending:  # an enumerator list
                lines.extend(wrap([w.strip() + "," for w in pending.split(",") if w.strip()], indent))
                lines[-1] = lines[-1].rstrip(",")
                pending = ""
            depth -= 1
            pending = "}"
        elif kind == "statement":
            briefed = bool(briefs.get(at))
            if briefed:
                lines.extend(comment_lines("/** %s */" % briefs[at], indent))
            lines.append(base + "  " * depth + (pending + ("" if value == ";" else " ") + value).strip())
            pending = ""
            if group:
                group -= 1
                if not group:
                    lines.append(base + "  " * depth + "/// @}")
        else:
            pending = (pending + " " + value).strip()
    if pending:
        lines.append(base + "  " * depth + pending)
    return lines


FIELD = re.compile(r"^(\s+)(?:const\s+)?(?:unsigned\s+)?(char|int|long|short|bool|[A-Z]\w*)\s+\**(\w+)(\[(\d+)\])?;\s*(/\*.*\*/)?\s*$")
FUNCTION_FIELD = re.compile(r"^\s+[\w\s\*]+\(\s*\*\s*\w+\s*\)\s*\(.*\);\s*(/\*(?!\*<)[^<].*\*/)\s*$")
STRUCT_OPEN = re.compile(r"^\s*(typedef\s+)?struct\s+\w+\s*\{\s*$")


def document_fields(lines):
    """Gives each field of a C record a member comment: its own trailing comment made a member
    comment, else its width."""
    inside = False
    result = []
    for line in lines:
        if STRUCT_OPEN.match(line):
            inside = True
        elif inside and line.strip().startswith("}"):
            inside = False
        elif inside and FUNCTION_FIELD.match(line):
            comment = FUNCTION_FIELD.match(line).group(1)
            line = line[: line.index(";") + 1] + " /**< " + comment[2:].strip()
        elif inside:
            match = FIELD.match(line)
            previous = result[-1].strip() if result else ""
            documented = previous.endswith("*/") and ";" not in previous and \
                (previous.startswith("/**") or previous.startswith("*"))
            if match and not documented:
                comment = match.group(6)
                declaration = line[: line.index(";") + 1]
                if comment and not comment.startswith("/**<"):
                    line = declaration + " /**< " + comment[2:].strip()
                elif not comment:
                    name, width = match.group(3), match.group(5)
                    if "reserved" in name.lower():
                        line = declaration + " /**< Reserved; never filled. */"
                    elif match.group(2) == "char" and width:
                        line = declaration + " /**< Text of at most %d characters. */" % (int(width) - 1)
        result.append(line)
    return result


# The flat setters made from the field tables, expanded once more as facts instead of
# declarations: kind, family, class, member, width (or item type), code table (or list name), and
# the note the table gives the field.
FIELD_FACTS = """
#undef TALLYBROOK_DECLARE_FLAT_TEXT
#define TALLYBROOK_DECLARE_FLAT_TEXT(Family, Class, name, width) TB_FACT(TEXT, Family, Class, name, width, -)
#undef TALLYBROOK_DECLARE_FLAT_CODE
#define TALLYBROOK_DECLARE_FLAT_CODE(Family, Class, name, width, Enum) TB_FACT(CODE, Family, Class, name, width, Enum)
#undef TALLYBROOK_DECLARE_FLAT_LIST
#define TALLYBROOK_DECLARE_FLAT_LIST(Family, Class, adder, Item, name) TB_FACT(LIST, Family, Class, adder, Item, name)
"""
FACT = re.compile(r"TB_FACT\((\w+), (\w+), (\w+), (\w+), (\w+), ([\w-]+)\)\s*(/\*(?:(?!\*/).)*\*/)?")


def field_facts(texts):
    """{(Family, member): (kind, Class, width or item, code table or list name, note)}."""
    facts = {}
    for text in texts:
        for m in FACT.finditer(text):
            kind, family, cls, member, size, extra, note = m.groups()
            note = re.sub(r"^\*<", "", note[2:-2]).strip() if note else ""
            facts[(family, member)] = (kind, cls, size, extra, note)
    return facts


# What each function of the request frame and of an object's lifetime does, for the
# documentation line of each family's copy ({C} the class, {F} the family).
FRAME_DOCS = {
    "Create": "Makes an empty {C}; null when memory runs out. Free it with Destroy{F}.",
    "Destroy": "Frees a {C} made by Create{F}; a null handle does nothing.",
    "exchangeIdentification": "Copies the identification of the exchange the {C} last sent into out (64 bytes).",
    "targetSN": "Copies the serial number of the terminal the {C} last went to into out (64 bytes).",
    "startAsyncExchange": "Starts the {C}'s exchange with a copy of the callbacks: true when it started (exactly one "
                          "final callback follows, on another thread), false when nothing was started.",
    "terminal": "Sends the {C} to the known terminal with this serial number (at most 63 characters).",
    "serviceIdSNDestination": "Sends the {C} to the service serviceId of the terminal serialNumber (at most 63 "
                              "characters each); stores both or neither.",
    "serviceDestination": "Sends the {C} to a terminal that offers the service serviceId (at most 63 characters).",
    "terminalOnLan": "Sends the {C} over the LAN to ip and port (at most 31 characters each); stores both or neither.",
    "terminalOnUsb": "Sends the {C} over the USB serial port portName, a kernel name such as ttyUSB0 (at most 31 "
                     "characters).",
    "terminalOnUart": "Sends the {C} over the serial port portName, a kernel name such as ttyS0 (at most 31 "
                      "characters).",
    "terminalOnBluetooth": "Names the Bluetooth address of the {C}'s terminal (at most 31 characters).",
}
TEXT_RULE = "A longer text, or a null, gives false and leaves the field unchanged."
# What the text of a field looks like, by the field's name, wherever it appears.
AMOUNT = "An amount: decimal text with a point, such as \"12.50\"."
FIELD_FORMATS = {
    "totalAmount": AMOUNT, "requestedAmount": AMOUNT, "cumulativeAmount": AMOUNT, "gratuity": AMOUNT,
    "cashback": AMOUNT, "valueAddedTax": AMOUNT, "unitPrice": AMOUNT, "productAmount": AMOUNT, "amount": AMOUNT,
    "transactionReference": "The register's own reference of this transaction.",
    "orgTransactionReference": "The earlier transaction's reference, as its result record gave it "
                               "(transactionReference).",
    "orgTransactionDateTime": "The earlier transaction's date and time, as its result record gave it "
                              "(transactionDateTime).",
    "pan": "The card number, sent in the clear and masked in the journal and the log.",
    "cvv2": "Sent in the clear and masked in the journal and the log.",
}
FLAT = re.compile(r"^(\s*)(TALLYBROOK_API\s+[^(]*?\b(?:(Create|Destroy)(\w+)|([A-Za-z0-9]+)_(\w+))\((\w+)?[^;]*;)(.*)$")


def field_doc(cls, member, fact, by_string):
    kind, _, size, extra, note = fact
    if kind == "LIST":
        text = "Appends a copy of a %s to the %s of a %s; the host keeps its own." % (size, extra, cls)
    else:
        limit = "at most %d characters" % (int(size) - 1)
        if note.startswith("at most "):
            limit, note = note, ""
        if kind == "CODE" and not by_string:
            text = "Sets the %s of a %s to the code of a %s value; false, field unchanged, for a value outside " \
                   "that table." % (member, cls, extra)
        elif kind == "CODE":
            text = "Sets the %s of a %s to any text of %s, a %s code or not. %s" % (member, cls, limit, extra, TEXT_RULE)
        else:
            text = "Sets the %s of a %s: text of %s. %s" % (member, cls, limit, TEXT_RULE)
    if kind != "LIST" and member in FIELD_FORMATS:
        text += " " + FIELD_FORMATS[member]
    if note:
        text += " The field is " + note + "." if note.startswith("kept") else " " + note[0].upper() + note[1:] + "."
    return text


def document_flat(lines, facts):
    """Gives each flat function made from the tables a documentation line of its own: its class, the
    member and what it sets, with the table's note on the field. Returns the lines and whether any
    was documented."""
    if not any(FLAT.match(line) for line in lines):
        return lines, False
    # The only comments inside the expansion of flat functions are the tables' notes on their
    # fields, and those are in the functions' documentation below.
    kept, inside = [], False
    for line in lines:
        stripped = line.strip()
        if inside or stripped.startswith("/**") or stripped.startswith("///"):
            inside = stripped.startswith("/**") and "*/" not in stripped or (inside and "*/" not in stripped)
            continue
        kept.append(line)
    lines = kept
    out = []
    any_documented = False
    for line in lines:
        m = FLAT.match(line)
        if not m:
            out.append(line)
            continue
        indent, declaration, lifetime, lifetime_family, family, member, handle_type, _ = m.groups()
        if lifetime:
            cls = handle_type if lifetime == "Destroy" else declaration.split()[1].rstrip("*")
            text = FRAME_DOCS[lifetime].format(C=cls, F=lifetime_family)
        elif (family, member) in facts:
            text = field_doc(handle_type, member, facts[(family, member)], False)
        elif member.endswith("ByString") and (family, member[:-8]) in facts:
            text = field_doc(handle_type, member[:-8], facts[(family, member[:-8])], True)
        elif member in FRAME_DOCS:
            text = FRAME_DOCS[member].format(C=handle_type, F=family)
        else:
            sys.exit("plain_headers.py: no documentation for the flat function in: " + line.strip())
        out.extend(comment_lines("/** %s */" % text, indent))
        out.append(indent + declaration)  # the field's note is in its documentation now
        any_documented = True
    return out, any_documented


LINKAGE = {"TALLYBROOK_EXTERN_C_BEGIN", "TALLYBROOK_EXTERN_C_END"}
ACCESS = re.compile(r"^\s*(public|private|protected)\s*:\s*$")
TRAILING = re.compile(r"^(\s*[^/\s][^/]*;)\s*//(?!/)\s*(.*)$")


def documented_body(piece):
    """A record or class written out in full: each comment on lines of its own documents the
    declarations below it, as a member group when there are several; a comment after a
    declaration on its line documents that declaration."""
    lines = piece.split("\n")
    out = []
    i = 0
    while i < len(lines):
        stripped = lines[i].strip()
        if stripped.startswith("//") or (stripped.startswith("/*") and i > 0):
            block = [lines[i]]
            if stripped.startswith("//"):
                while i + 1 < len(lines) and lines[i + 1].strip().startswith("//"):
                    i += 1
                    block.append(lines[i])
            else:
                while "*/" not in block[-1] and i + 1 < len(lines):
                    i += 1
                    block.append(lines[i])
            j = i + 1
            while j < len(lines) and lines[j].strip() and not ACCESS.match(lines[j]) \
                    and not lines[j].strip().startswith(("//", "/*", "}")):
                j += 1
            indent = lines[i][: len(lines[i]) - len(lines[i].lstrip())]
            group = j - (i + 1) > 1
            if group:
                out.append(indent + "/// @{")
            out.extend(doc_comment("\n".join(block)).split("\n"))
            out.extend(lines[i + 1:j])
            if group:
                out.append(indent + "/// @}")
            i = j
            continue
        # A comment after a declaration on its line documents that declaration.
        out.append(TRAILING.sub(r"\1 ///< \2", lines[i]))
        i += 1
    return "\n".join(out)


def declarations(piece):
    return len(re.findall(r";", re.sub(r"/\*.*?\*/|//[^\n]*", "", piece, flags=re.S)))


def documented(out, name):
    """Makes the first comment the file's documentation and every comment right above a
    declaration its documentation; a comment above several declarations (up to the next blank
    line) documents each of them as a member group."""
    if not out or out[0][0] != "comment":
        sys.exit("plain_headers.py: %s does not begin with a comment that says what it holds" % name)
    result = [("comment", file_comment(out[0][1]))]
    i = 1
    while i < len(out):
        kind, piece = out[i]
        if kind == "comment" and i + 1 < len(out) and out[i + 1][0] == "directive" and \
                CONSTANT.match(out[i + 1][1].strip()):
            result.append(("comment", doc_comment(piece)))
            i += 1
            continue
        if kind == "comment":
            run = []
            j = i + 1
            while j < len(out) and out[j][0] in ("code", "flat") and out[j][1].strip() not in LINKAGE:
                run.append(out[j])
                j += 1
            if any(k == "flat" for k, _ in run):
                # Each function below has its own documentation: this comment is for the reader of
                # the header only.
                result.append(("comment", piece))
                result.extend(run)
                i = j
                continue
            if run:
                text = "".join(c for _, c in run)
                group = sum(declarations(code) for _, code in run) > 1 and "/**" not in text and "{" not in text
                if group:
                    result.append(("code", "/// @{"))
                result.append(("comment", doc_comment(piece)))
                result.extend(run)
                if group:
                    result.append(("code", "/// @}"))
                i = j
                continue
        result.append((kind, piece))
        i += 1
    return result


def plain(text, names, expansions, facts, name):
    pieces = chunks(text)
    out = []
    for kind, piece in pieces:
        if kind == "directive":
            define = DEFINE.match(piece.strip())
            undef = UNDEF.match(piece.strip())
            if (define and define.group(1) in names) or (undef and undef.group(1) in names):
                # A field table's comment tells what its request is and does: it stays, for the
                # reader of the header, without the table.
                # One that speaks of the tables themselves goes with them.
                if out and out[-1][0] == "comment":
                    if set(IDENTIFIER.findall(out[-1][1])) & names:
                        out.pop()
                    else:
                        out[-1] = ("note", out[-1][1])
                continue
        if kind == "code" and set(IDENTIFIER.findall(piece)) & names:
            base = piece[: len(piece) - len(piece.lstrip())]
            by_class = {(fact[1], member): fact for (_, member), fact in facts.items()}
            lines, flat = document_flat(layout(expansions.pop(0), base, by_class), facts)
            out.append(("flat" if flat else "code", "\n".join(lines)))
            continue
        if kind == "code" and "{" in piece:
            piece = documented_body(piece)
        out.append((kind, piece))
    lines = []
    for kind, piece in documented(out, name):
        if kind == "blank" and lines and lines[-1].strip() == "":
            continue
        lines.extend(piece.split("\n"))
    return "\n".join(document_fields(lines)).strip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--source", required=True, help="the folder that holds tallybrook/")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.source, "tallybrook")
    headers = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".h") or name.endswith(".hpp"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                headers[name] = f.read()
    names = expanded_macros(headers)
    codes = [piece for text in headers.values() for kind, piece in chunks(text)
             if kind == "code" and set(IDENTIFIER.findall(piece)) & names]
    expansions = preprocess(args.compiler, headers, codes)
    facts = field_facts(preprocess(args.compiler, headers, codes, FIELD_FACTS))
    target = os.path.join(args.output, "tallybrook")
    os.makedirs(target, exist_ok=True)
    for name, text in headers.items():
        result = plain(text, names, expansions, facts, name)
        path = os.path.join(target, name)
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old != result:  # untouched files keep their time, so nothing rebuilds for nothing
            with open(path, "w", encoding="utf-8") as f:
                f.write(result)
    assert not expansions


if __name__ == "__main__":
    main()
