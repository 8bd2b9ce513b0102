"""The system calls of a tree search: PROGRAM.

A tree shaped like a text archive (cards/NNNNNN/files/NAME/NAME.txt, each
text two directories below its neighbours, the directory above each leaf
holding no file) is searched under strace -c, with one thread and with
several. Each entry costs at most one status query; whether the file
system's sizes are exact is asked once for the tree, not for every leaf
directory; the descriptors' flags are never asked. Skipped (77) without
strace, or where it may not trace.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
STATUS_CALLS = ("newfstatat", "fstat", "fstat64", "stat", "lstat", "statx", "fstatat64")


def make_tree(root, cards):
    dirs = files = 0
    for i in range(cards):
        leaf = os.path.join(root, "cards", "%06d" % i, "files", "%d_txt" % i)
        os.makedirs(leaf)
        with open(os.path.join(leaf, "%d_txt.txt" % i), "w") as f:
            f.write("a line\nfoo in a line\n" * (i % 7))
        dirs += 4 if i == 0 else 3
        files += 1
    return dirs + 1, files  # and the root


def counts(summary_path):
    """{syscall: calls} from strace -c's table."""
    calls = {}
    with open(summary_path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1].isidentifier() and fields[3].isdigit():
                calls[fields[-1]] = int(fields[3])
    return calls


def traced(program, words, cwd):
    out = os.path.join(cwd, "strace.out")
    proc = subprocess.run(["strace", "-f", "-c", "-o", out, program] + words, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if proc.returncode not in (0, 1) or not os.path.exists(out):
        return None, proc
    return counts(out), proc


def main():
    program = os.path.abspath(sys.argv[1])
    if shutil.which("strace") is None:
        print("SKIP: no strace")
        return SKIP
    base = tempfile.mkdtemp(prefix="syscalls-")
    failures = []
    try:
        dirs, files = make_tree(os.path.join(base, "t"), 150)
        os.mkdir(os.path.join(base, "e"))
        for jobs in ("1", "4"):
            # What the start costs (and a sanitizer's, when there is one):
            # the same search of an empty directory.
            start, proc = traced(program, ["-j", jobs, "foo", "e"], base)
            calls, proc = traced(program, ["-j", jobs, "foo", "t"], base)
            if calls is None or start is None:
                print("SKIP: strace cannot trace here: %r" % proc.stderr[-300:])
                return SKIP
            what = "-j %s over %d directories and %d files" % (jobs, dirs, files)
            more = {c: calls.get(c, 0) - start.get(c, 0) for c in set(calls) | set(start)}
            status = sum(more.get(c, 0) for c in STATUS_CALLS)
            if status > dirs - 1 + files:
                failures.append("%s: %d status queries" % (what, status))
            fs = more.get("fstatfs", 0) + more.get("statfs", 0)
            if fs > 1:
                failures.append("%s: %d file system queries, for one file system"
                                % (what, fs))
            if calls.get("fcntl", 0) != 0:
                failures.append("%s: %d fcntl calls" % (what, calls["fcntl"]))
            if more.get("openat", 0) > dirs - 1 + files:
                failures.append("%s: %d opens" % (what, more.get("openat", 0)))
            print("%s, more than over an empty one: %s" % (
                what, ", ".join("%s %d" % (c, more[c]) for c in sorted(more)
                                if c in STATUS_CALLS + ("fstatfs", "fcntl", "openat"))))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
