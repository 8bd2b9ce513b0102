"""End-to-end cases for rpsearch -k: PROGRAM [GROUP...].

codes    words matched by characters of every code, in a mixed tree
print    printed lines in the terminal's code, marks, line ends, BOM, JIS
locale   the terminal's code from LC_ALL, LC_CTYPE and LANG
judge    the judgement of the first 64 KiB, and -k's word
real     real texts in Shift-JIS, EUC, UTF-8 and JIS: the lines found are
         iconv's conversion of the lines that hold the word (REAL_TEXTS)
threads  random mixed trees: -j 1 and threads print the same bytes
"""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import real_texts, main  # noqa: E402

UTF8_TERMINAL = {"LC_ALL": None, "LC_CTYPE": None, "LANG": "ja_JP.UTF-8"}


def sjis(text):
    return text.encode("cp932")


def euc(text):
    return text.encode("euc_jp")


def jis_line(line):
    try:
        return line.encode("iso2022_jp_ext")  # with half-width katakana
    except UnicodeEncodeError:
        return line.encode("iso2022_jp_1")  # with JIS X 0212


def jis(text):
    """ISO-2022-JP, each line back in ASCII before its line feed."""
    return b"\n".join(jis_line(line) for line in text.split("\n"))


def utf8(text):
    return text.encode("utf-8")


def case(name, argv, out, status=0, env=None, **more):
    return dict(name=name, argv=argv, out=out, err=more.pop("err", b""), status=status,
                env=env or UTF8_TERMINAL, **more)


def codes():
    mixed = {
        "a.sjis": sjis("みかん蜜柑\r\nソース\r\n"),
        "b.euc": euc("蜜柑の木\nカタカナ\n"),
        "c.utf8": utf8("表示する\n蜜柑\n"),
        "d.jis": jis("件名 蜜柑\nASCII only\n"),
        "e.txt": b"plain ASCII words\n",
    }
    tree = {"t/" + k: v for k, v in mixed.items()}
    return [
        case("a word is found in every code that holds it", ["-k", "auto", "蜜柑", "t"],
             b"t/a.sjis: \xe3\x81\xbf\xe3\x81\x8b\xe3\x82\x93\xe8\x9c\x9c\xe6\x9f\x91\r\n"
             b"t/b.euc: " + utf8("蜜柑の木\n") + b"t/c.utf8: " + utf8("蜜柑\n") +
             b"t/d.jis: " + utf8("件名 蜜柑\n"), files=tree),
        case("an ASCII word too", ["-k", "auto", "ASCII", "t"],
             b"t/d.jis: ASCII only\nt/e.txt: plain ASCII words\n", files=tree),
        case("a word in one code only", ["-k", "auto", "ソース", "t"],
             b"t/a.sjis: " + utf8("ソース\r\n"), files=tree),
        case("without -k the bytes are matched", ["蜜柑", "t"],
             b"t/c.utf8: " + utf8("蜜柑\n"), files=tree),
        # ソ is 83 5C, 表 95 5C, ボ 83 7B: their trail bytes are no characters.
        case("no ASCII inside a Shift-JIS character",
             ["-k", "sjis", "\\\\", "-or", "{", "-or", "[", "-or", "A"],
             b"", status=1, stdin=sjis("ソ表ボア\n")),
        case("each of them outside one", ["-k", "sjis", "-n", "\\\\"],
             b"stdin:2: " + utf8("ソ\\\n"), stdin=sjis("ソ表\nソ\\\n")),
        case("bytes match them without -k", ["\\\\"], b"stdin: " + sjis("ソ表\n"),
             stdin=sjis("ソ表\n")),
        # ぁア in EUC is A4 A1 A5 A2, and A1 A5 is the full-width full stop.
        case("no false middle match in EUC", ["-k", "euc", "．"], b"", status=1,
             stdin=euc("ぁア\n")),
        case("? is one character of any length", ["-k", "euc", "a?b"],
             b"stdin: " + utf8("a蜜b\n") + b"stdin: " + utf8("aｱb\n") + b"stdin: axb\n",
             stdin=euc("a蜜b\naｱb\naxb\na蜜柑b\n")),
        case("a JIS X 0212 character is one", ["-k", "euc", "x?y"], b"stdin: " + utf8("x丂y\n"),
             stdin=b"x\x8f\xb0\xa1y\n"),
        case("* takes whole characters", ["-k", "sjis", "ソ*\\\\"], b"", status=1,
             stdin=sjis("ソ表\n")),
        case("a set of kanji and a range of hiragana", ["-k", "sjis", "[蜜柑]", "-and", "[ぁ-ん]"],
             b"stdin: " + utf8("蜜のあじ\n"), stdin=sjis("蜜のあじ\n蜜柑\nかな\n")),
        case("-i folds full-width letters", ["-k", "utf8", "-i", "ｒｐ", "-and", "ab"],
             b"stdin: " + utf8("ＲＰ AB\n"), stdin=utf8("ＲＰ AB\nｒｐ\n")),
        case("-i folds no trail byte", ["-k", "sjis", "-i", "l"], b"", status=1,
             stdin=sjis("罵\n")),
        case("without -k, -i folds trail bytes", ["-i", sjis("猫")], b"stdin: " + sjis("罵\n"),
             stdin=sjis("罵\n")),
        case("every form that reads as the character",
             ["-k", "sjis", "∵"], b"stdin: \xe2\x88\xb5\nstdin: \xe2\x88\xb5\n"
             b"stdin: \xe2\x88\xb5\n", stdin=b"\x81\xe6\n\x87\x9a\n\xfa\x5b\n"),
        case("a form that reads back as another character", ["-k", "sjis", "¥"], b"",
             status=1, stdin=b"\\\n"),
        case("a character with no form matches nothing, and -not all",
             ["-k", "sjis", "-not", "丂"], b"stdin: a\n", stdin=b"a\n"),
        case("a unit that is no character is matched by ? alone", ["-k", "sjis", "a?b"],
             b"stdin: a\xfdb\n", stdin=b"a\xfdb\n"),
        case("a JIS line starts in ASCII", ["-k", "jis", "L*"], b"stdin: L*\n",
             stdin=b"\x1b$BL*\nL*\n"),
    ]


def print_group():
    return [
        case("CR, Ctrl-Z and the line end stay", ["-k", "sjis", "ア"],
             b"stdin: " + utf8("ア") + b"\x1a\r\n", stdin=sjis("ア") + b"\x1a\r\n"),
        case("a last line without a feed gets one", ["-k", "euc", "ア"],
             b"stdin: " + utf8("ア\n"), stdin=euc("ア")),
        case("a byte that is no character goes as read", ["-k", "sjis", "a"],
             b"stdin: a\xfd\xa0\n", stdin=b"a\xfd\xa0\n"),
        case("what has no place is the mark, and the status stays 0",
             ["-k", "utf8", "a"], b"stdin: a\x81\xac\n",
             env={"LC_ALL": "ja_JP.SJIS", "LC_CTYPE": None, "LANG": None},
             stdin=utf8("a丂\n")),
        case("a line in the terminal's code is printed as read", ["-k", "utf8", "a"],
             b"stdin: a\xff\xe3\x81\n", stdin=b"a\xff\xe3\x81\n"),
        case("a byte order mark is no part of the first line", ["-k", "auto", "-n", "?a"],
             b"stdin:2: xa\n", stdin=b"\xef\xbb\xbfa\nxa\n"),
        case("and is not printed", ["-k", "auto", "a"], b"stdin: a\nstdin: xa\n",
             stdin=utf8("\ufeffa\nxa\n")),
        case("JIS lines are converted", ["-k", "auto", "蜜"],
             b"stdin: " + utf8("件名 蜜柑 ｶﾅ\r\n"), stdin=jis("件名 蜜柑 ｶﾅ\r\nASCII\n")),
        case("names, numbers and counts are as without -k",
             ["-k", "auto", "-n", "-c", "zz", "a.sjis"],
             b"a.sjis:2: " + utf8("表zz\n") + b"Total:    1 line match.\n",
             files={"a.sjis": sjis("表\n表zz\n")}),
        case("-l names the file", ["-k", "auto", "-l", "表", "a.sjis", "b.euc"],
             b"a.sjis\nb.euc\n", files={"a.sjis": sjis("表\n"), "b.euc": euc("表示する\n")}),
    ]


def locale():
    text = sjis("蜜柑\n")
    word_sjis = sjis("蜜柑")
    word_euc = euc("蜜柑")
    return [
        case("LANG names Shift-JIS: words and lines in it", ["-k", "sjis", word_sjis],
             b"stdin: " + text, env={"LC_ALL": None, "LC_CTYPE": None, "LANG": "ja_JP.SJIS"},
             stdin=text),
        case("LC_CTYPE before LANG", ["-k", "sjis", word_euc], b"stdin: " + euc("蜜柑\n"),
             env={"LC_ALL": None, "LC_CTYPE": "ja_JP.eucJP", "LANG": "ja_JP.SJIS"}, stdin=text),
        case("LC_ALL before both", ["-k", "sjis", "蜜柑"], b"stdin: " + utf8("蜜柑\n"),
             env={"LC_ALL": "C.UTF-8", "LC_CTYPE": "ja_JP.eucJP", "LANG": "ja_JP.SJIS"},
             stdin=text),
        case("an empty one is passed over", ["-k", "sjis", word_euc], b"stdin: " + euc("蜜柑\n"),
             env={"LC_ALL": "", "LC_CTYPE": "ja_JP.EUC-JP-MS", "LANG": None}, stdin=text),
        case("the name alone decides", ["-k", "sjis", word_sjis], b"stdin: " + text,
             env={"LC_ALL": "xx_YY.Windows-31J@mod", "LC_CTYPE": None, "LANG": None},
             stdin=text),
        case("C is UTF-8", ["-k", "sjis", "蜜柑"], b"stdin: " + utf8("蜜柑\n"),
             env={"LC_ALL": "C", "LC_CTYPE": None, "LANG": None}, stdin=text),
        case("no variable is UTF-8", ["-k", "sjis", "蜜柑"], b"stdin: " + utf8("蜜柑\n"),
             env={"LC_ALL": None, "LC_CTYPE": None, "LANG": None}, stdin=text),
    ]


def unread_stdin(program, root):
    # Standard input is a pipe nobody writes to or closes: reading it would hang.
    proc = subprocess.Popen([program, "-k", "nonsense", "x"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=root)
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        return ["an unknown -k word read standard input"]
    finally:
        if proc.stdin:
            proc.stdin.close()
    want = b"'nonsense' unknown code (auto|euc|sjis|utf8|jis)\n"
    if proc.returncode != 2 or out != b"" or err != want:
        return ["got status %d, out %r, err %r" % (proc.returncode, out, err)]
    return []


def judge():
    ascii_run = b"x" * 70000 + b"\n"
    short_run = b"x" * 60000 + b"\n"
    return [
        case("Shift-JIS after 64 KiB of ASCII is searched in the terminal's code",
             ["-k", "auto", "蜜柑", "a.txt"], b"", status=1,
             files={"a.txt": ascii_run + sjis("蜜柑\n")}),
        case("and found with -k sjis", ["-k", "sjis", "-c", "蜜柑", "a.txt"],
             b"a.txt: " + utf8("蜜柑\n") + b"Total:    1 line match.\n",
             files={"a.txt": ascii_run + sjis("蜜柑\n")}),
        case("within 64 KiB it is judged", ["-k", "auto", "-c", "蜜柑", "a.txt"],
             b"a.txt: " + utf8("蜜柑\n") + b"Total:    1 line match.\n",
             files={"a.txt": short_run + sjis("蜜柑\n")}),
        case("EUC with CR LF and a lone FE-like byte is EUC", ["-k", "auto", "時計"],
             b"stdin: " + utf8("時計\r\n"), stdin=b"\xbb\xfe\xb7\xd7\r\n"),
        case("a file that fits no code is searched in the terminal's code",
             ["-k", "auto", "蜜"], b"stdin: \xff" + utf8("蜜\n"), stdin=b"\xff" + utf8("蜜\n")),
        case("a character cut by the window's end counts as whole", ["-k", "auto", "-c", "表"],
             b"stdin: " + (b"x" * 65535).decode().encode() + utf8("表\n")
             + b"Total:    1 line match.\n",
             stdin=b"x" * 65535 + sjis("表\n")),
        case("the last -k counts", ["-k", "euc", "-k", "sjis", "表"], b"stdin: " + utf8("表\n"),
             stdin=sjis("表\n")),
        case("iconv's spellings", ["-k", "Shift_JIS", "表"], b"stdin: " + utf8("表\n"),
             stdin=sjis("表\n")),
        case("EUC-JP", ["-k", "EUC-JP", "表"], b"stdin: " + utf8("表\n"), stdin=euc("表\n")),
        case("ISO-2022-JP", ["-k", "iso-2022-jp", "表"], b"stdin: " + utf8("表\n"),
             stdin=jis("表\n")),
        case("an unknown word is an error, wherever it stands", ["表", "-k", "latin1"], b"",
             status=2, err=b"'latin1' unknown code (auto|euc|sjis|utf8|jis)\n",
             stdin=sjis("表\n")),
        dict(name="and nothing is read", run=unread_stdin),
    ]


def iconv(data, source, target):
    return subprocess.run(["iconv", "-f", source, "-t", target], input=data,
                          capture_output=True, check=True).stdout


def real():
    texts = real_texts()
    if texts is None:
        print("no real texts: REAL_TEXTS=%r" % os.environ.get("REAL_TEXTS"))
        sys.exit(77)
    texts = texts[:120]

    def check(program, root):
        # A quarter in each code; the lines iconv makes of them are the oracle.
        expected_lines = {}
        names = []
        for i, (name, raw) in enumerate(texts):
            form = ("sjis", "euc", "utf8", "jis")[i % 4]
            text = iconv(raw, "CP932", "UTF-8")
            try:
                data = {"sjis": lambda: raw, "euc": lambda: iconv(raw, "CP932", "EUC-JP-MS"),
                        "utf8": lambda: text,
                        "jis": lambda: iconv(raw, "CP932", "ISO-2022-JP")}[form]()
            except subprocess.CalledProcessError:
                continue  # ISO-2022-JP has no place for some of its characters
            path = "%s/%s" % (form, name)
            os.makedirs(os.path.join(root, form), exist_ok=True)
            with open(os.path.join(root, path), "wb") as f:
                f.write(data)
            names.append(path)
            expected_lines[path] = text.split(b"\n")
        complaints = []
        for word in ("蜜柑", "した", "「", "です", "ア", "漢"):
            want = b""
            for path in sorted(names):
                lines = expected_lines[path]
                for k, line in enumerate(lines):
                    if line and word.encode() in line:
                        want += path.encode() + b": " + line + b"\n"
            got = subprocess.run([program, "-k", "auto", word, "euc", "jis", "sjis", "utf8"],
                                 cwd=root, capture_output=True, timeout=120,
                                 env=dict(os.environ, LC_ALL="C.UTF-8"))
            if got.stdout != want:
                complaints.append("%s: %d bytes printed, %d expected" % (
                    word, len(got.stdout), len(want)))
        return complaints

    return [dict(name="real texts in four codes: the lines iconv converts", run=check)]


def threads():
    def check(program, root):
        rng = random.Random(3)
        words = ["蜜柑", "ソ", "\\", "表", "ｶﾅ", "丂", "abc", "ア", "時"]
        encoders = [sjis, euc, utf8, jis]
        for d in range(30):
            for f in range(rng.randrange(1, 6)):
                line_list = []
                for _ in range(rng.randrange(0, 400)):
                    line_list.append("".join(rng.choice(words) for _ in range(rng.randrange(8))))
                text = "\n".join(line_list) + "\n"
                encoder = rng.choice(encoders)
                try:
                    data = encoder(text)
                except UnicodeEncodeError:
                    data = utf8(text)
                path = os.path.join(root, "d%02d" % (d // 5), "e%02d" % d, "f%d.txt" % f)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(data * rng.choice([1, 1, 1, 300]))
        complaints = []
        for expr in (["蜜柑"], ["-n", "ソ", "-or", "\\\\"], ["-c", "?丂"], ["-l", "表*時"]):
            runs = [subprocess.run([program, "-k", "auto", "-j", j] + expr + ["."], cwd=root,
                                   capture_output=True, timeout=120).stdout
                    for j in ("1", "2", "8")]
            if runs[0] != runs[1] or runs[0] != runs[2]:
                complaints.append("%s: -j 1, 2 and 8 differ" % " ".join(expr))
            if not runs[0]:
                complaints.append("%s: nothing found" % " ".join(expr))
        return complaints

    return [dict(name="random mixed trees, one thread and many", run=check)]


if __name__ == "__main__":
    main({"codes": codes, "print": print_group, "locale": locale, "judge": judge, "real": real,
          "threads": threads})
