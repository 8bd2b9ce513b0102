// The conversion against a plain byte-at-a-time reference that follows the
// rules one by one, on random texts cut into random pieces.
#include "convert/code_convert.h"
#include "convert/options.h"
#include "support/char_class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace convert;

namespace {

using bytes = std::string;

bytes reference(const conversion_settings& s, const bytes& in)
{
    bytes out;
    int64_t column = 0;
    const char* line_end = s.output_code == kc_euc || (s.flags & cf_newline) != 0 ? "\n" : "\r\n";
    auto end_line = [&] {
        out += line_end;
        column = 0;
    };
    size_t i = 0;
    size_t n = in.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < n) {
        unsigned b = at(i);
        if (b == 0x09)
            column = (column + 7) & ~int64_t{7};
        if (b == 0x0D) {
            b = 0x0A;
            if (i + 1 < n && at(i + 1) == 0x0A)
                ++i;
        }
        // A second byte, if the byte opens a pair that is whole.
        auto second = [&]() -> int { return i + 1 < n && at(i + 1) != 0 ? at(i + 1) : -1; };
        unsigned code = b;
        bool raw = false;
        if (s.input_code == kc_sjis && has_class(static_cast<unsigned char>(b), cc_sjis_lead)) {
            int c = second();
            raw = c < 0;
            code = raw ? b : (b << 8 | static_cast<unsigned>(c));
            i += raw ? 1 : 2;
        } else if (s.input_code == kc_sjis && b == 0x1A) {
            ++i;
            continue;
        } else if (s.input_code == kc_euc && b == 0x8E) {
            int c = second();
            raw = c < 0;
            code = raw ? b : static_cast<unsigned>(c);
            i += raw ? 1 : 2;
        } else if (s.input_code == kc_euc && has_class(static_cast<unsigned char>(b), cc_euc_lead)) {
            int c = second();
            raw = c < 0;
            code = raw ? b : jis_to_sjis(static_cast<uint16_t>((b << 8 | static_cast<unsigned>(c)) & 0x7F7F));
            i += raw ? 1 : 2;
        } else {
            ++i;
        }
        if (s.line_width > 0 && column > s.line_width)
            end_line();
        if (!raw && s.output_code == kc_euc) {
            if (code > 0xFF)
                code = sjis_to_jis(static_cast<uint16_t>(code)) | 0x8080;
            else if (has_class(static_cast<unsigned char>(code), cc_kana))
                code |= 0x8E00;
        }
        if (code == 0x0A) {
            if (column != 0 || (s.flags & cf_clear_blank) == 0)
                end_line();
            continue;
        }
        if (code > 0xFF)
            out += static_cast<char>(code >> 8);
        out += static_cast<char>(code);
        column += code > 0xFF ? 2 : 1;
        if (s.line_width > 0 && column > s.line_width)
            end_line();
    }
    return out;
}

// The output goes to one temporary file, emptied before each use: making
// a new one for each of the many conversions costs more than they do. An
// output buffer that holds five bytes for each byte of input is never
// flushed, and then no file is needed at all.
bytes convert_pieces(const conversion_settings& settings, const std::vector<bytes>& pieces,
                     size_t capacity)
{
    size_t size = 0;
    for (const bytes& piece : pieces)
        size += piece.size();
    bool in_memory = capacity >= 5 * size + 2 * min_out_capacity;
    static std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    int fd = in_memory ? -1 : fileno(file);
    if (!in_memory) {
        EXPECT_EQ(ftruncate(fd, 0), 0);
        EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    }
    std::vector<char> buffer(capacity);
    out_stream out;
    out_open(&out, fd, buffer.data(), buffer.size());
    conversion_state state;
    start_conversion(&state, settings);
    for (const bytes& piece : pieces)
        convert_buffer(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
                       &out);
    finish_conversion(&state, &out);
    if (in_memory) {
        EXPECT_EQ(out.error, 0);
        return bytes(buffer.data(), out.used);
    }
    EXPECT_TRUE(out_flush(&out));
    bytes result;
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        result.append(chunk, static_cast<size_t>(got));
    return result;
}

// Bytes of every class: ASCII, controls, lead and trail bytes of both codes,
// katakana, the single shift, and the bytes no code uses.
constexpr unsigned char alphabet[] = {
    'a', 'Z', ' ', '\t', '\r', '\n', 0x00, 0x1A, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x82,
    0x8E, 0x8F, 0x9F, 0xA0, 0xA1, 0xA4, 0xB1, 0xDF, 0xE0, 0xEA, 0xFC, 0xFD, 0xFE, 0xFF,
};

TEST(convert_reference, random_texts_in_random_pieces)
{
    std::mt19937 random(20261222);
    const kanji_code codes[] = {kc_none, kc_sjis, kc_euc};
    const int32_t widths[] = {0, -1, 1, 2, 3, 5, 8, 13, 64};
    for (int round = 0; round < 3000; ++round) {
        conversion_settings settings{codes[random() % 3], codes[random() % 3],
                                     static_cast<uint16_t>(random() % 4), widths[random() % 9]};
        bytes text;
        // Mostly one kind of text at a time, so that runs form.
        size_t length = random() % (round % 10 == 0 ? 5000 : 200);
        for (size_t k = 0; k < length; ++k)
            text += static_cast<char>(alphabet[random() % sizeof alphabet]);
        std::vector<bytes> pieces;
        for (size_t k = 0; k < text.size();) {
            size_t most = random() % 2 == 0 ? 3 : 700;
            size_t size = 1 + random() % most;
            pieces.push_back(text.substr(k, size));
            k += size;
        }
        size_t capacity = random() % 2 == 0 ? min_out_capacity : 1 << 16;
        SCOPED_TRACE(testing::Message() << "round " << round << " in " << settings.input_code
                                        << " out " << settings.output_code << " flags "
                                        << settings.flags << " -w " << settings.line_width
                                        << " text " << testing::PrintToString(text));
        ASSERT_EQ(convert_pieces(settings, pieces, capacity), reference(settings, text));
    }
}

TEST(convert_reference, long_lines_of_pairs)
{
    // The common loop stops short of a full line: every width must break
    // exactly where the reference does.
    bytes sjis;
    bytes euc;
    for (int k = 0; k < 400; ++k) {
        sjis += k % 17 == 0 ? "a" : k % 23 == 0 ? "\xB1" : "\x88\x9F";
        euc += k % 17 == 0 ? "a" : k % 23 == 0 ? "\x8E\xB1" : "\xB0\xA1";
    }
    for (int32_t width = 1; width <= 140; ++width) {
        for (kanji_code output : {kc_euc, kc_sjis}) {
            for (uint16_t flags : {0, 3}) {
                conversion_settings settings{kc_sjis, output, flags, width};
                SCOPED_TRACE(testing::Message() << "-w " << width << " out " << output);
                ASSERT_EQ(convert_pieces(settings, {sjis}, 1 << 16), reference(settings, sjis));
                settings.input_code = kc_euc;
                ASSERT_EQ(convert_pieces(settings, {euc}, 1 << 16), reference(settings, euc));
            }
        }
    }
}

// Texts like those the block loop is for: long runs of pairs of the input
// code, with words of ASCII, katakana and line ends among them, and now and
// then a byte that only the byte loop takes.
struct text_maker {
    std::mt19937& random;
    kanji_code code;

    unsigned pick(unsigned n) { return static_cast<unsigned>(random() % n); }
    unsigned char byte_in(unsigned first, unsigned last)
    {
        return static_cast<unsigned char>(first + pick(last - first + 1));
    }

    // A pair of the input code: the second byte mostly one the code uses,
    // often an edge of its ranges, now and then any byte but zero.
    bytes pair()
    {
        static constexpr unsigned char sjis_edges[] = {0x40, 0x41, 0x7E, 0x7F, 0x80, 0x9E,
                                                       0x9F, 0xA0, 0xDF, 0xE0, 0xFC, 0xFD, 0xFF};
        static constexpr unsigned char euc_edges[] = {0xA0, 0xA1, 0xDE, 0xDF, 0xE0, 0xFE, 0xFF};
        bytes pair(2, '\0');
        unsigned how = pick(16);
        if (code == kc_euc) {
            unsigned char lead = byte_in(0xA1, 0xFE);
            if (how == 0)
                lead = euc_edges[pick(sizeof euc_edges - 1)];
            pair[0] = static_cast<char>(lead);
            pair[1] = static_cast<char>(how == 1   ? euc_edges[pick(sizeof euc_edges)]
                                        : how == 2 ? byte_in(0x01, 0xFF)
                                                   : byte_in(0xA1, 0xFE));
        } else {
            unsigned lead = byte_in(0x81, 0xBC);
            pair[0] = static_cast<char>(lead < 0xA0 ? lead : lead + 0x40);
            pair[1] = static_cast<char>(how == 1   ? sjis_edges[pick(sizeof sjis_edges)]
                                        : how == 2 ? byte_in(0x01, 0xFF)
                                        : pick(2) == 0 ? byte_in(0x40, 0x7E)
                                                       : byte_in(0x80, 0xFC));
        }
        return pair;
    }

    bytes word()
    {
        static const char* const words[] = {"a",    "ok", "the", " data ",
                                            "2026", "%",  "x y", "Tokyo"};
        return words[pick(sizeof words / sizeof *words)];
    }

    bytes kana()
    {
        bytes run;
        for (unsigned n = 1 + pick(6); n > 0; --n) {
            if (code == kc_euc)
                run += '\x8E';
            run += static_cast<char>(byte_in(0xA1, 0xDF));
        }
        return run;
    }

    bytes line_end()
    {
        unsigned how = pick(8);
        return how < 4 ? "\n" : how < 7 ? "\r\n" : "\r";
    }

    // A byte or two that the blocks leave to the byte loop, or that turn
    // their line ends and shifts the unusual way.
    bytes odd()
    {
        static const bytes odds[] = {
            "\t", bytes(1, '\0'), "\x1A", "\x01", "\x1F", "\x7F", "\x80", "\xA0", "\xFD", "\xFF",
            "\n\n", "\r\r", "\n\r", "\r\n\r\n", "\t\t",
            // Shifts before no katakana, LF and zero; alone, a shift or lead
            // byte takes whatever follows it.
            "\x8E\x41", "\x8E\xE0", "\x8E\n", bytes("\x8E\0", 2), "\x8E\xA0", "\x8E",
            // Lead bytes of either code before LF, CR, zero, tab, ASCII and
            // Ctrl-Z.
            "\x82\n", "\x82\r", bytes("\x82\0", 2), "\x82\t", "\x82" "a", "\x82",
            "\xA4\n", bytes("\xA4\0", 2), "\xA4" "a", "\xA4", "\xE0\x3F", "\x88\x1A",
        };
        return odds[pick(sizeof odds / sizeof *odds)];
    }

    // length bytes or a few more; odd_rate in 1/1000 of the tokens.
    bytes text(size_t length, unsigned odd_rate, unsigned line_rate)
    {
        bytes out;
        while (out.size() < length) {
            unsigned roll = pick(1000);
            if (roll < odd_rate)
                out += odd();
            else if (roll < odd_rate + line_rate)
                out += line_end();
            else if (roll < odd_rate + line_rate + 40)
                out += word();
            else if (roll < odd_rate + line_rate + 55)
                out += kana();
            else
                out += pair();
        }
        return out;
    }
};

std::vector<bytes> cut(std::mt19937& random, const bytes& text)
{
    std::vector<bytes> pieces;
    bool small = random() % 4 == 0;
    for (size_t k = 0; k < text.size();) {
        size_t most = small ? 40 : random() % 2 == 0 ? 300 : 5000;
        size_t size = 1 + random() % most;
        pieces.push_back(text.substr(k, size));
        k += size;
    }
    return pieces;
}

const int32_t block_widths[] = {0, -1, 1, 7, 8, 31, 32, 33, 40, 63, 64, 65, 72, 100, 127, 129, 500};

TEST(convert_reference, runs_of_pairs_in_random_pieces)
{
    std::mt19937 random(20260105);
    const kanji_code codes[] = {kc_none, kc_sjis, kc_euc};
    const unsigned odd_rates[] = {0, 0, 1, 3, 10, 50, 200};
    const unsigned line_rates[] = {0, 5, 30, 100, 300};
    for (int round = 0; round < 2500; ++round) {
        constexpr size_t width_count = sizeof block_widths / sizeof *block_widths;
        conversion_settings settings{codes[random() % 3], codes[random() % 3],
                                     static_cast<uint16_t>(random() % 4),
                                     block_widths[random() % width_count]};
        kanji_code made = settings.input_code;
        if (made == kc_none)
            made = codes[1 + random() % 2];
        text_maker maker{random, made};
        size_t length = random() % (round % 8 == 0 ? 20000 : 1500);
        unsigned odd_rate = odd_rates[random() % 7];
        unsigned line_rate = line_rates[random() % 5];
        bytes text = maker.text(length, odd_rate, line_rate);
        size_t capacity = random() % 3 == 0   ? min_out_capacity
                          : random() % 2 == 0 ? 1 << 16
                                              : 64 + random() % 3000;
        SCOPED_TRACE(testing::Message() << "round " << round << " in " << settings.input_code
                                        << " out " << settings.output_code << " flags "
                                        << settings.flags << " -w " << settings.line_width
                                        << " capacity " << capacity << " text "
                                        << testing::PrintToString(text));
        ASSERT_EQ(convert_pieces(settings, cut(random, text), capacity), reference(settings, text));
    }
}

// Every token that ends or turns a block, at every offset of a block,
// twice in a text, with every input and output code.
TEST(convert_reference, every_token_at_every_offset)
{
    std::mt19937 random(7);
    const bytes tokens[] = {
        "a", "\xB1", "\xB1\xB2\xB3", "\x8E\xB1", "\x8E\xB1\x8E\xB2\x8E\xB3", "\n", "\r\n", "\r",
        "\n\n", "\r\r\n", "\t", bytes(1, '\0'), "\x1A", "\x7F", "\xA0", "\xFF", "\x8E\x41",
        "\x8E\n", "\x82\n", "\xA4\n", bytes("\x82\0", 2), bytes("\xA4\0", 2), "\xE0\x3F",
        "\x88\x9F\xB1\n\r\n\xB1\x88\x9F", "\x82", "\xA4", "\x8E"};
    struct mode {
        uint16_t flags;
        int32_t width;
    };
    const mode modes[] = {{0, 0}, {cf_newline, 0}, {cf_clear_blank, 0}, {0, 64}, {3, 100}, {0, 33}};
    for (kanji_code input : {kc_none, kc_sjis, kc_euc}) {
        text_maker maker{random, input == kc_euc ? kc_euc : kc_sjis};
        bytes pairs;
        while (pairs.size() < 200)
            pairs += maker.pair();
        for (const bytes& token : tokens) {
            for (size_t offset = 0; offset < 70; ++offset) {
                bytes text = pairs.substr(0, offset) + token +
                             pairs.substr(offset, 90 - offset % 7) + token +
                             pairs.substr(offset % 5, 60 + offset);
                for (kanji_code output : {kc_sjis, kc_euc}) {
                    for (const mode& m : modes) {
                        conversion_settings settings{input, output, m.flags, m.width};
                        SCOPED_TRACE(testing::Message()
                                     << "in " << input << " out " << output << " flags "
                                     << m.flags << " -w " << m.width << " text "
                                     << testing::PrintToString(text));
                        bytes expected = reference(settings, text);
                        ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16), expected);
                        size_t at = random() % (text.size() + 1);
                        std::vector<bytes> halves{text.substr(0, at), text.substr(at)};
                        ASSERT_EQ(convert_pieces(settings, halves, 1 << 16), expected)
                            << "cut at " << at;
                    }
                }
            }
        }
    }
}

// Texts cut in two at every offset convert as a whole.
TEST(convert_reference, cut_at_every_offset)
{
    std::mt19937 random(11);
    for (kanji_code input : {kc_none, kc_sjis, kc_euc}) {
        for (unsigned odd_rate : {0u, 20u}) {
            text_maker maker{random, input == kc_euc ? kc_euc : kc_sjis};
            bytes text = maker.text(260, odd_rate, 40);
            for (kanji_code output : {kc_sjis, kc_euc}) {
                for (uint16_t flags = 0; flags <= (cf_newline | cf_clear_blank); ++flags) {
                    for (int32_t width : {0, 64, 70}) {
                        conversion_settings settings{input, output, flags, width};
                        SCOPED_TRACE(testing::Message()
                                     << "in " << input << " out " << output << " flags " << flags
                                     << " -w " << width << " text "
                                     << testing::PrintToString(text));
                        bytes expected = reference(settings, text);
                        for (size_t at = 0; at <= text.size(); ++at) {
                            std::vector<bytes> halves{text.substr(0, at), text.substr(at)};
                            ASSERT_EQ(convert_pieces(settings, halves, 1 << 16), expected)
                                << "cut at " << at;
                        }
                    }
                }
            }
        }
    }
}

// Every pair of every input code, in a run long enough for whole blocks.
TEST(convert_reference, every_pair_in_a_run)
{
    for (kanji_code input : {kc_sjis, kc_euc}) {
        for (unsigned first = 0x80; first <= 0xFF; ++first) {
            auto lead = static_cast<unsigned char>(first);
            bool opens = input == kc_sjis ? has_class(lead, cc_sjis_lead)
                                          : lead == 0x8E || has_class(lead, cc_euc_lead);
            if (!opens)
                continue;
            for (unsigned second = 0; second <= 0xFF; ++second) {
                bytes text = "a";
                for (int k = 0; k < 40; ++k) {
                    text += static_cast<char>(lead);
                    text += static_cast<char>(second);
                }
                text += "\n";
                for (kanji_code output : {kc_sjis, kc_euc}) {
                    conversion_settings settings{input, output, 0, 0};
                    SCOPED_TRACE(testing::Message() << "in " << input << " out " << output
                                                    << " pair " << first << " " << second);
                    ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16), reference(settings, text));
                }
            }
        }
    }
}

} // namespace
