// The kanji code judgement and the conversion of jtconv on arbitrary bytes.
//
// Input: a byte for the codes (input code: value % 5, output code:
// value / 5 % 5, each of none, Shift-JIS, EUC, UTF-8, JIS), a flag byte (bit 0:
// -n, bit 1: -c, bits 2-4: which -w, bit 5: repeat the text past 9K bytes,
// or 72K under -w 70000, bits 6-7: which -s), a byte that seeds the piece
// sizes and gives a small -w, a byte for the output buffer's size, then the
// text.
//
// Checked: judge_fill of the whole text is judge_text; the output and the
// count of marks do not depend on how the input is cut into pieces nor on
// the output buffer's size; where the output is well-formed, the marks in
// it are the count reported, and no user-defined character appears that
// the input did not hold; convert_stream gives the judgement of its fills
// and then the same bytes as the conversion in one piece, and fails
// exactly when marks were written; and Shift-JIS made of characters
// of JIS X 0208, ASCII and half-width katakana (built from the text)
// becomes the EUC of the same characters and comes back unchanged, and
// both become the same UTF-8 and the same JIS, which come back to each
// unchanged.
#include "convert/code_convert.h"
#include "convert/conversion_paths.h"
#include "convert/input_reader.h"
#include "convert/line_layout.h"
#include "convert/stream_convert.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/sjis.h"
#include "support/utf8.h"
#include "fuzz/fuzz_bytes.h"
#include "support/kanji_code.h"
#include "support/kanji_table.h"
#include "support/platform.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace convert;

namespace {

using bytes = std::string;

int output_file = -1;  // what out streams write to, read back after each run
int input_file = -1;   // what convert_stream reads
int message_file = -1;  // where convert_stream's messages go instead of standard error

void rewind_empty(int fd)
{
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
}

bytes read_back(int fd)
{
    bytes out(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    FUZZ_CHECK(pread(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()));
    return out;
}

// The conversion of text cut at the given sizes (the rest in one last piece).
bytes convert_pieces(const conversion_settings& settings, const bytes& text,
                     const std::vector<size_t>& sizes, size_t capacity, uint64_t* lost = nullptr)
{
    rewind_empty(output_file);
    std::vector<char> buffer(capacity);
    out_stream out;
    out_open(&out, output_file, buffer.data(), buffer.size());
    conversion_state state;
    start_conversion(&state, settings);
    auto data = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = 0;
    for (size_t n : sizes) {
        if (n > text.size() - at)
            n = text.size() - at;
        // Each piece in a block of its own size: no read past it goes unseen.
        std::vector<unsigned char> piece(data + at, data + at + n);
        convert_buffer(&state, piece.data(), piece.size(), &out);
        at += n;
    }
    convert_buffer(&state, data + at, text.size() - at, &out);
    finish_conversion(&state, &out);
    FUZZ_CHECK(out_flush(&out));
    if (lost != nullptr)
        *lost = state.lost;
    return read_back(output_file);
}

bytes convert_whole(const conversion_settings& settings, const bytes& text,
                    uint64_t* lost = nullptr)
{
    return convert_pieces(settings, text, {}, 1 << 16, lost);
}

// Piece sizes from a small generator: mostly short, now and then empty or long.
std::vector<size_t> piece_sizes(uint32_t seed, size_t total)
{
    std::vector<size_t> sizes;
    uint32_t x = seed * 2654435761u + 1;
    for (size_t sum = 0; sum < total;) {
        x = x * 1103515245u + 12345u;
        uint32_t r = x >> 16;
        size_t n = r % 8 == 0 ? 0 : r % 8 == 1 ? r % 5000 : 1 + r % 7;
        sizes.push_back(n);
        sum += n;
    }
    return sizes;
}

constexpr unsigned code_count = 5;

kanji_code code_of(unsigned n)
{
    static const kanji_code codes[code_count] = {kc_none, kc_sjis, kc_euc, kc_utf8, kc_jis};
    return codes[n % code_count];
}

bool is_verdict(kanji_code code)
{
    return code == kc_none || code == kc_sjis || code == kc_euc || code == kc_utf8 ||
           code == kc_jis;
}

void check_judgement(const bytes& text)
{
    auto t = reinterpret_cast<const unsigned char*>(text.data());
    fill_verdict whole = judge_fill(t, text.size(), false, false);
    FUZZ_CHECK(is_verdict(whole.code) && whole.held == 0);
    if (!whole.waits)
        FUZZ_CHECK(judge_text(t, text.size()) == whole.code);
    fill_verdict part = judge_fill(t, text.size(), true, false);
    FUZZ_CHECK(is_verdict(part.code) && part.held <= 4 && part.held <= text.size());
    FUZZ_CHECK(part.waits || part.held == 0);
}

// Where the stream's judgement ends: the verdict, and how much of the text
// it converted as ASCII before it, fill by fill as the stream reads.
struct stream_model {
    kanji_code code;
    size_t ascii;
};

stream_model judge_as_stream(const bytes& text, size_t fill_size)
{
    auto t = reinterpret_cast<const unsigned char*>(text.data());
    size_t head = 0;
    size_t judged = 0;
    bool held = false;
    bool crlf = false;
    bool first_crlf = false;
    bool cr_last = false;
    for (bool first = true;; first = false) {
        size_t at = head + judged;
        size_t avail = text.size() - at;
        size_t fill = avail < fill_size ? avail : fill_size;
        bool more = avail > fill_size;
        bool before = crlf || (cr_last && fill != 0 && t[at] == '\n');
        fill_verdict v = judge_fill(t + at, fill, more, before);
        if (!v.waits)
            return {v.code, head};
        size_t n = fill - v.held;
        bytes part = text.substr(at, n);
        bool found = (cr_last && n != 0 && part[0] == '\n') || part.find("\r\n") != bytes::npos;
        crlf |= found;
        first_crlf |= first && found;
        if (n != 0)
            cr_last = part.back() == '\r';
        judged += n;
        if (!held) {
            // Converted as ASCII up to a Ctrl-Z, which waits with what follows.
            size_t z = text.find('\x1A', head);
            held = z != bytes::npos && z < head + judged;
            size_t taken = held ? z - head : judged;
            head += taken;
            judged -= taken;
        }
        if (!more)
            return {first_crlf ? kc_sjis : kc_euc, head};
        if (judged > most_held)
            return {crlf ? kc_sjis : kc_euc, head};
    }
}

// The conversion of text whose first bytes were converted as ASCII.
bytes convert_after_ascii(const conversion_settings& settings, const bytes& text, size_t ascii,
                          uint64_t* lost)
{
    rewind_empty(output_file);
    std::vector<char> buffer(1 << 16);
    out_stream out;
    out_open(&out, output_file, buffer.data(), buffer.size());
    conversion_state state;
    auto data = reinterpret_cast<const unsigned char*>(text.data());
    conversion_settings waiting = settings;
    waiting.input_code = kc_euc;
    start_conversion(&state, ascii != 0 ? waiting : settings);
    convert_buffer(&state, data, ascii, &out);
    if (ascii != 0)
        continue_in_code(&state, settings.input_code);
    convert_buffer(&state, data + ascii, text.size() - ascii, &out);
    finish_conversion(&state, &out);
    FUZZ_CHECK(out_flush(&out));
    *lost = state.lost;
    return read_back(output_file);
}

// The marks in a well-formed output: the units its own reader reads as the
// mark of the code (U+3013, or U+FFFD in UTF-8).
uint64_t marks_in(kanji_code code, const bytes& out, bool* user_defined)
{
    auto p = reinterpret_cast<const unsigned char*>(out.data());
    const unsigned char* end = p + out.size();
    uint64_t marks = 0;
    jis_reading r{js_ascii, false};
    while (p < end) {
        uint32_t u = *p;
        size_t length = 1;
        if (code == kc_jis) {
            if (*p == cr || *p == lf) {
                r = jis_reading{js_ascii, false};
                ++p;
                continue;
            }
            jis_unit j = read_jis(r, p, end);
            length = j.length == 0 ? static_cast<size_t>(end - p) : j.length;
            // JIS holds no user-defined character: only its marks count.
            u = !j.escape && j.code == euc_form(geta_mark) ? geta_mark : 0;
        } else if (*p >= 0x80) {
            unit one = code == kc_utf8  ? read_utf8(p, end)
                       : code == kc_euc ? read_euc(p, end)
                                        : read_sjis(p, end);
            length = one.length == 0 ? static_cast<size_t>(end - p) : one.length;
            u = one.ucs;
        }
        marks += u == code_set_of(code).mark;
        *user_defined |= u >= 0xE000 && u <= 0xF8FF;
        p += length;
    }
    return marks;
}

bool holds(const bytes& text, const char* what)
{
    return text.find(what) != bytes::npos;
}

// Whether the input may hold the mark of the output code, or a
// user-defined character, as a character of its own.
bool may_hold_mark(kanji_code in, const bytes& text)
{
    switch (in) {
    case kc_utf8:
        return holds(text, "\xE3\x80\x93") || holds(text, "\xEF\xBF\xBD");
    case kc_jis:
        return holds(text, "\x22\x2E");
    case kc_euc:
        return holds(text, "\xA2\xAE");
    default:
        return holds(text, "\x81\xAC");
    }
}

bool may_hold_user_defined(kanji_code in, const bytes& text)
{
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if ((in == kc_utf8 && (b == 0xEE || b == 0xEF)) || (in == kc_sjis && b >= 0xF0 && b <= 0xF9))
            return true;
    }
    return false;
}

// Outside the arithmetic, which lets some bytes pass as they stand, the
// output is well-formed: every mark in it was counted, and a user-defined
// character in it came from the input.
void check_marks(const conversion_settings& settings, const bytes& text, const bytes& out,
                 uint64_t lost)
{
    if (by_arithmetic(settings) || settings.input_code == kc_none)
        return;
    kanji_code code = settings.output_code == kc_none ? kc_sjis : settings.output_code;
    bool user_defined = false;
    uint64_t marks = marks_in(code, out, &user_defined);
    if (!may_hold_mark(settings.input_code, text))
        FUZZ_CHECK(marks == lost);
    if (!may_hold_user_defined(settings.input_code, text))
        FUZZ_CHECK(!user_defined);
}

// convert_stream on the text as a file, with the options as globals.
void check_stream(const conversion_settings& settings, int32_t fill_size, const bytes& text)
{
    rewind_empty(input_file);
    FUZZ_CHECK(write(input_file, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    FUZZ_CHECK(lseek(input_file, 0, SEEK_SET) == 0);
    rewind_empty(1);

    stream_settings stream{settings, fill_size, nullptr};
    // Its messages are kept from the fuzzer's standard error and read.
    rewind_empty(message_file);
    int error_output = dup(2);
    dup2(message_file, 2);
    kanji_code judged = kc_none;
    int result = convert_stream(stream, input_file, "fuzz", false, &judged);
    dup2(error_output, 2);
    close(error_output);
    bytes message = read_back(message_file);
    bytes got = read_back(1);

    // The judgement goes fill by fill while the fills hold only ASCII.
    conversion_settings expected = settings;
    stream_model model{settings.input_code, 0};
    if (settings.input_code == kc_none) {
        model = judge_as_stream(text, static_cast<size_t>(fill_size));
        expected.input_code = model.code;
        FUZZ_CHECK(judged == expected.input_code);
    }
    uint64_t lost = 0;
    bytes whole = convert_after_ascii(expected, text, model.ascii, &lost);
    FUZZ_CHECK(result == (lost == 0 ? 0 : -1));
    bytes report = lost == 0 ? bytes()
                             : "fuzz: " + std::to_string(lost) + " characters with no place in " +
                                   std::string(code_set_of(expected.output_code).label) + "\n";
    FUZZ_CHECK(message == report);
    if (got != whole) {
        size_t at = 0;
        while (at < got.size() && at < whole.size() && got[at] == whole[at])
            ++at;
        std::fprintf(stderr,
                     "stream: codes %d -> %d, flags %u, width %d, fill %d; %zu input bytes; "
                     "%zu bytes written against %zu, first difference at %zu\n",
                     expected.input_code, expected.output_code, expected.flags,
                     expected.line_width, fill_size, text.size(), got.size(), whole.size(), at);
    }
    FUZZ_CHECK(got == whole);
}

// Shift-JIS text of whole characters from arbitrary bytes, and its EUC.
void build_round_trip(const bytes& from, bytes* sjis, bytes* euc)
{
    for (size_t i = 0; i < from.size(); ++i) {
        auto b = static_cast<unsigned char>(from[i]);
        if (b < 0x80) {
            // CR is a line end, Ctrl-Z dropped from Shift-JIS; ESC, SO and
            // SI switch sets in JIS, which writes them as they stand.
            if (b == 0x0D || b == 0x1A || b == 0x1B || b == 0x0E || b == 0x0F)
                continue;
            *sjis += static_cast<char>(b);
            *euc += static_cast<char>(b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            *sjis += static_cast<char>(b);
            *euc += '\x8E';
            *euc += static_cast<char>(b);
        } else {
            unsigned char c = i + 1 < from.size() ? static_cast<unsigned char>(from[++i]) : 0;
            auto row = static_cast<uint16_t>(0x21 + b % 94);
            auto cell = static_cast<uint16_t>(0x21 + c % 94);
            uint16_t code = jis_to_sjis(static_cast<uint16_t>(row << 8 | cell));
            // Only cells that hold a character of JIS X 0208 (rows 1-8,
            // 16-84) come back from Unicode as they were.
            unsigned lead = code >> 8;
            unsigned trail = code & 0xFF;
            bool jis_x_0208 = (row <= 0x28 || (row >= 0x30 && row <= 0x74)) &&
                              sjis_pair_ucs(lead, trail) != 0;
            if (!jis_x_0208)
                continue;
            *sjis += static_cast<char>(code >> 8);
            *sjis += static_cast<char>(code & 0xFF);
            *euc += static_cast<char>(row | 0x80);
            *euc += static_cast<char>(cell | 0x80);
        }
    }
}

void check_round_trip(const bytes& from, uint32_t seed, size_t capacity)
{
    bytes sjis;
    bytes euc;
    build_round_trip(from, &sjis, &euc);
    // EUC lines end in LF; -n keeps them so on the way back.
    conversion_settings there{kc_sjis, kc_euc, 0, 0};
    conversion_settings back{kc_euc, kc_sjis, cf_newline, 0};
    bytes converted = convert_pieces(there, sjis, piece_sizes(seed, sjis.size()), capacity);
    FUZZ_CHECK(converted == euc);
    FUZZ_CHECK(convert_pieces(back, converted, piece_sizes(seed + 1, converted.size()), capacity) ==
               sjis);
    // Through UTF-8 and back to each; UTF-8 lines end in LF.
    uint64_t lost = 0;
    bytes utf8 = convert_pieces(conversion_settings{kc_sjis, kc_utf8, 0, 0}, sjis,
                                piece_sizes(seed + 2, sjis.size()), capacity, &lost);
    FUZZ_CHECK(lost == 0);
    FUZZ_CHECK(convert_pieces(conversion_settings{kc_euc, kc_utf8, 0, 0}, euc,
                              piece_sizes(seed + 3, euc.size()), capacity) == utf8);
    FUZZ_CHECK(convert_pieces(conversion_settings{kc_utf8, kc_sjis, cf_newline, 0}, utf8,
                              piece_sizes(seed + 4, utf8.size()), capacity, &lost) == sjis);
    FUZZ_CHECK(lost == 0);
    FUZZ_CHECK(convert_pieces(conversion_settings{kc_utf8, kc_euc, 0, 0}, utf8,
                              piece_sizes(seed + 5, utf8.size()), capacity) == euc);
    // Through JIS, EUC's 7-bit form, and back.
    bytes jis = convert_pieces(conversion_settings{kc_euc, kc_jis, 0, 0}, euc,
                               piece_sizes(seed + 6, euc.size()), capacity, &lost);
    FUZZ_CHECK(lost == 0);
    FUZZ_CHECK(convert_pieces(conversion_settings{kc_sjis, kc_jis, 0, 0}, sjis,
                              piece_sizes(seed + 7, sjis.size()), capacity) == jis);
    FUZZ_CHECK(convert_pieces(conversion_settings{kc_jis, kc_euc, 0, 0}, jis,
                              piece_sizes(seed + 8, jis.size()), capacity, &lost) == euc);
    FUZZ_CHECK(lost == 0);
    FUZZ_CHECK(convert_pieces(conversion_settings{kc_jis, kc_utf8, 0, 0}, jis,
                              piece_sizes(seed + 9, jis.size()), capacity) == utf8);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    output_file = memfd_create("converted", 0);
    input_file = memfd_create("input", 0);
    message_file = memfd_create("messages", 0);
    // convert_stream writes to standard output; the fuzzer reports on standard error.
    int stdout_file = memfd_create("stdout", 0);
    dup2(stdout_file, 1);
    close(stdout_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in{data, size};
    const uint8_t codes = take_byte(&in);
    const uint8_t flags = take_byte(&in);
    const uint8_t seed = take_byte(&in);
    const size_t capacity = min_out_capacity + 16 * static_cast<size_t>(take_byte(&in));
    bytes text = take_rest(&in);

    check_judgement(text);
    check_round_trip(text, seed, capacity);

    const int32_t widths[] = {0, 1, 127, 70000, 8, -5, 2 + seed % 32, 2 + seed % 32};
    const int32_t fill_sizes[] = {256, 257, 300, 4096};
    conversion_settings settings{code_of(codes), code_of(codes / code_count),
                                 static_cast<uint16_t>((flags & 1 ? cf_newline : 0) |
                                                       (flags & 2 ? cf_clear_blank : 0)),
                                 widths[(flags >> 2) & 7]};
    // Long texts: several fills of -s 4096, and lines past -w 70000.
    if ((flags & 0x20) != 0 && !text.empty()) {
        size_t length = settings.line_width == 70000 ? 72 * 1024 : 9 * 1024;
        while (text.size() < length)
            text += text;
    }

    uint64_t lost = 0;
    uint64_t lost_in_pieces = 0;
    bytes whole = convert_whole(settings, text, &lost);
    check_marks(settings, text, whole, lost);
    FUZZ_CHECK(convert_pieces(settings, text, piece_sizes(seed, text.size()), capacity,
                              &lost_in_pieces) == whole);
    FUZZ_CHECK(lost_in_pieces == lost);
    if (text.size() <= 4096) {
        std::vector<size_t> single(text.size(), 1);
        FUZZ_CHECK(convert_pieces(settings, text, single, capacity, &lost_in_pieces) == whole);
        FUZZ_CHECK(lost_in_pieces == lost);
    }
    check_stream(settings, fill_sizes[flags >> 6], text);
    return 0;
}
