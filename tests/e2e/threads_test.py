"""Differential test of rpsearch's threads: PROGRAM [SEEDS].

Random trees (files of random lines, empty files, unreadable files and
directories, links of every kind, deep and wide directories, names that
sort in every order, a file large enough to be searched in pieces) are
searched with -j 1 and with -j 2, -j 7 and -j 16, in every output mode;
standard output, standard error and the exit status must be the same.
So are random trees shaped like a text archive: many deep chains of
directories holding one file each, and one chain whose every level holds
two directories, deeper than the order keys of the work can be split.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

THREADS = (2, 7, 16)
WORDS = [b"foo", b"bar", b"Foo", b"baz", b"qux", b"x", b"", b"FOO", b"b\xe3r"]
# Bytes that names are made of: every order of sorting is met.
NAME_BYTES = b"aBz09-_. ~A[]*\xe3\x81\xff"
NOBODY = 65534


def random_name(rng):
    while True:
        name = bytes(rng.choice(NAME_BYTES) for _ in range(rng.randint(1, 8)))
        if name not in (b".", b".."):
            return name


def random_lines(rng, count):
    out = []
    for _ in range(count):
        n = rng.choice([0, 1, 2, 3, 5, 8])
        line = b" ".join(rng.choice(WORDS) for _ in range(n))
        if rng.random() < 0.03:
            line += b"\0"
        if rng.random() < 0.03:
            line += b"\r"
        out.append(line)
    text = b"\n".join(out)
    return text + b"\n" if rng.random() < 0.8 else text


def big_text(rng):
    """A few MiB: more than two pieces, with a line longer than a piece."""
    parts = [random_lines(rng, 20000), b"foo " + b"y" * (1 << 21) + b" bar\n",
             random_lines(rng, 30000)]
    return b"".join(p if p.endswith(b"\n") else p + b"\n" for p in parts)


def make_tree(rng, root, big):
    """Builds a random tree under root; returns the paths of its files."""
    files = []
    dirs = [root]
    for _ in range(rng.randint(5, 25)):
        parent = rng.choice(dirs)
        if parent.count(b"/") - root.count(b"/") > 9:
            continue
        path = os.path.join(parent, random_name(rng))
        if os.path.lexists(path):
            continue
        os.mkdir(path)
        dirs.append(path)
    # One wide directory, so that its files go in batches.
    wide = os.path.join(root, b"wide")
    if not os.path.lexists(wide):
        os.mkdir(wide)
        dirs.append(wide)
        for i in range(rng.randint(100, 300)):
            p = os.path.join(wide, b"w%03d%s" % (i, random_name(rng)))
            with open(p, "wb") as f:
                f.write(random_lines(rng, rng.randint(0, 5)))
            files.append(p)
    for _ in range(rng.randint(20, 80)):
        path = os.path.join(rng.choice(dirs), random_name(rng))
        if os.path.lexists(path):
            continue
        kind = rng.random()
        if kind < 0.12:
            open(path, "wb").close()  # empty
        elif kind < 0.22:
            target = rng.choice(files + dirs + [b"nowhere", b".."])
            os.symlink(os.path.relpath(target, os.path.dirname(path)) if target.startswith(b"/")
                       else target, path)
            continue
        else:
            with open(path, "wb") as f:
                f.write(random_lines(rng, rng.randint(1, 60)))
        if rng.random() < 0.08:
            os.chmod(path, 0)
        files.append(path)
    if big:
        path = os.path.join(rng.choice(dirs), b"big")
        if not os.path.lexists(path):
            with open(path, "wb") as f:
                f.write(big_text(rng))
            files.append(path)
    os.mkfifo(os.path.join(root, b"fifo"))
    for d in dirs[1:]:
        r = rng.random()
        if r < 0.06:
            os.chmod(d, 0)
        elif r < 0.1:
            os.chmod(d, 0o644)  # listed, but nothing in it can be asked
    return files


def text_file(rng, path, lines):
    """A text of random lines; in CR LF now and then, and now and then
    without a line end after its last line, as archived texts come."""
    text = random_lines(rng, lines)
    if rng.random() < 0.3:
        text = text.replace(b"\n", b"\r\n")
    if rng.random() < 0.2:
        text = text.rstrip(b"\r\n") + b" foo"
    with open(path, "wb") as f:
        f.write(text)


def make_archive_tree(rng, root):
    """Many cards, each a chain of directories with one text at each level
    but its first (as NNNNNN/files/NAME/NAME.txt), one chain that branches
    in two at each of its levels, and some of what cannot be read."""
    files = []
    cards = os.path.join(root, b"cards")
    os.mkdir(cards)
    dirs = []
    for _ in range(rng.randint(20, 90)):
        d = os.path.join(cards, b"%06d" % rng.randint(0, 999999))
        if os.path.lexists(d):
            continue
        os.mkdir(d)
        for level in range(rng.choice([1, 2, 2, 3, 3, 6, 25])):
            name = b"files" if level == 0 else random_name(rng).replace(b"/", b"_")
            d = os.path.join(d, name)
            os.mkdir(d)
            dirs.append(d)
            if level > 0 and rng.random() < 0.9:
                path = os.path.join(d, name + b".txt")
                text_file(rng, path, rng.randint(0, 40))
                files.append(path)
    d = os.path.join(root, b"deep")
    for level in range(80):
        os.mkdir(d)
        leaf = os.path.join(d, b"b")
        os.mkdir(leaf)
        path = os.path.join(leaf, b"t%d.txt" % level)
        text_file(rng, path, rng.randint(1, 8))
        files.append(path)
        d = os.path.join(d, b"a")
    for path in rng.sample(files, len(files) // 30):
        os.chmod(path, 0)
    for path in rng.sample(dirs, len(dirs) // 40):
        os.chmod(path, 0)
    return files


def searches(rng, root, files):
    names = [os.path.relpath(f, root) for f in rng.sample(files, min(3, len(files)))]
    return [
        ["-l", "foo", "."],
        ["-n", "foo", "-or", "qux", "."],
        ["-c", "b?z", "."],
        ["-l", "-c", "*", "."],
        ["-i", "-n", "foo", "-and", "-not", "bar", "."],
        ["-@", "-l", "-c", "ba[rz]", "."],
        ["-d", str(rng.randint(1, 3)), "-c", "-n", "x", "."],
        ["-f", "*[a-m]*", "-s", "[A-Z]*", "-n", "foo", "."],
        ["-n", "baz"] + names + ["nosuch", "wide"],
        ["-l", "nothing-matches", "."],
    ]


def as_nobody():
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def run(program, words, cwd, stdin=None, stdout_path=None):
    argv = as_nobody() + [program] + [w if isinstance(w, bytes) else w.encode() for w in words]
    out = open(stdout_path, "ab") if stdout_path else subprocess.PIPE
    try:
        proc = subprocess.run(argv, cwd=cwd, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.PIPE, timeout=120)
    finally:
        if stdout_path:
            out.close()
    return proc


def compare(program, words, cwd, label, stdin_file=None, pipe_input=None, output_file=None):
    """Runs words with -j 1 and with more threads; the complaints."""
    results = {}
    for j in (1,) + THREADS:
        argv = ["-j", str(j)] + words
        if output_file is not None:
            with open(output_file, "wb") as f:
                f.write(b"foo in the output\n")
        if pipe_input is not None:
            proc = subprocess.run(as_nobody() + [program] + argv, cwd=cwd, input=pipe_input,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        elif stdin_file is not None:
            with open(stdin_file, "rb") as f:
                proc = run(program, argv, cwd, stdin=f)
        else:
            proc = run(program, argv, cwd, stdout_path=output_file)
        stdout = proc.stdout
        if output_file is not None:
            with open(output_file, "rb") as f:
                stdout = f.read()
        results[j] = (stdout, proc.stderr, proc.returncode)
    complaints = []
    for j in THREADS:
        for what, a, b in zip(("stdout", "stderr", "status"), results[1], results[j]):
            if a != b:
                complaints.append("%s %s: -j %d %s differs from -j 1:\n    -j 1: %r\n    -j %d: %r"
                                  % (label, " ".join(map(str, words)), j, what,
                                     a[:300] if isinstance(a, bytes) else a, j,
                                     b[:300] if isinstance(b, bytes) else b))
    return complaints


def unmade(base):
    for dirpath, dirnames, _ in os.walk(base):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            if not os.path.islink(p):
                os.chmod(p, 0o755)
    shutil.rmtree(base, ignore_errors=True)


def test_archive(program, seed):
    rng = random.Random(seed)
    base = tempfile.mkdtemp(prefix="threads-archive-")
    os.chmod(base, 0o755)
    root = os.path.join(base.encode(), b"a")
    os.mkdir(root)
    os.chmod(root, 0o777)
    complaints = []
    try:
        files = make_archive_tree(rng, root)
        for words in searches(rng, root, files):
            complaints += compare(program, words, root, "archive %d" % seed)
    finally:
        unmade(base)
    return complaints


def test_tree(program, seed):
    rng = random.Random(seed)
    base = tempfile.mkdtemp(prefix="threads-")
    os.chmod(base, 0o755)
    root = os.path.join(base.encode(), b"t")
    os.mkdir(root)
    os.chmod(root, 0o777)
    complaints = []
    try:
        files = make_tree(rng, root, big=seed % 3 == 0)
        for words in searches(rng, root, files):
            complaints += compare(program, words, root, "tree %d" % seed)
        # The output written into the tree it searches.
        complaints += compare(program, ["-n", "foo", "."], root, "tree %d, output inside" % seed,
                              output_file=os.path.join(root, b"out.txt"))
        if seed % 3 == 0:
            big = [f for f in files if f.endswith(b"/big")]
            if big:
                with open(big[0], "rb") as f:
                    data = f.read()
                for words in (["-n", "foo", "-and", "bar"], ["-c", "y"], ["-l", "qux"]):
                    complaints += compare(program, words, root, "tree %d, stdin file" % seed,
                                          stdin_file=big[0])
                    complaints += compare(program, words, root, "tree %d, stdin pipe" % seed,
                                          pipe_input=data)
    finally:
        unmade(base)
    return complaints


def main():
    program = os.path.abspath(sys.argv[1])
    seeds = [int(s) for s in sys.argv[2:]] or list(range(1, 13))
    failures = 0
    for seed in seeds:
        for kind, test in (("tree", test_tree), ("archive", test_archive)):
            complaints = test(program, seed)
            if complaints:
                failures += 1
                print("FAIL %s %d" % (kind, seed))
                for c in complaints[:10]:
                    print("  " + c)
    print("%d of %d trees passed" % (2 * len(seeds) - failures, 2 * len(seeds)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
