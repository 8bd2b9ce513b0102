"""End-to-end cases for jtconv's judgement and -g: PROGRAM [GROUP...].

late   a file whose Japanese comes after fills of ASCII, in every code
mends  texts that the judgement once took for the wrong code
real   the shared real texts, converted by iconv, each judged right
guess  -g: the code, the line ends and the malformed units of each input

The real texts are read from the archive named by REAL_TEXTS; without it
that group is skipped (status 77).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import real_texts, Dir, has_files, main  # noqa: E402

HEADER = "".join("// line %03d of a licence, in ASCII like the rest of it.\n" % n
                 for n in range(100))
COMMENT = "// 日本語のコメント、漢字とかな\nint main() { return 0; }\n"
LATE = HEADER + COMMENT
assert len(HEADER.encode()) > 4096


def jis(text):
    return text.encode("iso2022_jp")


ENCODERS = {"sjis": lambda t: t.encode("cp932"), "euc": lambda t: t.encode("euc_jp"),
            "utf8": lambda t: t.encode("utf-8"), "jis": jis}


def crlf(data):
    return data.replace(b"\n", b"\r\n")


def late():
    cases = []
    for code, encode in ENCODERS.items():
        for ends, shape in (("LF", lambda d: d), ("CR LF", crlf)):
            cases.append(dict(
                name="%s with %s after 5 KB of ASCII" % (code, ends), argv=["-o", "utf8"],
                stdin=shape(encode(LATE)), out=LATE.encode(), err=b""))
        cases.append(dict(
            name="%s after ASCII, -g" % code, argv=["-g"], stdin=encode(LATE),
            out=b"stdin: %s (LF)\n" % code.encode()))
    ascii_text = HEADER.encode()
    cases += [
        dict(name="a file that stays ASCII converts as it is", argv=["-o", "sjis", "-n"],
             stdin=ascii_text, out=ascii_text, err=b""),
        dict(name="and with CR LF to EUC", stdin=crlf(ascii_text), out=ascii_text),
        dict(name="a Ctrl-Z in ASCII with CR LF first is dropped, as before",
             stdin=b"a\r\n\x1a" + ascii_text, out=b"a\n" + ascii_text),
        dict(name="a Ctrl-Z in ASCII with LF is kept, as before",
             stdin=b"a\n\x1a" + ascii_text, out=b"a\n\x1a" + ascii_text),
    ]
    # A Ctrl-Z in the ASCII start waits for the verdict: Shift-JIS drops it.
    z_start = b"abc\x1adef\n" + HEADER.encode()
    cases += [
        dict(name="a Ctrl-Z before Shift-JIS is dropped", argv=["-o", "utf8"],
             stdin=z_start + COMMENT.encode("cp932"),
             out=z_start.replace(b"\x1a", b"") + COMMENT.encode()),
        dict(name="a Ctrl-Z before EUC is kept", argv=["-o", "utf8"],
             stdin=z_start + COMMENT.encode("euc_jp"), out=z_start + COMMENT.encode()),
        dict(name="and before UTF-8, with fills of 256", argv=["-o", "sjis", "-n", "-s", "256"],
             stdin=z_start + COMMENT.encode(), out=z_start + COMMENT.encode("cp932")),
    ]
    # The first character cut by the end of a fill of 256: it goes to the
    # front of the next, which judges it whole.
    for code, text in (("sjis", "漢字".encode("cp932")), ("utf8", "漢字".encode()),
                       ("euc", "漢字".encode("euc_jp"))):
        for before in (255, 254):
            data = b"a" * before + text + b"\n"
            cases.append(dict(
                name="%s cut after byte %d of a fill" % (code, before),
                argv=["-s", "256", "-o", "utf8"], stdin=data,
                out=b"a" * before + "漢字\n".encode(), err=b""))
    cases.append(dict(name="a switching sequence cut by a fill", argv=["-s", "256", "-o", "utf8"],
                      stdin=b"a" * 254 + jis("漢字\n"), out=b"a" * 254 + "漢字\n".encode()))
    return cases


def mends():
    hiragana = "こんにちは、世界\r\n"
    kana_csv = "メニュー,ソバ\nカレー,ライス\n"
    sample = "吾輩は猫である。名前はまだ無い。\n"
    cut = sample.encode("cp932")[:9]  # ends in the lead byte of で
    return [
        dict(name="EUC with CR LF and a lone FE is EUC", argv=["-o", "utf8"],
             stdin=b"\xbb\xfe\xb7\xd7\r\n", out="時計\n".encode(), err=b""),
        dict(name="Shift-JIS katakana with LF is Shift-JIS", argv=["-o", "utf8"],
             stdin=kana_csv.encode("cp932"), out=kana_csv.encode(), err=b""),
        dict(name="short EUC hiragana with CR LF is EUC", argv=["-o", "utf8"],
             stdin=hiragana.encode("euc_jp"), out=hiragana.replace("\r\n", "\n").encode(),
             err=b""),
        dict(name="a text cut inside a character is Shift-JIS", argv=["-o", "euc"], stdin=cut,
             out="吾輩は猫".encode("euc_jp") + b"\x82", err=b""),
        dict(name="and its cut byte is no character in UTF-8", argv=["-o", "utf8"], stdin=cut,
             out="吾輩は猫\ufffd".encode(),
             err=b"stdin: 1 characters with no place in utf8\n", status=2),
    ]


def iconv(data, target):
    proc = subprocess.run(["iconv", "-f", "CP932", "-t", target], input=data,
                          capture_output=True, check=True)
    return proc.stdout


def real():
    texts = real_texts()
    if texts is None:
        print("no real texts: REAL_TEXTS=%r" % os.environ.get("REAL_TEXTS"))
        sys.exit(77)
    forms = {}
    for name, sjis in texts:
        lf = sjis.replace(b"\r\n", b"\n")
        euc = iconv(sjis, "EUC-JP-MS")
        utf8 = iconv(sjis, "UTF-8")
        forms[name] = {"sjis.crlf": sjis, "sjis.lf": lf, "euc.crlf": euc,
                       "euc.lf": euc.replace(b"\r\n", b"\n"), "utf8.crlf": utf8,
                       "utf8.lf": utf8.replace(b"\r\n", b"\n"),
                       # cut after 200 bytes, maybe inside a character
                       "cut.sjis": sjis[:200]}

    def check(program, root):
        complaints = []
        for form in ("sjis.crlf", "sjis.lf", "euc.crlf", "euc.lf", "utf8.crlf", "utf8.lf",
                     "cut.sjis"):
            os.makedirs(os.path.join(root, form))
            paths = []
            for name in forms:
                path = os.path.join(form, name)
                with open(os.path.join(root, path), "wb") as f:
                    f.write(forms[name][form])
                paths.append(path)
            proc = subprocess.run([program, "-g"] + paths, cwd=root, capture_output=True,
                                  timeout=120)
            code = form.split(".")[-1] if form.startswith("cut") else form.split(".")[0]
            for line in proc.stdout.decode().splitlines():
                path, verdict = line.split(": ", 1)
                if verdict.split(" ")[0] != code:
                    complaints.append("%s: %s" % (path, verdict))
            # Converted to UTF-8, each is what iconv makes of it.
            if form != "cut.sjis":
                for name in list(forms)[:100]:
                    got = subprocess.run([program, "-o", "utf8", os.path.join(form, name)],
                                         cwd=root, capture_output=True, timeout=60).stdout
                    if got != forms[name]["utf8.lf"]:
                        complaints.append("%s/%s converts otherwise than iconv" % (form, name))
            if len(complaints) > 10:
                break
        return complaints

    return [dict(name="%d real texts in six forms, and cut after 200 bytes" % len(texts),
                 run=check)]


def guess():
    utf8 = "かな漢字\n".encode()
    return [
        dict(name="each code", argv=["-g", "a", "b", "c", "d", "e", "f", "g"],
             files={"a": b"abc\n", "b": "かな\r\n".encode("cp932"),
                    "c": "かな\n".encode("euc_jp"), "d": utf8,
                    "e": b"\xef\xbb\xbf" + utf8, "f": jis("かな\n"), "g": b"\x82\x20\xa4\x41\n"},
             out=b"a: ascii (LF)\nb: sjis (CRLF)\nc: euc (LF)\nd: utf8 (LF)\n"
                 b"e: utf8 BOM (LF)\nf: jis (LF)\ng: none (LF)\n", err=b"", status=0),
        dict(name="each kind of line end", argv=["-g", "a", "b", "c", "d", "e"],
             files={"a": b"a\nb\n", "b": b"a\r\nb\r\n", "c": b"a\rb\r", "d": b"a\r\nb\n",
                    "e": b"ab"},
             out=b"a: ascii (LF)\nb: ascii (CRLF)\nc: ascii (CR)\nd: ascii (mixed)\n"
                 b"e: ascii (none)\n", err=b""),
        dict(name="a CR at the very end is a line end", argv=["-g"], stdin=b"a\nb\r",
             out=b"stdin: ascii (mixed)\n"),
        dict(name="malformed units are counted as a conversion marks them", argv=["-g"],
             stdin="かな".encode("cp932") + b"\x80\xa0\n\x85\x40\x82",
             out=b"stdin: sjis (LF), 4 malformed\n", status=2),
        dict(name="in UTF-8, one for each maximal subpart", argv=["-g", "-i", "utf8"],
             stdin=utf8 + b"\xe3\x81\xc0\xaf\n", out=b"stdin: utf8 (LF), 3 malformed\n",
             status=2),
        dict(name="a lead byte before LF is one unit", argv=["-g", "-i", "sjis"],
             stdin=b"\x82\n\x82\xa0\n", out=b"stdin: sjis (LF), 1 malformed\n", status=2),
        dict(name="in JIS, an unknown escape and half a pair", argv=["-g"],
             stdin=jis("かな\n") + b"\x1b(Z\x1b$B0\n", out=b"stdin: jis (LF), 2 malformed\n",
             status=2),
        dict(name="-i is the code, checked over the whole input", argv=["-g", "-i", "euc"],
             stdin="かな\r\n".encode("cp932"), out=b"stdin: euc (CRLF), 2 malformed\n",
             status=2),
        dict(name="-i utf8 on UTF-8", argv=["-g", "-i", "utf8"], stdin=utf8 * 3,
             out=b"stdin: utf8 (LF)\n"),
        dict(name="malformed units past the first fill count too", argv=["-g"],
             stdin="漢字".encode("cp932") * 3000 + b"\x80", out=b"stdin: sjis (none), 1 malformed\n",
             status=2),
        dict(name="the judgement waits past ASCII as the conversion's does", argv=["-g"],
             stdin=HEADER.encode() + COMMENT.encode("cp932"), out=b"stdin: sjis (LF)\n"),
        dict(name="with the given -s", argv=["-g", "-s", "64K"],
             stdin=b"\xa4\xa2\n" + b"a\n" * 20000 + b"\r\n", out=b"stdin: sjis (mixed)\n"),
        dict(name="a missing file is reported, the others still told",
             argv=["-g", "a", "missing", "b"], files={"a": b"x\n", "b": utf8},
             out=b"a: ascii (LF)\nb: utf8 (LF)\n", err=b"missing: {ENOENT}\n", status=2),
        dict(name="a directory is reported", argv=["-g", "sub"], files={"sub": Dir()},
             out=b"", err=b"sub: {EISDIR}\n", status=2),
        dict(name="-d . writes nothing, -o and -c change nothing",
             argv=["-g", "-d", ".", "-o", "utf8", "-c", "-w", "4", "a"],
             files={"a": "かな\r\n".encode("cp932")}, out=b"a: sjis (CRLF)\n", err=b"",
             after=has_files({"a": "かな\r\n".encode("cp932")})),
    ]


if __name__ == "__main__":
    main({"late": late, "mends": mends, "real": real, "guess": guess})
