"""End-to-end checks: run a built program in a fresh temporary directory and
compare its standard output, standard error and exit status byte for byte.

A case is a dict:
    name     what the case shows
    argv     the words after the program name (str or bytes)
    stdin    bytes for standard input (default: empty)
    files    {relative path: bytes | Link(target) | Dir() | Fifo()}
    out      expected standard output (bytes), or None to skip the check
    err      expected standard error (bytes), or None
    status   expected exit status
    after    optional function(tmpdir) that checks the files afterwards
             and returns a list of complaints
    setup    optional function(tmpdir) run after the files are made
    nofile   optional limit on open file descriptors for the program
    unprivileged  run the program as an ordinary user (nobody) when the
             tests run as root, so that permission bits take effect
    stdout_to  optional path that standard output is written to instead
             of a pipe (then `out` is not checked)
    stdin_from optional path (relative to the directory) opened as standard
             input instead of `stdin`
    merged   standard error goes to the same pipe as standard output, so
             that `out` shows how the two are interleaved (`err` is then
             not checked)
    env      {name: value or None} over the environment (None unsets)

A case may instead hold `run`: a function(program, tmpdir) that runs the
program itself and returns a list of complaints.

`out` and `err` may also be functions of the directory's path. In argv,
"{ROOT}" stands for that path.

Expected texts may hold {ENOENT}-style fields, which become the system's
text for that error, as the programs print it.
"""

import errno
import os
import tarfile
import threading
import time
import resource
import shutil
import subprocess
import sys
import tempfile


class Link:
    def __init__(self, target):
        self.target = target


class Dir:
    def __init__(self, mode=None):
        self.mode = mode


class Fifo:
    pass


def system_text(data):
    if data is None:
        return None
    for name in dir(errno):
        if name.startswith("E") and name.isupper():
            field = ("{" + name + "}").encode()
            if field in data:
                data = data.replace(field, os.strerror(getattr(errno, name)).encode())
    return data


def tree_files(root):
    """Every file under root, with its content (links as their target)."""
    found = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            full = os.path.join(dirpath, n)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                found[rel] = os.readlink(full)
            else:
                with open(full, "rb") as f:
                    found[rel] = f.read()
    return found


def has_files(want):
    """after: the tree holds exactly these files with these contents."""
    def check(root):
        found = tree_files(root)
        if found != want:
            return ["files differ:\n  got      %r\n  expected %r" % (
                {k: v[:40] for k, v in found.items()}, {k: v[:40] for k, v in want.items()})]
        return []
    return check


def make_files(root, files):
    # Directories with modes are restricted last, so that their content can be written first.
    restricted = []
    for path, content in sorted((files or {}).items()):
        full = os.path.join(root, path)
        parent = os.path.dirname(full)
        os.makedirs(parent, exist_ok=True)
        if isinstance(content, Link):
            os.symlink(content.target, full)
        elif isinstance(content, Dir):
            os.makedirs(full, exist_ok=True)
            if content.mode is not None:
                restricted.append((full, content.mode))
        elif isinstance(content, Fifo):
            os.mkfifo(full)
        else:
            with open(full, "wb") as f:
                f.write(content)
    for full, mode in reversed(restricted):
        os.chmod(full, mode)


def unrestrict(root):
    for dirpath, dirnames, _ in os.walk(root):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            try:
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
            except OSError:
                pass  # too deep for a path; such trees are never restricted


def show(label, data):
    if data is None:
        return "  %s: (not checked)\n" % label
    text = data.decode("latin-1")
    lines = text.split("\n")
    body = "".join("    |%s\n" % line for line in lines)
    return "  %s (%d bytes):\n%s" % (label, len(data), body)


def as_bytes(word):
    return word if isinstance(word, bytes) else word.encode()


def run_case(program, case):
    root = tempfile.mkdtemp(prefix="e2e-")
    try:
        make_files(root, case.get("files"))
        if case.get("setup") is not None:
            case["setup"](root)
        if case.get("run") is not None:
            return case["run"](program, root)
        argv = [program] + [as_bytes(w).replace(b"{ROOT}", root.encode())
                            for w in case.get("argv", [])]
        if case.get("unprivileged") and os.geteuid() == 0:
            os.chmod(root, 0o777)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
        nofile = case.get("nofile")

        def limit():
            if nofile is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        stdout = subprocess.PIPE
        sink = None
        stdin_data = case.get("stdin", b"")
        source = None
        if case.get("stdin_from") is not None:
            source = os.open(os.path.join(root, case["stdin_from"]), os.O_RDONLY)
            stdin_data = None
        if case.get("stdout_to") is not None:
            sink = open(case["stdout_to"].replace("{ROOT}", root), "ab")
            stdout = sink
        stderr = subprocess.STDOUT if case.get("merged") else subprocess.PIPE
        env = dict(os.environ)
        for name, value in case.get("env", {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        try:
            proc = subprocess.run(argv, input=stdin_data, stdin=source, cwd=root, env=env,
                                  stdout=stdout, stderr=stderr,
                                  preexec_fn=limit, timeout=case.get("timeout", 60))
        finally:
            if sink is not None:
                sink.close()
            if source is not None:
                os.close(source)
        complaints = []
        want_out = case.get("out")
        want_err = case.get("err")
        want_out = system_text(want_out(root) if callable(want_out) else want_out)
        want_err = system_text(want_err(root) if callable(want_err) else want_err)
        if sink is None and want_out is not None and proc.stdout != want_out:
            complaints.append("standard output differs\n" + show("expected", want_out)
                              + show("actual", proc.stdout))
        if want_err is not None and not case.get("merged") and proc.stderr != want_err:
            complaints.append("standard error differs\n" + show("expected", want_err)
                              + show("actual", proc.stderr))
        if proc.returncode != case.get("status", 0):
            complaints.append("exit status %d, expected %d\n%s" % (
                proc.returncode, case.get("status", 0), show("stderr", proc.stderr)))
        after = case.get("after")
        if after is not None and not complaints:
            complaints.extend(after(root) or [])
        return complaints
    finally:
        unrestrict(root)
        shutil.rmtree(root, ignore_errors=True)


def run_all(program, cases):
    """Runs every case; prints the failures; returns the process exit status."""
    failures = 0
    for case in cases:
        complaints = run_case(program, case)
        if complaints:
            failures += 1
            words = " ".join(as_bytes(w).decode("latin-1") for w in case.get("argv", []))
            print("FAIL %s\n  argv: %s" % (case["name"], words))
            for c in complaints:
                print("  " + c.replace("\n", "\n  "))
    print("%d of %d cases passed" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


def main(cases_by_group):
    """Command line: PROGRAM [GROUP]. Groups let CTest run parts separately."""
    program = os.path.abspath(sys.argv[1])
    groups = sys.argv[2:] or list(cases_by_group)
    status = 0
    for g in groups:
        print("== %s" % g)
        status |= run_all(program, cases_by_group[g]())
    sys.exit(status)


def real_texts():
    """The real texts of the archive named by REAL_TEXTS, as (name, bytes)
    in name order; None when there is none."""
    archive = os.environ.get("REAL_TEXTS", "")
    if not os.path.exists(archive):
        return None
    texts = []
    with tarfile.open(archive) as tar:
        for member in sorted(tar.getmembers(), key=lambda m: m.name):
            if member.isfile() and member.name.endswith(".txt"):
                texts.append((os.path.basename(member.name), tar.extractfile(member).read()))
    return texts


def fifo_case(argv, data, want):
    """A run case: the program reads a FIFO named "pipe" whose writer comes
    late, and prints want with status 0."""
    def check(program, root):
        fifo = os.path.join(root, "pipe")
        os.mkfifo(fifo)

        def write_late():
            time.sleep(0.3)
            with open(fifo, "wb") as f:
                f.write(data)

        writer = threading.Thread(target=write_late)
        writer.start()
        proc = subprocess.run([program] + argv, cwd=root, capture_output=True, timeout=30)
        writer.join()
        if proc.stdout != want or proc.returncode != 0:
            return ["got %r, status %d" % (proc.stdout[:60], proc.returncode)]
        return []
    return check
