#!/usr/bin/env python3
"""Benchmark rpsearch and jtconv against the tools users compare them with.

    python3 bench/run.py [--quick] [--build DIR] [--runs N] [--json FILE] [--only PARTS]

Installs missing peers (as root), builds the Release programs (or takes them
from --build DIR), generates the corpora under bench/corpus/, checks that
every tool finds the same lines or writes the same bytes, and prints
Markdown tables of medians and ratios (ours / peer) with the targets marked.
Progress goes to standard error, the tables to standard output.

Every timed run is one process started with posix_spawn and reaped with
wait4: wall time from the spawn to the reap, and the child's system time
and voluntary context switches from wait4's rusage. Peak RSS comes from GNU time
on two untimed runs of each tool (the warm-up and one after the timed
rounds); the larger is reported. Output goes to a new regular file (the old
one removed before the clock starts), never to /dev/null, which GNU grep
recognises and stops at the first match.
Standard input is /dev/null unless a run reads a file on it. All tools run
under LC_ALL=C, those of the -k group under LC_ALL=C.UTF-8. Each benchmark
first runs every tool once (warm-up; its output is the one checked), then
--runs rounds of tool A, tool B, ...
"""

import argparse
import collections
import filecmp
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import corpora  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")
SINKS = os.path.join(CORPUS, "out")
ENV = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
ENV["LC_ALL"] = "C"
# -k reads its words and writes its lines in the code the locale names.
ENV_UTF8 = dict(ENV, LC_ALL="C.UTF-8")
MB = 1_000_000
# What --only chooses from, in the order they run.
GROUPS = ("tree", "context", "small", "archive", "kanji", "file", "walk", "convert")

# Peer command -> the Debian package that brings it.
PEER_PACKAGES = {
    "grep": "grep",
    "rg": "ripgrep",
    "nkf": "nkf",
    "uconv": "icu-devtools",
    "iconv": "libc-bin",
    "find": "findutils",
    "dd": "coreutils",
    "tr": "coreutils",
    "time": "time",
}


def log(message):
    print(message, file=sys.stderr, flush=True)


# ---- setup ------------------------------------------------------------------

def ensure_peers(install):
    missing = sorted({pkg for cmd, pkg in PEER_PACKAGES.items() if shutil.which(cmd) is None})
    notes = []
    if missing and install and os.geteuid() == 0:
        log("installing " + " ".join(missing))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        cmd = ["apt-get", "install", "-y", "--no-install-recommends"] + missing
        if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["apt-get", "update"], env=env, stdout=subprocess.DEVNULL)
            for pkg in missing:  # one by one, so that one failure skips only its peer
                subprocess.run(cmd[:4] + [pkg], env=env, stdout=subprocess.DEVNULL)
    elif missing:
        notes.append("not installed, and not installing (%s): %s"
                     % ("--no-install" if not install else "not root", " ".join(missing)))
    found = {cmd: shutil.which(cmd) for cmd in PEER_PACKAGES}
    for cmd, path in found.items():
        if path is None:
            notes.append("peer %s is missing (package %s); its columns are skipped"
                         % (cmd, PEER_PACKAGES[cmd]))
    return found, notes


def build_programs(build_dir):
    """Returns {name: path or None} and notes."""
    notes = []
    if build_dir is None:
        build_dir = os.path.join(ROOT, "build", "release")
        log("building the release preset")
        steps = [["cmake", "--preset", "release"],
                 ["cmake", "--build", "--preset", "release", "--target", "rpsearch"],
                 ["cmake", "--build", "--preset", "release", "--target", "jtconv"]]
        for step in steps:
            r = subprocess.run(step, cwd=ROOT, capture_output=True, text=True)
            if r.returncode != 0:
                tail = (r.stdout + r.stderr).strip().splitlines()[-5:]
                notes.append("build step failed: %s\n    %s" % (" ".join(step), "\n    ".join(tail)))
                if step[-1] != "jtconv":
                    break
    programs = {}
    for name in ("rpsearch", "jtconv"):
        programs[name] = None
        for sub in ("", "search", "convert"):
            path = os.path.join(build_dir, sub, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                programs[name] = os.path.abspath(path)
                break
    return programs, notes


def probe(argv, data, expected, env=None):
    """Runs argv on data; None when it writes expected, else what went wrong."""
    try:
        r = subprocess.run(argv, input=data, capture_output=True, env=env or ENV, timeout=20)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if r.stdout != expected:
        return "exit %d, wrote %r, wanted %r; stderr %r" % (
            r.returncode, r.stdout[:60], expected, r.stderr[:120])
    return None


def machine_info(found, programs):
    info = {"kernel": platform.release(), "python": platform.python_version()}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    info["cpu"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    info["cores"] = os.cpu_count()
    try:
        info["cores_usable"] = len(os.sched_getaffinity(0))
    except AttributeError:
        pass
    try:
        with open("/proc/meminfo") as f:
            info["memory"] = f.readline().split(":", 1)[1].strip()
    except OSError:
        pass
    versions = {}
    for cmd, flag in (("grep", "--version"), ("rg", "--version"), ("nkf", "--version"),
                      ("uconv", "--version"), ("iconv", "--version"), ("find", "--version")):
        if found.get(cmd):
            r = subprocess.run([found[cmd], flag], capture_output=True, text=True, errors="replace")
            text = (r.stdout or r.stderr).strip().splitlines()
            versions[cmd] = text[0] if text else "?"
    if programs.get("rpsearch"):
        r = subprocess.run([programs["rpsearch"], "-^"], capture_output=True, text=True,
                           errors="replace")
        versions["rpsearch"] = (r.stdout + r.stderr).strip().splitlines()[0:1]
    info["versions"] = versions
    return info


# ---- running ----------------------------------------------------------------

class Run:
    """One command of a benchmark."""

    def __init__(self, label, argv, stdin=None, check=None, env=None):
        self.label = label
        self.argv = argv
        self.stdin = stdin      # a path read on standard input, or None
        self.check = check      # function(output path) -> comparable summary
        self.env = env or ENV
        self.times = []
        self.rss = []
        self.cpu = []
        self.sys = []    # system seconds
        self.nvcsw = []  # voluntary context switches
        self.status = None
        self.stderr = b""
        self.summary = None
        self.output_bytes = None


TIME = None   # GNU time, for peak RSS; found in main()


def run_once(run, sink, with_rss=False):
    """One run; output to sink, errors to sink + '.err'.

    Returns (wall seconds, peak RSS KiB or None, rusage, exit status).
    A child of posix_spawn shares this process's memory until it execs, so
    its ru_maxrss would hold this script's own peak: the peak RSS is taken
    from GNU time (whose own start-up is below 1 MiB) on the untimed runs
    that ask for it, and the timed runs start the tool directly.
    """
    argv = run.argv
    rss_file = sink + ".rss"
    if with_rss and TIME:
        argv = [TIME, "-f", "%M", "-o", rss_file] + argv
    fd_in = os.open(run.stdin or os.devnull, os.O_RDONLY)
    # The old output is removed before the clock starts, so the tool writes
    # a new file and nothing of freeing the old one is timed.
    if os.path.exists(sink):
        os.unlink(sink)
    fd_out = os.open(sink, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    fd_err = os.open(sink + ".err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    actions = [(os.POSIX_SPAWN_DUP2, fd_in, 0), (os.POSIX_SPAWN_DUP2, fd_out, 1),
               (os.POSIX_SPAWN_DUP2, fd_err, 2)]
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, run.env, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        for fd in (fd_in, fd_out, fd_err):
            os.close(fd)
    rss = None
    if with_rss:
        if TIME:
            try:
                with open(rss_file) as f:
                    rss = int(f.read().split()[-1])
            except (OSError, ValueError, IndexError):
                rss = None
        else:
            rss = usage.ru_maxrss
    return wall, rss, usage, os.waitstatus_to_exitcode(status)


def measure(name, runs, rounds):
    """Warm-up and check, `rounds` alternating timed rounds, a last RSS run."""
    os.makedirs(SINKS, exist_ok=True)
    sink = os.path.join(SINKS, "sink")
    for run in runs:
        _, rss, _, run.status = run_once(run, sink, with_rss=True)
        run.rss.append(rss)
        run.output_bytes = os.path.getsize(sink)
        with open(sink + ".err", "rb") as f:
            run.stderr = f.read(2000)
        if run.check is not None:
            try:
                run.summary = run.check(sink)
            except Exception as e:  # a malformed output is a failed check, not a crash
                run.summary = ("unreadable output", repr(e))
    for _ in range(rounds):
        for run in runs:
            wall, _, usage, status = run_once(run, sink)
            run.times.append(wall)
            run.cpu.append(usage.ru_utime + usage.ru_stime)
            run.sys.append(usage.ru_stime)
            run.nvcsw.append(usage.ru_nvcsw)
            if status != run.status:
                run.status = "varies (%s, %s)" % (run.status, status)
    for run in runs:
        run.rss.append(run_once(run, sink, with_rss=True)[1])
        run.rss = [r for r in run.rss if r is not None]
    for path in (sink, sink + ".err", sink + ".rss"):
        if os.path.exists(path):
            os.unlink(path)
    log("  %s: %s" % (name, ", ".join("%s %.3fs" % (r.label, median(r.times)) for r in runs)))


def median(values):
    return statistics.median(values) if values else float("nan")


# ---- output checks ----------------------------------------------------------

def _lines(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def match_lines(keep_path, numbered, blank):
    """Summary of 'path:[N:]line' output (blank: a space after the last colon).

    An order-free digest of the lines, so that tools that visit files in
    another order still compare equal: (count, sum of line hashes).
    """
    fields = 2 if numbered else 1

    def check(path):
        count = 0
        total = 0
        bad = 0
        for line in _lines(path):
            parts = line.split(b":", fields)
            if len(parts) <= fields:
                bad += 1
                continue
            text = parts[fields]
            if blank:
                if text[:1] != b" ":
                    bad += 1
                text = text[1:]
            key = (parts[0] if keep_path else b"") + b"\0" + (parts[1] if numbered else b"") + \
                b"\0" + text
            total = (total + hash(key)) & 0xFFFFFFFFFFFFFFFF
            count += 1
        return ("lines", count, total, bad)
    return check


_RP_COUNT = re.compile(rb"^(.*?) *:\s*(\d+) line match\.$")


def rp_counts(path):
    counts = {}
    for line in _lines(path):
        m = _RP_COUNT.match(line)
        if m is None:
            counts.setdefault(b"<unparsed>", []).append(line)
            continue
        counts[m.group(1)] = int(m.group(2))
    return ("counts", counts)


def colon_counts(path):
    counts = {}
    for line in _lines(path):
        name, _, n = line.rpartition(b":")
        if not n.isdigit():
            counts.setdefault(b"<unparsed>", []).append(line)
            continue
        if int(n) != 0:  # grep -c also lists the files without a match
            counts[name] = int(n)
    return ("counts", counts)


def count_total(summary):
    if summary is None:
        return None
    if summary[0] == "lines":
        return summary[1]
    if summary[0] == "counts":
        return sum(v for v in summary[1].values() if isinstance(v, int))
    return None


def path_list(path):
    return ("paths", sorted(_lines(path)))


def empty_output(path):
    return ("bytes", os.path.getsize(path))


def same_bytes(expected, line_ends):
    """Output equal to the file expected: exactly, or apart from line ends."""

    def check(path):
        if filecmp.cmp(path, expected, shallow=False):
            return ("bytes-equal", "identical")
        with open(path, "rb") as f:
            got = f.read()
        with open(expected, "rb") as f:
            want = f.read()
        if line_ends:
            got_n = got.replace(b"\r\n", b"\n")
            want_n = want.replace(b"\r\n", b"\n")
            if got_n == want_n:
                return ("bytes-equal", "identical apart from line ends")
            got, want = got_n, want_n
        at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                  min(len(got), len(want)))
        return ("bytes-differ", "differs at byte %d (%d vs %d bytes): %r / wanted %r"
                % (at, len(got), len(want), got[at:at + 12], want[at:at + 12]))
    return check


# ---- reporting --------------------------------------------------------------

class Report:
    def __init__(self):
        self.sections = []     # markdown text blocks
        self.checks = []       # (passed, text)
        self.targets = []      # (met, text)
        self.notes = []
        self.raw = {}

    def check(self, passed, text):
        self.checks.append((passed, text))
        log("  check %s: %s" % ("ok" if passed else "FAILED", text))

    def target(self, met, text):
        self.targets.append((met, text))


def ratio_cell(ours, theirs, limit, strict=False, report=None, what=""):
    if not ours.times or not theirs.times:
        return "n/a"
    r = median(ours.times) / median(theirs.times)
    if limit is None:
        return "%.2f" % r
    met = r < limit if strict else r <= limit
    sign = "<" if strict else "≤"
    if report is not None:
        report.target(met, "%s: %s/%s %.2f (%s %.2f)" % (what, ours.label, theirs.label, r, sign, limit))
    return "%.2f %s (%s %.2f)" % (r, "met" if met else "**not met**", sign, limit)


def seconds(run):
    return "%.3f" % median(run.times) if run.times else "n/a"


def peak(run):
    return max(run.rss) if run.rss else None


def mib(run):
    return "%.2f" % (peak(run) / 1024) if run.rss else "n/a"


def usage_cell(ours, theirs, field, limit, fmt, report, what):
    """ours' median of field against theirs', with the target ours <= limit x theirs."""
    a, b = getattr(ours, field), getattr(theirs, field) if theirs else []
    if not a or not b:
        return "n/a"
    x, y = median(a), median(b)
    cell = (fmt + " / " + fmt) % (x, y)
    if limit is None:
        return cell
    met = x <= limit * y
    report.target(met, "%s: %s rpsearch %s, rg %s (≤ %sx)" % (what, field, fmt % x, fmt % y, limit))
    return cell + " (%s)" % ("met" if met else "**not met**")


def processors():
    try:
        n = len(os.sched_getaffinity(0))
    except AttributeError:
        n = os.cpu_count()
    return ("%d processors: rpsearch runs %d threads by default (one per processor, at most 8), "
            "rg its own" % (n, min(n, 8)))


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def raw_runs(runs):
    return {r.label: {"argv": r.argv, "stdin": r.stdin, "lc_all": r.env.get("LC_ALL"),
                      "times": r.times, "rss_kib": r.rss,
                      "cpu": r.cpu, "sys": r.sys, "nvcsw": r.nvcsw, "status": r.status,
                      "output_bytes": r.output_bytes,
                      "stderr": r.stderr.decode("utf-8", "replace"),
                      "matching_lines": count_total(r.summary)} for r in runs}


# ---- the searches -----------------------------------------------------------

def grep_count(found, args, tree):
    r = subprocess.run([found["grep"], "-rc"] + args + [tree], capture_output=True, env=ENV)
    return sum(int(l.rpartition(b":")[2]) for l in r.stdout.splitlines() if l.rpartition(b":")[2].isdigit())


def pick_word(found, tree, candidates, wanted, extra=()):
    """The candidate whose number of matching lines in tree is nearest wanted."""
    best = None
    for word in candidates:
        n = grep_count(found, list(extra) + ["--", word], tree)
        if n and (best is None or abs(n - wanted) < abs(best[1] - wanted)):
            best = (word, n)
    return best[0] if best else candidates[0]


def rg_base(found):
    # One thread, sorted, every file (no ignore files, hidden ones too), no
    # links followed, as the other two tools do.
    return [found["rg"], "-j1", "--sort", "path", "--no-ignore", "-uu", "--no-heading",
            "--color", "never"]


def rg_threads(found):
    # rg as a user reaches for it: its own threads (output in no fixed
    # order), every file read as text, no mapping of files.
    return [found["rg"], "-uuu", "-a", "--no-mmap", "--no-heading", "--color", "never"]


def search_runs(rp, found, search, where, stdin=None, single=False):
    """Runs of one search: rpsearch with its threads, -j 1 and -j 2, and the
    peers that are there (rg with its threads, -j 1 sorted, and -j 2)."""
    kind = search["kind"]
    numbered = kind == "numbered"
    if kind == "counts":
        rp_check, peer_check = rp_counts, colon_counts
    else:
        rp_check = match_lines(not single, numbered, True)
        peer_check = match_lines(not single, numbered, False)
    target = [] if stdin else [where]
    runs = [Run("rpsearch", [rp] + search["rp"] + target, stdin, rp_check),
            Run("rpsearch -j1", [rp, "-j", "1"] + search["rp"] + target, stdin, rp_check),
            Run("rpsearch -j2", [rp, "-j", "2"] + search["rp"] + target, stdin, rp_check)]
    if found.get("grep"):
        grep = [found["grep"]] + (["-H"] if single else ["-r"]) + search["grep"]
        runs.append(Run("grep", grep + target, stdin, peer_check))
    if found.get("rg") and search.get("rg") is not None:
        name = ["-H"] if single else []
        runs.append(Run("rg", rg_threads(found) + name + search["rg"] + target, stdin, peer_check))
        runs.append(Run("rg -j1", rg_base(found) + name + search["rg"] + target, stdin, peer_check))
        runs.append(Run("rg -j2", rg_threads(found) + ["-j2"] + name + search["rg"] + target,
                        stdin, peer_check))
    return runs


def compare_runs(report, name, runs):
    """Every run's output summary must equal rpsearch's."""
    ours = runs[0]
    for run in runs:
        ok_status = run.status in (0, 1)
        if not ok_status or run.stderr:
            report.check(False, "%s, %s: exit %s, stderr %r" % (name, run.label, run.status,
                                                                run.stderr[:200]))
    for run in runs[1:]:
        same = run.summary == ours.summary
        detail = ""
        if not same and ours.summary and run.summary and ours.summary[0] == "counts" == run.summary[0]:
            a, b = ours.summary[1], run.summary[1]
            diff = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
            detail = "; %d files differ, e.g. %s" % (len(diff), [(k, a.get(k), b.get(k)) for k in diff[:3]])
        elif not same:
            detail = "; %s vs %s" % (str(ours.summary)[:150], str(run.summary)[:150])
        report.check(same, "%s: rpsearch and %s find the same lines (%s matching lines)%s"
                     % (name, run.label, count_total(ours.summary), detail))


# Targets over the trees with threads: rpsearch / rg (its threads) and /
# grep, -j 2 / rg -j2, system time and voluntary context switches / rg's;
# with -j 1, each search keeps its own (t_grep1, t_rg1).
TREE_TARGETS = dict(t_grep=0.5, t_rg=0.8, t_rg2=0.9, t_sys=1.0, t_vcsw=2.0)


def tree_search_list(rare, icase):
    return [
        dict(name="rare literal `%s`" % rare, kind="lines", rp=[rare], grep=["--", rare],
             rg=["--", rare], t_grep1=0.9, t_rg1=1.0),
        dict(name="common literal `int`", kind="lines", rp=["int"], grep=["int"], rg=["int"],
             t_grep1=0.9, t_rg1=1.0),
        dict(name="`int` with -n", kind="numbered", rp=["-n", "int"], grep=["-n", "int"],
             rg=["-n", "int"], t_grep1=0.9, t_rg1=1.0),
        dict(name="-i `%s`" % icase, kind="lines", rp=["-i", icase], grep=["-i", icase],
             rg=["-i", icase], t_grep1=0.9, t_rg1=1.0),
        dict(name="`static -and inline`", kind="lines", rp=["static", "-and", "inline"],
             grep=["-E", "static.*inline|inline.*static"],
             rg=["static.*inline|inline.*static"], t_grep1=0.9, t_rg1=1.0),
        dict(name="counting only (`-l -c int`, `-c`)", kind="counts", rp=["-l", "-c", "int"],
             grep=["-c", "int"], rg=["-c", "int"], t_grep1=0.9, t_rg1=1.0),
        dict(name="wildcard `a?c` (regex `a.c`)", kind="lines", rp=["a?c"], grep=["a.c"],
             rg=["a.c"], t_grep1=1.0, t_rg1=None),
        dict(name="wildcard `[a-c]x*y` (regex `[a-c]x.*y`)", kind="lines", rp=["[a-c]x*y"],
             grep=["[a-c]x.*y"], rg=["[a-c]x.*y"], t_grep1=1.0, t_rg1=None),
        dict(name="`-not e` (`-v e`)", kind="lines", rp=["-not", "e"], grep=["-v", "e"],
             rg=["-v", "e"], t_grep1=1.0, t_rg1=None),
    ]


def tree_searches(report, rp, found, tree, rounds, rare, icase, label="tree"):
    searches = tree_search_list(rare, icase)
    for search in searches:
        search.update(TREE_TARGETS)
    return run_search_table(report, rp, found, searches, tree, rounds, label)


# ---- the archive-shaped tree ------------------------------------------------

# Real Shift-JIS texts in an archive's layout, each two directories below
# its neighbours; kept beside the checkout.
ARCHIVE = os.path.normpath(os.path.join(ROOT, "..", "shared", "data", "aozora-texts.tar.xz"))
# Words of those texts: rare ones, common ones, ASCII ones for -i, and two
# common ones that often share a line.
ARCHIVE_RARE = ["顕微鏡", "煙突", "洋燈", "万年筆", "郵便局", "望遠鏡", "瓦斯", "鉛筆", "電報"]
ARCHIVE_COMMON = ["時", "彼", "日", "人", "私"]
# The texts that end without a line end close with the archive's address:
# rpsearch prints such a last line without one, and the next output
# follows on its line, which no line check can take apart.
ARCHIVE_ICASE = ["png", "jis", "unicode"]
ARCHIVE_PAIR = ("時", "彼")
# Bytes that some tool would read as more than themselves: rpsearch's
# wildcards, and the metacharacters of grep -E and rg. A Shift-JIS
# character's second byte may be one.
PATTERN_BYTES = set(b"*?[]\\^{|}.()+$")


def sjis_word(text):
    """text in Shift-JIS, as a word of a command line (its bytes as they are)."""
    return os.fsdecode(text.encode("cp932"))


def shown_word(word):
    return os.fsencode(word).decode("cp932")


def plain_words(words):
    return [w for w in words if not PATTERN_BYTES & set(os.fsencode(w))]


def rg_bytes(word):
    """rg's pattern for the bytes of word, read as bytes."""
    return "".join("\\x%02x" % b for b in os.fsencode(word))


def archive_words(found, tree, copies):
    """The rare and the common Shift-JIS word of the archive-shaped tree."""
    return (pick_word(found, tree, plain_words([sjis_word(w) for w in ARCHIVE_RARE]), 20 * copies),
            pick_word(found, tree, plain_words([sjis_word(w) for w in ARCHIVE_COMMON]), 250000))


def archive_searches(report, rp, found, tree, rounds, copies):
    rare, common = archive_words(found, tree, copies)
    icase = pick_word(found, tree, ARCHIVE_ICASE, 400 * copies, extra=["-i"])
    a, b = (sjis_word(w) for w in ARCHIVE_PAIR)
    searches = [
        dict(name="rare word `%s`" % shown_word(rare), kind="lines", rp=[rare],
             grep=["--", rare], rg=["(?-u)" + rg_bytes(rare)], t_grep1=0.9, t_rg1=1.0),
        dict(name="common word `%s`" % shown_word(common), kind="lines", rp=[common],
             grep=["--", common], rg=["(?-u)" + rg_bytes(common)], t_grep1=0.9, t_rg1=1.0),
        dict(name="`%s` with -n" % shown_word(common), kind="numbered", rp=["-n", common],
             grep=["-n", "--", common], rg=["-n", "(?-u)" + rg_bytes(common)], t_grep1=0.9,
             t_rg1=1.0),
        dict(name="-i `%s`" % icase, kind="lines", rp=["-i", icase], grep=["-i", "--", icase],
             rg=["-i", "(?-u)" + icase], t_grep1=0.9, t_rg1=1.0),
        dict(name="`%s -and %s`" % (shown_word(a), shown_word(b)), kind="lines",
             rp=[a, "-and", b], grep=["-E", "%s.*%s|%s.*%s" % (a, b, b, a)],
             rg=["(?-u)%s.*%s|%s.*%s" % (rg_bytes(a), rg_bytes(b), rg_bytes(b), rg_bytes(a))],
             t_grep1=0.9, t_rg1=1.0),
        dict(name="counting only (`-l -c %s`, `-c`)" % shown_word(common), kind="counts",
             rp=["-l", "-c", common], grep=["-c", "--", common],
             rg=["-c", "(?-u)" + rg_bytes(common)], t_grep1=0.9, t_rg1=1.0),
    ]
    for search in searches:
        search.update(TREE_TARGETS)
    return run_search_table(report, rp, found, searches, tree, rounds, "archive")


def run_search_table(report, rp, found, searches, where, rounds, group):
    """Two tables: with threads (and -j 2), and with one thread."""
    threaded, single = [], []
    raw = {}
    for search in searches:
        stdin = where if search.get("stdin") else None
        runs = search_runs(rp, found, search, where, stdin=stdin, single=group == "file")
        measure(search["name"], runs, rounds)
        compare_runs(report, search["name"], runs)
        by = {r.label: r for r in runs}
        ours, ours1, ours2 = by["rpsearch"], by["rpsearch -j1"], by["rpsearch -j2"]
        g, r, r1, r2 = by.get("grep"), by.get("rg"), by.get("rg -j1"), by.get("rg -j2")
        what = "%s, %s" % (group, search["name"])

        def cell(a, b, limit, tag):
            return ratio_cell(a, b, limit, report=report, what=what + tag) if b else "n/a"

        def secs(x):
            return seconds(x) if x else "n/a"

        row = [search["name"], count_total(ours.summary), seconds(ours), secs(g),
               cell(ours, g, search["t_grep"], ""), secs(r), cell(ours, r, search["t_rg"], ""),
               seconds(ours2), secs(r2), cell(ours2, r2, search.get("t_rg2"), ", -j 2"),
               cell(ours2, g, None, ", -j 2"),
               usage_cell(ours, r, "sys", search.get("t_sys"), "%.3f", report, what),
               usage_cell(ours, r, "nvcsw", search.get("t_vcsw"), "%.0f", report, what)]
        rss = " / ".join(mib(x) if x else "n/a" for x in (ours, r))
        if r and ours.rss and r.rss:
            met = peak(ours) < peak(r)
            report.target(met, "%s: peak RSS rpsearch %s MiB < rg %s MiB" % (what, mib(ours), mib(r)))
            rss += " (%s)" % ("met" if met else "**not met**")
        threaded.append(row + [rss])

        row = [search["name"], seconds(ours1), secs(g), cell(ours1, g, search["t_grep1"], ", -j 1"),
               secs(r1), cell(ours1, r1, search["t_rg1"], ", -j 1")]
        rss = " / ".join(mib(x) if x else "n/a" for x in (ours1, g))
        if g and ours1.rss and g.rss:
            met = peak(ours1) <= peak(g)
            report.target(met, "%s, -j 1: peak RSS rpsearch %s MiB vs grep %s MiB"
                          % (what, mib(ours1), mib(g)))
            rss += " (%s)" % ("met" if met else "**not met**")
        # rg maps a single named file, and its mapped pages count as its own.
        single.append(row + [rss, mib(r1) if r1 and r1.rss else "n/a"])
        raw[search["name"]] = raw_runs(runs)
    header = ["search", "matching lines", "rpsearch s", "grep s", "rpsearch/grep", "rg s",
              "rpsearch/rg", "-j 2 s", "rg -j2 s", "-j 2/rg -j2", "-j 2/grep",
              "system s rp / rg", "vol. context switches rp / rg",
              "peak RSS MiB rp / rg (rp < rg)"]
    header1 = ["search (-j 1)", "rpsearch -j 1 s", "grep s", "rpsearch/grep", "rg -j1 s",
               "rpsearch/rg -j1", "peak RSS MiB rp / grep (rp ≤ grep)", "rg -j1 peak MiB"]
    text = ("With threads (rpsearch's default and rg's default), and with two:\n\n"
            + table(header, threaded) + "\n\nWith one thread (`rpsearch -j 1`, "
            "`rg -j1 --sort path`):\n\n" + table(header1, single))
    return text, raw


def file_searches(report, rp, found, path, rounds, rare):
    searches = []
    for stdin in (False, True):
        how = "on stdin" if stdin else "named"
        searches.append(dict(name="rare `%s`, %s" % (rare, how), kind="lines", rp=[rare],
                             grep=["--", rare], rg=["--", rare], t_grep=None, t_rg=0.5,
                             t_grep1=0.9, t_rg1=1.0, stdin=stdin))
        searches.append(dict(name="common `int`, %s" % how, kind="lines", rp=["int"],
                             grep=["int"], rg=["int"], t_grep=None, t_rg=0.5, t_grep1=0.9,
                             t_rg1=1.0, stdin=stdin))
    return run_search_table(report, rp, found, searches, path, rounds, "file")


def file_set_check(report, rp, found, tree):
    """Every tool reads the same files and the same number of lines in each."""
    expected = {}
    for name in corpora.regular_files(tree):
        try:
            with open(name, "rb") as f:
                data = f.read()
        except OSError:
            continue
        n = data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)
        if n:
            expected[name.encode()] = n
    colon_names = [k for k in expected if b":" in k]
    if colon_names:
        report.notes.append("%d file names in the tree hold a colon; the line checks may "
                            "misparse them" % len(colon_names))
    summaries = {"python walk": ("counts", expected)}
    sink = os.path.join(SINKS, "files")
    os.makedirs(SINKS, exist_ok=True)
    cmds = {"rpsearch": ([rp, "-l", "-c", "*", tree], rp_counts)}
    if found.get("grep"):
        cmds["grep"] = ([found["grep"], "-rc", "", tree], colon_counts)
    if found.get("rg"):
        cmds["rg"] = (rg_base(found) + ["-c", "", tree], colon_counts)
    for label, (argv, parse) in cmds.items():
        run_once(Run(label, argv), sink)
        summaries[label] = parse(sink)
    for path in (sink, sink + ".err"):
        if os.path.exists(path):
            os.unlink(path)
    for label, summary in summaries.items():
        if label == "python walk":
            continue
        a, b = expected, summary[1]
        diff = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
        report.check(not diff, "the tree: %s reads the same %d non-empty regular files (links "
                     "not followed) and counts the same %d lines in each as a plain walk%s"
                     % (label, len(a), sum(a.values()),
                        "" if not diff else "; %d differ, e.g. %s" % (len(diff), [(k, a.get(k), b.get(k)) for k in diff[:3]])))
    return len(expected), sum(os.path.getsize(k.decode()) for k in expected)


def walk_bench(report, rp, found, directory, count, rounds):
    runs = [Run("rpsearch", [rp, "foo", directory], check=empty_output),
            Run("rpsearch -j1", [rp, "-j", "1", "foo", directory], check=empty_output),
            Run("rpsearch -j2", [rp, "-j", "2", "foo", directory], check=empty_output)]
    if found.get("find"):
        runs.append(Run("find", [found["find"], directory, "-type", "f"], check=path_list))
    if found.get("grep"):
        runs.append(Run("grep", [found["grep"], "-r", "foo", directory], check=empty_output))
    measure("walk", runs, rounds)
    by = {r.label: r for r in runs}
    ours = by["rpsearch"]
    report.check(ours.status == 1 and ours.summary == ("bytes", 0) and not ours.stderr,
                 "walk: rpsearch prints nothing and exits 1 on %d empty files (exit %s, stderr %r)"
                 % (count, ours.status, ours.stderr[:100]))
    rows = [["rpsearch foo DIR", seconds(ours), "", mib(ours)]]
    for label in ("rpsearch -j1", "rpsearch -j2"):
        rows.append([label.replace("rpsearch", "rpsearch") + " foo DIR", seconds(by[label]),
                     "", mib(by[label])])
    if "find" in by:
        f = by["find"]
        names = f.summary[1] if f.summary and f.summary[0] == "paths" else []
        report.check(len(names) == count and f.status == 0,
                     "walk: find lists the %d files (%d listed)" % (count, len(names)))
        rows.append(["find DIR -type f", seconds(f),
                     ratio_cell(ours, f, 1.0, report=report, what="walk"), mib(f)])
    if "grep" in by:
        rows.append(["grep -r foo DIR", seconds(by["grep"]), ratio_cell(ours, by["grep"], None),
                     mib(by["grep"])])
    text = table(["walk of %d empty files" % count, "median s", "rpsearch/this", "peak RSS MiB"], rows)
    return text, raw_runs(runs)


# ---- output parsed by file names -------------------------------------------

class NamedLines:
    """Output lines of known files: `NAME:LINE` (the peers) or `NAME: LINE`
    (rpsearch), context lines with `-` for `:`, the line number after the
    name under -n with the same mark, and `--` between groups.

    The names are those of the tree's files, since a name may hold `-`
    and `:`. rpsearch prints a file's last line as it is, so after one
    without a line end the next output follows on the same line: last
    holds such lines ({name: line as printed}), and a printed line that
    starts with one and goes on to a line of another file is split there.
    """

    SEPARATOR = "--"
    _NUMBER = re.compile(rb"(\d+)([:-])")
    _MARK = re.compile(rb"[:-]")

    def __init__(self, names, blank, numbered, last=None):
        self.names = set(names)
        self.blank = blank
        self.numbered = numbered
        self.last = last or {}
        self.longest = max((len(n) for n in self.names), default=0)
        # A name that is the start of another's up to a mark cannot be
        # taken from the line before.
        self.shadowed = {n[:m.start()] for n in self.names for m in self._MARK.finditer(n)
                         if n[:m.start()] in self.names}

    def _split(self, line, prev):
        """(name, mark, number or None, text), or None."""
        at = None
        if prev is not None and prev not in self.shadowed and line.startswith(prev) \
                and line[len(prev):len(prev) + 1] in (b":", b"-"):
            at = len(prev)
        else:
            head = line[:self.longest + 1]
            spots = [m.start() for m in self._MARK.finditer(head) if head[:m.start()] in self.names]
            if not spots:
                return None
            at = len(prev) if prev is not None and len(prev) in spots else spots[-1]
        name, mark, rest = line[:at], line[at:at + 1], line[at + 1:]
        number = None
        if self.numbered:
            m = self._NUMBER.match(rest)
            if m is None or m.group(2) != mark:
                return None
            number, rest = int(m.group(1)), rest[m.end():]
        if self.blank:
            if rest[:1] != b" ":
                return None
            rest = rest[1:]
        return name, mark, number, rest

    def items(self, path):
        """Yields SEPARATOR, (name, mark, number, text), or ("bad", line)."""
        prev = None
        for line in _lines(path):
            while line is not None:
                if line == b"--":
                    yield self.SEPARATOR
                    break
                got = self._split(line, prev)
                if got is None:
                    yield ("bad", line)
                    break
                name, mark, number, text = got
                line = None
                end = self.last.get(name)
                if end is not None and text != end and text.startswith(end):
                    rest = text[len(end):]
                    if rest == b"--" or self._split(rest, None) is not None:
                        text, line = end, rest
                yield name, mark, number, text
                prev = name


def tree_names(tree):
    """The tree's regular files as printed (bytes), and {name: last line}
    of those that end without a line end."""
    names, last = [], {}
    for path in corpora.regular_files(tree):
        name = os.fsencode(path)
        names.append(name)
        with open(path, "rb") as f:
            size = f.seek(0, os.SEEK_END)
            f.seek(max(0, size - 65536))
            tail = f.read()
        if tail and not tail.endswith(b"\n"):
            last[name] = tail.rpartition(b"\n")[2]
    return names, last


def _sgr_free(data):
    return re.sub(rb"\x1b\[[0-9;]*[mK]", b"", data)


def first_difference(a, b):
    """Where two {file: [items]} differ: a short text, or None."""
    names = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
    if not names:
        return None
    name = names[0]
    x, y = a.get(name, []), b.get(name, [])
    at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
    def shown(items):
        return repr(items[at].decode("utf-8", "replace")[:100]) if at < len(items) else "none"
    return ("%d files differ; the first, %s: %d against %d items, from item %d: %s / %s"
            % (len(names), os.fsdecode(name), len(x), len(y), at, shown(x), shown(y)))


# ---- lines around matches, and colour: -C, -color -----------------------------

# -C 2 -color always against rpsearch's plain search and against grep's
# -C 2 --color=always.
CONTEXT_TARGETS = dict(t_self=1.2, t_grep=0.8)
NOT_READY = "n/a (not ready)"


def context_groups(names, blank, numbered, last):
    """Summary of a -C output: per file its groups in order, each group the
    bytes of its lines (mark, number, text), and the count of separators."""
    parser = NamedLines(names, blank, numbered, last)

    def check(path):
        files, bad = {}, []
        seps = lines = groups = 0
        group, owner = [], None

        def close():
            nonlocal group, groups
            if group:
                files.setdefault(owner, []).append(b"\n".join(group))
                groups += 1
            group = []

        for item in parser.items(path):
            if item == NamedLines.SEPARATOR:
                close()
                seps += 1
                continue
            if item[0] == "bad":
                bad.append(item[1][:160])
                continue
            name, mark, number, text = item
            if name != owner:
                close()
                owner = name
            group.append(mark + (b"%d" % number if number is not None else b"") + b" " + text)
            lines += 1
        close()
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        return ("groups", files, dict(lines=lines, groups=groups, separators=seps,
                                      bad=len(bad), bad_sample=bad[:3], sha256=digest))
    return check


def sgr_check(path):
    """The output with its SGR sequences taken out, and how many it held."""
    with open(path, "rb") as f:
        data = f.read()
    plain = _sgr_free(data)
    return ("sgr", hashlib.sha256(plain).hexdigest(), data.count(b"\x1b["))


def rp_option_ready(rp, argv, data, want, env=None):
    """None when rpsearch takes the option (status 0, output holding want),
    else why not."""
    try:
        r = subprocess.run([rp] + argv, input=data, capture_output=True, env=env or ENV,
                           timeout=20)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if r.returncode != 0 or want not in r.stdout:
        said = r.stderr.decode("utf-8", "replace").strip().splitlines()
        return "`%s`: exit %d, %s" % (" ".join(argv), r.returncode,
                                     repr(said[0]) if said else "wrote %r" % r.stdout[:60])
    return None


def context_searches(report, rp, found, tree, rounds, rare, icase, why_c, why_color):
    """The tree searches (but counting) with -C 2 -color always against
    rpsearch's own and grep -r -C 2 --color=always; why_c and why_color
    tell why -C or -color is not taken yet (None when it is)."""
    searches = [s for s in tree_search_list(rare, icase) if s["kind"] != "counts"]
    names, last = tree_names(tree)
    rows, raw = [], {}
    grep = found["grep"]
    for search in searches:
        numbered = search["kind"] == "numbered"
        what = "context, %s" % search["name"]
        runs = [Run("rpsearch", [rp] + search["rp"] + [tree],
                    check=match_lines(True, numbered, True))]
        if why_c is None:
            runs.append(Run("rpsearch -C 2", [rp, "-C", "2"] + search["rp"] + [tree],
                            check=context_groups(names, True, numbered, last)))
            if why_color is None:
                runs.append(Run("rpsearch -C 2 -color always",
                                [rp, "-C", "2", "-color", "always"] + search["rp"] + [tree],
                                check=sgr_check))
        runs.append(Run("grep -C 2 --color=always",
                        [grep, "-r", "-C", "2", "--color=always"] + search["grep"] + [tree],
                        check=sgr_check))
        runs.append(Run("grep -C 2", [grep, "-r", "-C", "2", "--color=never"] + search["grep"]
                        + [tree], check=context_groups(names, False, numbered, ())))
        if why_c is None:
            measure(what, runs, rounds)
        by = {r.label: r for r in runs}
        plain, ctx, color = by["rpsearch"], by.get("rpsearch -C 2"), \
            by.get("rpsearch -C 2 -color always")
        gcolor, gctx = by["grep -C 2 --color=always"], by["grep -C 2"]
        if ctx is None:
            rows.append([search["name"], NOT_READY] + [""] * 9)
            report.target(False, "%s: -C 2 -color always vs rpsearch: %s" % (what, NOT_READY))
            report.target(False, "%s: -C 2 -color always vs grep: %s" % (what, NOT_READY))
            continue
        for run in runs:
            if run.status not in (0, 1) or run.stderr:
                report.check(False, "%s, %s: exit %s, stderr %r" % (what, run.label, run.status,
                                                                    run.stderr[:200]))
        a, b = ctx.summary, gctx.summary
        same = False
        if a and b and a[0] == b[0] == "groups":
            diff = first_difference(a[1], b[1])
            if diff is None and a[2]["separators"] != b[2]["separators"]:
                diff = "%d separators against grep's %d" % (a[2]["separators"],
                                                             b[2]["separators"])
            if diff is None and (a[2]["bad"] or b[2]["bad"]):
                diff = "unparsed lines: %r / %r" % (a[2]["bad_sample"], b[2]["bad_sample"])
            same = diff is None
            report.check(same, "%s: rpsearch -C 2 prints the lines grep -r -C 2 prints, file by "
                         "file, in groups with `--` between them (%d lines in %d groups, %d "
                         "separators)%s" % (what, a[2]["lines"], a[2]["groups"],
                                            a[2]["separators"], "" if same else "; " + diff))
        else:
            report.check(False, "%s: rpsearch -C 2 and grep -r -C 2: %s / %s"
                         % (what, str(a)[:150], str(b)[:150]))
        if color is not None and color.summary and color.summary[0] == "sgr" and a \
                and a[0] == "groups":
            ok = color.summary[1] == a[2]["sha256"] and (color.summary[2] > 0 or
                                                         color.output_bytes == 0)
            report.check(ok, "%s: rpsearch -C 2 -color always prints what -C 2 prints, with "
                         "%d SGR sequences%s" % (what, color.summary[2], "" if ok else
                                                 " (other text once they are taken out)"
                                                 if color.summary[2] else ""))

        def vs(theirs, limit, tag):
            if color is None:
                report.target(False, "%s: -C 2 -color always vs %s: %s (-color)"
                              % (what, tag, NOT_READY))
                return NOT_READY
            cell = ratio_cell(color, theirs, limit, report=report, what="%s, vs %s" % (what, tag))
            return cell if same else cell + " (lines differ from grep's)"

        info = a[2] if a and a[0] == "groups" else {}
        rows.append([search["name"], count_total(plain.summary),
                     "%s (%s)" % (info.get("lines", "?"), info.get("groups", "?")),
                     seconds(plain), seconds(ctx), seconds(color) if color else NOT_READY,
                     vs(plain, CONTEXT_TARGETS["t_self"], "rpsearch"), seconds(gcolor),
                     vs(gcolor, CONTEXT_TARGETS["t_grep"], "grep"), seconds(gctx),
                     "%s / %s" % (mib(color) if color else "n/a", mib(gcolor))])
        for run in runs:
            if run.summary and run.summary[0] == "groups":
                run.summary = ("lines", run.summary[2]["lines"], 0, run.summary[2]["bad"])
        raw[search["name"]] = raw_runs(runs)
    header = ["search", "matching lines", "lines printed with -C 2 (groups)", "rpsearch s",
              "-C 2 s", "-C 2 -color always s", "vs rpsearch (≤ %.2f)" % CONTEXT_TARGETS["t_self"],
              "grep -C 2 --color=always s", "vs grep (≤ %.2f)" % CONTEXT_TARGETS["t_grep"],
              "grep -C 2 s", "peak RSS MiB -C 2 -color / grep"]
    notes = []
    if why_c:
        notes.append("-C is not taken yet (%s): nothing measured." % why_c)
    elif why_color:
        notes.append("-color is not taken yet (%s)." % why_color)
    text = ("%s; grep has one. The ratios are of `rpsearch -C 2 -color always`. The counting "
            "search is left out: -C prints no lines there. %s\n\n%s"
            % (processors(), " ".join(notes), table(header, rows)))
    return text, raw


# ---- Japanese words by characters: -k ---------------------------------------

# -k auto against the byte search of the word in Shift-JIS and against rg
# decoding each file, on the mixed tree against the Shift-JIS one, and its
# peak RSS over the byte search's (KiB).
KANJI_TARGETS = dict(t_bytes=1.2, t_rg=0.6, t_mixed=1.3, rss_kib=1024)


def kanji_lines(top, names, blank, last):
    """Summary of `NAME: LINE` or `NAME:LINE` output: the lines of each file,
    sorted, the file named by its path below the tree top (so that two trees
    of the same texts compare)."""
    parser = NamedLines(names, blank, False, last)
    cut = len(os.fsencode(top)) + 1

    def check(path):
        files, bad, count = {}, [], 0
        for item in parser.items(path):
            if item == NamedLines.SEPARATOR or item[0] == "bad" or item[1] != b":":
                bad.append(item if item == NamedLines.SEPARATOR else item[-1][:160])
                continue
            name, _, _, text = item
            files.setdefault(name[cut:], []).append(text)
            count += 1
        for lines in files.values():
            lines.sort()
        return ("klines", files, count, bad[:3], len(bad))
    return check


def folded_cr(files):
    """The same lines with a carriage return before the line end set aside."""
    return {name: sorted(l[:-1] if l.endswith(b"\r") else l for l in lines)
            for name, lines in files.items()}


def kanji_compare(report, what, a, b, fold=False):
    """Checks that runs a and b printed the same lines; returns whether."""
    x, y = a.summary, b.summary
    if not (x and y and x[0] == y[0] == "klines"):
        report.check(False, "%s: %s / %s" % (what, str(x)[:150], str(y)[:150]))
        return False
    fx, fy = (folded_cr(x[1]), folded_cr(y[1])) if fold else (x[1], y[1])
    diff = first_difference(fx, fy)
    if diff is None and (x[4] or y[4]):
        diff = "unparsed lines: %r / %r" % (x[3], y[3])
    report.check(diff is None, "%s (%s: %d lines, %s: %d)%s"
                 % (what, a.label, x[2], b.label, y[2], "" if diff is None else "; " + diff))
    return diff is None


def kanji_searches(report, rp, found, archive, mixed, rounds, copies):
    """-k auto by characters on the Shift-JIS tree and on the mixed one."""
    names, ends = tree_names(archive)
    # -k prints the last lines in UTF-8.
    last = {}
    for name, line in ends.items():
        try:
            last[name] = line.decode("cp932").encode("utf-8")
        except UnicodeDecodeError:
            pass
    mixed_names = mixed_last = None
    if mixed:
        mixed_names = [os.fsencode(p) for p in corpora.regular_files(mixed)]
        top_a, top_m = os.fsencode(archive), os.fsencode(mixed)
        mixed_last = {top_m + n[len(top_a):]: line for n, line in last.items()}
    rg = found.get("rg")
    rows, rows2, raw = [], [], {}
    for kind, sjis in zip(("rare", "common"), archive_words(found, archive, copies)):
        word = shown_word(sjis)
        title = "%s word `%s`" % (kind, word)
        runs = []
        for j, tag in (([], ""), (["-j", "2"], " -j2")):
            runs.append(Run("rpsearch -k auto" + tag, [rp] + j + ["-k", "auto", word, archive],
                            check=kanji_lines(archive, names, True, last), env=ENV_UTF8))
            runs.append(Run("rpsearch bytes" + tag, [rp] + j + [sjis, archive],
                            check=match_lines(True, False, True), env=ENV_UTF8))
            if rg:
                runs.append(Run("rg -E shift_jis" + tag, rg_threads(found) + (["-j2"] if j else [])
                                + ["-H", "-E", "shift_jis", "--", word, archive],
                                check=kanji_lines(archive, names, False, last), env=ENV_UTF8))
            if mixed:
                runs.append(Run("rpsearch -k auto, mixed" + tag,
                                [rp] + j + ["-k", "auto", word, mixed],
                                check=kanji_lines(mixed, mixed_names, True, mixed_last),
                                env=ENV_UTF8))
        what = "kanji, %s" % title
        measure(what, runs, rounds)
        by = {r.label: r for r in runs}
        for run in runs:
            if run.status not in (0, 1) or run.stderr:
                report.check(False, "%s, %s: exit %s, stderr %r" % (what, run.label, run.status,
                                                                    run.stderr[:200]))
        k, k2 = by["rpsearch -k auto"], by["rpsearch -k auto -j2"]
        same_rg = same_mixed = False
        unchecked = "its lines differ from rg's" if rg else "no rg to check its lines against"
        if rg:
            same_rg = kanji_compare(report, what + ": rpsearch -k auto prints on %s the lines "
                                    "rg -E shift_jis prints" % os.path.basename(archive),
                                    k, by["rg -E shift_jis"])
        kanji_compare(report, what + ": -k auto -j 2 prints the lines of -k auto", k2, k)
        if mixed:
            km, km2 = by["rpsearch -k auto, mixed"], by["rpsearch -k auto, mixed -j2"]
            same_mixed = kanji_compare(report, what + ": -k auto prints on %s the lines it "
                                       "prints on %s (the CR of Shift-JIS line ends set aside)"
                                       % (os.path.basename(mixed), os.path.basename(archive)),
                                       km, k, fold=True)
            kanji_compare(report, what + ": -k auto -j 2 prints on %s the lines of -k auto"
                          % os.path.basename(mixed), km2, km)

        def cell(ours, theirs, limit, ok, why, tag):
            if ours is None or theirs is None:
                if limit is not None:
                    report.target(False, "%s%s: n/a" % (what, tag))
                return "n/a"
            if limit is None:
                return ratio_cell(ours, theirs, None)
            if ok:
                return ratio_cell(ours, theirs, limit, report=report, what=what + tag)
            r = median(ours.times) / median(theirs.times)
            report.target(False, "%s%s: %s/%s %.2f (≤ %.2f), but %s"
                          % (what, tag, ours.label, theirs.label, r, limit, why))
            return "%.2f **not met** (≤ %.2f; %s)" % (r, limit, why)

        def counts(tag):
            return " / ".join(str(count_total_k(by.get(label + tag)))
                              for label in ("rpsearch -k auto", "rpsearch bytes",
                                            "rg -E shift_jis", "rpsearch -k auto, mixed"))

        for tag, out, limits in (("", rows, KANJI_TARGETS), (" -j2", rows2, {})):
            kk, kb = by["rpsearch -k auto" + tag], by["rpsearch bytes" + tag]
            kr, km = by.get("rg -E shift_jis" + tag), by.get("rpsearch -k auto, mixed" + tag)
            row = [title, counts(tag), seconds(kk), seconds(kb),
                   cell(kk, kb, limits.get("t_bytes"), same_rg, unchecked,
                        ", -k auto vs the byte search"),
                   seconds(kr) if kr else "n/a",
                   cell(kk, kr, limits.get("t_rg"), same_rg, unchecked,
                        ", -k auto vs rg -E shift_jis"),
                   seconds(km) if km else "n/a",
                   cell(km, kk, limits.get("t_mixed"), same_mixed,
                        "its lines on the mixed tree differ", ", -k auto on the mixed tree vs "
                        "the Shift-JIS one")]
            rss = "%s / %s" % (mib(kk), mib(kb))
            if tag == "" and kk.rss and kb.rss:
                limit = peak(kb) + KANJI_TARGETS["rss_kib"]
                met = peak(kk) <= limit
                report.target(met, "%s: peak RSS of -k auto %s MiB, the byte search's %s MiB "
                              "(≤ + %.0f MiB)" % (what, mib(kk), mib(kb),
                                                  KANJI_TARGETS["rss_kib"] / 1024))
                rss += " (%s)" % ("met" if met else "**not met**")
            row.append(rss)
            row.append("%s / %s" % (mib(km) if km else "n/a", mib(kr) if kr else "n/a"))
            out.append(row)
        for run in runs:
            if run.summary and run.summary[0] == "klines":
                run.summary = ("lines", run.summary[2], 0, run.summary[4])
        raw[title] = raw_runs(runs)
    header = ["search", "matching lines -k / bytes / rg / mixed", "-k auto s", "bytes s",
              "-k/bytes (≤ %.1f)" % KANJI_TARGETS["t_bytes"], "rg -E shift_jis s",
              "-k/rg (≤ %.1f)" % KANJI_TARGETS["t_rg"], "-k auto mixed s",
              "mixed/Shift-JIS (≤ %.1f)" % KANJI_TARGETS["t_mixed"],
              "peak RSS MiB -k / bytes (≤ +1)", "peak RSS MiB mixed / rg"]
    header2 = ["search (-j 2, rg -j2)"] + header[1:4] + ["-k/bytes", header[5], "-k/rg",
                                                          header[7], "mixed/Shift-JIS",
                                                          "peak RSS MiB -k / bytes",
                                                          header[10]]
    text = ("%s\n\nWith threads (rpsearch's default and rg's default):\n\n" % processors()
            + table(header, rows)
            + "\n\nWith two threads (`-j 2`, `rg -j2`):\n\n" + table(header2, rows2))
    return text, raw


def count_total_k(run):
    if run is None:
        return "n/a"
    s = run.summary
    if s and s[0] == "klines":
        return s[2]
    n = count_total(s)
    return "?" if n is None else n


# ---- conversion -------------------------------------------------------------

# Code -> how each tool names it: (title, jtconv, iconv, uconv, nkf reading,
# nkf writing). iconv's CP932 and EUC-JP-MS are the Windows and the
# Microsoft-compatible EUC tables jtconv follows.
CONVERT_CODES = {
    "sjis": ("Shift-JIS CR LF", "sjis", "CP932", "windows-31j", "-S", "-s"),
    "euc": ("EUC LF", "euc", "EUC-JP-MS", "EUC-JP", "-E", "-e"),
    "utf8": ("UTF-8 LF", "utf8", "UTF-8", "UTF-8", "-W", "-w"),
    "jis": ("ISO-2022-JP LF", "jis", "ISO-2022-JP", "ISO-2022-JP", "-J", "-j"),
}
# Every direction among the three codes, then ISO-2022-JP to and from each.
CONVERT_DIRECTIONS = [("sjis", "euc"), ("euc", "sjis"), ("sjis", "utf8"), ("utf8", "sjis"),
                      ("euc", "utf8"), ("utf8", "euc"),
                      ("jis", "sjis"), ("sjis", "jis"), ("jis", "euc"), ("euc", "jis"),
                      ("jis", "utf8"), ("utf8", "jis")]
# The converter's character tables, counted in the memory limit: the
# generated ones, and those built from them at start for speed.
TABLE_SYMBOLS = ("sjis_to_ucs", "euc3_to_ucs", "ucs_page", "ucs_form_pages", "wide_ranges",
                 "sjis_utf8_pairs", "euc_utf8_pairs", "sjis_flat_forms", "euc_flat_forms")
PROBE_TEXT = "　漢字とかなの文、ASCII 42。\n\n「カタカナ・ＡＢＣ」です。\nend\n"


def table_bytes(program):
    """Size of the table symbols in program by nm, and which were found."""
    nm = shutil.which("nm")
    if nm is None or program is None:
        return 0, []
    r = subprocess.run([nm, "-S", "-C", "--defined-only", program], capture_output=True,
                       text=True, errors="replace")
    total, names = 0, []
    for line in r.stdout.splitlines():
        fields = line.split(None, 3)
        if len(fields) == 4 and fields[3].rpartition("::")[2] in TABLE_SYMBOLS:
            total += int(fields[1], 16)
            names.append(fields[3])
    return total, names


def conversion_tools(jt, found, paths, source, target):
    """(label, argv or None, line ends set aside) of one direction.

    nkf: -x keeps half-width katakana, -m0 decodes no MIME, -Lu/-Lw write
    LF or CR LF; it folds no line unless asked. iconv and uconv keep the
    input's line ends, so theirs are compared with CR LF taken as LF when
    the two codes' line ends differ.
    """
    a, b = CONVERT_CODES[source], CONVERT_CODES[target]
    path = paths[source]
    ends_differ = (source == "sjis") != (target == "sjis")
    iconv, uconv, nkf = found.get("iconv"), found.get("uconv"), found.get("nkf")
    tools = [("jtconv", [jt, "-i", a[1], "-o", b[1], path] if jt else None, False),
             ("iconv", [iconv, "-f", a[2], "-t", b[2], path] if iconv else None, ends_differ)]
    if {source, target} == {"sjis", "euc"}:
        names = {"sjis": "SHIFT_JIS", "euc": "EUC-JP"}
        tools.append(("iconv %s" % names[source],
                      [iconv, "-f", names[source], "-t", names[target], path] if iconv else None,
                      True))
    tools.append(("uconv", [uconv, "-f", a[3], "-t", b[3], path] if uconv else None, ends_differ))
    tools.append(("nkf", [nkf, a[4], b[5], "-x", "-m0", "-Lw" if target == "sjis" else "-Lu",
                          path] if nkf else None, False))
    if {source, target} == {"sjis", "euc"}:
        tools.append(("dd", [found["dd"], "if=" + path, "bs=256K", "status=none"]
                      if found.get("dd") else None, None))
        tools.append(("tr", [found["tr"], "a", "b"] if found.get("tr") else None, None))
    return [t for t in tools if t[1] is not None]


def conversion_direction(report, paths, source, target, tools, rounds, rss_limit):
    """Measures one direction; returns its table rows and raw figures."""
    title = "%s -> %s" % (CONVERT_CODES[source][0], CONVERT_CODES[target][0])
    size = os.path.getsize(paths[source])
    runs = []
    for label, argv, line_ends in tools:
        check = empty_output if line_ends is None else same_bytes(paths[target], line_ends)
        runs.append(Run(label, argv, stdin=paths[source] if label == "tr" else None, check=check))
    measure(title, runs, rounds)
    good = {}
    for run, (_, _, line_ends) in zip(runs, tools):
        if line_ends is None:
            good[run.label] = True
            continue
        s = run.summary or ("?", "no output check")
        how = "keeps the input's line ends, compared with line ends set aside" \
            if line_ends else "compared byte for byte"
        good[run.label] = s[0] == "bytes-equal" and run.status == 0 and not run.stderr
        report.check(good[run.label], "%s: %s writes the expected bytes: %s (%s; exit %s%s)"
                     % (title, run.label, s[1], how, run.status,
                        ", stderr %r" % run.stderr[:100] if run.stderr else ""))
    by = {r.label: r for r in runs}
    ours = by.get("jtconv")
    is_jis = "jis" in (source, target)
    contenders = [r for r in runs if r.label in (("iconv", "nkf") if is_jis else
                                                 ("iconv", "uconv", "nkf"))
                  and good[r.label] and r.times]
    fastest = min(contenders, key=lambda r: median(r.times)) if contenders else None
    vs = "fastest of iconv and nkf" if is_jis else "fastest of iconv, uconv and nkf"
    what = "%s, jtconv vs the %s" % (title, vs)
    cells = {}
    if ours is None:
        why = "n/a (jtconv not ready)"
        report.target(False, "%s: %s" % (what, why))
        if {source, target} == {"sjis", "euc"}:
            report.target(False, "%s, jtconv vs iconv %s: %s" % (title, CONVERT_CODES[source][2], why))
        cells = {r.label: why for r in runs}
    elif not good["jtconv"]:
        report.target(False, "%s: jtconv writes other bytes" % what)
        cells = {r.label: "n/a (jtconv's output differs)" for r in runs}
    else:
        for run in runs:
            if run is ours:
                continue
            if not good[run.label]:
                cells[run.label] = "n/a (output differs)"
                continue
            limit = None
            if run.label == "iconv" and {source, target} == {"sjis", "euc"}:
                limit = 0.20
            elif run.label == "tr":
                limit = 1.07
            cells[run.label] = ratio_cell(ours, run, limit, report=report,
                                          what="%s vs %s" % (title, run.label))
        if fastest is None:
            report.target(False, "%s: no peer wrote the expected bytes" % what)
            cells["jtconv"] = "n/a (no peer checked)"
        else:
            cell = ratio_cell(ours, fastest, 0.25, report=report, what=what)
            cells["jtconv"] = "vs %s (fastest): %s" % (fastest.label, cell)
    rows = []
    for run in runs:
        mbs = size / MB / median(run.times) if run.times else float("nan")
        rss = mib(run)
        if run is ours and run.rss:
            met = peak(run) <= rss_limit
            report.target(met, "%s: jtconv peak RSS %s MiB (≤ %.3f MiB)" % (title, rss, rss_limit / 1024))
            rss += " (≤ %.3f %s)" % (rss_limit / 1024, "met" if met else "**not met**")
        name = {"dd": "dd bs=256K (block copy)",
                "tr": "tr a b < input (per-byte table loop)"}.get(run.label, run.label)
        rows.append([title, name, seconds(run), "%.0f" % mbs, cells.get(run.label, ""), rss])
    if ours is None:
        rows.insert(0, [title, "jtconv", "n/a (jtconv not ready)", "", "", ""])
    raw = raw_runs(runs)
    raw["input_bytes"] = size
    return rows, raw


def conversion_bench(report, jt, found, paths, shape, rounds, judge_size=4096):
    """Every direction against the peers; returns the section's text and the raw figures."""
    tables, symbols = table_bytes(jt)
    rss_limit = 2 * 1024 + judge_size / 1024 + tables / 1024   # KiB
    if jt and not symbols:
        report.notes.append("jtconv holds none of the table symbols (%s): its memory limit "
                            "counts no tables" % ", ".join(TABLE_SYMBOLS))
    sample = corpora.encode_text(PROBE_TEXT)
    rows, raw, not_ready = [], {}, []
    for source, target in CONVERT_DIRECTIONS:
        ready = False
        if jt:
            why = probe([jt, "-i", CONVERT_CODES[source][1], "-o", CONVERT_CODES[target][1]],
                        sample[source], sample[target])
            ready = why is None
            if why:
                not_ready.append("%s to %s (%s)" % (source, target, why[:60]))
        tools = conversion_tools(jt if ready else None, found, paths, source, target)
        r, raw[(source, target)] = conversion_direction(report, paths, source, target, tools,
                                                        rounds, rss_limit)
        rows += r
    if not_ready:
        report.notes.append("jtconv does not convert a %d-line sample yet, so only the peers were "
                            "measured: %s" % (PROBE_TEXT.count("\n"), "; ".join(not_ready)))
    raw = {"%s -> %s" % k: v for k, v in raw.items()}
    raw["corpus"] = {"shape": shape,
                     "bytes": {code: os.path.getsize(p) for code, p in paths.items()}}
    raw["jtconv_tables_bytes"] = tables
    p = shape["percent"]
    sizes = ", ".join("%s %.1f MB" % (os.path.relpath(path, ROOT), os.path.getsize(path) / MB)
                      for path in paths.values())
    text = (
        "### Conversion of Japanese prose, to a file\n\n"
        "The same text in four codes: %s. By characters %.1f %% hiragana, %.1f %% kanji, "
        "%.1f %% full-width punctuation, %.1f %% katakana, %.1f %% ASCII, %.1f %% other "
        "full-width; %d lines (Shift-JIS bytes, line end left out) of median %s and mean %s "
        "bytes, %.1f %% empty, %.1f %% over 400 bytes.\n\n%s\n\n"
        "MB/s: input bytes / 10^6 / median s. jtconv/tool is the ratio of the medians; the "
        "targets: jtconv at most 0.25 of the fastest peer (iconv, uconv and nkf among "
        "Shift-JIS, EUC and UTF-8; iconv and nkf to and from ISO-2022-JP), at most 0.20 of "
        "iconv's CP932 and EUC-JP-MS between Shift-JIS and EUC, and at most 1.07 of `tr`, a "
        "plain loop with one table lookup per byte (`dd` is a plain block copy). A peer is "
        "counted only when it wrote the expected bytes. jtconv's peak RSS at most 2 MiB + "
        "judge_size (%d) + its tables (%d bytes by nm)."
        % (sizes, p.get("hiragana", 0), p.get("kanji", 0), p.get("punctuation", 0),
           p.get("katakana", 0), p.get("ascii", 0), p.get("other", 0), shape["lines"],
           shape["median_bytes"], shape["mean_bytes"], shape["percent_empty"],
           shape["percent_over_400"],
           table(["conversion", "tool", "median s", "MB/s", "jtconv/tool", "peak RSS MiB"], rows),
           judge_size, tables))
    return text, raw


def guess_line(path, code):
    """-g's line for path: its code and CR LF or LF line ends."""
    ends = "CRLF" if code == "sjis" else "LF"

    def check(out):
        with open(out, "rb") as f:
            got = f.read()
        want = ("%s: %s (%s)\n" % (path, code, ends)).encode()
        return ("bytes-equal", "the line") if got == want else ("bytes-differ", repr(got[:80]))
    return check


def judgement_bench(report, jt, paths, rounds):
    """-g against the conversion it stands in for, and the judgement at a
    large -s against the default; returns the section's text and raw figures."""
    sjis, euc = paths["sjis"], paths["euc"]
    runs = [Run("jtconv -i sjis -o euc", [jt, "-i", "sjis", "-o", "euc", sjis],
                check=same_bytes(euc, False))]
    for code in ("sjis", "euc", "utf8", "jis"):
        runs.append(Run("jtconv -g (%s)" % code, [jt, "-g", paths[code]],
                        check=guess_line(paths[code], code)))
    for size in ("64K", "64M"):
        runs.append(Run("jtconv -s %s" % size, [jt, "-s", size, sjis], check=same_bytes(euc, False)))
    measure("judgement", runs, rounds)
    for run in runs:
        s = run.summary or ("?", "no output check")
        report.check(s[0] == "bytes-equal" and run.status == 0 and not run.stderr,
                     "judgement: %s writes what is expected: %s (exit %s)" % (run.label, s[1],
                                                                              run.status))
    by = {r.label: r for r in runs}
    conversion = by["jtconv -i sjis -o euc"]
    rows = []
    for run in runs:
        cell = ""
        if run.label == "jtconv -g (sjis)":
            cell = ratio_cell(run, conversion, 1.0, report=report,
                              what="-g of the Shift-JIS prose vs its conversion to EUC")
        elif run.label.startswith("jtconv -g"):
            cell = ratio_cell(run, conversion, None)
        rows.append([run.label, seconds(run), "%.0f" % (os.path.getsize(
            paths[run.label[11:-1]] if run.label.startswith("jtconv -g") else sjis) / MB
            / median(run.times)), cell, mib(run)])
    small, large = by["jtconv -s 64K"], by["jtconv -s 64M"]
    extra = median(large.times) - median(small.times)
    limit = 64 * 1024 * 1024 / 1e9  # a pass over the fill at 1 GB/s
    met = extra <= limit
    report.target(met, "judgement: -s 64M costs %.3f s more than -s 64K (≤ %.3f s, a pass over "
                  "the fill at 1 GB/s)" % (extra, limit))
    rows.append(["-s 64M less -s 64K", "%.3f" % extra, "", "%s (≤ %.3f s)"
                 % ("met" if met else "**not met**", limit), ""])
    text = ("### Judgement and -g, on the prose above\n\n"
            + table(["run", "median s", "MB/s", "vs the conversion to EUC", "peak RSS MiB"], rows)
            + "\n\n`-g` reads each input once and tells its code, line ends and malformed units; "
              "the target: on the Shift-JIS prose at most the time of converting it to EUC. "
              "Converted with the judgement at `-s 64M`, the fill of 64 MiB may cost at most a "
              "pass over it at 1 GB/s more than at `-s 64K`.")
    return text, raw_runs(runs)


# ---- main -------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true",
                    help="small corpora (20 MB Japanese, 100 MB header file), for a first look")
    ap.add_argument("--build", metavar="DIR", help="take the programs from this build directory")
    ap.add_argument("--runs", type=int, default=5, help="timed rounds per benchmark (default 5)")
    ap.add_argument("--json", metavar="FILE", help="write every figure to FILE")
    ap.add_argument("--tree", default="/usr/include", help="the real tree (default /usr/include)")
    ap.add_argument("--ja-mb", type=int, help="Japanese corpus size in MB (default 200, quick 20)")
    ap.add_argument("--big-mb", type=int, help="single file size in MB (default 1000, quick 100)")
    ap.add_argument("--walk-files", type=int, default=100000, help="files in the walk directory")
    ap.add_argument("--small-files", type=int, default=12000,
                    help="files in the tree of small files")
    ap.add_argument("--archive", default=ARCHIVE,
                    help="tar file of texts for the archive-shaped tree (default %(default)s)")
    ap.add_argument("--archive-copies", type=int, default=25,
                    help="copies of the archive in its tree (default 25)")
    ap.add_argument("--only", default=",".join(GROUPS),
                    help="comma-separated subset of " + ",".join(GROUPS))
    ap.add_argument("--no-install", action="store_true", help="do not apt-get install peers")
    args = ap.parse_args()
    if args.runs < 1:
        ap.error("--runs must be at least 1")
    ja_mb = args.ja_mb or (20 if args.quick else 200)
    big_mb = args.big_mb or (100 if args.quick else 1000)
    only = set(args.only.split(","))
    if only - set(GROUPS):
        ap.error("--only: unknown %s" % ",".join(sorted(only - set(GROUPS))))
    report = Report()

    found, notes = ensure_peers(not args.no_install)
    report.notes += notes
    global TIME
    TIME = found.pop("time", None)
    if TIME is None:
        report.notes.append("GNU time is missing: peak RSS is the child's ru_maxrss, which "
                            "includes this script's own memory before the exec")
    programs, notes = build_programs(args.build)
    report.notes += notes
    rp, jt = programs["rpsearch"], programs["jtconv"]
    if rp:
        why = probe([rp, "foo"], b"foo bar\nbaz\n", b"stdin: foo bar\n")
        if why:
            report.notes.append("rpsearch does not work yet (%s): searches skipped" % why)
            rp = None
    else:
        report.notes.append("no rpsearch program was built: searches skipped")
    if jt:
        why = probe([jt, "-i", "sjis"], b"\x82\xa0\r\na\xb1\r\n", b"\xa4\xa2\na\x8e\xb1\n")
        if why:
            report.notes.append("jtconv is not ready (%s): conversion measured for the peers only" % why)
            jt = None
    else:
        report.notes.append("no jtconv program was built: conversion measured for the peers only")

    info = machine_info(found, programs)
    report.raw["machine"] = info
    report.raw["settings"] = {"runs": args.runs, "ja_mb": ja_mb, "big_mb": big_mb,
                              "walk_files": args.walk_files, "tree": args.tree,
                              "archive": args.archive, "archive_copies": args.archive_copies,
                              "programs": programs}
    os.makedirs(CORPUS, exist_ok=True)
    started = time.time()

    rare = "strerror_r"
    if rp and only & {"tree", "context"} and found.get("grep"):
        rare = pick_word(found, args.tree, ["strerror_r", "mbstowcs", "getpwnam", "setlocale",
                                            "strtold", "PTHREAD_MUTEX_INITIALIZER",
                                            "getaddrinfo", "posix_spawn"], 20)
        icase = pick_word(found, args.tree, ["error", "include", "static", "template", "size_t"],
                          32000, extra=["-i"])
    if rp and "tree" in only and found.get("grep"):
        log("the tree: %s" % args.tree)
        nfiles, nbytes = file_set_check(report, rp, found, args.tree)
        text, raw = tree_searches(report, rp, found, args.tree, args.runs, rare, icase)
        report.sections.append("### Tree search: %s (%d files, %.0f MB)\n\n%s"
                               % (args.tree, nfiles, nbytes / MB, text))
        report.raw["tree"] = raw
    if rp and "context" in only and found.get("grep"):
        log("lines around matches: %s" % args.tree)
        why_c = rp_option_ready(rp, ["-C", "1", "foo"], b"a\nfoo\nb\n", b"foo")
        why_color = rp_option_ready(rp, ["-color", "always", "foo"], b"foo\n", b"\x1b[")
        for option, why in (("-C", why_c), ("-color", why_color)):
            if why:
                report.notes.append("rpsearch does not take %s yet (%s): its context rows say "
                                    "%s" % (option, why, NOT_READY))
        text, raw = context_searches(report, rp, found, args.tree, args.runs, rare, icase,
                                     why_c, why_color)
        report.sections.append("### Lines around matches and colour: %s, `-C 2 -color always`"
                               "\n\n%s" % (args.tree, text))
        report.raw["context"] = raw
    path = os.path.join(CORPUS, "headers-%dMB.txt" % big_mb)
    if rp and ("file" in only or "small" in only) and found.get("grep"):
        log("generating %s" % path)
        corpora.header_text(path, args.tree, big_mb * MB)
    if rp and "small" in only and found.get("grep"):
        small = os.path.join(CORPUS, "small-%d" % args.small_files)
        log("generating %s" % small)
        corpora.small_file_tree(small, path, args.small_files)
        nfiles, nbytes = file_set_check(report, rp, found, small)
        small_rare = pick_word(found, small, ["strerror_r", "mbstowcs", "getpwnam", "setlocale",
                                              "strtold", "PTHREAD_MUTEX_INITIALIZER",
                                              "getaddrinfo", "posix_spawn"], 20)
        small_icase = pick_word(found, small, ["error", "include", "static", "template", "size_t"],
                                32000, extra=["-i"])
        text, raw = tree_searches(report, rp, found, small, args.runs, small_rare, small_icase,
                                  label="small files")
        report.sections.append("### Tree search: %s (%d small files, %.0f MB, cut from the "
                               "header text)\n\n%s" % (os.path.relpath(small, ROOT), nfiles,
                                                         nbytes / MB, text))
        report.raw["small"] = raw
    if rp and "archive" in only and found.get("grep") and not os.path.isfile(args.archive):
        report.notes.append("no archive at %s: the archive-shaped tree is skipped" % args.archive)
    elif rp and "archive" in only and found.get("grep"):
        tree = os.path.join(CORPUS, "archive-%d" % args.archive_copies)
        log("generating %s" % tree)
        corpora.archive_tree(tree, args.archive, args.archive_copies)
        nfiles, nbytes = file_set_check(report, rp, found, tree)
        ndirs = sum(len(d) for _, d, _ in os.walk(tree))
        text, raw = archive_searches(report, rp, found, tree, args.runs, args.archive_copies)
        report.sections.append("### Tree search: %s (%d Shift-JIS texts in %d directories, "
                               "%.0f MB: %s unpacked, %d copies)\n\n%s"
                               % (os.path.relpath(tree, ROOT), nfiles, ndirs, nbytes / MB,
                                  os.path.basename(args.archive), args.archive_copies, text))
        report.raw["archive"] = raw
    if rp and "kanji" in only and found.get("grep") and not os.path.isfile(args.archive):
        report.notes.append("no archive at %s: the -k searches are skipped" % args.archive)
    elif rp and "kanji" in only and found.get("grep"):
        tree = os.path.join(CORPUS, "archive-%d" % args.archive_copies)
        log("generating %s" % tree)
        corpora.archive_tree(tree, args.archive, args.archive_copies)
        mixed = None
        if jt:
            mixed = os.path.join(CORPUS, "mixed-%d" % args.archive_copies)
            log("generating %s" % mixed)
            try:
                layout = corpora.mixed_tree(mixed, args.archive, args.archive_copies, jt)
            except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
                report.notes.append("the mixed tree could not be made (%s): its rows say n/a" % e)
                mixed = None
        else:
            report.notes.append("no working jtconv to write the mixed tree: its rows say n/a")
        why = probe([rp, "-k", "auto", "漢字"], "漢字です\r\nかな\r\n".encode("cp932"),
                    "stdin: 漢字です\r\n".encode(), env=ENV_UTF8)
        if why:
            report.notes.append("rpsearch -k auto does not find a UTF-8 word in Shift-JIS text "
                                "yet (%s): its checks will fail" % why)
        text, raw = kanji_searches(report, rp, found, tree, mixed, args.runs,
                                   args.archive_copies)
        where = os.path.relpath(tree, ROOT)
        if mixed:
            codes = collections.Counter(c for cs in layout.values() for c in cs)
            where += " and %s (%s)" % (os.path.relpath(mixed, ROOT), ", ".join(
                "%d %s" % (codes[c], name) for c, name in (
                    ("sjis", "Shift-JIS"), ("euc", "EUC"), ("utf8", "UTF-8"),
                    ("jis", "ISO-2022-JP"))))
        report.sections.append("### Japanese words by characters (`-k auto`): %s; LC_ALL=C.UTF-8"
                               "\n\n%s" % (where, text))
        report.raw["kanji"] = raw
    if rp and "file" in only and found.get("grep"):
        text, raw = file_searches(report, rp, found, path, args.runs, rare)
        report.sections.append("### One file: %s (%.0f MB of %s headers, repeated); "
                               "grep and rg with -H, so that every tool prints the name\n\n%s"
                               % (os.path.relpath(path, ROOT), os.path.getsize(path) / MB,
                                  args.tree, text))
        report.raw["file"] = raw
    if rp and "walk" in only:
        directory = os.path.join(CORPUS, "walk-%d" % args.walk_files)
        log("generating %s" % directory)
        corpora.empty_files(directory, args.walk_files)
        text, raw = walk_bench(report, rp, found, directory, args.walk_files, args.runs)
        report.sections.append("### The walk\n\n" + text)
        report.raw["walk"] = raw
    if "convert" in only:
        paths = corpora.prose_paths(CORPUS, ja_mb * MB)
        log("generating %s and the same text in EUC, UTF-8 and ISO-2022-JP" % paths["sjis"])
        shape = corpora.prose_corpus(paths, ja_mb * MB)
        text, raw = conversion_bench(report, jt, found, paths, shape, args.runs)
        report.sections.append(text)
        report.raw["convert"] = raw
        if jt:
            text, raw = judgement_bench(report, jt, paths, args.runs)
            report.sections.append(text)
            report.raw["judgement"] = raw

    print_report(report, info, args, time.time() - started)
    if args.json:
        report.raw["checks"] = [{"passed": p, "text": t} for p, t in report.checks]
        report.raw["targets"] = [{"met": m, "text": t} for m, t in report.targets]
        report.raw["notes"] = report.notes
        with open(args.json, "w") as f:
            json.dump(report.raw, f, indent=1, default=str)
    return 0 if all(p for p, _ in report.checks) else 1


def print_report(report, info, args, elapsed):
    out = ["## Benchmark results", ""]
    out.append("Machine: %s, %s cores (%s usable), %s, kernel %s. Medians of %d alternating "
               "runs after a warm-up, wall time, LC_ALL=C, output to a file; %.0f s in all."
               % (info.get("cpu", "?"), info.get("cores"), info.get("cores_usable", "?"),
                  info.get("memory", "?"), info.get("kernel"), args.runs, elapsed))
    versions = info.get("versions", {})
    if versions:
        out.append("Peers: " + "; ".join("%s" % v for k, v in versions.items() if k != "rpsearch") + ".")
    out.append("")
    for section in report.sections:
        out += [section, ""]
    met = sum(1 for m, _ in report.targets if m)
    out.append("### Targets: %d of %d met" % (met, len(report.targets)))
    out.append("")
    for m, t in report.targets:
        if not m:
            out.append("- not met: " + t)
    out.append("")
    passed = sum(1 for p, _ in report.checks if p)
    out.append("### Checks: %d of %d passed" % (passed, len(report.checks)))
    out.append("")
    for p, t in report.checks:
        out.append("- %s %s" % ("passed:" if p else "**FAILED**:", t))
    if report.notes:
        out += ["", "### Notes", ""] + ["- " + n for n in report.notes]
    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
