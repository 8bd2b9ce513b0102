"""End-to-end cases for rpsearch: PROGRAM [GROUP...]."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import Dir, Link, main  # noqa: E402

USAGE = (b"Usage: rpsearch [option] { <expr> } {file | directory}...\n"
         b"Function: recursive pattern search(like a 'grep',but not like it!)\n"
         b"Option(s):\n"
         b" -file-name <file>      search target file name pattern (-f)\n"
         b" -skip-dir <dir>        search skip subdirectory (-s)\n"
         b" -depth <depth#>        subdirectory depth limit (-d)\n"
         b" -and                   <str> and matching (-a)\n"
         b" -or                    <str> or matching (-o)\n"
         b" -not                   <str> not matching (-!)\n"
         b" -ignore-case           ignore upper/lower char case (-i)\n"
         b" -list-file             display match file list (-l)\n"
         b" -go-symlink            search of symbolic-link file (-@)\n"
         b" -number                display line number (-n)\n"
         b" -count                 display total HIT line count (-c)\n"
         b" -kanji-code <code>     code of the files(auto|euc|sjis|utf8|jis) (-k)\n"
         b" -after-context <n>     lines after each match (-A)\n"
         b" -before-context <n>    lines before each match (-B)\n"
         b" -context <n>           lines before and after each match (-C)\n"
         b" -color <when>          mark matches in color(auto|always|never) (-m)\n"
         b" -jobs <count>          search threads (0: one per processor) (-j)\n"
         b" -help                  display this message (-?)\n")
VERSION = b"rpsearch: version 1.0.2 recursive wildcard pattern search\n"


def options():
    a = {"a.txt": b"foo bar\n"}
    return [
        dict(name="no words: usage without version", argv=[], out=b"", err=USAGE, status=0),
        dict(name="options only: usage", argv=["-n", "-c"], out=b"", err=USAGE, status=0),
        dict(name="-? prints usage", argv=["-?"], err=USAGE, status=0),
        dict(name="-help prints usage", argv=["-help"], err=USAGE, status=0),
        dict(name="--help adds the version line", argv=["--help"], err=VERSION + USAGE),
        dict(name="--version too", argv=["--version"], err=VERSION + USAGE),
        dict(name="--NAME is the option NAME", argv=["--count", "--number", "foo", "a.txt"],
             files=a, out=b"a.txt:1: foo bar\nTotal:    1 line match.\n", err=b""),
        dict(name="--NAME takes its argument", argv=["--depth", "1", "foo", "a.txt"], files=a,
             out=b"a.txt: foo bar\n", err=b""),
        dict(name="a search asked with an unknown --word fails", argv=["--c", "foo", "a.txt"],
             files=a, out=b"", err=b"'--c' unknown option\n" + USAGE, status=2),
        dict(name="no beginning of a name after two dashes", argv=["--numbers", "foo"],
             out=b"", err=b"'--numbers' unknown option\n" + USAGE, status=2),
        dict(name="--NAME=VALUE is not taken", argv=["--depth=1", "foo"],
             out=b"", err=b"'--depth=1' unknown option\n" + USAGE, status=2),
        dict(name="-- alone: nothing after it", argv=["--"], err=USAGE, status=0),
        dict(name="-- ends the options", argv=["--", "-n", "-x"],
             files={"-x": b"a -n b\nc\n"}, out=b"-x: a -n b\n", err=b""),
        dict(name="the operators keep their meaning after it", argv=["--", "-n", "-or", "c", "-x"],
             files={"-x": b"a -n b\nc\n"}, out=b"-x: a -n b\n-x: c\n", err=b""),
        dict(name="lone - as the expression is a pattern", argv=["-"], stdin=b"a-b\nc\n",
             out=b"stdin: a-b\n", err=b""),
        dict(name="-^ prints the version alone", argv=["-^"], err=VERSION, status=0),
        dict(name="help stops before searching", argv=["foo", "a.txt", "-?"], files=a,
             out=b"", err=USAGE, status=0),
        dict(name="unknown option fails with 2", argv=["-x"], out=b"",
             err=b"'-x' unknown option\n" + USAGE, status=2),
        dict(name="unknown option after words", argv=["foo", "-x"],
             err=b"'-x' unknown option\n" + USAGE, status=2),
        dict(name="upper-case operator is no option", argv=["foo", "-AND", "bar", "a.txt"],
             files=a, out=b"", err=b"'-AND' unknown option\n" + USAGE, status=2),
        dict(name="missing argument", argv=["foo", "-f"],
             err=b"No argument '-f'.\n" + USAGE, status=2),
        dict(name="missing argument, long form", argv=["foo", "-depth"],
             err=b"No argument '-depth'.\n" + USAGE, status=2),
        dict(name="one option per word", argv=["-nc", "foo"],
             err=b"'-nc' unknown option\n" + USAGE, status=2),
        dict(name="options may follow the file names", argv=["foo", "a.txt", "-n"], files=a,
             out=b"a.txt:1: foo bar\n", err=b"", status=0),
        dict(name="long option names", argv=["-number", "-count", "foo", "a.txt"], files=a,
             out=b"a.txt:1: foo bar\nTotal:    1 line match.\n", status=0),
        dict(name="a long name is matched by its beginning", argv=["-numbers", "foo", "a.txt"],
             files=a, out=b"a.txt:1: foo bar\n"),
        dict(name="-d takes the next word even with a dash", argv=["-d", "-1", "foo", "."],
             files=a, out=b"", err=b"", status=1),
        dict(name="-@ changes nothing for plain files", argv=["-@", "foo", "a.txt"], files=a,
             out=b"a.txt: foo bar\n"),
        dict(name="-j takes a count of threads", argv=["-j", "3", "foo", "a.txt"], files=a,
             out=b"a.txt: foo bar\n", err=b"", status=0),
        dict(name="-jobs takes number forms", argv=["-j", "1K", "-jobs", "0x2", "foo", "a.txt"],
             files=a, out=b"a.txt: foo bar\n", err=b"", status=0),
        dict(name="-j 0 is one thread per processor", argv=["-j", "0", "foo", "a.txt"], files=a,
             out=b"a.txt: foo bar\n", err=b"", status=0),
        dict(name="a negative count is refused", argv=["-j", "-1", "foo", "a.txt"], files=a,
             out=b"", err=b"Bad count '-j'.\n" + USAGE, status=2),
        dict(name="-j needs its count", argv=["foo", "-jobs"],
             err=b"No argument '-jobs'.\n" + USAGE, status=2),
    ]


def expression():
    lines = b"foo bar\nbaz\nFoo\nbar foo baz\n"
    return [
        dict(name="a word anywhere in the line", argv=["foo"], stdin=lines,
             out=b"stdin: foo bar\nstdin: bar foo baz\n", status=0),
        dict(name="no match gives 1", argv=["nothing"], stdin=lines, out=b"", status=1),
        dict(name="-and", argv=["-n", "foo", "-and", "baz"], stdin=lines,
             out=b"stdin:4: bar foo baz\n"),
        dict(name="left to right, no precedence",
             argv=["foo", "-or", "baz", "-and", "bar"], stdin=lines,
             out=b"stdin: foo bar\nstdin: bar foo baz\n"),
        dict(name="-not", argv=["-not", "o"], stdin=lines, out=b"stdin: baz\n"),
        dict(name="groups", argv=["(", "Foo", "-or", "baz", ")", "-and", "-not", "bar"],
             stdin=lines, out=b"stdin: baz\nstdin: Foo\n"),
        dict(name="one-letter operators", argv=["foo", "-a", "baz", "-o", "-!", "o"],
             stdin=lines, out=b"stdin: baz\nstdin: bar foo baz\n"),
        dict(name="an open group is closed by the end", argv=["(", "baz"], stdin=lines,
             out=b"stdin: baz\nstdin: bar foo baz\n"),
        dict(name="-and first is a pattern of its own", argv=["-and"],
             stdin=b"x -and y\nand\n", out=b"stdin: x -and y\n"),
        dict(name="? and sets", argv=["b?z", "-or", "[F]oo"], stdin=lines,
             out=b"stdin: baz\nstdin: Foo\nstdin: bar foo baz\n"),
        dict(name="? matches the line feed", argv=["baz?"], stdin=b"baz\nbaz",
             out=b"stdin: baz\n", status=0),
        dict(name="-i matches any case and prints the line as it is", argv=["-i", "FOO"],
             stdin=lines, out=b"stdin: foo bar\nstdin: Foo\nstdin: bar foo baz\n"),
        dict(name="-i folds sets too", argv=["-i", "[e-g]OO"], stdin=lines,
             out=b"stdin: foo bar\nstdin: Foo\nstdin: bar foo baz\n"),
        dict(name="a long word", argv=["x" * 300], stdin=b"a" + b"x" * 300 + b"b\nxx\n",
             out=b"stdin: a" + b"x" * 300 + b"b\n"),
        dict(name="escaped star", argv=["a\\*b"], stdin=b"a*b\naxb\n", out=b"stdin: a*b\n"),
        dict(name="error: ( after a pattern, even on empty input",
             argv=["foo", "(", "bar", ")"], stdin=b"", out=b"",
             err=b"bad expression 1:(\n", status=255),
        dict(name="error: word after a leading -and", argv=["-and", "foo"], stdin=lines,
             out=b"", err=b"bad expression 0:foo\n", status=255),
        dict(name="error word is reported as folded under -i", argv=["-i", "-or", "foo"],
             stdin=lines, err=b"bad expression 0:FOO\n", status=255),
        dict(name="error: -not then ( ", argv=["-or", "-not", "x"], stdin=lines,
             err=b"bad expression 9:-not\n", status=255),
        dict(name="error: expression ends with -and", argv=["foo", "-and"], stdin=lines,
             out=b"", err=b"bad expression 255:\n", status=255),
        dict(name="error: no word taken", argv=[")", "a.txt"], files={"a.txt": b")\n"},
             out=b"", err=b"bad expression 255:)\n", status=255),
        dict(name="error: -not before a group", argv=["-not", "(", "foo", ")"],
             err=b"bad expression 255:(\n", status=255),
        dict(name="error found before any file is opened",
             argv=["foo", "-or", ")", "nosuch"], out=b"", err=b"bad expression 255:)\n",
             status=255),
    ]


def output():
    two = {"a.txt": b"foo 1\nbar\nfoo 2\n", "b.txt": b"no\nfoo 3"}
    long_name = "a-file-name-longer-than-thirty-two-bytes.txt"
    return [
        dict(name="plain; a last line without a feed gets one", argv=["foo", "a.txt", "b.txt"],
             files=two, out=b"a.txt: foo 1\na.txt: foo 2\nb.txt: foo 3\n"),
        dict(name="-n", argv=["-n", "foo", "a.txt", "b.txt"], files=two,
             out=b"a.txt:1: foo 1\na.txt:3: foo 2\nb.txt:2: foo 3\n"),
        dict(name="no record runs into the next", argv=["foo", "b.txt", "b.txt"], files=two,
             out=b"b.txt: foo 3\nb.txt: foo 3\n"),
        dict(name="-c: a total after each file", argv=["-c", "foo", "b.txt", "a.txt"],
             files=two,
             out=b"a.txt: foo 1\na.txt: foo 2\nTotal:    2 line match.\n"
                 b"b.txt: foo 3\nTotal:    1 line match.\n"),
        dict(name="-n -c", argv=["-n", "-c", "foo", "a.txt"], files=two,
             out=b"a.txt:1: foo 1\na.txt:3: foo 2\nTotal:    2 line match.\n"),
        dict(name="-l", argv=["-l", "foo", "a.txt", "b.txt"], files=two,
             out=b"a.txt\nb.txt\n"),
        dict(name="-l ignores -n", argv=["-l", "-n", "bar", "a.txt", "b.txt"], files=two,
             out=b"a.txt\n"),
        dict(name="-l -c", argv=["-l", "-c", "-n", "foo", "a.txt", "b.txt"], files=two,
             out=b"a.txt                           :   2 line match.\n"
                 b"b.txt                           :   1 line match.\n"),
        dict(name="-l -c with a long name", argv=["-l", "-c", "x", long_name],
             files={long_name: b"x\n"},
             out=long_name.encode() + b":   1 line match.\n"),
        dict(name="no match prints nothing under any flags", argv=["-c", "-l", "zzz", "a.txt"],
             files=two, out=b"", status=1),
        dict(name="empty input", argv=["-c", "x"], stdin=b"", out=b"", status=1),
        dict(name="line longer than any buffer piece",
             argv=["-n", "end", "-or", "after"],
             stdin=b"x" * 30000 + b"end\nafter\n",
             out=b"stdin:1: " + b"x" * 30000 + b"end\nstdin:2: after\n"),
        dict(name="very long line split across reads", argv=["-c", "needle"],
             stdin=b"a" * 700000 + b"needle" + b"b" * 700000 + b"\nneedle\n",
             out=b"stdin: " + b"a" * 700000 + b"needle" + b"b" * 700000
                 + b"\nstdin: needle\nTotal:    2 line match.\n"),
        dict(name="counts past 16 bits", argv=["-l", "-c", "m"], stdin=b"m\n" * 70000,
             out=b"stdin                           :70000 line match.\n"),
        dict(name="line numbers past 16 bits", argv=["-n", "last"],
             stdin=b"x\n" * 70000 + b"last\n", out=b"stdin:70001: last\n"),
        dict(name="a zero byte is an ordinary byte", argv=["-n", "tail"],
             stdin=b"head\0tail\nnext\n", out=b"stdin:1: head\0tail\n"),
        dict(name="zero byte with wildcard", argv=["a?b"], stdin=b"a\0b\n",
             out=b"stdin: a\0b\n"),
        dict(name="leading ./ is dropped", argv=["foo", "./a.txt"], files=two,
             out=b"a.txt: foo 1\na.txt: foo 2\n"),
        dict(name="only one ./ is dropped", argv=["-l", "foo", "././a.txt"], files=two,
             out=b"./a.txt\n"),
        dict(name=".// never becomes absolute", argv=["-l", "foo", ".//a.txt"], files=two,
             out=b"a.txt\n"),
        dict(name="CR stays part of the line", argv=["x"], stdin=b"x\r\n", out=b"stdin: x\r\n"),
    ]


def files():
    f = {"a.txt": b"foo a\n", "b.txt": b"foo b\n"}
    return [
        dict(name="names are searched in sorted order", argv=["foo", "b.txt", "a.txt"], files=f,
             out=b"a.txt: foo a\nb.txt: foo b\n"),
        dict(name="a missing name is reported, and nothing found is not a clean 1",
             argv=["foo", "nosuch.txt"], files=f,
             out=b"", err=b"nosuch.txt: {ENOENT}\n", status=2),
        dict(name="missing among existing: a match still gives 0",
             argv=["foo", "b.txt", "nosuch", "a.txt"], files=f,
             out=b"a.txt: foo a\nb.txt: foo b\n", err=b"nosuch: {ENOENT}\n", status=0),
        dict(name="missing among existing, no match", argv=["zzz", "b.txt", "nosuch", "a.txt"],
             files=f, out=b"", err=b"nosuch: {ENOENT}\n", status=2),
        dict(name="the report stands in name order, files before directories",
             argv=["foo", "zz", "b.txt", "./c", "dir", "a.txt"], merged=True,
             files=dict(f, **{"dir/d.txt": b"foo d\n"}),
             out=b"c: {ENOENT}\na.txt: foo a\nb.txt: foo b\nzz: {ENOENT}\n"
                 b"dir/d.txt: foo d\n", status=0),
        dict(name="missing names under -f, -l and -c are reported too",
             argv=["-l", "-c", "-f", "*.c", "foo", "nosuch.txt", "a.txt"], files=f,
             out=b"", err=b"nosuch.txt: {ENOENT}\n", status=2),
        dict(name="a dangling link named is reported like a missing name",
             argv=["foo", "dangling", "a.txt"], files=dict(f, dangling=Link("nowhere")),
             out=b"a.txt: foo a\n", err=b"dangling: {ENOENT}\n", status=0),
        dict(name="a dangling link named, no match", argv=["-l", "foo", "dangling"],
             files={"dangling": Link("nowhere")}, out=b"", err=b"dangling: {ENOENT}\n",
             status=2),
        dict(name="a name whose status cannot be asked", argv=["foo", "locked/a.txt"],
             files={"locked/a.txt": b"foo\n"}, unprivileged=True,
             setup=lambda root: os.chmod(os.path.join(root, "locked"), 0o600),
             out=b"", err=b"locked/a.txt: {EACCES}\n", status=2),
        dict(name="a file that cannot be opened is reported, the rest is searched",
             argv=["foo", "b.txt", "a.txt"], files=f, unprivileged=True,
             setup=lambda root: os.chmod(os.path.join(root, "a.txt"), 0),
             out=b"b.txt: foo b\n", err=b"a.txt: {EACCES}\n", status=0),
        dict(name="a file that cannot be opened and no match elsewhere",
             argv=["-c", "foo", "b.txt", "a.txt"], files={"a.txt": b"foo a\n", "b.txt": b"no\n"},
             unprivileged=True, setup=lambda root: os.chmod(os.path.join(root, "a.txt"), 0),
             out=b"", err=b"a.txt: {EACCES}\n", status=2),
        dict(name="absolute names are searched where they are",
             argv=["foo", "{ROOT}/a.txt", "{ROOT}/nosuch"], files=f,
             out=lambda root: root.encode() + b"/a.txt: foo a\n",
             err=lambda root: root.encode() + b"/nosuch: {ENOENT}\n", status=0),
        dict(name="a read error on the input is reported", argv=["x"], stdin_from="d",
             files={"d": Dir()}, out=b"", err=b"stdin: {EISDIR}\n", status=2),
    ]


def walk():
    tree = {
        "b.txt": b"foo top b\n",
        "a.txt": b"foo top a\n",
        "a/x.txt": b"foo in a\n",
        "a/deeper/y.c": b"foo deep\n",
        "src/main.c": b"foo main\n",
        "src/lib/util.c": b"foo util\n",
        "empty": Dir(),
    }
    return [
        dict(name="files first, then each subtree", argv=["-l", "foo", "."], files=tree,
             out=b"a.txt\nb.txt\na/x.txt\na/deeper/y.c\nsrc/main.c\nsrc/lib/util.c\n"),
        dict(name="paths under a named directory", argv=["foo", "a"], files=tree,
             out=b"a/x.txt: foo in a\na/deeper/y.c: foo deep\n"),
        dict(name=".// gives relative names", argv=["-l", "foo", ".//"], files=tree,
             out=b"a.txt\nb.txt\na/x.txt\na/deeper/y.c\nsrc/main.c\nsrc/lib/util.c\n"),
        dict(name="a trailing slash gets no second one", argv=["-l", "foo", "src/"],
             files=tree, out=b"src/main.c\nsrc/lib/util.c\n"),
        dict(name="-f applies to entries", argv=["-l", "-f", "*.c", "foo", "."], files=tree,
             out=b"a/deeper/y.c\nsrc/main.c\nsrc/lib/util.c\n"),
        dict(name="-f applies to command-line names", argv=["-f", "*.c", "foo", "a.txt"],
             files=tree, out=b"", status=1),
        dict(name="several -f", argv=["-l", "-f", "x*", "-f", "util*", "foo", "."], files=tree,
             out=b"a/x.txt\nsrc/lib/util.c\n"),
        dict(name="-s skips a named directory", argv=["-s", "src", "foo", "src"], files=tree,
             out=b"", status=1),
        dict(name="-s skips entries at any depth", argv=["-l", "-s", "[dl]*", "foo", "."],
             files=tree, out=b"a.txt\nb.txt\na/x.txt\nsrc/main.c\n"),
        dict(name="-d 1: files directly inside", argv=["-l", "-d", "1", "foo", "b.txt", "."],
             files=tree, out=b"b.txt\na.txt\nb.txt\n"),
        dict(name="-d 2", argv=["-l", "-d", "2", "foo", "."], files=tree,
             out=b"a.txt\nb.txt\na/x.txt\nsrc/main.c\n"),
        dict(name="-d 3", argv=["-l", "-d", "3", "foo", "."], files=tree,
             out=b"a.txt\nb.txt\na/x.txt\na/deeper/y.c\nsrc/main.c\nsrc/lib/util.c\n"),
        dict(name="-d 0: no limit", argv=["-l", "-depth", "0", "foo", "src"], files=tree,
             out=b"src/main.c\nsrc/lib/util.c\n"),
        dict(name="-d -1: nothing", argv=["-l", "-d", "-1", "foo", "a.txt", "."], files=tree,
             out=b"", status=1),
        dict(name="-d is not cut to 16 bits", argv=["-l", "-d", "65537", "foo", "src"],
             files=tree, out=b"src/main.c\nsrc/lib/util.c\n"),
        dict(name="a command-line link is followed",
             argv=["-l", "foo", "link.txt", "linkdir"],
             files={"t/a.txt": b"foo\n", "link.txt": Link("t/a.txt"), "linkdir": Link("t")},
             out=b"link.txt\nlinkdir/a.txt\n"),
        dict(name="links inside the walk are skipped",
             argv=["-l", "foo", "d"],
             files={"t/a.txt": b"foo\n", "d/f.txt": Link("../t/a.txt"), "d/sub": Link("../t"),
                    "d/z.txt": b"foo\n"},
             out=b"d/z.txt\n"),
        dict(name="-@ follows links inside the walk",
             argv=["-l", "-@", "foo", "d"],
             files={"t/a.txt": b"foo\n", "d/f.txt": Link("../t/a.txt"), "d/sub": Link("../t"),
                    "d/z.txt": b"foo\n", "d/gone": Link("nowhere")},
             out=b"d/f.txt\nd/z.txt\nd/sub/a.txt\n", err=b""),
        dict(name="-@ ends at a link to an ancestor",
             argv=["-l", "-@", "foo", "d"],
             files={"d/a.txt": b"foo\n", "d/e/b.txt": b"foo\n", "d/e/up": Link(".."),
                    "d/e/self": Link(".")},
             out=b"d/a.txt\nd/e/b.txt\n", err=b""),
        dict(name="a directory that cannot be listed is reported, the walk goes on",
             argv=["-l", "foo", "."], files=tree, unprivileged=True,
             setup=lambda root: os.chmod(os.path.join(root, "a"), 0),
             out=b"a.txt\nb.txt\nsrc/main.c\nsrc/lib/util.c\n", err=b"./a: {EACCES}\n"),
        dict(name="an unreadable directory and no match elsewhere", argv=["-l", "zzz", "."],
             files=tree, unprivileged=True,
             setup=lambda root: os.chmod(os.path.join(root, "a"), 0),
             out=b"", err=b"./a: {EACCES}\n", status=2),
        dict(name="a directory whose entries' status cannot be asked",
             argv=["-c", "foo", "."], files={"a.txt": b"foo\n", "locked/b.txt": b"foo\n",
                                            "locked/sub/c.txt": b"foo\n"},
             unprivileged=True, setup=lambda root: os.chmod(os.path.join(root, "locked"), 0o644),
             out=b"a.txt: foo\nTotal:    1 line match.\n",
             err=b"locked/b.txt: {EACCES}\n./locked/sub: {EACCES}\n", status=0),
        dict(name="a directory one level past the limit is still listed",
             argv=["-l", "-d", "1", "foo", "."], files=tree, unprivileged=True,
             setup=lambda root: os.chmod(os.path.join(root, "a"), 0),
             out=b"a.txt\nb.txt\n", err=b"./a: {EACCES}\n"),
        dict(name="an empty directory says nothing", argv=["foo", "empty"], files=tree,
             out=b"", err=b"", status=1),
        dict(name="files of pseudo file systems are read whatever size they show",
             argv=["-l", "-s", "[a-z]*", "-f", "status", "PPid", "/proc/self"],
             out=b"/proc/self/status\n", err=b""),
        dict(name="empty files are searched without a match", argv=["-c", "x", "."],
             files={"empty.txt": b"", "x.txt": b"x"}, out=b"x.txt: x\nTotal:    1 line match.\n"),
        dict(name="a special file is skipped", argv=["-l", "foo", "."],
             files={"a.txt": b"foo\n"},
             setup=lambda root: os.mkfifo(os.path.join(root, "fifo")),
             out=b"a.txt\n", err=b""),
    ]


LEVEL = b"d" * 200


def deep_tree(root):
    # A chain of directories whose paths pass the system's limit.
    here = os.getcwd()
    os.chdir(root)
    for level in range(30):
        os.mkdir(LEVEL)
        os.chdir(LEVEL)
        with open("f.txt", "wb") as f:
            f.write(b"needle %d\n" % level)
    os.chdir(here)


def deep_found(root):
    # Every level, though most of the paths are longer than the system takes.
    out = b""
    for level in range(1, 31):
        out += (LEVEL + b"/") * level + b"f.txt\n"
    assert len(out.splitlines()[-1]) > os.pathconf(root, "PC_PATH_MAX")
    return out


def closed_pipe(ignore_sigpipe):
    def run(program, root):
        path = os.path.join(root, "big.txt")
        with open(path, "wb") as f:
            f.write(b"match me\n" * 2000000)

        def restore():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)

        proc = subprocess.Popen([program, "match", path], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=restore)
        proc.stdout.read(100)
        proc.stdout.close()
        err = proc.stderr.read()
        status = proc.wait(timeout=60)
        complaints = []
        if err:
            complaints.append("a closed pipe was reported: %r" % err)
        want = 2 if ignore_sigpipe else -signal.SIGPIPE
        if status != want:
            complaints.append("status %d, expected %d" % (status, want))
        return complaints
    return run


def output_holds(text):
    def check(root):
        with open(os.path.join(root, "out.txt"), "rb") as f:
            got = f.read()
        return [] if got == text else ["out.txt holds %r, expected %r" % (got, text)]
    return check


def faults():
    cases = [
        dict(name="the output file is not searched", argv=["foo", "."],
             files={"a.txt": b"foo\n", "out.txt": b"foo before\n"}, stdout_to="{ROOT}/out.txt",
             err=b"out.txt: input file is also the output\n", status=0,
             after=output_holds(b"foo before\na.txt: foo\n")),
        dict(name="standard input that is the output file is not searched", argv=["foo"],
             files={"out.txt": b"foo\n"}, stdin_from="out.txt", stdout_to="{ROOT}/out.txt",
             err=b"stdin: input file is also the output\n", status=2,
             after=output_holds(b"foo\n")),
        dict(name="the output file skipped and no match elsewhere", argv=["foo", "."],
             files={"a.txt": b"bar\n", "out.txt": b"foo before\n"}, stdout_to="{ROOT}/out.txt",
             err=b"out.txt: input file is also the output\n", status=2,
             after=output_holds(b"foo before\n")),
        dict(name="full output device", argv=["foo"], stdin=b"foo\n" * 100000,
             stdout_to="/dev/full", err=b"stdout: {ENOSPC}\n", status=2),
        dict(name="closed pipe ends quietly", run=closed_pipe(False)),
        dict(name="closed pipe with SIGPIPE ignored ends quietly", run=closed_pipe(True)),
        dict(name="paths longer than the system allows are searched", argv=["-l", "needle", "."],
             setup=deep_tree, out=deep_found, err=b"", status=0),
    ]
    return cases


if __name__ == "__main__":
    main({"options": options, "expression": expression, "output": output, "files": files,
          "walk": walk, "faults": faults})
