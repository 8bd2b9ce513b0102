"""Deterministic test data for bench/run.py.

- A Japanese corpus in Shift-JIS with CR LF line ends and its EUC twin with
  LF line ends: JIS X 0208 kanji and kana in a word-like mix, ASCII words and
  digits, some half-width katakana, lines of 20 to 120 bytes (Shift-JIS,
  line end included). Every double-byte character is a defined JIS X 0208
  character of rows 1 to 84, so its Shift-JIS and EUC forms are linked by
  the plain row-cell arithmetic. The twin is built from the same draws, so
  the EUC file is exactly what a correct conversion of the Shift-JIS file
  writes, and the other way round.
- One large file of C header text: the regular files of a tree, in sorted
  order, repeated until the size is reached.
- A directory of empty files for the walk.

Each file is written under a temporary name and renamed when complete; a
small stamp beside it records the parameters, so a second run reuses it.
"""

import hashlib
import json
import os
import random

GENERATOR_VERSION = 1


# ---- JIS X 0208 characters --------------------------------------------------

def jis_to_sjis(j1, j2):
    """Shift-JIS bytes of the JIS row-cell code j1, j2 (0x21..0x7E each)."""
    t = j2 + 0x1F if j1 & 1 else j2 + 0x7D
    if t > 0x7E:
        t += 1
    h = j1 + 0xE1 if j1 < 0x5F else j1 + 0x161
    return bytes([((h * 128) & 0xFF00) >> 8, t])


def jis_characters():
    """{row: [(sjis, euc), ...]} for every defined character of rows 1-84.

    A character is taken only when Python's codecs agree with the
    arithmetic: the EUC pair decodes, and the character encodes to exactly
    the arithmetic Shift-JIS pair and back.
    """
    rows = {}
    for row in range(1, 85):
        for cell in range(1, 95):
            euc = bytes([row + 0xA0, cell + 0xA0])
            try:
                char = euc.decode("euc_jp")
            except UnicodeDecodeError:
                continue
            sjis = jis_to_sjis(row + 0x20, cell + 0x20)
            try:
                if char.encode("shift_jis") != sjis or sjis.decode("shift_jis") != char:
                    continue
            except UnicodeError:
                continue
            rows.setdefault(row, []).append((sjis, euc))
    return rows


def _pair(rows, row, cell):
    """The (sjis, euc) pair of a row-cell position, which must be defined."""
    euc = bytes([row + 0xA0, cell + 0xA0])
    for item in rows[row]:
        if item[1] == euc:
            return item
    raise ValueError("undefined JIS X 0208 position %d-%d" % (row, cell))


ASCII_WORDS = (
    "the of and to in is for on with as by at from data file system user "
    "server client error code value table index list page type name time "
    "date version update release build test config path line text size "
    "mode flag status input output buffer stream memory cache network host "
    "port http https www html json xml api url id ok ng no yes on off max "
    "min sum avg total count PDF CSV OS CPU GPU USB LAN WAN PC IT AI DB SQL "
    "Linux Windows macOS Android iPhone Tokyo Osaka Kyoto Japan JR NHK TV "
    "Web Mail Excel Word Zoom Slack GitHub Google Amazon Sony Toyota Honda"
).split()


class _Vocabulary:
    """Words in both encodings, with weights, drawn once from a seeded rng."""

    def __init__(self, rng):
        rows = jis_characters()
        self.rows = rows
        kanji1 = [c for r in range(16, 48) for c in rows.get(r, [])]
        kanji2 = [c for r in range(48, 85) for c in rows.get(r, [])]
        hira = rows[4]
        kata = rows[5]
        long_mark = _pair(rows, 1, 0x1C)  # the katakana prolonged sound mark
        self.comma = _pair(rows, 1, 2)
        self.period = _pair(rows, 1, 3)
        brackets = [(_pair(rows, 1, 0x36), _pair(rows, 1, 0x37)),  # corner brackets
                    (_pair(rows, 1, 0x2A), _pair(rows, 1, 0x2B)),  # parentheses
                    (_pair(rows, 1, 0x38), _pair(rows, 1, 0x39))]  # white corner brackets
        self.brackets = brackets
        symbols = rows[1] + rows[2]
        fullwidth_alnum = rows[3]
        greek_cyrillic = rows[6] + rows[7]

        # Kanji by a Zipf-like frequency: a few hundred common ones carry
        # most of the text, level 2 is rare.
        rng.shuffle(kanji1)
        k1_weights = [1.0 / (i + 20) for i in range(len(kanji1))]
        k2_weights = [0.02 / len(kanji2)] * len(kanji2)
        kanji = kanji1 + kanji2
        kanji_cum = _cumulate(k1_weights + k2_weights)

        def join(chars):
            return (b"".join(c[0] for c in chars), b"".join(c[1] for c in chars))

        words = []     # (sjis, euc)
        weights = []

        def add(word, weight):
            words.append(word)
            weights.append(weight)

        # Kanji compounds.
        for _ in range(30000):
            n = rng.choices((1, 2, 3, 4), (30, 50, 15, 5))[0]
            add(join(rng.choices(kanji, cum_weights=kanji_cum, k=n)), 1.0)
        # Kanji with okurigana, and hiragana function words.
        particles = ["の", "は", "を", "に", "が", "て", "で", "と", "も", "へ",
                     "から", "まで", "より", "です", "ます", "した", "する",
                     "され", "ない", "こと", "もの", "ため", "よう", "として",
                     "について", "による", "において", "でした", "ました"]
        for p in particles:
            add((p.encode("shift_jis"), p.encode("euc_jp")), 60.0)
        for _ in range(3000):
            n = rng.choice((1, 2, 3, 4, 5))
            add(join(rng.choices(hira, k=n)), 1.0)
        # Katakana loanwords, some with the long mark.
        for _ in range(6000):
            n = rng.choice((2, 3, 3, 4, 4, 5, 6))
            chars = rng.choices(kata, k=n)
            if rng.random() < 0.4:
                chars.insert(rng.randrange(1, n + 1), long_mark)
            add(join(chars), 1.2)
        # ASCII words and numbers, with the blanks around them.
        for w in ASCII_WORDS:
            b = (" " + w + " ").encode("ascii") if rng.random() < 0.5 else w.encode("ascii")
            add((b, b), 6.0)
        for _ in range(2000):
            b = str(rng.choice((rng.randrange(10), rng.randrange(100),
                                rng.randrange(10000), rng.randrange(2000, 2030)))).encode()
            add((b, b), 2.0)
        for _ in range(300):
            b = ("%d.%d%%" % (rng.randrange(100), rng.randrange(10))).encode()
            add((b, b), 1.0)
        # Half-width katakana (JIS X 0201): one byte in Shift-JIS, 0x8E and
        # the byte in EUC.
        for _ in range(2000):
            n = rng.choice((2, 3, 4, 5, 6))
            bs = bytes(rng.randrange(0xA6, 0xE0) for _ in range(n))
            add((bs, b"".join(b"\x8e" + bytes([c]) for c in bs)), 0.5)
        # Full-width digits and letters, symbols, Greek and Cyrillic.
        for _ in range(1000):
            add(join(rng.choices(fullwidth_alnum, k=rng.choice((1, 2, 3, 4)))), 0.5)
        for c in symbols:
            add(c, 1.0)
        for c in greek_cyrillic:
            add(c, 0.05)

        self.words = words
        self.cum = _cumulate(weights)
        for sjis, euc in words:
            assert sjis.decode("shift_jis") == euc.decode("euc_jp"), (sjis, euc)


def _cumulate(weights):
    total = 0.0
    out = []
    for w in weights:
        total += w
        out.append(total)
    return out


def japanese_corpus(sjis_path, euc_path, size, seed=20240517):
    """Writes about size bytes of Shift-JIS (CR LF) and the EUC (LF) twin."""
    params = {"kind": "japanese", "size": size, "seed": seed, "version": GENERATOR_VERSION}
    if _fresh(sjis_path, params) and _fresh(euc_path, params):
        return
    rng = random.Random(seed)
    vocab = _Vocabulary(rng)
    words = vocab.words
    nwords = len(words)
    comma, period = vocab.comma, vocab.period
    min_line, max_line = 20, 120

    tmp_s, tmp_e = sjis_path + ".tmp", euc_path + ".tmp"
    written = 0
    with open(tmp_s, "wb") as out_s, open(tmp_e, "wb") as out_e:
        pending_s, pending_e = [], []
        draws, pos = [], 0
        while written < size:
            # One line: its length first, then words until it is full.
            limit = int(rng.triangular(min_line, max_line, 55))
            room = limit - 2          # CR LF
            parts_s, parts_e = [], []
            length = 0
            since_punct = 0
            while True:
                if pos == len(draws):
                    draws = rng.choices(range(nwords), cum_weights=vocab.cum, k=65536)
                    pos = 0
                s, e = words[draws[pos]]
                pos += 1
                if since_punct >= 4 and length + 2 <= room and rng.random() < 0.35:
                    p = period if rng.random() < 0.4 else comma
                    parts_s.append(p[0])
                    parts_e.append(p[1])
                    length += 2
                    since_punct = 0
                    continue
                if length + len(s) > room:
                    break
                if len(s) >= 4 and length + len(s) + 4 <= room and rng.random() < 0.03:
                    o, c = rng.choice(vocab.brackets)
                    s, e = o[0] + s + c[0], o[1] + e + c[1]
                parts_s.append(s)
                parts_e.append(e)
                length += len(s)
                since_punct += 1
            # Too short (a long word did not fit): pad with digits.
            while length < min_line - 2:
                parts_s.append(b"0")
                parts_e.append(b"0")
                length += 1
            line_s = b"".join(parts_s)
            line_e = b"".join(parts_e)
            pending_s.append(line_s + b"\r\n")
            pending_e.append(line_e + b"\n")
            written += len(line_s) + 2
            if len(pending_s) >= 20000:
                out_s.write(b"".join(pending_s))
                out_e.write(b"".join(pending_e))
                pending_s, pending_e = [], []
        out_s.write(b"".join(pending_s))
        out_e.write(b"".join(pending_e))
    os.replace(tmp_s, sjis_path)
    os.replace(tmp_e, euc_path)
    _stamp(sjis_path, params)
    _stamp(euc_path, params)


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


def _stamp(path, params):
    info = dict(params)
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
