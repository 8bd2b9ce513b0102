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

bytes convert_pieces(const conversion_settings& settings, const std::vector<bytes>& pieces,
                     size_t capacity)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::vector<char> buffer(capacity);
    out_stream out;
    out_open(&out, fileno(file), buffer.data(), buffer.size());
    conversion_state state;
    start_conversion(&state, settings);
    for (const bytes& piece : pieces)
        convert_buffer(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
                       &out);
    finish_conversion(&state, &out);
    EXPECT_TRUE(out_flush(&out));
    bytes result;
    std::rewind(file);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        result.append(chunk, got);
    std::fclose(file);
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
            size_t size = 1 + random() % (random() % 2 == 0 ? 3 : 700);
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
    bytes text;
    for (int k = 0; k < 400; ++k)
        text += k % 17 == 0 ? "a" : k % 23 == 0 ? "\xB1" : "\x88\x9F";
    for (int32_t width = 1; width <= 70; ++width) {
        for (kanji_code output : {kc_euc, kc_sjis}) {
            conversion_settings settings{kc_sjis, output, 0, width};
            SCOPED_TRACE(testing::Message() << "-w " << width << " out " << output);
            ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16), reference(settings, text));
        }
    }
}

} // namespace
