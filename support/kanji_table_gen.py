#!/usr/bin/env python3
"""Writes support/kanji_table_data.cpp, the tables that support/kanji_table.h
declares, from glibc's WINDOWS-31J and EUC-JP-MS charmaps and the East Asian
Width of Python's unicodedata.

    python3 support/kanji_table_gen.py [--charmaps DIR] [--output FILE]

The charmaps are read as glibc writes them: a line `<Uxxxx> /xHH/xHH name`
maps both ways, a line that starts with %IRREVERSIBLE% only reads (its bytes
read as the character, the character is written elsewhere), `<U..>..<U..>`
is a range whose last byte counts up, other % lines are comments, and the
WIDTH section after END CHARMAP is not mapping. Whatever the charmaps hold
that the tables cannot express stops the generator with a message: a changed
charmap must be looked at, not silently tabled.
"""

import argparse
import gzip
import os
import re
import sys
import unicodedata

USER_DEFINED = range(0xE000, 0xE758)
SJIS_LEADS = [*range(0x81, 0xA0), *range(0xE0, 0xFD)]
SJIS_TRAILS = range(0x40, 0x100)

# Text made on Unix holds JIS's own characters where the code page has others
# of the same look. Both code sets take them, in the cell of the code page's
# character: (character, the character whose cell it takes, code sets).
ACCEPTED = [
    (0x00A2, 0xFFE0, ("sjis", "euc")),  # cent sign
    (0x00A3, 0xFFE1, ("sjis", "euc")),  # pound sign
    (0x00A5, 0x005C, ("sjis", "euc")),  # yen sign, JIS X 0201's 5C
    (0x00AC, 0xFFE2, ("sjis", "euc")),  # not sign
    (0x2014, 0x2015, ("sjis", "euc")),  # em dash
    (0x2016, 0x2225, ("sjis", "euc")),  # double vertical line
    (0x203E, 0x007E, ("sjis", "euc")),  # overline, JIS X 0201's 7E
    (0x2212, 0xFF0D, ("sjis", "euc")),  # minus sign
    (0x301C, 0xFF5E, ("sjis", "euc")),  # wave dash
    # JIS X 0212's broken bar (8F A2 C3), which EUC-JP-MS reads as U+FFE4;
    # the code page has no broken bar of its own.
    (0x00A6, 0xFFE4, ("euc",)),
]


class CharmapError(Exception):
    pass


# ---- reading a charmap -------------------------------------------------------


def open_text(path):
    if path.endswith(".gz"):
        return gzip.open(path, "rt", encoding="ascii")
    return open(path, encoding="ascii")


def parse_bytes(text, escape, where):
    """The byte sequence of `/x8f/xa2/xc3` (also /dNNN and /NNN octal)."""
    one = re.escape(escape) + r"(?:x([0-9A-Fa-f]{2})|d([0-9]{1,3})|([0-7]{1,3}))"
    if not re.fullmatch(f"(?:{one})+", text):
        raise CharmapError(f"{where}: cannot read the bytes {text!r}")
    out = bytearray()
    for m in re.finditer(one, text):
        hexa, dec, octal = m.groups()
        value = int(hexa, 16) if hexa else int(dec) if dec else int(octal, 8)
        if value > 0xFF:
            raise CharmapError(f"{where}: byte {m.group(0)} is above 255")
        out.append(value)
    return bytes(out)


def read_charmap(path):
    """(reads, writes): bytes -> code point for every entry, code point ->
    bytes for the entries that are not marked irreversible."""
    comment, escape = "%", "/"
    reads, writes = {}, {}
    state = "header"
    name = os.path.basename(path)
    with open_text(path) as f:
        for number, line in enumerate(f, 1):
            where = f"{name}:{number}"
            words = line.split()
            if state == "header":
                if len(words) == 2 and words[0] == "<comment_char>":
                    comment = words[1]
                elif len(words) == 2 and words[0] == "<escape_char>":
                    escape = words[1]
                elif words == ["CHARMAP"]:
                    state = "map"
                continue
            if words == ["END", "CHARMAP"]:
                state = "end"
                break
            text = line.strip()
            marker = f"{comment}IRREVERSIBLE{comment}"
            irreversible = text.startswith(marker)
            if irreversible:
                text = text[len(marker):]
            elif not text or text.startswith(comment):
                continue
            for u, seq in parse_entry(text, escape, where):
                if seq in reads:
                    raise CharmapError(f"{where}: {seq.hex(' ')} is read twice")
                reads[seq] = u
                if not irreversible:
                    if u in writes:
                        raise CharmapError(f"{where}: U+{u:04X} is written twice")
                    writes[u] = seq
    if state != "end":
        raise CharmapError(f"{name}: no CHARMAP ... END CHARMAP section")
    return reads, writes


def parse_entry(text, escape, where):
    """The (code point, bytes) pairs of one entry line."""
    m = re.match(r"<U([0-9A-Fa-f]{4,8})>(?:(\.+)<U([0-9A-Fa-f]{4,8})>)?\s+(\S+)", text)
    if not m:
        raise CharmapError(f"{where}: cannot read {text!r}")
    first = int(m.group(1), 16)
    seq = parse_bytes(m.group(4), escape, where)
    if not seq:
        raise CharmapError(f"{where}: no bytes")
    if m.group(2) is None:
        return [(first, seq)]
    if m.group(2) != "..":
        raise CharmapError(f"{where}: only the hexadecimal range `..` is understood")
    last = int(m.group(3), 16)
    if last < first or seq[-1] + last - first > 0xFF:
        raise CharmapError(f"{where}: the range does not fit its last byte")
    return [(u, seq[:-1] + bytes([seq[-1] + u - first])) for u in range(first, last + 1)]


# ---- the code sets -----------------------------------------------------------


def sjis_index(lead, trail):
    row = lead - 0x81 if lead < 0xE0 else lead - 0xE0 + 31
    return row * len(SJIS_TRAILS) + trail - SJIS_TRAILS.start


def jis_to_sjis(row, cell):
    """The Shift-JIS twin of a JIS row and cell (1-94), as kanji_code.h."""
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    if row % 2:
        trail = cell + 0x3F + (cell >= 64)
    else:
        trail = cell + 0x9E
    return bytes([lead, trail])


def sjis_rank(seq):
    """The place of a Shift-JIS pair among duplicates: the lowest is written,
    3 never."""
    lead = seq[0]
    if lead == 0x87:
        return 1  # NEC row 13
    if lead in (0xED, 0xEE):
        return 3  # NEC-selected IBM extensions
    if lead >= 0xFA:
        return 2  # IBM extensions
    return 0  # JIS X 0208, user-defined


def check_ascii(reads, writes, name):
    for b in range(0x80):
        if reads.get(bytes([b])) != b or writes.get(b) != bytes([b]):
            raise CharmapError(f"{name}: {b:02X} is not ASCII both ways")


def sjis_form(seq, where):
    if len(seq) == 1 and seq[0] >= 0x80:
        return seq[0]
    if len(seq) == 2 and seq[0] in SJIS_LEADS and seq[1] in SJIS_TRAILS:
        return seq[0] << 8 | seq[1]
    raise CharmapError(f"{where}: {seq.hex(' ')} is no Shift-JIS form")


def euc_form(seq, where):
    if len(seq) == 1 and seq[0] >= 0x80 and seq[0] not in (0x8E, 0x8F):
        return seq[0]
    if len(seq) == 2 and seq[0] == 0x8E and 0xA1 <= seq[1] <= 0xDF:
        return 0x8E00 | seq[1]
    if len(seq) == 2 and 0xA1 <= seq[0] <= 0xFE and 0xA1 <= seq[1] <= 0xFE:
        return seq[0] << 8 | seq[1]
    if len(seq) == 3 and seq[0] == 0x8F and 0xA1 <= seq[1] <= 0xFE and 0xA1 <= seq[2] <= 0xFE:
        return (seq[1] & 0x7F) << 8 | seq[2]
    raise CharmapError(f"{where}: {seq.hex(' ')} is no EUC form")


def euc_row(seq):
    """The JIS row of an EUC pair or 8F sequence, else None."""
    if len(seq) == 2 and seq[0] >= 0xA1:
        return seq[0] - 0xA0
    if len(seq) == 3:
        return seq[1] - 0xA0
    return None


def sjis_tables(reads, writes):
    """The reading table of Shift-JIS pairs and the written forms."""
    to_ucs = [0] * (len(SJIS_LEADS) * len(SJIS_TRAILS))
    pairs_of = {}
    check_ascii(reads, writes, "WINDOWS-31J")
    for seq, u in reads.items():
        if len(seq) == 1 and seq[0] < 0x80:
            continue
        form = sjis_form(seq, "WINDOWS-31J")
        if form > 0xFF:
            to_ucs[sjis_index(*seq)] = u
            pairs_of.setdefault(u, []).append(seq)
    user = [bytes([lead, trail]) for lead in range(0xF0, 0xFA) for trail in SJIS_TRAILS
            if trail not in (0x7F, 0xFD, 0xFE, 0xFF)]
    if [reads.get(seq) for seq in user] != list(USER_DEFINED):
        raise CharmapError("WINDOWS-31J: F040-F9FC do not read as U+E000-U+E757")
    forms = {}
    for u, seq in writes.items():
        if u < 0x80:
            continue
        forms[u] = sjis_form(seq, "WINDOWS-31J")
    # Among duplicates: JIS X 0208 first, then NEC row 13, then the IBM
    # extensions, never the NEC-selected rows.
    for u, pairs in pairs_of.items():
        best = min(pairs, key=sjis_rank)
        if writes.get(u) != best or sjis_rank(best) == 3:
            raise CharmapError(f"WINDOWS-31J: U+{u:04X} is not written as {best.hex(' ')}, "
                               f"the first of its {len(pairs)} pairs")
    return to_ucs, forms


def euc_tables(reads, writes, sjis_reads):
    """The reading table of 8F sequences and the written forms; checks that
    the two-byte rows 1-84 read as their Shift-JIS twins."""
    check_ascii(reads, writes, "EUC-JP-MS")
    for row in range(1, 85):
        for cell in range(1, 95):
            seq = bytes([row + 0xA0, cell + 0xA0])
            twin = jis_to_sjis(row, cell)
            if reads.get(seq) != sjis_reads.get(twin):
                raise CharmapError(f"EUC-JP-MS: {seq.hex(' ')} does not read as its "
                                   f"Shift-JIS twin {twin.hex(' ')}")
    to_ucs = [0] * (94 * 94)
    for seq, u in reads.items():
        if len(seq) == 3 and euc_row(seq) <= 84:
            euc_form(seq, "EUC-JP-MS")
            to_ucs[(seq[1] - 0xA1) * 94 + seq[2] - 0xA1] = u
    forms = {}
    for u, seq in writes.items():
        if u < 0x80:
            continue
        row = euc_row(seq)
        # Rows 85-94 are EUC-JP-MS's place for the user-defined characters,
        # which EUC text shares with no other system; here they hold nothing.
        if (u in USER_DEFINED) != (row is not None and row >= 85):
            raise CharmapError(f"EUC-JP-MS: U+{u:04X} is written as {seq.hex(' ')}")
        if u not in USER_DEFINED:
            forms[u] = euc_form(seq, "EUC-JP-MS")
    return to_ucs, forms


def add_accepted(forms, code_set):
    for u, like, code_sets in ACCEPTED:
        if code_set not in code_sets:
            continue
        twin = like if like < 0x80 else forms.get(like)
        if u in forms or not twin:
            raise CharmapError(f"{code_set}: U+{u:04X} already has a form, or U+{like:04X} none")
        forms[u] = twin


# Unicode gives unassigned code points East Asian Width N, but W in these
# blocks and planes; CPython's unicodedata says F for every unassigned one.
UNASSIGNED_WIDE = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
                   (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]


def is_wide(u):
    if unicodedata.category(chr(u)) == "Cn":
        return any(first <= u <= last for first, last in UNASSIGNED_WIDE)
    return unicodedata.east_asian_width(chr(u)) in ("W", "F")


def wide_ranges():
    ranges = []
    for u in range(0x110000):
        if not is_wide(u):
            continue
        if ranges and ranges[-1][1] == u - 1:
            ranges[-1][1] = u
        else:
            ranges.append([u, u])
    return ranges


# ---- writing C++ -------------------------------------------------------------


def value_lines(values, per_line, label, fmt="0x{:04X}"):
    """Lines of `per_line` values, each led by the label of its first."""
    lines = []
    for i in range(0, len(values), per_line):
        chunk = ", ".join(fmt.format(*v) if isinstance(v, tuple) else fmt.format(v)
                          for v in values[i:i + per_line])
        lines.append(f"    /* {label(i)} */ {chunk},")
    return lines


def sjis_lead_note(lead, cells):
    if not any(cells):
        return "no character"
    if lead == 0x87:
        return "NEC row 13"
    if lead in (0xED, 0xEE):
        return "NEC-selected IBM extensions"
    if 0xF0 <= lead <= 0xF9:
        return "user-defined"
    if lead >= 0xFA:
        return "IBM extensions"
    row = 2 * (lead - 0x81 if lead < 0xE0 else lead - 0xE0 + 31) + 1
    return f"JIS X 0208 rows {row}-{row + 1}"


def emit(out, sjis_to_ucs, euc3_to_ucs, sjis_forms, euc_forms, wide):
    w = out.append
    w("// Generated by support/kanji_table_gen.py from glibc's WINDOWS-31J and")
    w("// EUC-JP-MS charmaps and the East Asian Width of Unicode "
      f"{unicodedata.unidata_version}; do not edit.")
    w("// Regenerate with: python3 support/kanji_table_gen.py")
    w("")
    w('#include "support/kanji_table.h"')
    w("")
    w("#include <iterator>")
    w("")

    w("const uint16_t sjis_to_ucs[sjis_lead_count * sjis_trail_count] = {")
    n = len(SJIS_TRAILS)
    for lead in SJIS_LEADS:
        row = sjis_to_ucs[sjis_index(lead, 0x40):sjis_index(lead, 0x40) + n]
        w(f"    // {lead:02X}: {sjis_lead_note(lead, row)}")
        out.extend(value_lines(row, 16, lambda i, lead=lead: f"{lead:02X}{i + 0x40:02X}"))
    w("};")
    w("")

    w("const uint16_t euc3_to_ucs[94 * 94] = {")
    for b2 in range(0xA1, 0xFF):
        start = (b2 - 0xA1) * 94
        row = euc3_to_ucs[start:start + 94]
        note = ("no character" if not any(row)
                else "IBM extensions" if b2 >= 0xF3 else "JIS X 0212")
        w(f"    // 8F {b2:02X}: row {b2 - 0xA0}, {note}")
        out.extend(value_lines(row, 16, lambda i, b2=b2: f"{b2:02X}{i + 0xA1:02X}"))
    w("};")
    w("")

    pages = sorted({u >> 8 for u in sjis_forms} | {u >> 8 for u in euc_forms})
    page_index = [0] * 256
    for i, page in enumerate(pages, 1):
        page_index[page] = i
    w("const uint8_t ucs_page[256] = {")
    out.extend(value_lines(page_index, 16, lambda i: f"U+{i:02X}xx", "{:3d}"))
    w("};")
    w("")
    w("const ucs_forms ucs_form_pages[][256] = {")
    w("    {},")
    for page in pages:
        w(f"    // {pages.index(page) + 1}: U+{page:02X}00-U+{page:02X}FF {{sjis, euc}}")
        w("    {")
        forms = [(sjis_forms.get(u, 0), euc_forms.get(u, 0))
                 for u in range(page << 8, (page + 1) << 8)]
        lines = value_lines(forms, 8, lambda i, page=page: f"{page:02X}{i:02X}",
                            "{{0x{:04X},0x{:04X}}}")
        out.extend("    " + line for line in lines)
        w("    },")
    w("};")
    w("")

    w("const ucs_range wide_ranges[] = {")
    out.extend(value_lines([tuple(r) for r in wide], 6, lambda i: f"{i:3d}",
                           "{{0x{:04X}, 0x{:04X}}}"))
    w("};")
    w("")
    w("const size_t wide_range_count = std::size(wide_ranges);")


def charmap_path(charmaps, name):
    for path in (os.path.join(charmaps, name + ".gz"), os.path.join(charmaps, name)):
        if os.path.exists(path):
            return path
    raise CharmapError(f"no charmap {name} in {charmaps} (Debian's locales package has them)")


def generate(charmaps):
    cp932_reads, cp932_writes = read_charmap(charmap_path(charmaps, "WINDOWS-31J"))
    euc_reads, euc_writes = read_charmap(charmap_path(charmaps, "EUC-JP-MS"))
    sjis_to_ucs, sjis_forms = sjis_tables(cp932_reads, cp932_writes)
    euc3_to_ucs, euc_forms = euc_tables(euc_reads, euc_writes, cp932_reads)
    add_accepted(sjis_forms, "sjis")
    add_accepted(euc_forms, "euc")
    out = []
    emit(out, sjis_to_ucs, euc3_to_ucs, sjis_forms, euc_forms, wide_ranges())
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--charmaps", default="/usr/share/i18n/charmaps",
                        help="the directory of WINDOWS-31J and EUC-JP-MS (.gz or plain)")
    parser.add_argument("--output", default=os.path.join(here, "kanji_table_data.cpp"),
                        help="the file to write (default: %(default)s)")
    args = parser.parse_args()
    try:
        text = generate(args.charmaps)
    except (CharmapError, OSError) as e:
        print(f"kanji_table_gen.py: {e}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="ascii") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
