"""End-to-end cases for how rpsearch shows what it finds: PROGRAM [GROUP...].

color    marks in color: spans of the words, prefixes, -c and -l, auto on a
         terminal (a pty), NO_COLOR and TERM=dumb, an unknown word
context  lines around matches: groups, separators, file ends, -n, several
         files, precedence and bad counts, -c and -l
streams  a last line without a line end; -, a FIFO and /dev/stdin named
threads  one thread and many print the same bytes with context and color,
         large files included
"""

import os
import pty
import random
import select
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import fifo_case, main  # noqa: E402

M, E = b"\x1b[01;31m", b"\x1b[m"
NAME, NUM, SEP = b"\x1b[35m", b"\x1b[32m", b"\x1b[36m"


def name(text):
    return NAME + text + E


def sep(mark=b":"):
    return SEP + mark + E


def marked(text):
    return M + text + E


def colored(label, line, number=None, mark=b":"):
    out = name(label)
    if number is not None:
        out += sep(mark) + NUM + number + E
    return out + sep(mark) + b" " + line


ALWAYS = ["-m", "always"]
NO_ENV = {"TERM": None, "NO_COLOR": None}


def color():
    text = {"a.txt": b"abcabc\nxyz\nabcd\n"}
    return [
        dict(name="a literal word", argv=ALWAYS + ["bc", "a.txt"], files=text,
             out=colored(b"a.txt", b"a" + marked(b"bc") + b"a" + marked(b"bc") + b"\n")
             + colored(b"a.txt", b"a" + marked(b"bc") + b"d\n")),
        dict(name="a wildcard is leftmost-longest", argv=ALWAYS + ["a*c", "a.txt"], files=text,
             out=colored(b"a.txt", marked(b"abcabc") + b"\n")
             + colored(b"a.txt", marked(b"abc") + b"d\n")),
        dict(name="? and the union of -or", argv=ALWAYS + ["a?c", "-or", "bcd", "a.txt"],
             files=text,
             out=colored(b"a.txt", marked(b"abcabc") + b"\n")
             + colored(b"a.txt", marked(b"abcd") + b"\n")),
        dict(name="-and marks both", argv=ALWAYS + ["x", "-and", "z", "a.txt"], files=text,
             out=colored(b"a.txt", marked(b"x") + b"y" + marked(b"z") + b"\n")),
        dict(name="-not alone marks nothing", argv=ALWAYS + ["-not", "abc", "a.txt"], files=text,
             out=colored(b"a.txt", b"xyz\n")),
        dict(name="-i finds spans case-blind", argv=ALWAYS + ["-i", "ABC", "-n", "a.txt"],
             files={"a.txt": b"xAbC\n"}, out=colored(b"a.txt", b"x" + marked(b"AbC") + b"\n", b"1")),
        dict(name="-c lines are colored, Total is plain", argv=ALWAYS + ["-c", "xyz", "a.txt"],
             files=text, out=colored(b"a.txt", marked(b"xyz") + b"\n")
             + b"Total:    1 line match.\n"),
        dict(name="-l names get the name's color", argv=ALWAYS + ["-l", "xyz", "a.txt"],
             files=text, out=name(b"a.txt") + b"\n"),
        dict(name="-l -c too", argv=ALWAYS + ["-l", "-c", "xyz", "a.txt"], files=text,
             out=name(b"a.txt") + b" " * 27 + b":   1 line match.\n"),
        dict(name="always whatever TERM and NO_COLOR say", argv=ALWAYS + ["xyz", "a.txt"],
             files=text, env={"TERM": "dumb", "NO_COLOR": "1"},
             out=colored(b"a.txt", marked(b"xyz") + b"\n")),
        dict(name="auto into a pipe is plain", argv=["-m", "auto", "xyz", "a.txt"], files=text,
             env={"TERM": "xterm"}, out=b"a.txt: xyz\n"),
        dict(name="never", argv=ALWAYS + ["-m", "never", "xyz", "a.txt"], files=text,
             out=b"a.txt: xyz\n"),
        dict(name="the last one wins", argv=["-m", "never", "-color", "always", "xyz", "a.txt"],
             files=text, out=colored(b"a.txt", marked(b"xyz") + b"\n")),
        dict(name="an unknown word", argv=["-m", "sometimes", "xyz", "a.txt"], files=text,
             out=b"", err=b"'sometimes' unknown color (auto|always|never)\n", status=2),
        dict(name="context lines carry no marks", argv=ALWAYS + ["-A", "1", "abcabc", "a.txt"],
             files=text, out=colored(b"a.txt", marked(b"abcabc") + b"\n")
             + colored(b"a.txt", b"xyz\n", mark=b"-")),
        dict(name="no separator without context", argv=ALWAYS + ["-C", "0", "-A", "0", "x", "a.txt"],
             files={"a.txt": b"x\ny\ny\nx\n"},
             out=colored(b"a.txt", marked(b"x") + b"\n") * 2),
        dict(name="the separator takes its color", argv=ALWAYS + ["-B", "1", "x", "a.txt"],
             files={"a.txt": b"x\ny\ny\nx\n"},
             out=colored(b"a.txt", marked(b"x") + b"\n") + SEP + b"--" + E + b"\n"
             + colored(b"a.txt", b"y\n", mark=b"-") + colored(b"a.txt", marked(b"x") + b"\n")),
        dict(name="auto on a terminal", run=on_terminal({"TERM": "xterm"}, True)),
        dict(name="auto on a terminal with NO_COLOR", run=on_terminal({"TERM": "xterm", "NO_COLOR": "1"}, False)),
        dict(name="auto on a terminal with an empty NO_COLOR",
             run=on_terminal({"TERM": "xterm", "NO_COLOR": ""}, True)),
        dict(name="auto on a dumb terminal", run=on_terminal({"TERM": "dumb"}, False)),
        dict(name="auto on a terminal without TERM", run=on_terminal({}, False)),
    ]


def on_terminal(env, want_color):
    def check(program, root):
        with open(os.path.join(root, "a.txt"), "wb") as f:
            f.write(b"xyz\n")
        environment = {k: v for k, v in os.environ.items() if k not in ("TERM", "NO_COLOR")}
        environment.update(env)
        leader, follower = pty.openpty()
        proc = subprocess.Popen([program, "xyz", "a.txt"], cwd=root, stdout=follower,
                                stderr=subprocess.PIPE, env=environment)
        os.close(follower)
        out = b""
        while True:
            ready, _, _ = select.select([leader], [], [], 10)
            if not ready:
                break
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        proc.wait(timeout=10)
        os.close(leader)
        out = out.replace(b"\r\n", b"\n")
        want = colored(b"a.txt", marked(b"xyz") + b"\n") if want_color else b"a.txt: xyz\n"
        return [] if out == want else ["got %r, expected %r" % (out, want)]
    return check


def lines(*numbers):
    return b"".join(b"%d\n" % n for n in numbers)


def context():
    ten = {"a.txt": b"".join(b"line %d\n" % i for i in range(1, 11))}

    def ctx(*items):
        out = b""
        for item in items:
            if item == "--":
                out += b"--\n"
            else:
                kind, n = item
                out += b"a.txt%s%d%s line %d\n" % (kind.encode(), n, kind.encode(), n)
        return out

    return [
        dict(name="-C 1 around one match", argv=["-n", "-C", "1", "line 5", "a.txt"], files=ten,
             out=ctx(("-", 4), (":", 5), ("-", 6))),
        dict(name="at the file's start and end", argv=["-n", "-C", "2", "line 1", "a.txt"],
             files=ten, out=ctx((":", 1), ("-", 2), ("-", 3), "--", ("-", 8), ("-", 9),
                                (":", 10))),
        dict(name="overlapping groups merge", argv=["-n", "-C", "1", "line [46]", "a.txt"],
             files=ten, out=ctx(("-", 3), (":", 4), ("-", 5), (":", 6), ("-", 7))),
        dict(name="adjacent groups are one", argv=["-n", "-A", "1", "line [24]", "a.txt"],
             files=ten, out=ctx((":", 2), ("-", 3), (":", 4), ("-", 5))),
        dict(name="apart groups are parted", argv=["-n", "-B", "1", "line [37]", "a.txt"],
             files=ten, out=ctx(("-", 2), (":", 3), "--", ("-", 6), (":", 7))),
        dict(name="without -n", argv=["-A", "1", "line 9", "a.txt"], files=ten,
             out=b"a.txt: line 9\na.txt- line 10\n"),
        dict(name="groups of different files are parted",
             argv=["-A", "1", "x", "a.txt", "b.txt"],
             files={"a.txt": b"x\ny\n", "b.txt": b"x\ny\n"},
             out=b"a.txt: x\na.txt- y\n--\nb.txt: x\nb.txt- y\n"),
        dict(name="also when a file between has no match",
             argv=["-B", "1", "x", "a.txt", "b.txt", "c.txt"],
             files={"a.txt": b"x\n", "b.txt": b"none\n", "c.txt": b"y\nx\n"},
             out=b"a.txt: x\n--\nc.txt- y\nc.txt: x\n"),
        dict(name="0 is as without the option", argv=["-C", "0", "line [37]", "a.txt"], files=ten,
             out=b"a.txt: line 3\na.txt: line 7\n"),
        dict(name="-A and -B win over -C in any order",
             argv=["-A", "0", "-C", "2", "-n", "line 5", "a.txt"], files=ten,
             out=ctx(("-", 3), ("-", 4), (":", 5))),
        dict(name="-B after -C", argv=["-C", "2", "-B", "0", "-n", "line 5", "a.txt"], files=ten,
             out=ctx((":", 5), ("-", 6), ("-", 7))),
        dict(name="a negative count is an error", argv=["-C", "-1", "x", "a.txt"], files=ten,
             out=b"", err=b"Bad count '-C'.\n", status=2),
        dict(name="-c counts, without context", argv=["-c", "-C", "1", "line 5", "a.txt"],
             files=ten, out=b"a.txt: line 5\nTotal:    1 line match.\n"),
        dict(name="-l lists, without context", argv=["-l", "-C", "1", "line 5", "a.txt"],
             files=ten, out=b"a.txt\n"),
        dict(name="standard input", argv=["-A", "1", "b"], stdin=b"a\nb\nc\nd\n",
             out=b"stdin: b\nstdin- c\n"),
        dict(name="a last line without a line end", argv=["-B", "1", "c"], stdin=b"a\nb\nc",
             out=b"stdin- b\nstdin: c\n"),
        dict(name="long lines beyond a read", argv=["-B", "1", "-n", "needle", "a.txt"],
             files={"a.txt": b"a" * 300000 + b"\n" + b"b" * 200000 + b"\nneedle\n"},
             out=b"a.txt-2- " + b"b" * 200000 + b"\na.txt:3: needle\n"),
    ]


def streams():
    return [
        dict(name="a last line gets its line end, and -c its own line",
             argv=["-c", "a", "nonl1", "nonl2"], files={"nonl1": b"a", "nonl2": b"b\na"},
             out=b"nonl1: a\nTotal:    1 line match.\nnonl2: a\nTotal:    1 line match.\n"),
        dict(name="with -n", argv=["-n", "a", "nonl"], files={"nonl": b"b\na"},
             out=b"nonl:2: a\n"),
        dict(name="- among the names is standard input", argv=["hello", "b.txt", "-"],
             files={"b.txt": b"hello b\n"}, stdin=b"hello in\n",
             out=b"stdin: hello in\nb.txt: hello b\n"),
        dict(name="- is not filtered by -f", argv=["-f", "*.txt", "hello", "-"], stdin=b"hello\n",
             out=b"stdin: hello\n"),
        dict(name="/dev/stdin is read as a stream", argv=["hello", "/dev/stdin"],
             stdin=b"hello\n", out=b"/dev/stdin: hello\n"),
        dict(name="a FIFO named waits for its writer", run=fifo_case(["two", "pipe"], b"one\ntwo\n", b"pipe: two\n")),
        dict(name="inside the walk a FIFO is passed over", argv=["x", "d"],
             files={"d/a.txt": b"x\n"}, setup=lambda root: os.mkfifo(os.path.join(root, "d", "p")),
             out=b"d/a.txt: x\n"),
    ]


def threads():
    def check(program, root):
        rng = random.Random(5)
        words = [b"foo", b"bar", b"x", b"needle", b"y"]
        for d in range(12):
            for f in range(rng.randrange(1, 5)):
                lines = [b" ".join(rng.choice(words) for _ in range(rng.randrange(1, 5)))
                         for _ in range(rng.randrange(0, 300))]
                data = b"\n".join(lines) + (b"\n" if rng.random() < 0.8 else b"")
                path = os.path.join(root, "d%d" % (d // 4), "e%d" % d, "f%d.txt" % f)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(data * rng.choice([1, 1, 2000]))
        complaints = []
        for expr in (["-C", "2", "needle"], ["-n", "-B", "3", "foo", "-and", "bar"],
                     ["-A", "1", "-m", "always", "x*y"], ["-m", "always", "-n", "needle"]):
            runs = [subprocess.run([program, "-j", j] + expr + ["."], cwd=root,
                                   capture_output=True, timeout=120).stdout
                    for j in ("1", "3", "8")]
            if runs[0] != runs[1] or runs[0] != runs[2]:
                complaints.append("%s: -j 1, 3 and 8 differ" % " ".join(expr))
            if not runs[0]:
                complaints.append("%s: nothing found" % " ".join(expr))
        return complaints

    return [dict(name="random trees, large files too, one thread and many", run=check)]


if __name__ == "__main__":
    main({"color": color, "context": context, "streams": streams, "threads": threads})
