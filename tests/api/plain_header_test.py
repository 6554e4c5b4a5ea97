#!/usr/bin/env python3
"""The installed headers as a reader and a binding generator see them: every function the library
exports with C linkage appears by name followed by "(" in a header, no field-table macro is left
in them, and Python's cffi, which reads no macros, parses the C header's declarations and finds
every exported function, record and enumeration in them. Each interface compiles on its own
(C99 and C++11, -pedantic), a comment written after a declaration stays on its line, and the
error codes the guide names are the header's.

  plain_header_test.py --library LIBRARY --include INCLUDE_DIR --cc CC --cxx CXX --source SOURCE_INCLUDE_DIR
                       --guide GUIDE_MD
"""

import argparse
import os
import re
import shlex
import subprocess
import sys

import cffi


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def exported_c_names(library):
    """Defined functions of the library's dynamic symbol table that are not C++ names."""
    out = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ("T", "W") and not parts[2].startswith("_Z"):
            names.add(parts[2].split("@")[0])
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--source", required=True, help="the headers as written, with their tables")
    parser.add_argument("--guide", required=True, help="the integration guide, which shows the cffi command")
    args = parser.parse_args()

    folder = os.path.join(args.include, "tallybrook")
    texts = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            texts[name] = f.read()
    everything = "\n".join(texts.values())

    names = exported_c_names(args.library)
    if len(names) < 100:
        fail("only %d exported C functions found in %s" % (len(names), args.library))
    missing = sorted(n for n in names if not re.search(r"\b%s\(" % re.escape(n), everything))
    if missing:
        fail("exported but not declared by name in the installed headers: " + ", ".join(missing))

    # No comment names a macro that is not installed (a field table, a declaring macro).
    with_tables = "\n".join(open(os.path.join(args.source, "tallybrook", n), encoding="utf-8").read() for n in texts)
    expanded = set(re.findall(r"#\s*define\s+(TALLYBROOK_\w+)\(", with_tables))
    for name, text in texts.items():
        for macro in sorted(expanded & set(re.findall(r"\bTALLYBROOK_\w+", text))):
            fail("%s names the macro %s, which is not installed" % (name, macro))

    # Only the export macro, the C linkage brackets, the include guards and numeric constants are
    # left as macros.
    for name, text in texts.items():
        for define, value in re.findall(r"#\s*define\s+(\w+)(.*)", text):
            if define not in ("TALLYBROOK_API", "TALLYBROOK_EXTERN_C_BEGIN", "TALLYBROOK_EXTERN_C_END") \
                    and not re.fullmatch(r"TALLYBROOK(_\w+)?_H(PP)?", define) \
                    and not re.fullmatch(r"\s+\d+\s*", value):
                fail("%s still defines the macro %s" % (name, define))

    # Each interface compiles on its own as a host compiles it.
    for compiler, language, standard, header in ((args.cc, "c", "c99", "tallybrook.h"),
                                                 (args.cxx, "c++", "c++11", "tallybrook.hpp")):
        compiled = subprocess.run(
            [compiler, "-fsyntax-only", "-x", language, "-std=" + standard, "-Wall", "-Wextra", "-Werror",
             "-pedantic", "-I", args.include, os.path.join(folder, header)], capture_output=True, text=True)
        if compiled.returncode != 0:
            fail("the installed %s does not compile as %s:\n%s" % (header, standard, compiled.stderr))

    # A comment written after a declaration on its line stays that declaration's comment; it
    # must not drift onto the declaration below when the class around it is expanded.
    def squeezed(line):
        return " ".join(line.split())
    for name in texts:
        with open(os.path.join(args.source, "tallybrook", name), encoding="utf-8") as f:
            written = f.read()
        installed = {squeezed(line) for line in texts[name].split("\n")}
        for declaration, comment in re.findall(r"(?m)^[ \t]*([^/\s#][^/\n]*;)[ \t]*//[ \t]*(.*[^\\\s])[ \t]*$", written):
            if squeezed("%s ///< %s" % (declaration, comment)) not in installed:
                fail("%s: the comment of '%s' is not on its line in the installed header" % (name, declaration))

    # cffi gets the C header with its includes and the export attribute resolved (a compiler
    # that is not GCC-like gets an empty export macro), and nothing else: by the very command the
    # integration guide gives, with its installed include folder pointed at this one.
    with open(args.guide, encoding="utf-8") as f:
        commands = [line for line in f if line.startswith("cc -E ") and "tallybrook_cdef.h" in line]
    if len(commands) != 1:
        fail("the guide shows %d commands that make tallybrook_cdef.h, not one" % len(commands))
    command = commands[0].strip().replace("/opt/tallybrook/include", args.include)
    command = command.replace("cc ", args.cc + " ", 1).replace(">tallybrook_cdef.h", "")
    preprocessed = subprocess.run(shlex.split(command), capture_output=True, text=True)
    if preprocessed.returncode != 0:
        fail("the guide's command does not preprocess the C header:\n" + preprocessed.stderr)
    ffi = cffi.FFI()
    try:
        ffi.cdef(preprocessed.stdout)
    except cffi.CDefError as error:
        fail("cffi cannot read the C header: %s" % error)
    # And the library is called through it.
    lib = ffi.dlopen(args.library)
    payment = lib.CreatePayment()
    if payment == ffi.NULL or not lib.Payment_totalAmount(payment, b"12.50") \
            or lib.Payment_totalAmount(payment, b"1" * 16):
        fail("a payment's amount cannot be set through cffi")
    lib.DestroyPayment(payment)
    declared = {key.split(" ", 1)[1] for key in ffi._parser._declarations if key.startswith("function ")}
    undeclared = sorted(names - declared)
    if undeclared:
        fail("cffi finds no declaration of: " + ", ".join(undeclared))
    types = set(ffi.list_types()[0])  # typedef names
    for typedef in re.findall(r"\}\s*(\w+)\s*;", everything):
        if typedef not in types and typedef not in ("TallybrookRequestAccess",):
            # Class bodies end in "};" and leave no name; every named record and enumeration
            # of the C header must reach cffi.
            fail("cffi does not know the type %s" % typedef)
    if ffi.sizeof("ST_Payment_Result") < 64 or ffi.sizeof("ST_CommChannel") < 4:
        fail("cffi's records are empty")
    if not repr(ffi.cast("ISO4217ActiveCurrency", 56)).endswith(": CURRENCY_EUR>"):
        fail("CURRENCY_EUR is not 56 as cffi reads it")
    # The guide's names of the error codes are the header's, with the same numbers, and every
    # code of its error table has a name.
    with open(args.guide, encoding="utf-8") as f:
        guide = f.read()
    named = {name: int(code) for name, code in re.findall(r"(?m)^\| `(TALLYBROOK_ERROR_\w+)` \| (-\d+) \|$", guide)}
    declared_codes = {name: getattr(lib, name) for name in dir(lib) if name.startswith("TALLYBROOK_ERROR_")}
    if not named or named != declared_codes:
        fail("the guide names the error codes %s; the header declares %s" % (named, declared_codes))
    for cell in re.findall(r"(?m)^\| (-[\d /-]+) \| (?:not sent|unknown|refused) \|", guide):
        for code in re.findall(r"-\d+", cell):
            if int(code) not in named.values():
                fail("the guide's error code %s has no name" % code)
    print("%d exported functions declared; cffi reads %d of them and %d types" %
          (len(names), len(declared & names), len(types)))
    print("ok")


if __name__ == "__main__":
    main()
