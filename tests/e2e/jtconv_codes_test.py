"""End-to-end cases for jtconv's code sets: PROGRAM [GROUP...].

marks      characters with no place: the mark, the report, the status, and
           what happens to files in place and in a directory
judgement  which code a first fill is judged to be in
oracle     every character of every row both ways against glibc's iconv
           (CP932, EUC-JP-MS), through the program
jis        the same for JIS, and the oracles of JIS
every_mark every kind of unit that is no character, and characters that
           an output code lacks, into every output code
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import Dir, has_files, main  # noqa: E402
from iconv_oracle import Iconv  # noqa: E402

# U+9AD9 is FB FC as iconv's CP932 writes it (Python's cp932 writes a
# NEC-selected row instead) and 8F F4 FB in EUC-JP-MS; the rest is the same
# in every table.
BEFORE, AFTER = "かな、カナ、漢字と", "橋さん。\nabc ｶﾀｶﾅ\n"
TEXT_WITHOUT_9AD9 = BEFORE + AFTER
UTF8 = (BEFORE + "\u9ad9" + AFTER).encode("utf-8")
SJIS_LF = BEFORE.encode("cp932") + b"\xfb\xfc" + AFTER.encode("cp932")
SJIS = SJIS_LF.replace(b"\n", b"\r\n")
EUC = BEFORE.encode("euc_jp") + b"\x8f\xf4\xfb" + AFTER.encode("euc_jp")
# JIS is made from the EUC below, by the model of jis_line; its lines
# return to ASCII before their line ends, and Python's iso2022_jp_1 reads
# it as the same text (U+9AD9 in the IBM rows of three bytes aside).


def marks():
    emoji = "顔😀です\n".encode("utf-8")
    emoji_sjis = b"\x8a\xe7\x81\xac\x82\xc5\x82\xb7\r\n"
    udc = b"a\xf0\x40b\r\n"  # a user-defined character: no place in EUC
    return [
        dict(name="an emoji on the way to Shift-JIS is the geta mark", argv=["-o", "sjis"],
             stdin=emoji, out=emoji_sjis,
             err=b"stdin: 1 characters with no place in sjis\n", status=2),
        dict(name="each unit is one mark and the count is the marks'",
             argv=["-i", "utf8", "-o", "euc"], stdin=b"\xf0\x9f\x98\x80\xc0\xaf\xe3\x81\n",
             out=b"\xa2\xae" * 4 + b"\n",
             err=b"stdin: 4 characters with no place in euc\n", status=2),
        dict(name="malformed UTF-8 to UTF-8 is U+FFFD", argv=["-i", "utf8", "-o", "utf8"],
             stdin=b"a\xffb\n", out=b"a\xef\xbf\xbdb\n",
             err=b"stdin: 1 characters with no place in utf8\n", status=2),
        dict(name="a file is reported by its name, the others go on",
             argv=["-o", "euc", "a.txt", "b.txt"], files={"a.txt": udc, "b.txt": SJIS},
             out=b"a\xa2\xaeb\n" + EUC,
             err=b"a.txt: 1 characters with no place in euc\n", status=2),
        dict(name="no mark, no report", argv=["-o", "utf8"], stdin=SJIS, out=UTF8, err=b""),
        dict(name="-d . does not replace a lossy file", argv=["-d", ".", "-o", "euc", "a.txt"],
             files={"a.txt": udc}, out=b"",
             err=b"a.txt: 1 characters with no place in euc, not replaced\n", status=2,
             after=has_files({"a.txt": udc})),
        dict(name="-d . replaces the others", argv=["-d", ".", "-o", "euc", "a.txt", "b.txt"],
             files={"a.txt": udc, "b.txt": SJIS}, out=b"",
             err=b"a.txt: 1 characters with no place in euc, not replaced\n", status=2,
             after=has_files({"a.txt": udc, "b.txt": EUC})),
        dict(name="-d DIR writes the marks and reports",
             argv=["-d", "out", "-o", "euc", "a.txt"], files={"a.txt": udc, "out": Dir()},
             out=b"", err=b"a.txt: 1 characters with no place in euc\n", status=2,
             after=has_files({"a.txt": udc, "out/a.txt": b"a\xa2\xaeb\n"})),
        dict(name="-d . converts a tree's file to UTF-8 in place",
             argv=["-d", ".", "-o", "utf8", "a.txt", "sub/b.txt"],
             files={"a.txt": SJIS, "sub/b.txt": EUC}, out=b"", err=b"",
             after=has_files({"a.txt": UTF8, "sub/b.txt": UTF8})),
        dict(name="and back", argv=["-d", ".", "-o", "sjis", "a.txt"],
             files={"a.txt": UTF8}, out=b"", err=b"", after=has_files({"a.txt": SJIS})),
        dict(name="Shift-JIS between code sets keeps what the arithmetic places",
             argv=["-i", "sjis", "-o", "euc"], stdin=b"\x85\x40\xed\x40\n",
             out=b"\xa9\xa1\xf9\xa1\n", err=b""),
    ]


def judgement():
    long_utf8 = ("ASCII first, " * 400).encode() + UTF8
    return [
        dict(name="UTF-8 is judged", argv=["-o", "sjis"], stdin=UTF8, out=SJIS, err=b""),
        dict(name="UTF-8 with a byte order mark", argv=["-o", "sjis"],
             stdin=b"\xef\xbb\xbf" + UTF8, out=SJIS, err=b""),
        dict(name="a byte order mark alone", argv=["-o", "euc"], stdin=b"\xef\xbb\xbfabc\n",
             out=b"abc\n"),
        dict(name="short UTF-8: one character", argv=["-o", "euc"], stdin="あ".encode(),
             out=b"\xa4\xa2"),
        dict(name="UTF-8 within the first fill of 8K", argv=["-o", "euc", "-s", "8K"],
             stdin=long_utf8, out=("ASCII first, " * 400).encode() + EUC),
        dict(name="Shift-JIS is judged as before", argv=["-o", "utf8"], stdin=SJIS, out=UTF8),
        dict(name="EUC is judged as before", argv=["-o", "utf8"], stdin=EUC, out=UTF8),
        dict(name="ASCII is judged as before", argv=["-o", "sjis"], stdin=b"abc\n",
             out=b"abc\r\n"),
        dict(name="malformed UTF-8 that fits no code is single bytes", argv=["-o", "utf8"],
             stdin=b"\xe3\x81\x82\xff\x82\xa0\r\n", out=b"\xef\xbf\xbd" * 6 + b"\n",
             err=b"stdin: 6 characters with no place in utf8\n", status=2),
        dict(name="text that fits both Shift-JIS and UTF-8 is UTF-8", argv=["-o", "sjis"],
             stdin=b"\xe3\x81\x82\r\n", out=b"\x82\xa0\r\n"),
        dict(name="JIS is judged", argv=["-o", "utf8"], stdin=JIS, out=UTF8, err=b""),
        dict(name="JIS is judged before the others", argv=["-o", "euc"],
             stdin=b"Subject: x\n\n" + JIS, out=b"Subject: x\n\n" + EUC),
        dict(name="an escape into ASCII alone is not JIS", argv=["-o", "utf8"],
             stdin=b"a\x1b(Bb\n", out=b"a\x1b(Bb\n"),
        dict(name="JIS with a byte from 0x80 up is not JIS", argv=["-o", "utf8"],
             stdin=b"\x1b$B$\"\x1b(B\xa4\xa2\n", out=b"\x1b$B$\"\x1b(B\xe3\x81\x82\n"),
        dict(name="EUC, Shift-JIS and UTF-8 to JIS", argv=["-o", "jis", "a.txt", "b.txt", "c.txt"],
             files={"a.txt": EUC, "b.txt": SJIS, "c.txt": UTF8}, out=JIS * 3, err=b""),
        dict(name="a mail body in JIS to UTF-8 in place", argv=["-d", ".", "-o", "utf8", "m.txt"],
             files={"m.txt": JIS}, out=b"", err=b"", after=has_files({"m.txt": UTF8})),
    ]


# The mark in each code; JIS units are given in their EUC form.
GETA = {"sjis": b"\x81\xac", "euc": b"\xa2\xae", "utf8": "\ufffd".encode(), "jis": b"\xa2\xae"}
ICONV = {"sjis": "CP932", "euc": "EUC-JP-MS", "utf8": "UTF-8"}
ESCAPES = {"ascii": b"\x1b(B", "x0208": b"\x1b$B", "kana": b"\x1b(I", "x0212": b"\x1b$(D"}


def jis_line(units):
    """A line of EUC units in JIS: each set switched to where it changes,
    back to ASCII at the end."""
    out, now = [], "ascii"
    for u in units:
        if u[0] < 0x80:
            set_, body = "ascii", u
        elif u[0] == 0x8E:
            set_, body = "kana", bytes([u[1] & 0x7F])
        elif u[0] == 0x8F:
            set_, body = "x0212", bytes([u[1] & 0x7F, u[2] & 0x7F])
        else:
            set_, body = "x0208", bytes([u[0] & 0x7F, u[1] & 0x7F])
        if set_ != now:
            out.append(ESCAPES[set_])
            now = set_
        out.append(body)
    if now != "ascii":
        out.append(ESCAPES["ascii"])
    return b"".join(out)


def euc_units(data):
    """EUC bytes split into characters (well-formed input)."""
    units, i = [], 0
    while i < len(data):
        n = 3 if data[i] == 0x8F else 2 if data[i] >= 0x80 else 1
        units.append(data[i:i + n])
        i += n
    return units


JIS = b"".join(jis_line(euc_units(line)) + b"\n" for line in EUC.split(b"\n")[:-1])
assert JIS.replace(b"\x1b$(Dt{", b"").decode("iso2022_jp_ext") == TEXT_WITHOUT_9AD9


def lines_of(units, code=None, per_line=32):
    """The units joined, with an LF after every per_line of them; in JIS
    each line encoded from the EUC forms."""
    lines = [units[i:i + per_line] for i in range(0, len(units), per_line)]
    if len(units) % per_line == 0:
        lines.append([])
    join = jis_line if code == "jis" else b"".join
    return b"".join(join(line) + b"\n" for line in lines)


def through(source, target, units, expected):
    """A case: jtconv -i source -o target on the units, each to be written
    as expected[i]; a None is a mark, counted in the report and status."""
    marks = sum(1 for e in expected if e is None)
    want = lines_of([e if e is not None else GETA[target] for e in expected], target)
    argv = ["-i", source, "-o", target] + (["-n"] if target == "sjis" else [])
    err = (b"stdin: %d characters with no place in %s\n" % (marks, target.encode())
           if marks else b"")

    def check(program, root):
        proc = subprocess.run([program] + argv, input=lines_of(units, source),
                              capture_output=True, cwd=root, timeout=60)
        complaints = []
        if proc.returncode != (2 if marks else 0) or proc.stderr != err:
            complaints.append("exit %d, stderr %r (expected %r)" % (proc.returncode,
                                                                  proc.stderr[:200], err))
        if proc.stdout != want:
            got = proc.stdout.split(b"\n")
            exp = want.split(b"\n")
            for n, (g, e) in enumerate(zip(got, exp)):
                if g != e:
                    row = units[n * 32:(n + 1) * 32]
                    if source == "jis":
                        row = [jis_line(row)]
                    complaints.append("line %d differs:\n  input    %s\n  got      %s\n  expected %s"
                                      % (n, b" ".join(row).hex(" "), g.hex(" "), e.hex(" ")))
                    break
            else:
                complaints.append("%d lines written, %d expected" % (len(got), len(exp)))
        return complaints

    return dict(name="%s to %s: %d characters, %d marks" % (source, target, len(units), marks),
                run=check)


def sjis_pairs():
    return [bytes([lead, trail]) for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
            for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))]


def euc_codes():
    pairs = [bytes([a, b]) for a in range(0xA1, 0xFF) for b in range(0xA1, 0xFF)]
    return pairs + [b"\x8f" + p for p in pairs]


def twin(euc):
    """The Shift-JIS pair an EUC pair is by the arithmetic."""
    row, cell = euc[0] & 0x7F, euc[1] & 0x7F
    lead = (row + 1) // 2 + (0x70 if row < 0x5F else 0xB0)
    if row % 2:
        trail = cell + 0x1F
        trail += trail >= 0x7F  # the second byte skips 7F
    else:
        trail = cell + 0x7E
    return bytes([lead, trail])


def oracle():
    to_utf8 = {name: Iconv("UTF-8", ICONV[name]) for name in ("sjis", "euc")}
    from_utf8 = {name: Iconv(ICONV[name], "UTF-8") for name in ("sjis", "euc")}
    cases = []
    # Reading: every pair the code page holds.
    pairs = [p for p in sjis_pairs() if to_utf8["sjis"](p) is not None]
    cases.append(through("sjis", "utf8", pairs, [to_utf8["sjis"](p) for p in pairs]))
    # EUC: as EUC-JP-MS reads it, but for rows 85-94, its user-defined
    # area, where rows 89-92 of two bytes read as their Shift-JIS twins and
    # the rest holds nothing.
    codes, wanted = [], []
    for code in euc_codes():
        row = code[-2] - 0xA0
        if row >= 85:
            if len(code) == 2 and 89 <= row <= 92:
                codes.append(code)
                wanted.append(to_utf8["sjis"](twin(code)))
            elif len(code) == 2 and row in (85, 94):
                codes.append(code)
                wanted.append(None)
            continue
        if to_utf8["euc"](code) is not None:
            codes.append(code)
            wanted.append(to_utf8["euc"](code))
    cases.append(through("euc", "utf8", codes, wanted))
    # Writing: every character of the BMP but the controls and surrogates;
    # EUC has no place for the user-defined characters.
    chars = [chr(u) for u in range(0x20, 0x10000)
             if u != 0x7F and not 0x80 <= u < 0xA0 and not 0xD800 <= u < 0xE000]
    encoded = [c.encode("utf-8") for c in chars]
    for target in ("sjis", "euc"):
        wanted = [None if target == "euc" and 0xE000 <= ord(c) <= 0xE757
                  else from_utf8[target](e) for c, e in zip(chars, encoded)]
        cases.append(through("utf8", target, encoded, wanted))
    # Between the two, what the arithmetic cannot place: the IBM rows and
    # the user-defined area, and every three-byte EUC code.
    beyond = [p for p in sjis_pairs() if p[0] >= 0xF0]
    sjis_to_euc = Iconv("EUC-JP-MS", "CP932")
    euc_to_sjis = Iconv("CP932", "EUC-JP-MS")
    cases.append(through("sjis", "euc", beyond,
                         [None if p[0] <= 0xF9 else sjis_to_euc(p) for p in beyond]))
    triples = [c for c in euc_codes() if len(c) == 3 and c[1] < 0xF5]
    cases.append(through("euc", "sjis", triples, [euc_to_sjis(c) for c in triples]))
    return cases


# The JIS X 0208 cells that the Microsoft tables, and so EUC-JP-MS, read as
# other characters than JIS does (the wave dash and its kin): Python's and
# iconv's ISO-2022-JP read them the JIS way.
JIS_VARIANTS = {"\u301c": "\uff5e", "\u2016": "\u2225", "\u2212": "\uff0d", "\u00a2": "\uffe0",
                "\u00a3": "\uffe1", "\u00ac": "\uffe2", "\u2014": "\u2015",
                # and two of JIS X 0212: the tilde and the broken bar
                "~": "\uff5e", "\u00a6": "\uffe4"}


def same_but_variants(ours, theirs):
    """Whether their text (one character) is ours, the variants read the
    JIS way."""
    return JIS_VARIANTS.get(theirs, theirs) == ours


def jis_oracle():
    euc_utf8 = Iconv("UTF-8", "EUC-JP-MS")
    euc_sjis = Iconv("CP932", "EUC-JP-MS")
    utf8_euc = Iconv("EUC-JP-MS", "UTF-8")
    cases = []
    # Every EUC code EUC-JP-MS holds, two bytes and three, and the
    # katakana: JIS is their 7-bit form.
    codes = [c for c in euc_codes() if c[-2] < 0xF5 and euc_utf8(c) is not None]
    codes += [bytes([0x8E, k]) for k in range(0xA1, 0xE0)]
    utf8 = [euc_utf8(c) for c in codes]
    cases.append(through("jis", "euc", codes, codes))
    cases.append(through("euc", "jis", codes, codes))
    cases.append(through("jis", "utf8", codes, utf8))
    sjis = [twin(c) if len(c) == 2 and c[0] != 0x8E else euc_sjis(c) for c in codes]
    cases.append(through("jis", "sjis", codes, sjis))
    # Every pair of the code page into JIS: by the arithmetic in rows
    # 1-94, the IBM rows as EUC-JP-MS writes them, and no place for the
    # user-defined area.
    sjis_to_euc = Iconv("EUC-JP-MS", "CP932")
    sjis_utf8 = Iconv("UTF-8", "CP932")
    by_twin = {twin(c): c for c in euc_codes() if len(c) == 2}
    pairs = [p for p in sjis_pairs() if sjis_utf8(p) is not None]
    wanted = [by_twin[p] if p[0] < 0xF0 else None if p[0] <= 0xF9 else sjis_to_euc(p)
              for p in pairs]
    cases.append(through("sjis", "jis", pairs, wanted))
    # Every character of the BMP into JIS, as EUC-JP-MS writes it.
    chars = [chr(u) for u in range(0x20, 0x10000)
             if u != 0x7F and not 0x80 <= u < 0xA0 and not 0xD800 <= u < 0xE000]
    encoded = [c.encode("utf-8") for c in chars]
    forms = [None if 0xE000 <= ord(c) <= 0xE757 else utf8_euc(e) for c, e in zip(chars, encoded)]
    cases.append(through("utf8", "jis", encoded, forms))

    # The oracles of JIS itself: Python's iso2022_jp (JIS X 0208),
    # iso2022_jp_ext (with katakana) and iso2022_jp_1 (with JIS X 0212),
    # and iconv's ISO-2022-JP, read the JIS the cases above give as the
    # same characters, but for the variants that the Microsoft tables read
    # otherwise.
    def oracle_check(program, root):
        complaints = []
        iconv_jis = Iconv("UTF-8", "ISO-2022-JP")
        for code, text in zip(codes, utf8):
            line = jis_line([code])
            ours = text.decode("utf-8")
            codec = ("iso2022_jp_ext" if code[0] == 0x8E
                     else "iso2022_jp_1" if code[0] == 0x8F else "iso2022_jp")
            try:
                theirs = line.decode(codec)
            except UnicodeDecodeError:
                theirs = None
            # Python's tables lack NEC row 13 and the IBM rows of three
            # bytes, which EUC-JP-MS holds; where they hold a cell, it is ours.
            if theirs is not None and not same_but_variants(ours, theirs):
                complaints.append("%s: %s reads %r, we %r" % (line.hex(" "), codec, theirs, ours))
            if len(code) == 2 and code[0] != 0x8E:
                got = iconv_jis(line)
                if got is not None and not same_but_variants(ours, got.decode("utf-8")):
                    complaints.append("%s: iconv reads %r, we %r" % (line.hex(" "), got, ours))
            if len(complaints) > 10:
                break
        return complaints

    cases.append(dict(name="Python's ISO-2022-JP codecs and iconv read our JIS as we do",
                      run=oracle_check))
    return cases


# ---- every kind of unit against every output code ----
#
# A unit is written as units of "text": a str is characters (ASCII among
# them), MARK the mark of the output code, and bytes pass as they stand.
MARK = object()
OUTPUTS = ("sjis", "euc", "utf8", "jis", "none")


def render(units, target):
    """The bytes jtconv writes for the units in the target code (-n for the
    Shift-JIS forms)."""
    if target == "jis":
        lines = render(units, "euc").split(b"\n")
        return b"\n".join(jis_line(euc_units(line)) for line in lines)
    code = {"sjis": "cp932", "none": "cp932", "euc": "euc_jp", "utf8": "utf-8"}[target]
    mark = GETA["sjis" if target == "none" else target]
    out = b""
    for u in units:
        if u is MARK:
            out += mark
        elif isinstance(u, bytes):
            out += u
        elif target == "euc" and u == "\u4e02":
            out += b"\x8f\xb0\xa1"  # JIS X 0212, which Python's euc_jp lacks
        else:
            out += u.encode(code)
    return out


# (what, input code, input, units written, units written by the arithmetic
# between Shift-JIS and EUC where it lets bytes pass, or None)
KINDS = [
    ("a Shift-JIS lead byte before a space", "sjis", b"a\x82 b", ["a", MARK, " b"],
     [b"a\x82 b"]),
    ("a Shift-JIS lead byte before LF", "sjis", b"a\x82\nb", ["a", MARK, "\nb"],
     [b"a\x82\nb"]),
    ("a Shift-JIS lead byte at the end", "sjis", b"a\x82", ["a", MARK], [b"a\x82"]),
    ("an EUC lead byte before ASCII", "euc", b"a\xb0A", ["a", MARK, "A"], [b"a\xb0A"]),
    ("an EUC lead byte before LF", "euc", b"a\xb0\nb", ["a", MARK, "\nb"], [b"a\xb0\nb"]),
    ("an EUC lead byte at the end", "euc", b"a\xb0", ["a", MARK], [b"a\xb0"]),
    ("8E without katakana", "euc", b"a\x8eA", ["a", MARK, "A"], None),
    ("8E before LF", "euc", b"a\x8e\nb", ["a", MARK, "\nb"], None),
    ("8F without two bytes", "euc", b"a\x8fA", ["a", MARK, "A"], None),
    ("a cut UTF-8 sequence", "utf8", b"a\xe3\x81b", ["a", MARK, "b"], None),
    ("an overlong UTF-8 form, two units", "utf8", b"a\xc0\xafb", ["a", MARK, MARK, "b"], None),
    ("an unknown escape sequence", "jis", b"a\x1b(Zb", ["a", MARK, "b"], None),
    ("a byte from 0x80 up in JIS", "jis", b"a\x80b", ["a", MARK, "b"], None),
    ("DEL and a half pair in a two-byte run", "jis", b"\x1b$B$\"\x7f!\x1b(Bb",
     ["\u3042\x7f", MARK, "b"], None),
    ("half a pair before LF in JIS", "jis", b"\x1b$B0\nb", [MARK, "\nb"], None),
    ("half a pair at the end of JIS", "jis", b"a\x1b$B0", ["a", MARK], None),
    ("an emoji", "utf8", "a\U0001f600b".encode(), ["a", MARK, "b"], None),
    ("a user-defined character", "sjis", b"a\xf0\x40b", ["a", MARK, "b"], None),
    ("a JIS X 0212 character", "euc", b"a\x8f\xb0\xa1b", ["a", MARK, "b"], None),
]
# What each output code has a place for, of the last three kinds.
PLACES = {"an emoji": {"utf8": ["a\U0001f600b"]},
          "a user-defined character": {"utf8": ["a\ue000b"], "sjis": [b"a\xf0\x40b"],
                                       "none": [b"a\xf0\x40b"]},
          "a JIS X 0212 character": {"utf8": ["a\u4e02b"], "euc": ["a\u4e02b"],
                                     "jis": ["a\u4e02b"]}}


def every_mark():
    cases = []
    for what, source, data, units, passed in KINDS:
        for target in OUTPUTS:
            arithmetic = source in ("sjis", "euc") and target in ("sjis", "euc", "none")
            written = PLACES.get(what, {}).get(target)
            if written is None:
                written = passed if arithmetic and passed is not None else units
            marks = sum(1 for u in written if u is MARK)
            label = "sjis" if target == "none" else target
            cases.append(dict(
                name="%s into %s" % (what, target),
                argv=["-i", source, "-o", target, "-n"], stdin=data, out=render(written, target),
                err=(b"stdin: %d characters with no place in %s\n" % (marks, label.encode())
                     if marks else b""),
                status=2 if marks else 0))
    return cases


if __name__ == "__main__":
    main({"marks": marks, "judgement": judgement, "oracle": oracle, "jis": jis_oracle,
          "every_mark": every_mark})
