#include "convert/guess.h"

#include "convert/euc.h"
#include "convert/input_reader.h"
#include "convert/jis.h"
#include "convert/options.h"
#include "convert/sjis.h"
#include "convert/utf8.h"
#include "support/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace convert {

namespace {

// Skips ASCII eight bytes a step: most text is long runs of it or none.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint64_t high = word & 0x8080808080808080u;
        if (high != 0)
            return p + __builtin_ctzll(high) / 8;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

template <unit (*read)(const unsigned char*, const unsigned char*)>
const unsigned char* count_read_units(uint64_t* malformed, const unsigned char* p,
                                      const unsigned char* end)
{
    uint64_t n = 0;
    while (p < end) {
        if (*p < 0x80) {
            p = skip_ascii(p + 1, end);
            continue;
        }
        unit u = read(p, end);
        if (u.length == 0)
            break;
        n += u.ucs == no_char;
        p += u.length;
    }
    *malformed += n;
    return p;
}

// As the conversion from JIS into UTF-8 reads and marks: a line end
// returns to ASCII, and a pair or three-byte code whose cell holds no
// character is none.
const unsigned char* count_jis_units(unit_count* count, const unsigned char* p,
                                     const unsigned char* end)
{
    jis_reading r{count->jis_set, count->jis_shifted};
    while (p < end) {
        if (*p == cr || *p == lf) {
            r = jis_reading{js_ascii, false};
            ++p;
            continue;
        }
        jis_unit u = read_jis(r, p, end);
        if (u.length == 0)
            break;
        p += u.length;
        if (u.escape)
            continue;
        unsigned high = u.code >> 8;
        bool none = u.code == no_form;
        if (!none && high >= 0xA1) {
            const unsigned char pair[2] = {static_cast<unsigned char>(high),
                                           static_cast<unsigned char>(u.code)};
            none = read_euc(pair, pair + 2).ucs == no_char;
        } else if (!none && high != 0 && high != 0x8E) {
            none = euc3_ucs(high | 0x80, u.code & 0xFF) == 0;
        }
        count->malformed += none;
    }
    count->jis_set = r.designated;
    count->jis_shifted = r.shifted;
    return p;
}

void append_number(std::string* text, uint64_t n)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* begin = end;
    do {
        *--begin = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    text->append(begin, end);
}

const char* guessed_label(kanji_code code, bool ascii)
{
    if (ascii)
        return "ascii";
    return code == kc_none ? "none" : code_label(code);
}

bool begins_with_bom(input_reader* in)
{
    want(in, 3);
    const unsigned char* p = in->buffer + in->head;
    return in->tail - in->head >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// Counts the rest of the input from head, which the judgement left there.
void count_rest(input_reader* in, unit_count* count, line_end_kinds* ends)
{
    size_t counted = 0;  // bytes at head whose line ends are noted
    for (;;) {
        want(in, in->tail - in->head + 1);
        const unsigned char* p = in->buffer + in->head;
        const unsigned char* end = in->buffer + in->tail;
        note_line_end_kinds(ends, p + counted, static_cast<size_t>(end - p) - counted);
        const unsigned char* cut = count->code == kc_none ? end : count_units(count, p, end);
        in->head += static_cast<size_t>(cut - p);
        counted = static_cast<size_t>(end - cut);
        if (in->ended) {
            count_cut_unit(count, cut, end);
            in->head = in->tail;
            return;
        }
    }
}

} // namespace

void note_line_end_kinds(line_end_kinds* kinds, const unsigned char* text, size_t size)
{
    const unsigned char* end = text + size;
    for (const unsigned char* p = text; p < end;) {
        auto lf_at = static_cast<const unsigned char*>(std::memchr(p, lf, static_cast<size_t>(end - p)));
        if (lf_at == nullptr)
            break;
        bool after_cr = lf_at == text ? kinds->cr_last : lf_at[-1] == cr;
        (after_cr ? kinds->crlf : kinds->lf) = true;
        p = lf_at + 1;
    }
    for (const unsigned char* p = text; p < end;) {
        auto cr_at = static_cast<const unsigned char*>(std::memchr(p, cr, static_cast<size_t>(end - p)));
        if (cr_at == nullptr)
            break;
        if (cr_at + 1 < end && cr_at[1] != lf)
            kinds->cr = true;
        p = cr_at + 1;
    }
    if (size != 0) {
        // A CR that ended what came before and no LF after it: a line end alone.
        if (kinds->cr_last && text[0] != lf)
            kinds->cr = true;
        kinds->cr_last = end[-1] == cr;
    }
}

const char* line_end_label(line_end_kinds kinds)
{
    bool cr = kinds.cr || kinds.cr_last;
    int n = kinds.lf + kinds.crlf + cr;
    if (n > 1)
        return "mixed";
    return kinds.lf ? "LF" : kinds.crlf ? "CRLF" : cr ? "CR" : "none";
}

const unsigned char* count_units(unit_count* count, const unsigned char* p,
                                 const unsigned char* end)
{
    switch (count->code) {
    case kc_sjis:
        return count_read_units<read_sjis>(&count->malformed, p, end);
    case kc_euc:
        return count_read_units<read_euc>(&count->malformed, p, end);
    case kc_utf8:
        return count_read_units<read_utf8>(&count->malformed, p, end);
    case kc_jis:
        return count_jis_units(count, p, end);
    default:
        return end;
    }
}

void count_cut_unit(unit_count* count, const unsigned char* p, const unsigned char* end)
{
    if (p == end || count->code == kc_none)
        return;
    // A cut UTF-8 or escape sequence is one unit; in the other codes each
    // byte that waits begins no whole character.
    bool one = count->code == kc_utf8 || (count->code == kc_jis && *p == esc);
    count->malformed += one ? 1 : static_cast<uint64_t>(end - p);
}

int guess_stream(int input, const char* name)
{
    file_status status;
    if (!query_status_fd(input, &status)) {
        report_error(name);
        return -1;
    }
    if ((status.mode & mode_directory) != 0) {
        report_error_code(name, EISDIR);
        return -1;
    }
    input_reader in;
    if (!reader_open(&in, input, static_cast<size_t>(judge_size))) {
        report_error_code(name, ENOMEM);
        reader_close(&in);
        return -1;
    }
    line_end_kinds ends;
    bool bom = begins_with_bom(&in);
    input_verdict verdict{input_code, false};
    if (input_code == kc_none) {
        verdict = judge_input(&in, static_cast<size_t>(judge_size), [&](size_t judged) {
            note_line_end_kinds(&ends, in.buffer + in.head, judged);
            return judged;
        });
    }
    unit_count count{verdict.ascii ? kc_none : verdict.code};
    if (count.code == kc_utf8 && bom)
        in.head += 3;
    count_rest(&in, &count, &ends);
    int error = in.error;
    reader_close(&in);
    if (error != 0) {
        report_error_code(name, error);
        return -1;
    }
    std::string line = name;
    line += ": ";
    line += guessed_label(verdict.code, verdict.ascii);
    if (verdict.code == kc_utf8 && bom)
        line += " BOM";
    line += " (";
    line += line_end_label(ends);
    line += ')';
    if (count.malformed != 0) {
        line += ", ";
        append_number(&line, count.malformed);
        line += " malformed";
    }
    line += '\n';
    if (!write_all(fd_stdout, line.data(), line.size())) {
        if (errno != EPIPE)
            report_error_code("stdout", errno);
        return -2;
    }
    return count.malformed != 0 ? -1 : 0;
}

} // namespace convert
