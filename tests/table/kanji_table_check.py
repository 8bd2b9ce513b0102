#!/usr/bin/env python3
"""Checks the generated kanji tables.

    kanji_table_check.py iconv DUMP
        runs the dump program DUMP and holds what the compiled tables say
        against glibc's iconv (CP932, EUC-JP-MS), asked one character at a
        time, and against Python's cp932 codec where it agrees with iconv:
        every BMP character written, every Shift-JIS pair (lead 80-FF,
        trail 00-FF), every EUC pair and 8F sequence read; and ucs_is_wide
        against Python's Unicode data for every code point.
    kanji_table_check.py regenerate GENERATOR DATA
        runs the generator into a temporary file and compares it byte for
        byte with the committed DATA.

Exit status 0 when all holds, 1 with the first differences on standard error.
"""

import difflib
import os
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from iconv_oracle import Iconv  # noqa: E402

USER_DEFINED = range(0xE000, 0xE758)
SHOWN = 12  # differences shown per check


class Reader:
    """Bytes of one code set to the one code point they read as, else None."""

    def __init__(self, from_code):
        self.conv = Iconv("UTF-32LE", from_code)

    def __call__(self, data):
        text = self.conv(data)
        return int.from_bytes(text, "little") if text and len(text) == 4 else None


def python_reads(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def python_writes(u, codec):
    try:
        return chr(u).encode(codec)
    except UnicodeEncodeError:
        return None


# ---- the table's values as bytes, as kanji_table.h defines them ---------------


def sjis_bytes(v):
    if v == 0:
        return None
    return bytes([v]) if v <= 0xFF else v.to_bytes(2, "big")


def euc_bytes(v):
    if v == 0:
        return None
    if v <= 0xFF:
        return bytes([v])
    if v >> 8 == 0x8E or v >= 0xA1A1:
        return v.to_bytes(2, "big")
    return bytes([0x8F, v >> 8 | 0x80, v & 0xFF])


def shown(data):
    return "none" if data is None else data.hex(" ").upper()


def shown_ucs(u):
    return "none" if u is None else f"U+{u:04X}"


def jis_to_sjis(row, cell):
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    trail = cell + 0x3F + (cell >= 64) if row % 2 else cell + 0x9E
    return bytes([lead, trail])


# ---- the checks ---------------------------------------------------------------


class Report:
    def __init__(self):
        self.failed = []

    def check(self, name, complaints):
        if complaints:
            self.failed.append(name)
            print(f"{name}: {len(complaints)} differences", file=sys.stderr)
            for c in complaints[:SHOWN]:
                print(f"  {c}", file=sys.stderr)
        else:
            print(f"{name}: ok")


def load_dump(program):
    run = subprocess.run([program], capture_output=True, check=False)
    if run.returncode != 0:
        sys.exit(f"kanji_table_check.py: {program} exited with {run.returncode}")
    dump = {"sjis": {}, "euc2": {}, "euc3": {}, "form": {}, "wide": []}
    for line in run.stdout.decode("ascii").splitlines():
        kind, *values = line.split()
        values = [int(v, 16) for v in values]
        if kind == "form":
            dump["form"][values[0]] = (values[1], values[2])
        elif kind == "wide":
            dump["wide"].append(tuple(values))
        else:
            dump[kind][values[0]] = values[1]
    return dump


def check_writing(report, dump):
    to_cp932 = Iconv("CP932", "UTF-8")
    to_euc = Iconv("EUC-JP-MS", "UTF-8")
    sjis, euc, user, python = [], [], [], []
    for u in range(0x80, 0x10000):
        s, e = dump["form"].get(u, (0, 0))
        got_s, got_e = sjis_bytes(s), euc_bytes(e)
        if 0xD800 <= u <= 0xDFFF:
            if got_s or got_e:
                sjis.append(f"surrogate U+{u:04X}: table {shown(got_s)} / {shown(got_e)}")
            continue
        utf8 = chr(u).encode()
        want_s, want_e = to_cp932(utf8), to_euc(utf8)
        if got_s != want_s:
            sjis.append(f"U+{u:04X}: table {shown(got_s)}, iconv {shown(want_s)}")
        if u in USER_DEFINED:
            # EUC-JP-MS writes them in rows 85-94, which hold nothing here.
            if want_e is None or want_e[-2] < 0xF5:
                user.append(f"U+{u:04X}: iconv {shown(want_e)}, not in rows 85-94")
            if got_e is not None:
                euc.append(f"U+{u:04X}: table {shown(got_e)}, expected none (user-defined)")
        elif got_e != want_e:
            euc.append(f"U+{u:04X}: table {shown(got_e)}, iconv {shown(want_e)}")
        py = python_writes(u, "cp932")
        if py != got_s and not python_differs_known(py, got_s, want_s, u, dump):
            python.append(f"U+{u:04X}: table {shown(got_s)}, Python cp932 {shown(py)}")
    report.check("write Shift-JIS (iconv CP932)", sjis)
    report.check("write EUC (iconv EUC-JP-MS)", euc)
    report.check("user-defined characters: EUC-JP-MS puts them in rows 85-94", user)
    report.check("write Shift-JIS (Python cp932, where it agrees with iconv)", python)


def python_differs_known(py, got, iconv, u, dump):
    """Where Python's cp932 and iconv part, iconv holds: Python writes the
    NEC-selected pair where iconv writes the IBM one, rejects the accepted
    JIS forms, and writes bytes 80, A0, FD-FF that iconv has no character for."""
    if got != iconv:
        return False
    if py is None:
        return True
    if len(py) == 1:
        return got is None and py[0] in (0x80, 0xA0, 0xFD, 0xFE, 0xFF)
    return (py[0] in (0xED, 0xEE) and got is not None and got[0] in (0xFA, 0xFB, 0xFC)
            and dump["sjis"].get(int.from_bytes(got, "big")) == u)


def check_sjis_reading(report, dump):
    from_cp932 = Reader("CP932")
    table, python = [], []
    for lead in range(0x80, 0x100):
        for trail in range(0x100):
            pair = bytes([lead, trail])
            got = dump["sjis"].get(lead << 8 | trail)
            want = from_cp932(pair)
            if got != want:
                table.append(f"{shown(pair)}: table {shown_ucs(got)}, iconv {shown_ucs(want)}")
            py = python_reads(pair, "cp932")
            if got != py:
                python.append(f"{shown(pair)}: table {shown_ucs(got)}, Python cp932 {shown_ucs(py)}")
    count = len(dump["sjis"])
    if count != 9604:
        table.append(f"{count} pairs read, not 9604")
    report.check("read Shift-JIS pairs (iconv CP932)", table)
    report.check("read Shift-JIS pairs (Python cp932)", python)


def check_euc_reading(report, dump):
    from_euc = Reader("EUC-JP-MS")
    from_cp932 = Reader("CP932")
    pairs, triples, user = [], [], []
    for b1 in range(0xA1, 0xFF):
        row = b1 - 0xA0
        for b2 in range(0xA1, 0xFF):
            pair, triple = bytes([b1, b2]), bytes([0x8F, b1, b2])
            want2, want3 = from_euc(pair), from_euc(triple)
            if row >= 85:
                # EUC-JP-MS's user-defined rows: two-byte rows 89-92 read as
                # their Shift-JIS twins ED40-EEFC, the rest hold nothing.
                for seq, w in ((pair, want2), (triple, want3)):
                    if w not in USER_DEFINED:
                        user.append(f"{shown(seq)}: iconv {shown_ucs(w)}, no user-defined character")
                want2 = from_cp932(jis_to_sjis(row, b2 - 0xA0)) if 89 <= row <= 92 else None
                want3 = None
            got2 = dump["euc2"].get(b1 << 8 | b2)
            got3 = dump["euc3"].get(b1 << 8 | b2)
            if got2 != want2:
                pairs.append(f"{shown(pair)}: table {shown_ucs(got2)}, expected {shown_ucs(want2)}")
            if got3 != want3:
                triples.append(f"{shown(triple)}: table {shown_ucs(got3)}, expected {shown_ucs(want3)}")
    report.check("read EUC pairs (iconv EUC-JP-MS; rows 89-92 as CP932 ED40-EEFC)", pairs)
    report.check("read EUC 8F sequences (iconv EUC-JP-MS; rows 85-94 none)", triples)
    report.check("EUC rows 85-94: EUC-JP-MS reads them as user-defined", user)


def is_wide(u):
    # Unassigned code points: Unicode's default, not CPython's F.
    if unicodedata.category(chr(u)) == "Cn":
        return 0x3400 <= u <= 0x4DBF or 0x4E00 <= u <= 0x9FFF or 0xF900 <= u <= 0xFAFF \
            or 0x20000 <= u <= 0x2FFFD or 0x30000 <= u <= 0x3FFFD
    return unicodedata.east_asian_width(chr(u)) in ("W", "F")


def check_wide(report, dump):
    want = []
    for u in range(0x110000):
        if is_wide(u):
            if want and want[-1][1] == u - 1:
                want[-1][1] = u
            else:
                want.append([u, u])
    want = [tuple(r) for r in want]
    got = dump["wide"]
    complaints = []
    if got != want:
        only_got = sorted(set(got) - set(want))
        only_want = sorted(set(want) - set(got))
        complaints += [f"table has {a:04X}-{b:04X}" for a, b in only_got]
        complaints += [f"Unicode {unicodedata.unidata_version} has {a:04X}-{b:04X}" for a, b in only_want]
    report.check("ucs_is_wide (East Asian Width W or F)", complaints)


def check_iconv(program):
    dump = load_dump(program)
    report = Report()
    check_writing(report, dump)
    check_sjis_reading(report, dump)
    check_euc_reading(report, dump)
    check_wide(report, dump)
    return 1 if report.failed else 0


def check_regenerate(generator, data):
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, "kanji_table_data.cpp")
        run = subprocess.run([sys.executable, generator, "--output", fresh],
                             capture_output=True, text=True, check=False)
        if run.returncode != 0:
            print(run.stderr, end="", file=sys.stderr)
            print(f"{generator} exited with {run.returncode}", file=sys.stderr)
            return 1
        with open(fresh, "rb") as f:
            made = f.read()
    with open(data, "rb") as f:
        kept = f.read()
    if made == kept:
        print(f"{data}: as the generator writes it")
        return 0
    print(f"{data} is not what {generator} writes; regenerate it:", file=sys.stderr)
    diff = difflib.unified_diff(kept.decode("ascii", "replace").splitlines(),
                                made.decode("ascii", "replace").splitlines(),
                                "committed", "generated", lineterm="", n=1)
    for i, line in enumerate(diff):
        if i == 40:
            print("...", file=sys.stderr)
            break
        print(line, file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 3 and argv[1] == "iconv":
        return check_iconv(argv[2])
    if len(argv) == 4 and argv[1] == "regenerate":
        return check_regenerate(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
