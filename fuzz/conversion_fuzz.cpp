// The kanji code judgement and the conversion of jtconv on arbitrary bytes.
//
// Input: a byte for the codes (input code: value % 5, output code:
// value / 5 % 5, each of none, Shift-JIS, EUC, UTF-8, JIS), a flag byte (bit 0:
// -n, bit 1: -c, bits 2-4: which -w, bit 5: repeat the text past 9K bytes,
// or 72K under -w 70000, bits 6-7: which -s), a byte that seeds the piece
// sizes and gives a small -w, a byte for the output buffer's size, then the
// text.
//
// Checked: judge_fill on the whole text is judge_code; the output and the
// count of marks do not depend on how the input is cut into pieces nor on
// the output buffer's size; convert_stream gives the judgement of its
// first fill and then the same bytes as the conversion in one piece, and
// fails exactly when marks were written; and Shift-JIS made of characters
// of JIS X 0208, ASCII and half-width katakana (built from the text)
// becomes the EUC of the same characters and comes back unchanged, and
// both become the same UTF-8 and the same JIS, which come back to each
// unchanged.
#include "convert/code_convert.h"
#include "convert/options.h"
#include "convert/stream_convert.h"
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
    bytes terminated = text + '\0';
    auto t = reinterpret_cast<const unsigned char*>(terminated.c_str());
    kanji_code whole = judge_code(t);
    FUZZ_CHECK(is_verdict(whole));
    FUZZ_CHECK(judge_fill(t, text.size(), true) == whole);
    kanji_code part = judge_fill(t, text.size(), false);
    FUZZ_CHECK(is_verdict(part));
}

// convert_stream on the text as a file, with the options as globals.
void check_stream(const conversion_settings& settings, int32_t fill_size, const bytes& text)
{
    rewind_empty(input_file);
    FUZZ_CHECK(write(input_file, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    FUZZ_CHECK(lseek(input_file, 0, SEEK_SET) == 0);
    rewind_empty(1);

    input_code = settings.input_code;
    output_code = settings.output_code;
    convert_flags = settings.flags;
    line_width = settings.line_width;
    judge_size = fill_size;
    output_dir = nullptr;
    // Its messages are kept from the fuzzer's standard error and read.
    rewind_empty(message_file);
    int error_output = dup(2);
    dup2(message_file, 2);
    int result = convert_stream(input_file, "fuzz", false);
    dup2(error_output, 2);
    close(error_output);
    bytes message = read_back(message_file);
    bytes got = read_back(1);

    // The judgement sees the first fill, up to its first zero byte.
    conversion_settings expected = settings;
    if (settings.input_code == kc_none) {
        size_t fill = text.size() < static_cast<size_t>(fill_size) ? text.size()
                                                                   : static_cast<size_t>(fill_size);
        bytes first = text.substr(0, fill) + '\0';
        expected.input_code = judge_fill(reinterpret_cast<const unsigned char*>(first.c_str()), fill,
                                         text.size() <= static_cast<size_t>(fill_size));
        FUZZ_CHECK(input_code == expected.input_code);
    }
    uint64_t lost = 0;
    bytes whole = convert_whole(expected, text, &lost);
    FUZZ_CHECK(result == (lost == 0 ? 0 : -1));
    bytes report = lost == 0 ? bytes()
                             : "fuzz: " + std::to_string(lost) + " characters with no place in " +
                                   code_label(expected.output_code) + "\n";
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
    input_code = kc_none;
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
                              sjis_to_ucs[sjis_lead_index(lead) * sjis_trail_count + trail -
                                          sjis_trail_first] != 0;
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
