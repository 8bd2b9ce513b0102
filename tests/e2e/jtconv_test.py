"""End-to-end cases for jtconv: PROGRAM [GROUP...].

Japanese fixtures come from Python's shift_jis and euc_jp codecs, an
oracle independent of the program's arithmetic.
"""

import os
import resource
import signal
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import fifo_case, Dir, Link, has_files, main, system_text  # noqa: E402

USAGE = (b"Usage: jtconv [option] <argument> [file]...\n"
         b"Function: Japanese text converter\n"
         b"Option(s):\n"
         b" -output-dir <directory>output directory (-d)\n"
         b" -output-type <type>    convert type(euc|sjis|utf8|jis)) (-o)\n"
         b" -input-type <type>     input characterset(euc|sjis|utf8|jis) (-i)\n"
         b" -clear-blank           remove blank line(only CR/LF or LF) (-c)\n"
         b" -newline               use end-of-line char is LF(default is CR/LF) (-n)\n"
         b" -guess                 show the judged code and line ends, convert nothing (-g)\n"
         b" -judge-size <size>     code set judgement buffer size(4096) (-s)\n"
         b" -line-width <width>    line width (-w)\n")
VERSION = b"jtconv: version 1.0.2 Japanese text converter\n"


def jis_x0208_text():
    """Every JIS X 0208 character the codecs know, with ASCII, half-width
    katakana and a line end now and then, as a str."""
    chars = []
    for row in range(0x21, 0x7F):
        for cell in range(0x21, 0x7F):
            try:
                c = bytes([row | 0x80, cell | 0x80]).decode("euc_jp")
            except UnicodeDecodeError:
                continue
            if c.encode("shift_jis", errors="replace") == b"?":
                continue
            chars.append(c)
            if cell % 9 == 0:
                chars.append(chr(0x20 + (row * cell) % 0x5F))
            if cell % 13 == 0:
                chars.append(chr(0xFF61 + (row + cell) % 0x3F))
            if cell % 40 == 0:
                chars.append("\n")
    return "".join(chars) + "\n"


TEXT = jis_x0208_text()
SJIS_LF = TEXT.encode("shift_jis")
SJIS = SJIS_LF.replace(b"\n", b"\r\n")
EUC = TEXT.encode("euc_jp")
# As the code page reads the Shift-JIS: a few cells differ from JIS's reading.
UTF8 = SJIS_LF.decode("cp932").encode("utf-8")
SAMPLE = "かな、カナ、漢字とｶﾀｶﾅ。\nabc 〜\n"
SAMPLE_SJIS = SAMPLE.encode("shift_jis").replace(b"\n", b"\r\n")
SAMPLE_EUC = SAMPLE.encode("euc_jp")


def run(program, root, argv, stdin=b"", preexec=None, stdout=subprocess.PIPE):
    proc = subprocess.run([program] + argv, input=stdin, cwd=root, stdout=stdout,
                          stderr=subprocess.PIPE, preexec_fn=preexec, timeout=60)
    return proc.stdout, proc.stderr, proc.returncode


def expect(what, got, want):
    if got == want:
        return []
    if isinstance(got, bytes):
        got, want = got[:200], want[:200]
    return ["%s: got %r, expected %r" % (what, got, want)]


def read(root, path):
    with open(os.path.join(root, path), "rb") as f:
        return f.read()


def options():
    a = {"a.txt": SAMPLE_SJIS}
    return [
        dict(name="no words: standard input to standard output", argv=[], stdin=SAMPLE_SJIS,
             out=SAMPLE_EUC, err=b""),
        dict(name="-? prints usage", argv=["-?"], out=b"", err=USAGE, status=1),
        dict(name="--help adds the version line", argv=["--help"], err=VERSION + USAGE,
             status=1),
        dict(name="--version too", argv=["--version"], err=VERSION + USAGE, status=1),
        dict(name="--NAME is the option NAME", argv=["--output-type", "sjis", "--newline"],
             stdin=SAMPLE_EUC, out=SAMPLE_SJIS.replace(b"\r\n", b"\n"), err=b""),
        dict(name="only whole names after two dashes", argv=["--output"], stdin=SAMPLE_EUC,
             out=b"", err=b"'--output' unknown option\n" + USAGE, status=1),
        dict(name="--NAME=VALUE is not taken", argv=["--output-type=sjis"],
             err=b"'--output-type=sjis' unknown option\n" + USAGE, status=1),
        dict(name="-- alone ends the options", argv=["--", "-x"], files={"-x": SAMPLE_SJIS},
             out=SAMPLE_EUC, err=b""),
        dict(name="-- with nothing after it reads standard input", argv=["--"],
             stdin=SAMPLE_SJIS, out=SAMPLE_EUC, err=b""),
        dict(name="lone - is standard input", argv=["-o", "utf8", "-"], stdin=SAMPLE_SJIS,
             out=SAMPLE_SJIS.decode("cp932").replace("\r\n", "\n").encode(), err=b""),
        dict(name="among other names", argv=["a.txt", "-", "a.txt"], files=a,
             stdin=SAMPLE_SJIS, out=SAMPLE_EUC * 3, err=b""),
        dict(name="/dev/stdin is read as a stream", argv=["/dev/stdin"], stdin=SAMPLE_SJIS,
             out=SAMPLE_EUC, err=b""),
        dict(name="a FIFO named waits for its writer", run=fifo_case(["pipe"], SAMPLE_SJIS, SAMPLE_EUC)),
        dict(name="-^ prints the version alone", argv=["-^"], err=VERSION, status=1),
        dict(name="help stops before converting", argv=["-d", "out", "a.txt", "-?"],
             files=dict(a, out=Dir()), out=b"", err=USAGE, status=1,
             after=has_files(a)),
        dict(name="unknown option", argv=["-x"], err=b"'-x' unknown option\n" + USAGE,
             status=1),
        dict(name="one option per word", argv=["-cn"], err=b"'-cn' unknown option\n" + USAGE,
             status=1),
        dict(name="long names are case-sensitive", argv=["-Newline"],
             err=b"'-Newline' unknown option\n" + USAGE, status=1),
        dict(name="missing argument", argv=["a.txt", "-d"], files=a,
             err=b"No argument '-d'.\n" + USAGE, out=b"", status=1),
        dict(name="missing argument of a long form", argv=["-judge-size"],
             err=b"No argument '-judge-size'.\n" + USAGE, status=1),
        dict(name="-o SJIS is sjis", argv=["-o", "SJIS"], stdin=SAMPLE_EUC,
             out=SAMPLE_SJIS, err=b""),
        dict(name="-o none writes the Shift-JIS form", argv=["-o", "none"], stdin=SAMPLE_EUC,
             out=SAMPLE_SJIS, err=b""),
        dict(name="-d . -o UTF-8 keeps a UTF-8 file", argv=["-d", ".", "-o", "UTF-8", "u.txt"],
             files={"u.txt": UTF8}, out=b"", err=b"", after=has_files({"u.txt": UTF8})),
        dict(name="an unknown code name converts nothing", argv=["-d", ".", "-o", "utf16", "a.txt"],
             files=a, out=b"", err=b"'utf16' unknown code (euc|sjis|utf8|jis)\n", status=2,
             after=has_files(a)),
        dict(name="and for -i too, wherever it stands", argv=["a.txt", "-i", "latin1"], files=a,
             out=b"", err=b"'latin1' unknown code (euc|sjis|utf8|jis)\n", status=2),
        dict(name="long forms", argv=["-output-type", "sjis", "-newline", "-input-type", "euc"],
             stdin=SAMPLE_EUC, out=SAMPLE_SJIS.replace(b"\r\n", b"\n"), err=b""),
        dict(name="-i EUC is EUC", argv=["-i", "EUC", "-o", "sjis"], stdin=SAMPLE_EUC,
             out=SAMPLE_SJIS),
        dict(name="-i fixes the input code", argv=["-i", "euc", "-o", "sjis"],
             stdin=b"\xa4\xa2\r\n", out=b"\x82\xa0\r\n"),
        dict(name="-d - is standard output", argv=["-d", "-", "a.txt"], files=a,
             out=SAMPLE_EUC, err=b"", after=has_files(a)),
        dict(name="options apply to every file wherever they stand",
             argv=["a.txt", "-o", "sjis", "b.txt"],
             files={"a.txt": SAMPLE_EUC, "b.txt": SAMPLE_SJIS}, out=SAMPLE_SJIS * 2),
        dict(name="-c and -w from the command line", argv=["-clear-blank", "-line-width", "4"],
             stdin=b"\n\nabcdefghij\n", out=b"abcde\nfghij\n"),
    ]


def conversion():
    return [
        dict(name="Shift-JIS CR LF becomes EUC LF", stdin=SJIS, out=EUC, err=b""),
        dict(name="EUC becomes Shift-JIS CR LF", argv=["-o", "sjis"], stdin=EUC, out=SJIS),
        dict(name="EUC becomes Shift-JIS LF with -n", argv=["-o", "sjis", "-n"], stdin=EUC,
             out=SJIS_LF),
        dict(name="Shift-JIS LF is judged too", stdin=SJIS_LF, out=EUC),
        dict(name="Shift-JIS kept as it is", argv=["-o", "sjis"], stdin=SJIS, out=SJIS),
        dict(name="EUC kept as it is", stdin=EUC, out=EUC),
        dict(name="hiragana with CR LF", stdin=b"\x82\xa0\r\n", out=b"\xa4\xa2\n"),
        dict(name="EUC bytes with CR LF are judged Shift-JIS", stdin=b"\xa4\xa2\r\n",
             out=b"\x8e\xa4\x8e\xa2\n"),
        dict(name="a fill that fits neither is single bytes", stdin=b"\x82\xa0\x82\x7f",
             out=b"\x82\x8e\xa0\x82\x7f"),
        dict(name="zero bytes are written", stdin=b"\x82\xa0a\x00bc\x82\xa0\r\n",
             out=b"\xa4\xa2a\x00bc\xa4\xa2\n"),
        dict(name="the judgement goes on past a zero byte", stdin=b"a\x00\xa4\xa2\r\n",
             out=b"a\x00\x8e\xa4\x8e\xa2\n"),
        dict(name="a lead byte at the end is written", argv=["-i", "sjis"], stdin=b"a\x82",
             out=b"a\x82"),
        dict(name="judged, a lead byte at the end is EUC", stdin=b"a\x82", out=b"a\x82"),
        dict(name="Ctrl-Z dropped from Shift-JIS", stdin=b"\x82\xa0\x1a\r\n\x1a",
             out=b"\xa4\xa2\n"),
        dict(name="Ctrl-Z kept in EUC", argv=["-i", "euc"], stdin=b"a\x1a", out=b"a\x1a"),
        dict(name="a line of 300 bytes breaks at -w 200", argv=["-w", "200"],
             stdin=b"a" * 300 + b"\n", out=b"a" * 201 + b"\n" + b"a" * 99 + b"\n"),
        dict(name="-w 65537 does not break short lines", argv=["-w", "65537"],
             stdin=b"abcdef\n", out=b"abcdef\n"),
    ]


# Every name iconv spells a code with, in lower and upper case.
SPELLINGS = {"euc": ["euc", "eucjp", "euc-jp", "eucjp-ms"],
             "sjis": ["sjis", "shift_jis", "shiftjis", "cp932", "windows-31j", "mskanji"],
             "utf8": ["utf8", "utf-8"], "jis": ["jis", "iso-2022-jp", "iso2022jp"]}


def names():
    text = "かな、漢字\n"
    encoded = {"euc": text.encode("euc_jp"), "sjis": text.encode("cp932"),
               "utf8": text.encode("utf-8"), "jis": text.encode("iso2022_jp")}
    cases = []
    for code, words in SPELLINGS.items():
        for word in words:
            for spelled in (word, word.upper()):
                cases.append(dict(name="-i %s -o %s" % (spelled, spelled),
                                  argv=["-i", spelled, "-o", spelled, "-n"],
                                  stdin=encoded[code], out=encoded[code], err=b""))
    return cases


def fills():
    # Byte 256 opens a pair: the first fill of -s 256 ends in a lead byte.
    cut_pair = b"\x82\xa0" + b"a" * 253 + b"\x82\xa0\r\n"
    cut_crlf = b"a" * 255 + b"\r\nb\r\n"
    # A draw that the CR LF at bytes 40000 and 40001 decides, for a fill
    # that holds both of them; EUC's hiragana read as katakana otherwise.
    early_draw = b"\xa4\xa2\n" + b"a\n" * 19998 + b"\r\n"
    as_euc = early_draw[:-2] + b"\n"
    as_sjis = b"\x8e\xa4\x8e\xa2\n" + b"a\n" * 19998 + b"\n"
    # ASCII for 40000 bytes: every fill size waits for the one that decides.
    late_crlf = b"a\n" * 19998 + b"\xa4\xa2\r\n"
    cases = [
        dict(name="-i sjis -s 256 carries the lead byte", argv=["-i", "sjis", "-s", "256"],
             stdin=cut_pair, out=b"\xa4\xa2" + b"a" * 253 + b"\xa4\xa2\n"),
        dict(name="judged -s 256: a pair cut by the first fill", argv=["-s", "256"],
             stdin=cut_pair, out=b"\xa4\xa2" + b"a" * 253 + b"\xa4\xa2\n"),
        dict(name="CR LF cut by a fill is one line end", argv=["-s", "256"], stdin=cut_crlf,
             out=b"a" * 255 + b"\nb\n"),
        dict(name="-s 40000 judges 40000 bytes", argv=["-s", "40000"], stdin=early_draw,
             out=as_euc),
        dict(name="-s 40001 judges 40001 bytes", argv=["-s", "40001"], stdin=early_draw,
             out=as_sjis),
        dict(name="-s 64K judges 65536 bytes", argv=["-s", "64K"], stdin=early_draw,
             out=as_sjis),
        dict(name="-s 100 judges 256 bytes", argv=["-s", "100"], stdin=early_draw,
             out=as_euc),
        dict(name="-s 256 waits past 40000 bytes of ASCII", argv=["-s", "256"], stdin=late_crlf,
             out=b"a\n" * 19998 + b"\x8e\xa4\x8e\xa2\n"),
    ]
    # A Shift-JIS file whose byte 4096 opens a pair.
    start = 4095
    while not (is_lead(SJIS[start]) and starts_pair(SJIS, start)):
        start -= 1
    shifted = b"x" * (4095 - start)
    cases.append(dict(name="judged: byte 4096 a lead byte", stdin=shifted + SJIS,
                      out=shifted + EUC))
    for size in ["256", "257", "1000", "4097", "64K", "1M"]:
        cases.append(dict(name="Shift-JIS with -s " + size, argv=["-s", size], stdin=SJIS,
                          out=EUC))
        cases.append(dict(name="EUC with -s " + size, argv=["-s", size, "-o", "sjis"],
                          stdin=EUC, out=SJIS))
    return cases


def is_lead(byte):
    return 0x81 <= byte <= 0x9f or 0xe0 <= byte <= 0xfc


def starts_pair(data, at):
    # Whether a character starts at byte at, walking from the start.
    i = 0
    while i < at:
        i += 2 if is_lead(data[i]) else 1
    return i == at


def files():
    a = {"a.txt": SAMPLE_SJIS}
    return [
        dict(name="files to standard output in order", argv=["a.txt", "b.txt"],
             files={"a.txt": SAMPLE_SJIS, "b.txt": SAMPLE_EUC}, out=SAMPLE_EUC * 2, err=b""),
        dict(name="each file judged on its own", argv=["-o", "sjis", "a.txt", "b.txt"],
             files={"a.txt": SAMPLE_SJIS, "b.txt": SAMPLE_EUC}, out=SAMPLE_SJIS * 2),
        dict(name="a missing file is reported, the others converted",
             argv=["a.txt", "missing.txt", "b.txt"],
             files={"a.txt": SAMPLE_SJIS, "b.txt": SAMPLE_SJIS}, out=SAMPLE_EUC * 2,
             err=b"missing.txt: {ENOENT}\n", status=2),
        dict(name="a directory is reported", argv=["sub", "a.txt"],
             files=dict(a, sub=Dir()), out=SAMPLE_EUC, err=b"sub: {EISDIR}\n", status=2),
        dict(name="-d out writes out/a.txt", argv=["-d", "out", "a.txt"],
             files=dict(a, out=Dir()), out=b"", err=b"",
             after=has_files(dict(a, **{"out/a.txt": SAMPLE_EUC}))),
        dict(name="-d out/ writes out/a.txt", argv=["-d", "out/", "a.txt"],
             files=dict(a, out=Dir()), out=b"", err=b"",
             after=has_files(dict(a, **{"out/a.txt": SAMPLE_EUC}))),
        dict(name="-d out keeps the name's directories", argv=["-d", "out", "sub/a.txt"],
             files={"sub/a.txt": SAMPLE_SJIS, "out/sub": Dir()}, out=b"", err=b"",
             after=has_files({"sub/a.txt": SAMPLE_SJIS, "out/sub/a.txt": SAMPLE_EUC})),
        dict(name="-d out with standard input writes out/stdin", argv=["-d", "out"],
             files={"out": Dir()}, stdin=SAMPLE_SJIS, out=b"", err=b"",
             after=has_files({"out/stdin": SAMPLE_EUC})),
        dict(name="an output that cannot be opened", argv=["-d", "none", "a.txt", "b.txt"],
             files={"a.txt": SAMPLE_SJIS, "b.txt": SAMPLE_SJIS},
             err=b"file cannot open 'none/a.txt'\nfile cannot open 'none/b.txt'\n", status=2,
             after=has_files({"a.txt": SAMPLE_SJIS, "b.txt": SAMPLE_SJIS})),
        dict(name="the input's own directory as ./ is refused", argv=["-d", "./", "a.txt"],
             files=a, out=b"", err=b"output './a.txt' is the input file itself\n", status=2,
             after=has_files(a)),
        dict(name="the input's own directory in full is refused", argv=["-d", "{ROOT}", "a.txt"],
             files=a, out=b"",
             err=lambda root: b"output '%s/a.txt' is the input file itself\n" % root.encode(),
             status=2, after=has_files(a)),
        dict(name="an empty directory text is refused", argv=["-d", "", "a.txt"], files=a,
             out=b"", err=b"output 'a.txt' is the input file itself\n", status=2,
             after=has_files(a)),
        dict(name="a link to the input as output is refused", argv=["-d", "out", "a.txt"],
             files=dict(a, **{"out/a.txt": Link("../a.txt")}),
             err=b"output 'out/a.txt' is the input file itself\n", status=2,
             after=has_files(dict(a, **{"out/a.txt": "../a.txt"}))),
        dict(name="standard output appended to the input is refused", run=stdout_is_input),
        dict(name="a named pipe is read as it fills", run=slow_fifo),
    ]


def stdout_is_input(program, root):
    path = os.path.join(root, "a.txt")
    with open(path, "wb") as f:
        f.write(SAMPLE_SJIS)
    with open(path, "ab") as sink:
        _, err, status = run(program, root, ["a.txt"], stdout=sink)
    return (expect("stderr", err, b"output 'stdout' is the input file itself\n")
            + expect("status", status, 2) + expect("a.txt", read(root, "a.txt"), SAMPLE_SJIS))


def slow_fifo(program, root):
    path = os.path.join(root, "fifo")
    os.mkfifo(path)

    def feed():
        with open(path, "wb") as f:
            for i in range(0, len(SAMPLE_SJIS), 7):
                f.write(SAMPLE_SJIS[i:i + 7])
                f.flush()
                time.sleep(0.01)

    writer = threading.Thread(target=feed)
    writer.start()
    out, err, status = run(program, root, ["fifo"])
    writer.join()
    return expect("stdout", out, SAMPLE_EUC) + expect("stderr", err, b"") + expect("status", status, 0)


def mode_of(root, path):
    return stat.S_IMODE(os.stat(os.path.join(root, path)).st_mode)


def in_place_keeps_modes(program, root):
    os.makedirs(os.path.join(root, "sub"))
    for path, mode in (("a.txt", 0o640), ("sub/b.txt", 0o444)):
        with open(os.path.join(root, path), "wb") as f:
            f.write(SJIS)
        os.chmod(os.path.join(root, path), mode)
    out, err, status = run(program, root, ["-d", ".", "a.txt", "sub/b.txt"])
    complaints = expect("stdout", out, b"") + expect("stderr", err, b"") + expect("status", status, 0)
    complaints += has_files({"a.txt": EUC, "sub/b.txt": EUC})(root)
    complaints += expect("mode of a.txt", oct(mode_of(root, "a.txt")), oct(0o640))
    complaints += expect("mode of sub/b.txt", oct(mode_of(root, "sub/b.txt")), oct(0o444))
    # And back again: the round trip gives the bytes it started from.
    out, err, status = run(program, root, ["-o", "sjis", "-d", ".", "a.txt"])
    complaints += expect("status back", status, 0) + expect("a.txt back", read(root, "a.txt"), SJIS)
    return complaints


def in_place_keeps_owner(program, root):
    if os.geteuid() != 0:
        return []  # only root can give a file away
    path = os.path.join(root, "a.txt")
    with open(path, "wb") as f:
        f.write(SJIS)
    os.chown(path, 65534, 65534)
    _, err, status = run(program, root, ["-d", ".", "a.txt"])
    st = os.stat(path)
    return (expect("stderr", err, b"") + expect("status", status, 0)
            + expect("owner", (st.st_uid, st.st_gid), (65534, 65534))
            + expect("a.txt", read(root, "a.txt"), EUC))


def ignore_xfsz(limit):
    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return preexec


def in_place_write_fails(program, root):
    # Writes past the file size limit fail: the input must survive them.
    with open(os.path.join(root, "a.txt"), "wb") as f:
        f.write(SJIS)
    with open(os.path.join(root, "b.txt"), "wb") as f:
        f.write(SAMPLE_SJIS)
    _, err, status = run(program, root, ["-d", ".", "a.txt", "b.txt"],
                         preexec=ignore_xfsz(len(SJIS) // 2))
    complaints = expect("status", status, 2)
    want = system_text(b": {EFBIG}\n")
    if not (err.startswith(b".a.txt.") and err.endswith(b".tmp" + want)):
        complaints.append("stderr %r" % err)
    return complaints + has_files({"a.txt": SJIS, "b.txt": SAMPLE_EUC})(root)


def in_place_binaries(program, root):
    # A program and a compressed file are never replaced, whatever else is.
    import gzip
    with open("/bin/ls", "rb") as f:
        program_bytes = f.read()
    files = {"ls": program_bytes, "a.gz": gzip.compress(SJIS), "a.txt": SAMPLE_SJIS}
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    os.chmod(os.path.join(root, "ls"), 0o755)
    out, err, status = run(program, root, ["-d", ".", "ls", "a.gz", "a.txt"])
    complaints = expect("status", status, 2) + expect("stdout", out, b"")
    complaints += expect("stderr", err, b"ls: not text, not replaced\n"
                         b"a.gz: not text, not replaced\n")
    complaints += has_files({"ls": program_bytes, "a.gz": files["a.gz"], "a.txt": SAMPLE_EUC})(root)
    complaints += expect("mode of ls", oct(mode_of(root, "ls")), oct(0o755))
    leftovers = sorted(set(os.listdir(root)) - set(files))
    return complaints + expect("files left over", leftovers, [])


def in_place():
    link_files = {"real/a.txt": SAMPLE_SJIS, "link.txt": Link("real/a.txt")}
    # A zero byte far past the first fill; bytes that fit no code.
    zero_late = SJIS + b"\0" + SJIS
    no_code = b"\x82\x20\xa4\x41\n"
    return [
        dict(name="-d . leaves a program and a compressed file as they are",
             run=in_place_binaries),
        dict(name="-d . leaves a file with a zero byte", argv=["-d", ".", "z.txt"],
             files={"z.txt": zero_late}, out=b"", err=b"z.txt: not text, not replaced\n",
             status=2, after=has_files({"z.txt": zero_late})),
        dict(name="-d . leaves a file that fits no code", argv=["-d", ".", "n.txt"],
             files={"n.txt": no_code}, out=b"", err=b"n.txt: not text, not replaced\n",
             status=2, after=has_files({"n.txt": no_code})),
        dict(name="-d DIR converts such a file as asked", argv=["-d", "out", "n.txt", "z.txt"],
             files={"n.txt": no_code, "z.txt": zero_late, "out": Dir()}, out=b"", err=b"",
             after=has_files({"n.txt": no_code, "z.txt": zero_late,
                              "out/n.txt": b"\x82\x20\x8e\xa4\x41\n",
                              "out/z.txt": EUC + b"\0" + EUC})),
        dict(name="and so does standard output", argv=["n.txt"], files={"n.txt": no_code},
             out=b"\x82\x20\x8e\xa4\x41\n", err=b""),
        dict(name="-d . converts files in place and keeps their modes", run=in_place_keeps_modes),
        dict(name="-d . keeps owner and group", run=in_place_keeps_owner),
        dict(name="-d . through a link converts its target", argv=["-d", ".", "link.txt"],
             files=link_files, out=b"", err=b"",
             after=has_files({"real/a.txt": SAMPLE_EUC, "link.txt": "real/a.txt"})),
        dict(name="-d . with standard input writes standard output", argv=["-d", "."],
             stdin=SAMPLE_SJIS, out=SAMPLE_EUC, err=b"", after=has_files({})),
        dict(name="-d . leaves a hard link with the old text", argv=["-d", ".", "a.txt"],
             files={"a.txt": SAMPLE_SJIS}, setup=lambda root: os.link(
                 os.path.join(root, "a.txt"), os.path.join(root, "h.txt")),
             out=b"", err=b"", after=has_files({"a.txt": SAMPLE_EUC, "h.txt": SAMPLE_SJIS})),
        dict(name="-d . in a directory that cannot be written", argv=["-d", ".", "ro/a.txt"],
             files={"ro/a.txt": SAMPLE_SJIS, "ro": Dir(0o555)}, unprivileged=True, out=b"",
             status=2, after=has_files({"ro/a.txt": SAMPLE_SJIS})),
        dict(name="-d . does not replace what is not a regular file", argv=["-d", ".", "/dev/null"],
             err=b"/dev/null: not a regular file, not replaced\n", status=2),
        dict(name="-d . a failed write leaves the input", run=in_place_write_fails),
        # Read ahead and written behind by a helper thread, where UTF-8 is
        # on a side; alone between Shift-JIS and EUC.
        dict(name="-d . converts a large file whole", argv=["-d", ".", "-o", "utf8", "big.txt"],
             files={"big.txt": SJIS * 40}, out=b"", err=b"",
             after=has_files({"big.txt": UTF8 * 40})),
        dict(name="a large file to standard output", argv=["-o", "sjis", "big.txt"],
             files={"big.txt": UTF8 * 40}, out=SJIS * 40, err=b""),
        dict(name="a large file between Shift-JIS and EUC", argv=["-o", "sjis", "big.txt"],
             files={"big.txt": EUC * 40}, out=SJIS * 40, err=b""),
    ]


def closed_pipe(ignore_sigpipe):
    def check(program, root):
        def restore():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)

        proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=restore, cwd=root)

        def feed():
            try:
                for _ in range(200):
                    proc.stdin.write(SJIS)
                proc.stdin.close()
            except BrokenPipeError:
                pass

        writer = threading.Thread(target=feed)
        writer.start()
        proc.stdout.read(100)
        proc.stdout.close()
        err = proc.stderr.read()
        status = proc.wait(timeout=60)
        writer.join()
        return (expect("stderr", err, b"")
                + expect("status", status, 2 if ignore_sigpipe else -signal.SIGPIPE))
    return check


def write_limit(program, root):
    with open(os.path.join(root, "a.txt"), "wb") as f:
        f.write(SJIS)
    os.mkdir(os.path.join(root, "out"))
    _, err, status = run(program, root, ["-d", "out", "a.txt"], preexec=ignore_xfsz(1000))
    return (expect("stderr", err, system_text(b"out/a.txt: {EFBIG}\n"))
            + expect("status", status, 2) + expect("a.txt", read(root, "a.txt"), SJIS))


def sanitized(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def no_memory(program, root):
    if sanitized(program):
        return []  # the sanitizer's shadow memory needs no address space limit

    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))

    out, err, status = run(program, root, ["-s", "0x7fffffff"], stdin=SAMPLE_SJIS,
                           preexec=preexec)
    return (expect("stderr", err, system_text(b"stdin: {ENOMEM}\n"))
            + expect("status", status, 2) + expect("stdout", out, b""))


def faults():
    return [
        dict(name="full output device", stdin=SJIS, stdout_to="/dev/full",
             err=b"stdout: {ENOSPC}\n", status=2),
        dict(name="a write error on an output file", run=write_limit),
        dict(name="a read error is reported", argv=["/proc/self/mem", "a.txt"],
             files={"a.txt": SAMPLE_SJIS}, out=SAMPLE_EUC,
             err=b"/proc/self/mem: {EIO}\n", status=2),
        dict(name="a buffer that cannot be had", run=no_memory),
        dict(name="closed pipe ends quietly", run=closed_pipe(False)),
        dict(name="closed pipe with SIGPIPE ignored ends quietly", run=closed_pipe(True)),
    ]


if __name__ == "__main__":
    main({"names": names, "options": options, "conversion": conversion, "fills": fills, "files": files,
          "in_place": in_place, "faults": faults})
