"""End-to-end cases for jtconv's code sets: PROGRAM [GROUP...].

marks      characters with no place: the mark, the report, the status, and
           what happens to files in place and in a directory
judgement  which code a first fill is judged to be in
"""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import Dir, has_files, main  # noqa: E402

# U+9AD9 is FB FC as iconv's CP932 writes it (Python's cp932 writes a
# NEC-selected row instead) and 8F F4 FB in EUC-JP-MS; the rest is the same
# in every table.
BEFORE, AFTER = "かな、カナ、漢字と", "橋さん。\nabc ｶﾀｶﾅ\n"
UTF8 = (BEFORE + "\u9ad9" + AFTER).encode("utf-8")
SJIS_LF = BEFORE.encode("cp932") + b"\xfb\xfc" + AFTER.encode("cp932")
SJIS = SJIS_LF.replace(b"\n", b"\r\n")
EUC = BEFORE.encode("euc_jp") + b"\x8f\xf4\xfb" + AFTER.encode("euc_jp")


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
    ]


if __name__ == "__main__":
    main({"marks": marks, "judgement": judgement})
