"""Deterministic test data for bench/run.py.

- Japanese prose, one text written in four codes: Shift-JIS with CR LF line
  ends, EUC, UTF-8 and ISO-2022-JP with LF (each ISO-2022-JP line returns
  to ASCII with ESC ( B before its line end). Shaped like prose from public
  archives: by characters about 56 % hiragana, 25 % kanji, 13 % full-width
  punctuation, 2 % katakana, 2 % ASCII and 2 % other full-width characters;
  lines (Shift-JIS bytes, line end left out) of median 58 and mean 157
  bytes, 10 % of them empty, one in ten over 400 bytes. Only characters
  that every code and every converter hold the same way: ASCII letters,
  digits and blanks, and JIS X 0208 characters whose Unicode form is the
  same in the Microsoft and the JIS tables (no WAVE DASH, no FULLWIDTH
  TILDE and the like). Every block is encoded by Python's codecs and
  decoded again by each code's codec before it is written.
- One large file of C header text: the regular files of a tree, in sorted
  order, repeated until the size is reached.
- A directory of empty files for the walk.
- A tree of small files cut from the header text, for searches over many
  files.
- The archive-shaped tree: an archive of real texts, each two directories
  below its neighbours, unpacked once and copied into several directories.
- The mixed tree: the same, with a quarter of each copy in each of
  Shift-JIS, EUC, UTF-8 and ISO-2022-JP, converted by the built jtconv.

Each file is written under a temporary name and renamed when complete; a
small stamp beside it records the parameters, so a second run reuses it.
"""

import bisect
import collections
import hashlib
import json
import math
import os
import random
import shutil
import subprocess

GENERATOR_VERSION = 1
PROSE_VERSION = 1

# Code name -> (Python codec, line end).
PROSE_CODES = {
    "sjis": ("cp932", "\r\n"),
    "euc": ("euc_jp", "\n"),
    "utf8": ("utf-8", "\n"),
    "jis": ("iso2022_jp", "\n"),
}


# ---- characters -------------------------------------------------------------

def _same_everywhere(ch):
    """Whether ch has one form that all codecs agree on, both ways."""
    try:
        sjis = ch.encode("cp932")
        euc = ch.encode("euc_jp")
        jis = ch.encode("iso2022_jp")
    except UnicodeError:
        return False
    if len(sjis) != 2 or ch.encode("shift_jis") != sjis or len(euc) != 2:
        return False
    if jis != b"\x1b$B" + bytes(b & 0x7F for b in euc) + b"\x1b(B":
        return False
    return (sjis.decode("cp932") == ch and sjis.decode("shift_jis") == ch
            and euc.decode("euc_jp") == ch and jis.decode("iso2022_jp") == ch)


def jis_row(row):
    """The characters of a JIS X 0208 row that every code holds the same way."""
    chars = []
    for cell in range(1, 95):
        try:
            ch = bytes([row + 0xA0, cell + 0xA0]).decode("euc_jp")
        except UnicodeDecodeError:
            continue
        if _same_everywhere(ch):
            chars.append(ch)
    return chars


# Full-width punctuation of prose; every one is the same in the Microsoft and
# the JIS tables (checked in _Prose).
IDEOGRAPHIC_SPACE = "\u3000"
COMMA, PERIOD = "、", "。"
QUOTES = ("「", "」")
PUNCTUATION = IDEOGRAPHIC_SPACE + COMMA + PERIOD + "「」『』（）・…！？：【】"
ITERATION_MARK = "々"          # counted as kanji
LONG_MARK = "ー"               # counted as katakana

PARTICLES = (
    "の の の の は は は が が を を を に に に で で と と も へ から まで より "
    "や など には では とは にも での への という として について によって ので "
    "のに けれど ながら ほど だけ しか こそ"
).split()
ENDINGS = (
    "た た た る る ます ました です でした だ だった である ている ていた のだ "
    "のです ません なかった ない でしょう だろう という ようだ らしい"
).split()
OKURIGANA = (
    "る る った った って い い く し す した して する される された れる "
    "られた ない かった しい たい ます まし わる える けて めた"
).split()
HIRAGANA_WORDS = (
    "これ それ あれ この その あの ここ そこ こと もの とき ところ ため よう "
    "ほど まま わけ はず さん たち いる ある なる する できる いう みる くる "
    "おく しまう もう まだ また とても すぐ よく ずっと やはり ちょっと "
    "なかなか いつも そして しかし だから それでも ただ あまり どう なぜ "
    "わたし あなた かれ みんな ひとつ ふたり いろいろ ゆっくり すこし"
).split()
SMALL_KANA = "ぁぃぅぇぉっゃゅょゎゐゑァィゥェォッャュョヮヰヱヴヵヶ"
COUNTERS = "年月日人円時分回個本枚冊歳階号"
LATIN_WORDS = "PC Web OS USB CD DVD TV NHK JR IT AI SNS URL PDF CPU LAN Wi-Fi GPS".split()
FULLWIDTH_SYMBOLS = "※○●◎△□■◆→←↑↓＊＃＆％＠"


def char_class(ch):
    """hiragana, katakana, kanji, punctuation, ascii or other."""
    u = ord(ch)
    if u < 0x80:
        return "ascii"
    if 0x3041 <= u <= 0x309F:
        return "hiragana"
    if (0x30A1 <= u <= 0x30FA) or ch == LONG_MARK:
        return "katakana"
    if 0x4E00 <= u <= 0x9FFF or ch == ITERATION_MARK:
        return "kanji"
    if ch in PUNCTUATION:
        return "punctuation"
    return "other"


def _cumulate(weights):
    total = 0.0
    out = []
    for w in weights:
        total += w
        out.append(total)
    return out


class _Draws:
    """Items of a weighted list, drawn 65536 at a time."""

    def __init__(self, rng, items, weights):
        self.rng = rng
        self.items = items
        self.cum = _cumulate(weights)
        self.batch = []

    def next(self):
        if not self.batch:
            self.batch = self.rng.choices(self.items, cum_weights=self.cum, k=65536)
        return self.batch.pop()


class _Prose:
    """Phrases (a word and its particle or ending) and lines of prose."""

    # Non-empty line lengths: a log-normal cut at MAX_LINE. With 10 % empty
    # lines, and each line ending at the sentence nearest its length, these
    # give a median of 58, a mean of 157 and one line in ten over 400 bytes.
    LINE_MU, LINE_SIGMA, MAX_LINE = 4.285, 1.44, 2700
    EMPTY = 0.10

    def __init__(self, rng):
        self.rng = rng
        for ch in PUNCTUATION + ITERATION_MARK + LONG_MARK + COUNTERS + FULLWIDTH_SYMBOLS \
                + "".join(PARTICLES + ENDINGS + OKURIGANA + HIRAGANA_WORDS):
            assert _same_everywhere(ch), ch
        # Small and obsolete kana only in the fixed words, never drawn alone.
        hiragana = [c for c in jis_row(4) if c not in SMALL_KANA]
        katakana = [c for c in jis_row(5) if c not in SMALL_KANA]
        digits_letters = jis_row(3)
        level1 = [c for r in range(16, 48) for c in jis_row(r)]
        level2 = [c for r in range(48, 85) for c in jis_row(r)]

        # Kanji by a Zipf-like frequency: a few hundred common ones carry
        # most of the text, level 2 is rare.
        rng.shuffle(level1)
        kanji = _Draws(rng, level1 + level2,
                       [1.0 / (i + 20) for i in range(len(level1))]
                       + [0.3 / len(level2)] * len(level2))
        compounds = []
        for _ in range(30000):
            n = rng.choices((1, 2, 3), (30, 55, 15))[0]
            word = "".join(kanji.next() for _ in range(n))
            if n == 2 and rng.random() < 0.01:
                word = word[0] + ITERATION_MARK
            compounds.append(word)
        loanwords = []
        for _ in range(3000):
            n = rng.choice((2, 3, 3, 4, 4, 5, 6))
            chars = rng.choices(katakana, k=n)
            if rng.random() < 0.4:
                chars.insert(rng.randrange(1, n + 1), LONG_MARK)
            loanwords.append("".join(chars))

        zipf = lambda items, s=10: _Draws(rng, items, [1.0 / (i + s) for i in range(len(items))])
        self.compound = zipf(compounds)
        self.loanword = zipf(loanwords)
        self.hiragana_word = zipf(HIRAGANA_WORDS, 3)
        self.syllable = _Draws(rng, hiragana, [1.0] * len(hiragana))
        self.particle = _Draws(rng, PARTICLES, [1.0] * len(PARTICLES))
        self.ending = _Draws(rng, ENDINGS, [1.0] * len(ENDINGS))
        self.okurigana = _Draws(rng, OKURIGANA, [1.0] * len(OKURIGANA))
        self.digits_letters = digits_letters
        self.kind = _Draws(rng, ("compound", "verb", "hiragana", "loanword", "number",
                                 "ascii", "letters", "symbol"),
                           (50, 20, 20.5, 2.0, 3, 2.2, 2.7, 0.5))

    def word(self):
        rng = self.rng
        kind = self.kind.next()
        if kind == "compound":
            return self.compound.next()
        if kind == "verb":
            return self.compound.next()[:1] + self.okurigana.next()
        if kind == "hiragana":
            if rng.random() < 0.15:
                return "".join(self.syllable.next() for _ in range(rng.randrange(2, 5)))
            return self.hiragana_word.next()
        if kind == "loanword":
            word = self.loanword.next()
            return word + "・" + self.loanword.next() if rng.random() < 0.15 else word
        if kind == "number":
            if rng.random() < 0.5:
                number = str(rng.choice((rng.randrange(1, 13), rng.randrange(1, 100),
                                         rng.randrange(1990, 2030))))
            else:
                number = "".join(rng.choice(self.digits_letters[:10])
                                 for _ in range(rng.randrange(1, 4)))
            return number + rng.choice(COUNTERS)
        if kind == "ascii":
            return rng.choice(LATIN_WORDS)
        if kind == "letters":
            return "".join(rng.choice(self.digits_letters[10:36])
                           for _ in range(rng.randrange(1, 4))) + rng.choice("社氏型版")
        return rng.choice(FULLWIDTH_SYMBOLS) + self.compound.next()

    def sentence(self, budget):
        """A sentence of phrases and commas ending in a period, of about
        budget Shift-JIS bytes at most (one phrase at least)."""
        rng = self.rng
        text = ""
        length = 0
        for _ in range(int(rng.expovariate(1 / 3.5))):
            w = self.word()
            if rng.random() < 0.04:
                w = "「" + w + "」" if rng.random() < 0.7 else "（" + w + "）"
            phrase = w + self.particle.next() + (COMMA if rng.random() < 0.35 else "")
            n = _sjis_len(phrase)
            if length + n + 8 > budget:
                break
            text += phrase
            length += n
        return text + self.word() + self.ending.next() + PERIOD

    def line_length(self):
        if self.rng.random() < self.EMPTY:
            return 0
        while True:
            n = int(math.exp(self.rng.gauss(self.LINE_MU, self.LINE_SIGMA)))
            if 1 <= n <= self.MAX_LINE:
                return n

    def line(self):
        """One line of about line_length() Shift-JIS bytes."""
        rng = self.rng
        target = self.line_length()
        if target == 0:
            return ""
        if target < 16:  # a heading
            text = ""
            while _sjis_len(text) + 2 <= target or not text:
                text += self.compound.next()[:max(1, (target - _sjis_len(text)) // 2)]
            return text
        dialogue = rng.random() < 0.2
        text = QUOTES[0] if dialogue else (IDEOGRAPHIC_SPACE if rng.random() < 0.7 else "")
        room = target - (2 if dialogue else 0)
        length = _sjis_len(text)
        while True:
            s = self.sentence(room - length)
            text += s
            length += _sjis_len(s)
            if room - length < 8:
                break
        return text + QUOTES[1] if dialogue else text


def _sjis_len(text):
    return 2 * len(text) - sum(1 for c in text if c < "\x80")


def prose_paths(directory, size):
    """{code: path} of the prose corpus of size Shift-JIS bytes."""
    return {code: os.path.join(directory, "prose-%dMB.%s" % (size // 1_000_000, code))
            for code in PROSE_CODES}


def prose_corpus(paths, size, seed=20240517):
    """Writes about size bytes of Shift-JIS prose and the same text in the
    other codes, to paths ({code: path}, as prose_paths gives). Returns the
    shape measured on the Shift-JIS file (prose_shape)."""
    params = {"kind": "prose", "size": size, "seed": seed, "version": PROSE_VERSION}
    if all(_fresh(p, params) for p in paths.values()):
        with open(_stamp_path(paths["sjis"])) as f:
            shape = json.load(f).get("shape")
        if shape:
            return shape
    rng = random.Random(seed)
    prose = _Prose(rng)
    tmp = {code: path + ".tmp" for code, path in paths.items()}
    outs = {code: open(path, "wb") for code, path in tmp.items()}
    try:
        written = 0
        while written < size:
            lines = []
            block = 0
            while block < (1 << 22) and written + block < size:
                line = prose.line()
                lines.append(line)
                block += _sjis_len(line) + 2
            text = "\n".join(lines) + "\n"
            for code, data in encode_text(text).items():
                outs[code].write(data)
            written += block
    finally:
        for out in outs.values():
            out.close()
    for code, path in paths.items():
        os.replace(tmp[code], path)
    shape = prose_shape(paths["sjis"])
    for path in paths.values():
        _stamp(path, params, {"shape": shape})
    return shape


def encode_text(text):
    """text (LF line ends) in every code, each checked by decoding it again."""
    out = {}
    for code, (codec, line_end) in PROSE_CODES.items():
        data = text.replace("\n", line_end).encode(codec)
        back = data.decode(codec)
        if line_end != "\n":
            back = back.replace(line_end, "\n")
        if back != text:
            raise AssertionError("the %s form does not decode to the text" % code)
        out[code] = data
    # The Microsoft and the JIS tables agree on every character written.
    if out["sjis"] != text.replace("\n", "\r\n").encode("shift_jis") or \
            out["euc"].decode("euc_jis_2004") != text:
        raise AssertionError("a character differs between the Shift-JIS or EUC tables")
    # Every ISO-2022-JP line ends in ASCII.
    for line in out["jis"].split(b"\n"):
        if b"\x1b" in line and not line.endswith(b"\x1b(B") and \
                line.rfind(b"\x1b$B") > line.rfind(b"\x1b(B"):
            raise AssertionError("an ISO-2022-JP line ends outside ASCII: %r" % line[-20:])
    return out


def prose_shape(sjis_path):
    """Shares of the character classes (line ends left out) and the line
    lengths in Shift-JIS bytes (line end left out) of a CR LF file."""
    counts = collections.Counter()
    lengths = []

    def take(part):
        lines = part.split(b"\r\n")
        if lines[-1] == b"":
            lines.pop()
        lengths.extend(len(line) for line in lines)
        counts.update(part.replace(b"\r\n", b"").decode("cp932"))

    with open(sjis_path, "rb") as f:
        rest = b""
        for block in iter(lambda: f.read(1 << 24), b""):
            data = rest + block
            cut = data.rfind(b"\n") + 1
            take(data[:cut])
            rest = data[cut:]
        take(rest)
    classes = collections.Counter()
    for ch, n in counts.items():
        classes[char_class(ch)] += n
    total = sum(classes.values())
    lengths.sort()
    n = len(lengths)
    return {
        "characters": total,
        "percent": {k: round(100.0 * v / total, 2) for k, v in sorted(classes.items())},
        "lines": n,
        "median_bytes": lengths[n // 2] if n % 2 else (lengths[n // 2 - 1] + lengths[n // 2]) / 2,
        "mean_bytes": round(sum(lengths) / n, 1),
        "percent_empty": round(100.0 * bisect.bisect_right(lengths, 0) / n, 2),
        "percent_over_400": round(100.0 * (n - bisect.bisect_right(lengths, 400)) / n, 2),
        "longest_bytes": lengths[-1],
    }


def regular_files(tree):
    """Regular files of tree, sorted by path, without following links."""
    found = []
    for top, dirs, files in os.walk(tree):
        dirs.sort()
        for name in files:
            path = os.path.join(top, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    found.sort()
    return found


def header_text(path, tree, size):
    """Writes size bytes (cut at a line end) of the tree's files, repeated."""
    params = {"kind": "headers", "tree": tree, "size": size, "version": GENERATOR_VERSION}
    if _fresh(path, params):
        return
    files = regular_files(tree)
    if not files:
        raise RuntimeError("no files under " + tree)
    tmp = path + ".tmp"
    written = 0
    with open(tmp, "wb") as out:
        while written < size:
            for name in files:
                try:
                    with open(name, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if not data:
                    continue
                if not data.endswith(b"\n"):
                    data += b"\n"
                if written + len(data) >= size:
                    cut = data.rfind(b"\n", 0, size - written)
                    data = data[:cut + 1] if cut >= 0 else b""
                    out.write(data)
                    written = size
                    break
                out.write(data)
                written += len(data)
    os.replace(tmp, path)
    _stamp(path, params)


def empty_files(directory, count):
    """A directory holding exactly count empty files."""
    params = {"kind": "empty", "count": count, "version": GENERATOR_VERSION}
    if os.path.isdir(directory) and _fresh(directory, params):
        try:
            if len(os.listdir(directory)) == count:
                return
        except OSError:
            pass
    if os.path.isdir(directory):
        for name in os.listdir(directory):
            os.unlink(os.path.join(directory, name))
    else:
        os.makedirs(directory)
    width = len(str(count - 1))
    for i in range(count):
        fd = os.open(os.path.join(directory, "file%0*d.txt" % (width, i)),
                     os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.close(fd)
    _stamp(directory, params)


def small_file_tree(directory, source, count, seed=20261225):
    """A tree of count small files cut at line ends from the text file
    source, shaped like a source tree: directories two or three levels deep
    holding 10 to 100 files each, sizes drawn around a few kilobytes with a
    long tail (a few hundred kilobytes at most)."""
    params = {"kind": "small-files", "source": os.path.abspath(source), "count": count,
              "seed": seed, "version": GENERATOR_VERSION}
    if os.path.isdir(directory) and _fresh(directory, params):
        return
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    rng = random.Random(seed)
    tmp = directory.rstrip("/") + ".tmp"
    if os.path.isdir(tmp):
        shutil.rmtree(tmp)
    with open(source, "rb") as f:
        text = f.read(400 * 1000 * 1000)
    at = 0
    made = 0
    top = 0
    while made < count:
        for sub in range(rng.randint(2, 8)):
            level = [tmp, "lib%02d" % top, "part%d" % sub]
            if rng.random() < 0.4:
                level.append("inner")
            path = os.path.join(*level)
            os.makedirs(path, exist_ok=True)
            for i in range(min(rng.randint(10, 100), count - made)):
                size = min(int(rng.lognormvariate(8.5, 1.1)), 300000)
                end = text.find(b"\n", at + size)
                if end < 0:
                    at, end = 0, text.find(b"\n", size)
                with open(os.path.join(path, "file%03d.%s" % (i, rng.choice("chtx"))), "wb") as f:
                    f.write(text[at:end + 1])
                at = end + 1
                made += 1
        top += 1
    os.replace(tmp, directory)
    _stamp(directory, params)


def archive_tree(directory, archive, copies):
    """The texts of archive (a tar file, compressed or not) unpacked into
    directory/copy00, then copied to copy01 ... up to copies directories:
    many files in deep and narrow directories, as a text archive keeps them."""
    params = {"kind": "archive-tree", "archive": os.path.abspath(archive),
              "archive_bytes": os.path.getsize(archive), "copies": copies,
              "version": GENERATOR_VERSION}
    if os.path.isdir(directory) and _fresh(directory, params):
        return
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    tmp = directory.rstrip("/") + ".tmp"
    if os.path.isdir(tmp):
        shutil.rmtree(tmp)
    first = os.path.join(tmp, "copy00")
    os.makedirs(first)
    subprocess.run(["tar", "-xf", os.path.abspath(archive), "-C", first], check=True)
    for i in range(1, copies):
        shutil.copytree(first, os.path.join(tmp, "copy%02d" % i), symlinks=True)
    os.replace(tmp, directory)
    _stamp(directory, params)


# The codes of the mixed tree, in the order the rule below cycles through.
MIXED_CODES = ("sjis", "euc", "utf8", "jis")


def mixed_code(index, copy):
    """The code of the text at index (in path order) in copy number copy:
    a quarter of each copy in each code, and every text in every code
    across four copies."""
    return MIXED_CODES[(index + copy) % len(MIXED_CODES)]


def mixed_tree(directory, archive, copies, jtconv):
    """The archive-shaped tree again, its texts in four codes: in copy c the
    text at index i (the sorted paths of one copy) is written in
    mixed_code(i, c), converted from the archive's Shift-JIS by jtconv
    (`jtconv -i sjis -o CODE`, so EUC, UTF-8 and ISO-2022-JP end lines
    with LF). A text that jtconv reports a loss for stays Shift-JIS.
    Returns {path relative to a copy: [code of copy 0, 1, ...]}."""
    params = {"kind": "mixed-tree", "archive": os.path.abspath(archive),
              "archive_bytes": os.path.getsize(archive), "copies": copies,
              "jtconv_sha256": sha256(jtconv), "version": GENERATOR_VERSION}
    if os.path.isdir(directory) and _fresh(directory, params):
        with open(_stamp_path(directory)) as f:
            layout = json.load(f).get("layout")
        if layout:
            return layout
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    tmp = directory.rstrip("/") + ".tmp"
    source = directory.rstrip("/") + ".src"
    for path in (tmp, source):
        if os.path.isdir(path):
            shutil.rmtree(path)
    os.makedirs(source)
    subprocess.run(["tar", "-xf", os.path.abspath(archive), "-C", source], check=True)
    names = [os.path.relpath(p, source) for p in regular_files(source)]
    forms = {}      # relative path -> {code: bytes}
    kept = []       # (relative path, code) left in Shift-JIS
    for name in names:
        path = os.path.join(source, name)
        with open(path, "rb") as f:
            forms[name] = {"sjis": f.read()}
        for code in MIXED_CODES[1:]:
            r = subprocess.run([jtconv, "-i", "sjis", "-o", code, path], capture_output=True)
            if r.returncode == 2:
                kept.append((name, code))
            elif r.returncode != 0 or r.stderr:
                raise RuntimeError("jtconv -o %s %s: exit %d, %r"
                                   % (code, path, r.returncode, r.stderr[:200]))
            else:
                forms[name][code] = r.stdout
    index = {name: i for i, name in enumerate(names)}
    layout = {name: [] for name in names}
    for copy in range(copies):
        def write(src, dst, copy=copy):
            name = os.path.relpath(src, source)
            code = mixed_code(index[name], copy)
            if code not in forms[name]:
                code = "sjis"
            layout[name].append(code)
            with open(dst, "wb") as f:
                f.write(forms[name][code])
        shutil.copytree(source, os.path.join(tmp, "copy%02d" % copy), symlinks=True,
                        copy_function=write)
    shutil.rmtree(source)
    os.replace(tmp, directory)
    counts = collections.Counter(code for codes in layout.values() for code in codes)
    _stamp(directory, params, {"layout": layout, "files_by_code": dict(sorted(counts.items())),
                               "kept_in_sjis": kept})
    return layout


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 22)
            if not block:
                break
            h.update(block)
    return h.hexdigest()


def _stamp_path(path):
    return path.rstrip("/") + ".stamp"


def _stamp(path, params, extra=None):
    info = dict(params, **(extra or {}))
    if os.path.isfile(path):
        info["bytes"] = os.path.getsize(path)
    with open(_stamp_path(path), "w") as f:
        json.dump(info, f, sort_keys=True)


def _fresh(path, params):
    try:
        with open(_stamp_path(path)) as f:
            info = json.load(f)
    except (OSError, ValueError):
        return False
    if not os.path.exists(path):
        return False
    if os.path.isfile(path) and info.get("bytes") != os.path.getsize(path):
        return False
    return all(info.get(k) == v for k, v in params.items())
