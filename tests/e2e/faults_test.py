"""Fault cases for both programs, end to end: RPSEARCH JTCONV [GROUP...].

full      standard output on a full device
in_place  jtconv -d . when the temporary cannot be made, when the file
          system fills up and when the rename is refused
large     a directory of 100000 entries and a tree deeper than any path
          the system takes, searched whole, with the peak memory they cost
binary    megabytes of zero bytes and other bytes without a line feed
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import run_all, system_text, tree_files  # noqa: E402

SJIS = "かな、カナ、漢字とｶﾀｶﾅ。\nabc 〜\n".encode("shift_jis").replace(b"\n", b"\r\n")
EUC = "かな、カナ、漢字とｶﾀｶﾅ。\nabc 〜\n".encode("euc_jp")
NOBODY = 65534


def expect(what, got, want):
    if got == want:
        return []
    if isinstance(got, bytes):
        got, want = got[:200], want[:200]
    return ["%s: got %r, expected %r" % (what, got, want)]


def holds_exactly(want):
    def check(root):
        return expect("files", tree_files(root), want)
    return check


def as_nobody():
    """setpriv words that run a program as nobody, when the tests run as root."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


# ---- full output device ----------------------------------------------------

def full():
    words = {"a.txt": b"foo a\n", "b.txt": b"foo b\n", "sub/c.txt": b"foo c\n"}
    return [
        # Output small enough to wait in the buffer until the end.
        ("rpsearch", dict(name="a short match fails at the last flush", argv=["foo", "a.txt"],
                          files=words, stdout_to="/dev/full", err=b"stdout: {ENOSPC}\n",
                          status=2)),
        ("rpsearch", dict(name="a tree with -l -c", argv=["-l", "-c", "foo", "."], files=words,
                          stdout_to="/dev/full", err=b"stdout: {ENOSPC}\n", status=2)),
        ("rpsearch", dict(name="the total of -c on standard input", argv=["-c", "foo"],
                          stdin=b"foo\n", stdout_to="/dev/full", err=b"stdout: {ENOSPC}\n",
                          status=2)),
        ("rpsearch", dict(name="no match writes nothing and fails nothing", argv=["bar", "."],
                          files=words, stdout_to="/dev/full", err=b"", status=1)),
        # The first failed write ends jtconv: no later input can reach the output.
        ("jtconv", dict(name="short files end at the first failed flush",
                        argv=["a.txt", "b.txt"], files={"a.txt": SJIS, "b.txt": SJIS},
                        stdout_to="/dev/full", err=b"stdout: {ENOSPC}\n", status=2,
                        after=holds_exactly({"a.txt": SJIS, "b.txt": SJIS}))),
        ("jtconv", dict(name="-d . with standard input writes to the full device",
                        argv=["-d", "."], stdin=SJIS, stdout_to="/dev/full",
                        err=b"stdout: {ENOSPC}\n", status=2, after=holds_exactly({}))),
        # A large file is written behind the conversion by a helper thread.
        ("jtconv", dict(name="a large file ends at the first failed write behind",
                        argv=["-o", "utf8", "big.txt", "a.txt"],
                        files={"big.txt": SJIS * 15000, "a.txt": SJIS},
                        stdout_to="/dev/full", err=b"stdout: {ENOSPC}\n", status=2)),
        ("jtconv", dict(name="-d . on files never writes standard output",
                        argv=["-d", ".", "a.txt"], files={"a.txt": SJIS},
                        stdout_to="/dev/full", err=b"", status=0,
                        after=holds_exactly({"a.txt": EUC}))),
    ]


# ---- jtconv -d . failures --------------------------------------------------

TEMPORARY = rb"\.%s\.[^/']*\.tmp"


def cannot_open(directory, base):
    return rb"file cannot open '%s%s'\n" % (re.escape(directory), TEMPORARY % re.escape(base))


def read_only_cwd(program, root):
    # The input is named without a directory: the temporary goes in the
    # current directory, which cannot be written. The next input can be.
    for d in ("ro", "rw"):
        os.mkdir(os.path.join(root, d))
        with open(os.path.join(root, d, "a.txt"), "wb") as f:
            f.write(SJIS)
    os.chmod(os.path.join(root, "ro"), 0o555)
    os.chmod(os.path.join(root, "rw"), 0o777)
    os.chmod(os.path.join(root, "rw", "a.txt"), 0o666)
    os.chmod(root, 0o755)
    proc = subprocess.run(as_nobody() + [program, "-d", ".", "a.txt", "../rw/a.txt"],
                          cwd=os.path.join(root, "ro"), capture_output=True, timeout=60)
    os.chmod(os.path.join(root, "ro"), 0o755)
    complaints = expect("status", proc.returncode, 2) + expect("stdout", proc.stdout, b"")
    if not re.fullmatch(cannot_open(b"", b"a.txt"), proc.stderr):
        complaints.append("stderr %r" % proc.stderr)
    return complaints + expect("files", tree_files(root), {"ro/a.txt": SJIS, "rw/a.txt": EUC})


def sticky_rename(program, root):
    # In a sticky directory only the owner of a file (or of the directory)
    # may replace it. The input is root's; nobody may read it and create the
    # temporary beside it, but the rename over it is refused.
    if os.geteuid() != 0:
        print("  skipped: needs root to give the input to another user")
        return []
    shared = os.path.join(root, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    os.chmod(root, 0o755)
    with open(os.path.join(shared, "a.txt"), "wb") as f:
        f.write(SJIS)
    os.chmod(os.path.join(shared, "a.txt"), 0o644)
    proc = subprocess.run(as_nobody() + [program, "-d", ".", "shared/a.txt"], cwd=root,
                          capture_output=True, timeout=60)
    return (expect("status", proc.returncode, 2) + expect("stdout", proc.stdout, b"")
            + expect("stderr", proc.stderr, system_text(b"shared/a.txt: {EPERM}\n"))
            + expect("files", tree_files(root), {"shared/a.txt": SJIS}))


# Runs inside a mount namespace of its own: a small file system at $1 with
# the inputs copied in, jtconv -d . on them, and what it left copied out.
IN_TMPFS = r"""
set -e
fs=$1; options=$2; from=$3; results=$4; filler=$5; shift 5
mount -t tmpfs -o "$options" tmpfs "$fs"
cp "$from"/* "$fs"/
if [ "$filler" -gt 0 ]; then
  dd if=/dev/zero of="$fs/filler" bs=1024 count="$filler" 2>/dev/null
fi
cd "$fs"
set +e
"$@" >"$results/out" 2>"$results/err"
echo $? >"$results/status"
ls -A "$fs" >"$results/names"
cp -p "$fs"/*.txt "$results/after/"
"""


def namespace_words():
    words = ["unshare", "--mount"]
    if os.geteuid() != 0:
        words += ["--user", "--map-root-user"]
    return words


def in_small_fs(program, root, options, inputs, filler_kb, argv):
    """Runs program in a tmpfs of the given mount options; returns
    (status, out, err, names left in it, {name: content after}) or None."""
    if shutil.which("unshare") is None:
        return None
    os.makedirs(os.path.join(root, "from"))
    os.makedirs(os.path.join(root, "results", "after"))
    os.makedirs(os.path.join(root, "fs"))
    for name, content in inputs.items():
        with open(os.path.join(root, "from", name), "wb") as f:
            f.write(content)
    probe = subprocess.run(namespace_words() + ["sh", "-c", "mount -t tmpfs tmpfs \"$0\"",
                                                os.path.join(root, "fs")],
                           capture_output=True, timeout=60)
    if probe.returncode != 0:
        return None
    results = os.path.join(root, "results")
    subprocess.run(namespace_words() + ["sh", "-c", IN_TMPFS, "sh", os.path.join(root, "fs"),
                                        options, os.path.join(root, "from"), results,
                                        str(filler_kb), program] + argv,
                   check=True, timeout=120)

    def read(name):
        with open(os.path.join(results, name), "rb") as f:
            return f.read()
    names = sorted(read("names").decode().split())
    return (int(read("status")), read("out"), read("err"), names,
            tree_files(os.path.join(results, "after")))


# A text of whole lines and pairs, large enough to fill several pages.
BIG_SJIS = SJIS * (24000 // len(SJIS))


def small_fs_case(program, root, options, inputs, filler_kb, err_pattern, names_left, after):
    """jtconv -d . on inputs in a small tmpfs: status 2, stderr matching
    err_pattern, and exactly these names and files left in it."""
    got = in_small_fs(program, root, options, inputs, filler_kb,
                      ["-d", "."] + sorted(inputs))
    if got is None:
        print("  skipped: no mount namespace here")
        return []
    status, out, err, names, files = got
    complaints = expect("status", status, 2) + expect("stdout", out, b"")
    if not re.fullmatch(err_pattern, err):
        complaints.append("stderr %r" % err)
    return complaints + expect("names left", names, names_left) + expect("files", files, after)


def full_file_system(program, root):
    # 64K of which the input takes 24K and a filler 28K: the temporary
    # cannot get its 24K. Removed, it gives the space back to the next input.
    return small_fs_case(program, root, "size=64k", {"a.txt": BIG_SJIS, "b.txt": SJIS}, 28,
                         TEMPORARY % re.escape(b"a.txt")
                         + re.escape(system_text(b": {ENOSPC}\n")),
                         ["a.txt", "b.txt", "filler"], {"a.txt": BIG_SJIS, "b.txt": EUC})


def no_inode_left(program, root):
    # The file system has no inode for a temporary: not even root can make one.
    return small_fs_case(program, root, "size=1m,nr_inodes=3", {"a.txt": SJIS, "b.txt": SJIS}, 0,
                         cannot_open(b"", b"a.txt") + cannot_open(b"", b"b.txt"),
                         ["a.txt", "b.txt"], {"a.txt": SJIS, "b.txt": SJIS})


def in_place():
    return [
        ("jtconv", dict(name="the current directory cannot be written", run=read_only_cwd)),
        ("jtconv", dict(name="the rename is refused", run=sticky_rename)),
        ("jtconv", dict(name="the file system fills up", run=full_file_system)),
        ("jtconv", dict(name="no inode for the temporary", run=no_inode_left)),
    ]


# ---- large trees and their memory ------------------------------------------

def run_measured(argv, cwd):
    """Runs argv; returns (status, stdout, stderr, peak resident kilobytes).
    The peak comes from the helper that $PEAK_MEMORY names, or is None."""
    helper = os.environ.get("PEAK_MEMORY")
    with tempfile.TemporaryDirectory() as scratch:
        peak_file = os.path.join(scratch, "peak")
        words = [helper, peak_file] + argv if helper else argv
        proc = subprocess.run(words, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=600)
        peak = None
        if helper:
            with open(peak_file) as f:
                peak = int(f.read())
        return proc.returncode, proc.stdout, proc.stderr, peak


def peaks_known(peaks):
    if None in peaks.values():
        print("  memory not measured: PEAK_MEMORY names no helper")
        return False
    return True


def make_flat(path, count):
    """count files, every 10000th (and the first) holding the needle."""
    os.mkdir(path)
    fd = os.open(path, os.O_RDONLY)
    try:
        for i in range(count):
            name = "file%06d.txt" % i
            with open(os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
                f.write(b"needle %d\n" % i if i % 10000 == 0 else b"hay %d\n" % i)
    finally:
        os.close(fd)


def flat_found(name, count):
    return b"".join(b"%s/file%06d.txt\n" % (name, i) for i in range(0, count, 10000))


def many_entries(program, root):
    make_flat(os.path.join(root, "small"), 100)
    make_flat(os.path.join(root, "big"), 100000)
    complaints = []
    peaks = {}
    for name, count in ((b"small", 100), (b"big", 100000)):
        status, out, err, peak = run_measured([program, "-l", "needle", name.decode()], root)
        complaints += (expect("%s: status" % name, status, 0)
                       + expect("%s: stdout" % name, out, flat_found(name, count))
                       + expect("%s: stderr" % name, err, b""))
        peaks[name] = peak
    # The snapshot of 100000 names costs a few megabytes; allow 200 bytes a name.
    if peaks_known(peaks) and peaks[b"big"] - peaks[b"small"] > 100000 * 200 // 1024:
        extra = peaks[b"big"] - peaks[b"small"]
        complaints.append("100000 entries cost %d KB over a small directory (%d KB)"
                          % (extra, peaks[b"small"]))
    return complaints


LEVEL = "d" * 30
FILES_PER_LEVEL = 10


def make_deep(path, levels):
    """A chain of levels directories, each with a few files, the needle in f0."""
    os.mkdir(path)
    fd = os.open(path, os.O_RDONLY)
    try:
        for level in range(levels):
            for i in range(FILES_PER_LEVEL):
                name = "f%d.txt" % i
                with open(os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
                    f.write(b"needle %d\n" % level if i == 0 else b"hay\n")
            os.mkdir(LEVEL, dir_fd=fd)
            child = os.open(LEVEL, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = child
    finally:
        os.close(fd)


def deep_expected(name, levels):
    """What the walk finds: the needle of every level, however long its path."""
    found = []
    directory = name
    for level in range(levels):
        found.append("%s/f0.txt" % directory)
        directory += "/" + LEVEL
    return found


def deep_trees(program, root):
    complaints = []
    peaks = {}
    for name, levels in (("shallow", 20), ("deep", 200)):
        make_deep(os.path.join(root, name), levels)
        status, out, err, peak = run_measured([program, "-l", "needle", name], root)
        peaks[name] = peak
        found = deep_expected(name, levels)
        complaints += expect("%s: status" % name, status, 0)
        complaints += expect("%s: stdout" % name, out, "".join(p + "\n" for p in found).encode())
        complaints += expect("%s: stderr" % name, err, b"")
    limit = os.pathconf(root, "PC_PATH_MAX")
    if len(found[-1]) <= limit:
        complaints.append("the deep tree's paths (%d bytes) fit the system's limit (%d)"
                          % (len(found[-1]), limit))
    if peaks_known(peaks) and peaks["deep"] > 2 * peaks["shallow"]:
        complaints.append("200 levels peak at %d KB, 20 levels at %d KB"
                          % (peaks["deep"], peaks["shallow"]))
    return complaints


def output_heavy(program, root):
    """A large file whose every line matches, searched on eight threads with
    the output to a file: the output waits for its turn in memory, which
    must be bounded by the threads, not by the file or the output."""
    line = b"int value_of_some_length_%d = 0;\n"
    peaks = {}
    complaints = []
    for megabytes in (16, 128):
        name = "lines-%d" % megabytes
        with open(os.path.join(root, name), "wb") as f:
            block = b"".join(line % i for i in range(1000))
            for _ in range((megabytes << 20) // len(block)):
                f.write(block)
        out = os.path.join(root, name + ".out")
        helper = os.environ.get("PEAK_MEMORY")
        with tempfile.TemporaryDirectory() as scratch, open(out, "wb") as sink:
            peak_file = os.path.join(scratch, "peak")
            argv = [program, "-j", "8", "int", name]
            proc = subprocess.run(([helper, peak_file] if helper else []) + argv, cwd=root,
                                  stdout=sink, stderr=subprocess.PIPE, timeout=600)
            peaks[megabytes] = int(open(peak_file).read()) if helper else None
        complaints += expect("%d MB: status" % megabytes, proc.returncode, 0)
        complaints += expect("%d MB: stderr" % megabytes, proc.stderr, b"")
        prefix = name.encode() + b": "
        with open(os.path.join(root, name), "rb") as f, open(out, "rb") as g:
            whole = all(g.readline() == prefix + want for want in f) and g.read(1) == b""
        if not whole:
            complaints.append("%d MB: the output is not every line in order" % megabytes)
        os.unlink(out)
        os.unlink(os.path.join(root, name))
    if peaks_known(peaks) and peaks[128] - peaks[16] > 1024:
        complaints.append("128 MB of output peak at %d KB, 16 MB at %d KB" % (peaks[128], peaks[16]))
    return complaints


def large():
    return [
        ("rpsearch", dict(name="a directory of 100000 entries", run=many_entries, timeout=600)),
        ("rpsearch", dict(name="a tree 200 levels deep", run=deep_trees)),
        ("rpsearch", dict(name="much output from one large file", run=output_heavy)),
    ]


# ---- binary files ----------------------------------------------------------

MEGABYTES = 32


def binary_inputs(root):
    """Files of the same size: text lines, zero bytes, and bytes of every
    value but the line feed; the needle near the end of each."""
    size = MEGABYTES << 20
    tail = b"needle" + b"\0" * 4096
    line = b"a line of ordinary text, 0123456789\n"
    text = line * ((size - len(tail)) // len(line))
    text += b"x" * (size - len(tail) - len(text) - 1) + b"\n"
    every = bytes(b for b in range(256) if b != 0x0A)
    noise = (every * (size // len(every) + 1))[:size - len(tail)]
    # Names of one length: -l -c pads them alike.
    files = {"text": text + b"needle\n" + b"x" * (len(tail) - 7),
             "zero": b"\0" * (size - len(tail)) + tail,
             "rand": noise + tail}
    for name, data in files.items():
        assert len(data) == size, name
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return files


def timed(argv, cwd):
    best = None
    for _ in range(3):
        start = time.monotonic()
        proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=300)
        took = time.monotonic() - start
        best = took if best is None or took < best else best
    return proc, best


def binary_like_text(program, root):
    binary_inputs(root)
    complaints = []
    # Each expression on each file: the same result, and about the time the text takes.
    searches = [
        (["-l", "needle"], 0),
        (["-l", "-i", "NEEDLE"], 0),
        (["-l", "n*d?e"], 0),
        (["-l", "-c", "[n]eedle", "-and", "-not", "nothing"], 0),
        (["-l", "absent"], 1),
        (["-l", "ab*sent"], 1),
    ]
    for words, status in searches:
        text_proc, text_time = timed([program] + words + ["text"], root)
        complaints += expect("%s text: status" % words, text_proc.returncode, status)
        for name in ("zero", "rand"):
            proc, took = timed([program] + words + [name], root)
            want = text_proc.stdout.replace(b"text", name.encode())
            complaints += (expect("%s %s: status" % (words, name), proc.returncode, status)
                           + expect("%s %s: stdout" % (words, name), proc.stdout, want)
                           + expect("%s %s: stderr" % (words, name), proc.stderr, b""))
            if took > 3 * text_time + 0.2:
                complaints.append("%s on %s took %.3f s, on text %.3f s"
                                  % (words, name, took, text_time))
    # Every byte printed as it is: the matching "line" is the whole file,
    # and a line feed ends it.
    proc = subprocess.run([program, "needle", "zero"], cwd=root, stdout=subprocess.PIPE,
                          timeout=300)
    with open(os.path.join(root, "zero"), "rb") as f:
        complaints += expect("zero printed", proc.stdout, b"zero: " + f.read() + b"\n")
    return complaints


def binary():
    return [("rpsearch", dict(name="binary files search like text", run=binary_like_text))]


GROUPS = {"full": full, "in_place": in_place, "large": large, "binary": binary}


def main():
    programs = {"rpsearch": os.path.abspath(sys.argv[1]), "jtconv": os.path.abspath(sys.argv[2])}
    groups = sys.argv[3:] or list(GROUPS)
    status = 0
    for g in groups:
        print("== %s" % g)
        cases = GROUPS[g]()
        for tool in programs:
            mine = [case for t, case in cases if t == tool]
            if mine:
                status |= run_all(programs[tool], mine)
    sys.exit(status)


if __name__ == "__main__":
    main()
