/*
 * Feeds text to the converter and compares the bytes that come out, for conversions among
 * Shift-JIS, EUC, UTF-8 and JIS with their line ends, line widths and marks. The tests go through
 * run, which drives one conversion from start_conversion over convert_buffer to finish_conversion,
 * lets it write to a temporary file and reads that back. Tables pin single rules, a generated text
 * checks the round trip, and the remaining tests check that neither the cutting of the input nor
 * the size of the output buffer changes the result.
 */
#include "convert/code_convert.h"
#include "convert/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace convert;

namespace {

using bytes = std::string;

// A literal with its zero bytes.
template <size_t n>
bytes literal(const char (&text)[n])
{
    // The array length includes the closing zero that C++ adds, hence n - 1. The length has to be
    // given, because a string built from the pointer alone would stop at the first zero byte:
    // literal("a\0bc") has four bytes, not one.
    return bytes(text, n - 1);
}

// What the converter writes for the pieces, fed one after another.
bytes run(const conversion_settings& settings, const std::vector<bytes>& pieces,
          size_t capacity = 4096, uint64_t* lost = nullptr)
{
    // The output stream writes to a file descriptor, so a temporary file stands in for the
    // destination.
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    // The stream is handed this memory and its size, so the vector has to live until the flush
    // below.
    std::vector<char> buffer(capacity);
    out_stream out;
    out_open(&out, fileno(file), buffer.data(), buffer.size());
    // One state serves all the pieces, because a lead byte or a CR may end one piece and its
    // partner begin the next. A new state for each piece would break such pairs.
    conversion_state state;
    start_conversion(&state, settings);
    for (const bytes& piece : pieces)
        convert_buffer(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
                       &out);
    // Settles what was still open when the input ended: a lead byte without its trail byte, for
    // instance, or JIS output that has to return to ASCII.
    finish_conversion(&state, &out);
    // Read after finish_conversion, since the last unit can still be lost there: a followed by a
    // lone 82 going to UTF-8 counts one.
    if (lost != nullptr)
        *lost = state.lost;
    // Short outputs may still sit wholly in the buffer, so it must be flushed before the file is
    // read.
    EXPECT_TRUE(out_flush(&out));
    bytes result;
    // Writing left the file position at the end of the output, so reading has to go back to the
    // start.
    std::rewind(file);
    char chunk[4096];
    size_t n;
    // Appending by count keeps the zero bytes that some rows expect in the output.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        result.append(chunk, n);
    std::fclose(file);
    return result;
}

// The vector is named in full so that the call reaches the function above; a bare {text} would fit
// this overload again.
bytes run(const conversion_settings& settings, const bytes& text)
{
    return run(settings, std::vector<bytes>{text});
}

// Flags as the rows use them, after the options -n and -c. The first makes Shift-JIS output end
// its lines in LF instead of CR LF and changes nothing for EUC, which has LF anyway; the second
// drops empty lines.
constexpr uint16_t n_ = cf_newline;
constexpr uint16_t c_ = cf_clear_blank;

// A row whose text holds a zero byte must build it with literal, or the text ends there.
struct buffer_row {
    const char* what;
    conversion_settings settings;  // input, output, flags, line width
    bytes in;
    bytes out;
};

// A line is broken once its column has passed the width, so -w 4 lets five bytes through. In
// abcdefghij the breaks come after e and after j, and the LF of the input then ends an empty line,
// which is why the output closes with two line ends. With -c that empty line goes. The columns are
// those of the output code: a half-width katakana counts 2 in EUC, where it takes two bytes, and 1
// in Shift-JIS.
const buffer_row rows[] = {
    // Line ends.
    {"Shift-JIS CR LF to EUC", {kc_sjis, kc_euc, 0, 0}, "\x82\xA0\r\n", "\xA4\xA2\n"},
    {"Shift-JIS kept", {kc_sjis, kc_sjis, 0, 0}, "\x82\xA0\r\n", "\x82\xA0\r\n"},
    {"Shift-JIS with -n", {kc_sjis, kc_sjis, n_, 0}, "\x82\xA0\r\n", "\x82\xA0\n"},
    {"EUC to Shift-JIS", {kc_euc, kc_sjis, 0, 0}, "\xA4\xA2\n", "\x82\xA0\r\n"},
    {"EUC to Shift-JIS -n", {kc_euc, kc_sjis, n_, 0}, "\xA4\xA2\n", "\x82\xA0\n"},
    {"-n changes nothing for EUC", {kc_sjis, kc_euc, n_, 0}, "a\r\nb\n", "a\nb\n"},
    {"EUC bytes judged Shift-JIS are katakana", {kc_sjis, kc_euc, 0, 0}, "\xA4\xA2\r\n",
     "\x8E\xA4\x8E\xA2\n"},
    {"lone CR is a line end", {kc_sjis, kc_sjis, 0, 0}, "a\rb", "a\r\nb"},
    {"CR at the end is a line end", {kc_none, kc_euc, 0, 0}, "a\r", "a\n"},
    {"CR CR LF is two line ends", {kc_none, kc_euc, 0, 0}, "\r\r\n", "\n\n"},
    {"LF CR is two line ends", {kc_none, kc_sjis, 0, 0}, "\n\r", "\r\n\r\n"},
    {"no output code writes Shift-JIS", {kc_euc, kc_none, 0, 0}, "\xA4\xA2\n", "\x82\xA0\r\n"},
    // Half-width katakana.
    {"Shift-JIS katakana to EUC", {kc_sjis, kc_euc, 0, 0}, "\xB1", "\x8E\xB1"},
    {"EUC katakana to Shift-JIS", {kc_euc, kc_sjis, 0, 0}, "\x8E\xB1", "\xB1"},
    {"EUC katakana kept", {kc_euc, kc_euc, 0, 0}, "\x8E\xB1", "\x8E\xB1"},
    {"single shift before a non-katakana is no character", {kc_euc, kc_euc, 0, 0}, "\x8E\x41",
     "\xA2\xAE" "A"},
    {"single shift before LF is no character", {kc_euc, kc_euc, 0, 0}, "a\x8E\nb",
     "a\xA2\xAE\nb"},
    {"unjudged bytes are single", {kc_none, kc_euc, 0, 0}, "\xB1\x82\xA0\x41",
     "\x8E\xB1\x82\x8E\xA0\x41"},
    {"unjudged bytes to Shift-JIS", {kc_none, kc_sjis, 0, 0}, "\xB1\x82\xA0", "\xB1\x82\xA0"},
    // A lead byte before a byte that is no trail byte stands alone.
    {"lead byte before LF", {kc_sjis, kc_sjis, 0, 0}, "\x82\n", "\x82\r\n"},
    {"lead byte before a control", {kc_sjis, kc_euc, 0, 0}, "\x82\x1F", "\x82\x1F"},
    {"lead byte before 7F", {kc_sjis, kc_euc, 0, 0}, "\x82\x7F", "\x82\x7F"},
    {"lead byte before FD", {kc_sjis, kc_euc, 0, 0}, "\x82\xFD", "\x82\xFD"},
    {"EUC lead byte before LF", {kc_euc, kc_sjis, 0, 0}, "\xB0\nA", "\xB0\r\nA"},
    // Ctrl-Z.
    {"Shift-JIS drops Ctrl-Z", {kc_sjis, kc_euc, 0, 0}, "a\x1A" "b\x1A", "ab"},
    {"Ctrl-Z costs no column", {kc_sjis, kc_sjis, 0, 2}, "ab\x1A" "c", "abc\r\n"},
    {"EUC keeps Ctrl-Z", {kc_euc, kc_euc, 0, 0}, "a\x1A" "b", "a\x1A" "b"},
    {"unjudged keeps Ctrl-Z", {kc_none, kc_sjis, 0, 0}, "\x1A", "\x1A"},
    // Zero bytes are ordinary and never complete a pair.
    {"zero byte is written", {kc_none, kc_euc, 0, 0}, literal("a\0bc"), literal("a\0bc")},
    {"lead byte before zero", {kc_sjis, kc_euc, 0, 0}, literal("\x82\0a"), literal("\x82\0a")},
    {"EUC lead byte before zero", {kc_euc, kc_euc, 0, 0}, literal("\xA4\0"), literal("\xA4\0")},
    {"single shift before zero", {kc_euc, kc_sjis, 0, 0}, literal("\x8E\0"), literal("\x81\xAC\0")},
    // A lead byte at the end of the input.
    {"Shift-JIS lead byte at the end", {kc_sjis, kc_euc, 0, 0}, "a\x82", "a\x82"},
    {"EUC lead byte at the end", {kc_euc, kc_euc, 0, 0}, "a\xA4", "a\xA4"},
    {"single shift at the end", {kc_euc, kc_sjis, 0, 0}, "a\x8E", "a\x8E"},
    {"lead byte at the end counts", {kc_sjis, kc_sjis, 0, 1}, "a\x82", "a\x82\r\n"},
    // -c.
    {"-c drops empty lines", {kc_none, kc_euc, c_, 0}, "a\n\nb\n", "a\nb\n"},
    {"-c drops leading empty lines", {kc_none, kc_euc, c_, 0}, "\n\r\n\ra\n", "a\n"},
    {"-c with CR LF output", {kc_sjis, kc_sjis, c_, 0}, "\r\n\r\na\r\n\r\n", "a\r\n"},
    {"-c after 256 bytes keeps the line end", {kc_none, kc_euc, c_, 0},
     bytes(256, 'a') + "\n", bytes(256, 'a') + "\n"},
    // -w.
    {"-w 4 breaks after 5 bytes", {kc_none, kc_euc, 0, 4}, "abcdefghij\n", "abcde\nfghij\n\n"},
    {"-w 4 -c drops the LF after a break", {kc_none, kc_euc, c_, 4}, "abcdefghij\n",
     "abcde\nfghij\n"},
    {"-w 4 breaks after the third double byte", {kc_sjis, kc_sjis, 0, 4},
     "\x82\xA0\x82\xA2\x82\xA4x", "\x82\xA0\x82\xA2\x82\xA4\r\nx"},
    {"EUC katakana counts 2", {kc_sjis, kc_euc, 0, 2}, "\xB1\xB2x", "\x8E\xB1\x8E\xB2\nx"},
    {"Shift-JIS katakana counts 1", {kc_euc, kc_sjis, 0, 2}, "\x8E\xB1\x8E\xB2\x8E\xB3x",
     "\xB1\xB2\xB3\r\nx"},
    {"-w 0 never breaks", {kc_none, kc_euc, 0, 0}, bytes(1000, 'a'), bytes(1000, 'a')},
    {"-w -5 never breaks", {kc_none, kc_euc, 0, -5}, bytes(1000, 'a'), bytes(1000, 'a')},
    {"-w 127 breaks", {kc_none, kc_euc, 0, 127}, bytes(130, 'a'),
     bytes(128, 'a') + "\n" + bytes(2, 'a')},
    {"-w 200 breaks", {kc_none, kc_euc, 0, 200}, bytes(402, 'a'),
     bytes(201, 'a') + "\n" + bytes(201, 'a') + "\n"},
    {"-w 70000 breaks", {kc_none, kc_euc, 0, 70000}, bytes(70005, 'a'),
     bytes(70001, 'a') + "\n" + bytes(4, 'a')},
    {"-w 65537 is not 1", {kc_none, kc_euc, 0, 65537}, "abcdef", "abcdef"},
    // Tabs.
    {"tab rounds up before a break", {kc_none, kc_euc, 0, 10}, "abcdefghi\tx",
     "abcdefghi\n\tx"},
    {"tab rounded to the width is written", {kc_none, kc_euc, 0, 8}, "abcdefg\tx",
     "abcdefg\t\nx"},
    {"tab at column 0 leaves column 1", {kc_none, kc_euc, 0, 2}, "\tab", "\tab\n"},
    {"tab at column 3 leaves column 9", {kc_none, kc_euc, 0, 9}, "abc\tdefg", "abc\td\nefg"},
};

// The tab rows follow one rule: the column is rounded up to a multiple of eight and then goes up
// by one. At column 3 a tab rounds to 8 and leaves 9, so with -w 9 the next letter makes 10 and
// the line breaks after it. If the rounded column is already past the width, the break comes
// before the tab: column 9 rounds to 16, past 10. At column 0 nothing is rounded, and the tab
// leaves column 1.
TEST(convert_buffer, edge_cases)
{
    for (const buffer_row& row : rows) {
        // Names the row in a failure message, as the loop itself would not tell which one it was.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(run(row.settings, row.in), row.out);
    }
}

// Short names for the first two settings in the next table, read as from and to: {sj, u8, 0, 0} is
// Shift-JIS to UTF-8 with no flags and no line width.
constexpr kanji_code sj = kc_sjis;
constexpr kanji_code eu = kc_euc;
constexpr kanji_code u8 = kc_utf8;
constexpr kanji_code ji = kc_jis;

// Like buffer_row with a count added. A unit that is passed on as it stands is not counted: 8F B0
// cut by the end goes to Shift-JIS unchanged with 0 lost, while on the way to UTF-8, where such
// bytes cannot stand, it becomes two marks and counts 2.
struct lossy_row {
    const char* what;
    conversion_settings settings;
    bytes in;
    // The mark depends on the output code: 81 AC in Shift-JIS, A2 AE in EUC, 22 2E after ESC $ B
    // in JIS, and EF BF BD, which is U+FFFD, in UTF-8. The first three are the same JIS X 0208
    // character.
    bytes out;
    uint64_t lost;  // units written as the mark of no place
};

// What the arithmetic cannot place, UTF-8 both ways, and the marks.
const lossy_row code_set_rows[] = {
    // Between Shift-JIS and EUC, past the arithmetic's rows.
    {"IBM extension to three-byte EUC", {sj, eu, 0, 0}, "\xFB\xFC", "\x8F\xF4\xFB", 0},
    {"IBM extension that JIS X 0212 holds", {sj, eu, 0, 0}, "\xFA\x8D", "\x8F\xB4\xC7", 0},
    {"IBM extension that NEC row 13 holds", {sj, eu, 0, 0}, "\xFA\x4A", "\xAD\xB5", 0},
    {"user-defined character has no place in EUC", {sj, eu, 0, 0}, "a\xF0\x40" "b", "a\xA2\xAE" "b", 1},
    {"empty cell past the IBM rows", {sj, eu, 0, 0}, "\xFC\x4C", "\xA2\xAE", 1},
    {"lead byte F0 before a space stands", {sj, eu, 0, 0}, "\xF0\x20", "\xF0\x20", 0},
    {"lead byte F0 before zero stands", {sj, eu, 0, 0}, literal("\xF0\0"), literal("\xF0\0"), 0},
    {"NEC-selected row by the arithmetic", {sj, eu, 0, 0}, "\xED\x40", "\xF9\xA1", 0},
    {"empty cell of rows 1-94 by the arithmetic", {sj, eu, 0, 0}, "\x85\x40", "\xA9\xA1", 0},
    {"F0-FC kept in Shift-JIS", {sj, sj, 0, 0}, "\xF0\x40\xFC\xFC", "\xF0\x40\xFC\xFC", 0},
    {"three-byte EUC to the IBM extension", {eu, sj, 0, 0}, "\x8F\xF4\xFB", "\xFB\xFC", 0},
    {"JIS X 0212 that the IBM rows hold", {eu, sj, 0, 0}, "\x8F\xB4\xC7", "\xFA\x8D", 0},
    {"JIS X 0212 that JIS X 0208 holds", {eu, sj, 0, 0}, "\x8F\xA2\xB7", "\x81\x60", 0},
    {"JIS X 0212 with no Shift-JIS form", {eu, sj, 0, 0}, "a\x8F\xB0\xA1" "b", "a\x81\xAC" "b", 1},
    {"three-byte row 85 holds nothing", {eu, sj, 0, 0}, "\x8F\xF5\xA1", "\x81\xAC", 1},
    {"8F before a byte out of range is no character", {eu, sj, 0, 0}, "\x8F\x41", "\x81\xAC" "A", 1},
    {"and in EUC", {eu, eu, 0, 0}, "\x8F\xB0\x41", "\xA2\xAE\xB0\x41", 1},
    {"8F cut by the end stands", {eu, sj, 0, 0}, "\x8F\xB0", "\x8F\xB0", 0},
    {"three-byte EUC kept in EUC", {eu, eu, 0, 0}, "\x8F\xB0\xA1\x8F\xF5\xA1",
     "\x8F\xB0\xA1\x8F\xF5\xA1", 0},
    {"three bytes are broken after, not inside", {eu, eu, 0, 2}, "\x8F\xB0\xA1\x8F\xB0\xA1",
     "\x8F\xB0\xA1\n\x8F\xB0\xA1\n", 0},
    // Shift-JIS to UTF-8.
    {"Shift-JIS CR LF to UTF-8 LF", {sj, u8, 0, 0}, "\x82\xA0\r\n", "\xE3\x81\x82\n", 0},
    {"-n changes nothing for UTF-8", {sj, u8, n_, 0}, "a\r\n", "a\n", 0},
    {"IBM extension to UTF-8", {sj, u8, 0, 0}, "\xFB\xFC", "\xE9\xAB\x99", 0},
    {"NEC-selected row to UTF-8", {sj, u8, 0, 0}, "\xED\x40", "\xE7\xBA\x8A", 0},
    {"user-defined character to UTF-8", {sj, u8, 0, 0}, "\xF0\x40", "\xEE\x80\x80", 0},
    {"backslash and tilde stay", {sj, u8, 0, 0}, "\x5C\x7E", "\x5C\x7E", 0},
    {"half-width katakana to UTF-8", {sj, u8, 0, 0}, "\xA1\xDF", "\xEF\xBD\xA1\xEF\xBE\x9F", 0},
    {"bytes that are no character", {sj, u8, 0, 0}, "\x80\xA0\xFD\xFE\xFF",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 5},
    {"an empty cell is one unit", {sj, u8, 0, 0}, "\x85\x40x", "\xEF\xBF\xBDx", 1},
    {"a lead byte before LF is a unit alone", {sj, u8, 0, 0}, "\x82\nx", "\xEF\xBF\xBD\nx", 1},
    {"a lead byte before zero", {sj, u8, 0, 0}, literal("\x82\0"), literal("\xEF\xBF\xBD\0"), 1},
    {"a lead byte at the end", {sj, u8, 0, 0}, "a\x82", "a\xEF\xBF\xBD", 1},
    {"Shift-JIS Ctrl-Z dropped on the way to UTF-8", {sj, u8, 0, 0}, "a\x1A", "a", 0},
    {"unjudged bytes to UTF-8", {kc_none, u8, 0, 0}, "\xB1\x82", "\xEF\xBD\xB1\xEF\xBF\xBD", 1},
    // EUC to UTF-8.
    {"EUC to UTF-8", {eu, u8, 0, 0}, "\xA4\xA2\x8E\xB1\n", "\xE3\x81\x82\xEF\xBD\xB1\n", 0},
    {"EUC wave dash as the code page reads it", {eu, u8, 0, 0}, "\xA1\xC1", "\xEF\xBD\x9E", 0},
    {"three-byte EUC to UTF-8", {eu, u8, 0, 0}, "\x8F\xF4\xFB\x8F\xB0\xA1",
     "\xE9\xAB\x99\xE4\xB8\x82", 0},
    {"EUC rows 89-92 are the NEC-selected twins", {eu, u8, 0, 0}, "\xF9\xA1", "\xE7\xBA\x8A", 0},
    {"EUC row 85 holds nothing", {eu, u8, 0, 0}, "\xF5\xA1", "\xEF\xBF\xBD", 1},
    {"EUC Ctrl-Z kept", {eu, u8, 0, 0}, "\x1A", "\x1A", 0},
    {"EUC bytes 80-9F are the C1 controls", {eu, u8, 0, 0}, "\x80\x9F\xA0\xFF",
     "\xC2\x80\xC2\x9F\xEF\xBF\xBD\xEF\xBF\xBD", 2},
    {"the C1 controls back to EUC", {u8, eu, 0, 0}, "\xC2\x80\xC2\x9F", "\x80\x9F", 0},
    {"a single shift before no katakana stands alone", {eu, u8, 0, 0}, "\x8E\x41",
     "\xEF\xBF\xBD" "A", 1},
    {"a lead byte before no second byte stands alone", {eu, u8, 0, 0}, "\xA4\x41\xA4\n",
     "\xEF\xBF\xBD" "A\xEF\xBF\xBD\n", 2},
    {"8F before no pair stands alone", {eu, u8, 0, 0}, "\x8F\xB0\x41",
     "\xEF\xBF\xBD\xEF\xBF\xBD" "A", 2},
    {"8F cut by the end", {eu, u8, 0, 0}, "\x8F\xB0", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
    // UTF-8 to Shift-JIS and EUC.
    {"UTF-8 to Shift-JIS CR LF", {u8, sj, 0, 0}, "\xE3\x81\x82\n", "\x82\xA0\r\n", 0},
    {"UTF-8 to EUC", {u8, eu, 0, 0}, "\xE3\x81\x82\xEF\xBD\xB1", "\xA4\xA2\x8E\xB1", 0},
    {"U+9AD9 as the code page writes it", {u8, sj, 0, 0}, "\xE9\xAB\x99", "\xFB\xFC", 0},
    {"U+9AD9 in three-byte EUC", {u8, eu, 0, 0}, "\xE9\xAB\x99", "\x8F\xF4\xFB", 0},
    {"JIS and Windows wave dash alike", {u8, sj, 0, 0}, "\xE3\x80\x9C\xEF\xBD\x9E",
     "\x81\x60\x81\x60", 0},
    {"yen sign and overline as 5C and 7E", {u8, sj, 0, 0}, "\xC2\xA5\xE2\x80\xBE", "\x5C\x7E", 0},
    {"emoji has no place in Shift-JIS", {u8, sj, 0, 0}, "a\xF0\x9F\x98\x80", "a\x81\xAC", 1},
    {"emoji has no place in EUC", {u8, eu, 0, 0}, "\xF0\x9F\x98\x80", "\xA2\xAE", 1},
    {"user-defined character has no place in EUC", {u8, eu, 0, 0}, "\xEE\x80\x80", "\xA2\xAE", 1},
    {"user-defined character back to Shift-JIS", {u8, sj, 0, 0}, "\xEE\x80\x80", "\xF0\x40", 0},
    {"UTF-8 keeps Ctrl-Z", {u8, sj, 0, 0}, "\x1A", "\x1A", 0},
    {"UTF-8 CR and CR LF are line ends", {u8, eu, 0, 0}, "a\rb\r\nc", "a\nb\nc", 0},
    {"a byte order mark at the start is dropped", {u8, sj, 0, 0}, "\xEF\xBB\xBF" "a", "a", 0},
    {"only at the start", {u8, sj, 0, 0}, "a\xEF\xBB\xBF", "a\x81\xAC", 1},
    {"a byte order mark alone", {u8, u8, 0, 0}, "\xEF\xBB\xBF", "", 0},
    {"a cut byte order mark is no character", {u8, u8, 0, 0}, "\xEF\xBB" "a",
     "\xEF\xBF\xBD" "a", 1},
    // Malformed UTF-8: one mark per maximal subpart.
    {"an overlong form is two units", {u8, sj, 0, 0}, "\xC0\xAF", "\x81\xAC\x81\xAC", 2},
    {"a cut sequence is one unit", {u8, sj, 0, 0}, "\xE3\x81" "A", "\x81\xAC" "A", 1},
    {"a surrogate is three units", {u8, eu, 0, 0}, "\xED\xA0\x80", "\xA2\xAE\xA2\xAE\xA2\xAE", 3},
    {"above U+10FFFF is four units", {u8, u8, 0, 0}, "\xF4\x90\x80\x80",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4},
    {"a sequence cut by the end is one unit", {u8, u8, 0, 0}, "a\xF0\x9F\x98", "a\xEF\xBF\xBD", 1},
    {"UTF-8 passes whole through UTF-8", {u8, u8, 0, 0}, "\xF0\x9F\x98\x80\xC2\xA5",
     "\xF0\x9F\x98\x80\xC2\xA5", 0},
    // Columns in UTF-8 are those of the Shift-JIS form.
    {"-w 4: kanji take 2", {u8, u8, 0, 4}, "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82x",
     "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\nx", 0},
    {"-w 2: half-width katakana take 1", {sj, u8, 0, 2}, "\xB1\xB2\xB3x",
     "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\nx", 0},
    {"-w 2: a wide character with no form takes 2", {u8, u8, 0, 2}, "a\xF0\x9F\x98\x80x",
     "a\xF0\x9F\x98\x80\nx", 0},
    {"-w 2: a narrow one takes 1", {u8, u8, 0, 2}, "a\xC3\xA9x", "a\xC3\xA9x\n", 0},
    {"-w 2: U+00A5 takes 1 as 5C does", {u8, u8, 0, 2}, "a\xC2\xA5x", "a\xC2\xA5x\n", 0},
    {"-w 2: U+FFFD takes 1", {sj, u8, 0, 2}, "a\x80x", "a\xEF\xBF\xBDx\n", 1},
    {"-c with UTF-8 output", {sj, u8, c_, 0}, "\r\n\x82\xA0\r\n\r\n", "\xE3\x81\x82\n", 0},
    {"tab rule in UTF-8", {u8, u8, 0, 8}, "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\tx",
     "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\t\nx", 0},
    // JIS out: an escape sequence where the set changes, ASCII again before
    // every line end and at the end.
    {"EUC to JIS", {eu, ji, 0, 0}, "a\xA4\xA2\xA4\xA4" "b\n",
     "a\x1B$B$\"$$\x1B(Bb\n", 0},
    {"back to ASCII before a line end", {eu, ji, 0, 0}, "\xA4\xA2\n\xA4\xA2\n",
     "\x1B$B$\"\x1B(B\n\x1B$B$\"\x1B(B\n", 0},
    {"and at the end", {eu, ji, 0, 0}, "\xA4\xA2", "\x1B$B$\"\x1B(B", 0},
    {"-n changes nothing for JIS", {sj, ji, n_, 0}, "a\r\n", "a\n", 0},
    {"katakana and JIS X 0212", {eu, ji, 0, 0}, "\x8E\xB1\x8F\xB0\xA1\xA4\xA2",
     "\x1B(I1\x1B$(D0!\x1B$B$\"\x1B(B", 0},
    {"a broken line returns to ASCII and comes back", {eu, ji, 0, 4},
     "\xA4\xA2\xA4\xA2\xA4\xA2\xA4\xA2",
     "\x1B$B$\"$\"$\"\x1B(B\n\x1B$B$\"\x1B(B", 0},
    {"escape sequences take no column", {eu, ji, 0, 3}, "ab\xA4\xA2x",
     "ab\x1B$B$\"\x1B(B\nx", 0},
    {"katakana take one column in JIS", {eu, ji, 0, 2}, "\x8E\xB1\x8E\xB2x",
     "\x1B(I12\x1B(Bx\n", 0},
    {"Shift-JIS to JIS by the arithmetic", {sj, ji, 0, 0}, "\x82\xA0\x85\x40",
     "\x1B$B$\")!\x1B(B", 0},
    {"a lead byte before a space has no place", {sj, ji, 0, 0}, "\x82\x20",
     "\x1B$B\".\x1B(B ", 1},
    {"the IBM extensions go three bytes", {sj, ji, 0, 0}, "\xFB\xFC", "\x1B$(Dt{\x1B(B", 0},
    {"UTF-8 to JIS", {u8, ji, 0, 0}, "\xE3\x81\x82\xE4\xB8\x82", "\x1B$B$\"\x1B$(D0!\x1B(B", 0},
    {"an emoji has no place in JIS", {u8, ji, 0, 0}, "\xF0\x9F\x98\x80", "\x1B$B\".\x1B(B", 1},
    {"nor EUC's C1 bytes", {eu, ji, 0, 0}, "\x80", "\x1B$B\".\x1B(B", 1},
    {"-c drops a line of escape sequences alone", {ji, ji, c_, 0}, "\x1B$B\x1B(B\na\n", "a\n", 0},
    // JIS in.
    {"JIS to EUC byte for byte", {ji, eu, 0, 0}, "\x1B$B$\"\x75\x21\x1B(Ba", "\xA4\xA2\xF5\xA1" "a", 0},
    {"JIS to Shift-JIS", {ji, sj, n_, 0}, "\x1B$B$\"\x1B(B\n", "\x82\xA0\n", 0},
    {"JIS to UTF-8", {ji, u8, 0, 0}, "\x1B$B$\"\x1B(I1\x1B$(D0!\x1B(B",
     "\xE3\x81\x82\xEF\xBD\xB1\xE4\xB8\x82", 0},
    {"ESC $ @ is JIS X 0208 too", {ji, eu, 0, 0}, "\x1B$@$\"", "\xA4\xA2", 0},
    {"ESC ( J reads as ASCII", {ji, u8, 0, 0}, "\x1B$B$\"\x1B(J\\~", "\xE3\x81\x82\\~", 0},
    {"SO and SI shift to katakana and back", {ji, eu, 0, 0}, "\x1B$B$\"\x0E\x31\x0F$\"",
     "\xA4\xA2\x8E\xB1\xA4\xA2", 0},
    {"a line end returns to ASCII", {ji, eu, 0, 0}, "\x1B$B$\"\n$\"", "\xA4\xA2\n$\"", 0},
    {"an unknown escape sequence is one unit", {ji, eu, 0, 0}, "a\x1B(Zb", "a\xA2\xAE" "b", 1},
    {"a byte from 0x80 up is no character", {ji, u8, 0, 0}, "a\xB1", "a\xEF\xBF\xBD", 1},
    {"half a pair before a line end", {ji, eu, 0, 0}, "\x1B$B$\"$\nb", "\xA4\xA2\xA2\xAE\nb", 1},
    {"half a pair at the end", {ji, eu, 0, 0}, "\x1B$B$", "\xA2\xAE", 1},
    {"an escape sequence cut by the end", {ji, eu, 0, 0}, "a\x1B$", "a\xA2\xAE", 1},
    {"JIS to JIS writes its own escape sequences", {ji, ji, 0, 0}, "\x1B$@$\"\x0E\x31\x0F\n",
     "\x1B$B$\"\x1B(I1\x1B(B\n", 0},
    {"-w in JIS input counts no escape sequence", {ji, sj, 0, 3}, "ab\x1B$B$\"\x1B(Bx",
     "ab\x82\xA0\r\nx", 0},
};

TEST(convert_buffer, code_sets_and_marks)
{
    for (const lossy_row& row : code_set_rows) {
        SCOPED_TRACE(row.what);
        uint64_t lost = 0;
        // The capacity is written out although it is the default, because the pointer for the
        // count comes after it.
        EXPECT_EQ(run(row.settings, {row.in}, 4096, &lost), row.out);
        EXPECT_EQ(lost, row.lost);
        // Every cut in two gives the same.
        for (size_t at = 1; at < row.in.size(); ++at) {
            // Cuts lie strictly inside the text, so both halves hold at least one byte and a row
            // of a single byte has no cut to try.
            std::vector<bytes> halves{row.in.substr(0, at), row.in.substr(at)};
            EXPECT_EQ(run(row.settings, halves, 4096, &lost), row.out) << "cut at " << at;
            // The count must agree as well as the bytes. An emoji of four bytes cut after the
            // second is still one unit on its way to Shift-JIS, with one mark and a count of 1,
            // not one for each half.
            EXPECT_EQ(lost, row.lost) << "cut at " << at;
        }
    }
}

// Both members are the same character, and the pair must hold in both directions, so a character
// that comes back in another form does not belong here.
struct code_row {
    bytes sjis;
    bytes euc;
};

// The worked conversions, through the converter in both directions.
const code_row codes[] = {
    {"\x81\x40", "\xA1\xA1"}, {"\x81\x42", "\xA1\xA3"}, {"\x81\x80", "\xA1\xE0"},
    {"\x82\xA0", "\xA4\xA2"}, {"\x83\x41", "\xA5\xA2"}, {"\x88\x9F", "\xB0\xA1"},
    {"\x88\xFC", "\xB0\xFE"}, {"\x89\x40", "\xB1\xA1"}, {"\xE0\x40", "\xDF\xA1"},
    {"\xEA\xA4", "\xF4\xA6"}, {"\xB1", "\x8E\xB1"},
};

// Several rows sit at the edges of the arithmetic. 88 FC is the last cell of its EUC row and 89 40
// the first of the next, 81 80 is the first trail byte past the gap at 7F, and E0 is the lead byte
// that follows 9F.
TEST(convert_buffer, worked_conversions)
{
    for (const code_row& row : codes) {
        SCOPED_TRACE(testing::PrintToString(row.sjis));
        // In numbers, for 82 A0: lead byte 82 covers JIS rows 23 and 24, and a trail byte from 9F
        // up means the second of them. A0 is one past 9F, so the cell is 22, and 24 22 with the
        // high bits set is A4 A2.
        EXPECT_EQ(run({kc_sjis, kc_euc, 0, 0}, row.sjis), row.euc);
        EXPECT_EQ(run({kc_euc, kc_sjis, 0, 0}, row.euc), row.sjis);
        EXPECT_EQ(run({kc_sjis, kc_sjis, 0, 0}, row.sjis), row.sjis);
        EXPECT_EQ(run({kc_euc, kc_euc, 0, 0}, row.euc), row.euc);
    }
}

// Every JIS X 0208 row and cell, ASCII and half-width katakana.
bytes sjis_text(bool crlf)
{
    bytes text;
    // Rows and cells both run from 21 to 7E, 94 each, which makes 8836 double-byte characters,
    // empty cells included.
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            // The last row, 7E, has lead byte EF. The text therefore stays below the lead bytes F0
            // to FC, which do not go to EUC by the plain arithmetic and partly have no place
            // there.
            uint16_t code = jis_to_sjis(static_cast<uint16_t>(row << 8 | cell));
            text += static_cast<char>(code >> 8);
            text += static_cast<char>(code);
            // Puts single bytes between the pairs, so that the converter has to change between the
            // two kinds. The remainder is at most 5E, which keeps the byte within 20 to 7E: no
            // control character gets in, and in particular no Ctrl-Z, which Shift-JIS input would
            // drop.
            if (cell % 7 == 0)
                text += static_cast<char>(0x20 + cell % 0x5F);
            // The remainder is at most 3E, so the byte stays within A1 to DF, the half-width
            // katakana.
            if (cell % 11 == 0)
                text += static_cast<char>(0xA1 + (row + cell) % 0x3F);
            // Cells 62, 93 and 124 in decimal are the multiples of 31 in the range, so each row
            // gets three line ends.
            if (cell % 31 == 0)
                text += crlf ? "\r\n" : "\n";
        }
    }
    return text;
}

TEST(convert_buffer, round_trip_is_the_identity)
{
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        bytes sjis = sjis_text(crlf);
        // EUC output has LF whichever line end came in, so the way back has to be told which one
        // to write. CR LF is what Shift-JIS output gets without flags; the text with plain LF
        // needs cf_newline to come back unchanged.
        uint16_t flags = crlf ? 0 : cf_newline;
        bytes euc = run({kc_sjis, kc_euc, 0, 0}, sjis);
        EXPECT_EQ(run({kc_euc, kc_sjis, flags, 0}, euc), sjis);
        // EUC to EUC must be the identity too, which holds here because the text from the first
        // run already ends its lines in LF.
        EXPECT_EQ(run({kc_euc, kc_euc, 0, 0}, euc), euc);
    }
}

// Texts that put every kind of byte next to every other.
const bytes split_texts[] = {
    literal("a\x82\xA0\r\nb\xB1\t\x8E\xB1\xA4\xA2\r\r\n\x1A\0\x82\0\x88\x9F\tz\r"),
    literal("\x82\n\r\x8E\n\xA4\r\n\n\n\x8E\x8E\xB1\xE0\x40\x1A\x1A\t\t\t.\x82"),
    literal("\xA4"),
};

TEST(convert_buffer, pieces_cut_anywhere_give_the_same_output)
{
    // UTF-8 and JIS are left out of this grid; their rows in code_set_rows are cut in two by the
    // test above.
    const kanji_code inputs[] = {kc_none, kc_sjis, kc_euc};
    const kanji_code outputs[] = {kc_none, kc_sjis, kc_euc};
    for (const bytes& text : split_texts) {
        for (kanji_code input : inputs) {
            for (kanji_code output : outputs) {
                // Counts from no flag up to both together, so the two flags are tried apart and
                // combined.
                for (uint16_t flags = 0; flags <= (cf_newline | cf_clear_blank); ++flags) {
                    // Width 0 never breaks a line. The small widths make breaks fall near the
                    // cuts, where a column lost between two pieces would show.
                    for (int32_t width : {0, 1, 3, 8}) {
                        conversion_settings settings{input, output, flags, width};
                        SCOPED_TRACE(testing::Message() << "in " << input << " out " << output
                                                        << " flags " << flags << " -w " << width);
                        // The output for the text in one piece is the measure for all the cuts
                        // that follow.
                        bytes whole = run(settings, text);
                        // Both ends are included, so the first or the last piece can be empty. An
                        // empty piece must change nothing, even while a lead byte or a CR is
                        // waiting.
                        for (size_t cut = 0; cut <= text.size(); ++cut)
                            ASSERT_EQ(run(settings, {text.substr(0, cut), text.substr(cut)}), whole)
                                << "cut at " << cut;
                        // One byte for each call is the hardest split: CR and LF, lead and trail
                        // byte, single shift and katakana all arrive separately, and whatever the
                        // converter knows about them has to be kept in its state.
                        std::vector<bytes> singles;
                        for (char c : text)
                            singles.emplace_back(1, c);
                        ASSERT_EQ(run(settings, singles), whole) << "byte by byte";
                    }
                }
            }
        }
    }
}

TEST(convert_buffer, small_output_buffer_gives_the_same_output)
{
    // The tabs and the 300 letters at the end add a stretch without line ends that is longer than
    // the two smallest of the named sizes can hold together with its surroundings.
    bytes sjis = sjis_text(true) + "\t\t" + bytes(300, 'x');
    // The smallest buffer leaves no room for whole blocks, the others flush
    // between blocks.
    for (size_t capacity : {min_out_capacity, size_t{200}, size_t{333}, size_t{1000}}) {
        for (int32_t width : {0, 7, 70}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " -w " << width);
            for (kanji_code output : {kc_euc, kc_sjis}) {
                conversion_settings settings{kc_sjis, output, 0, width};
                // A buffer of 1 << 20 bytes has room for the whole output, as the text is only
                // some twenty thousand bytes long. That run therefore shows the output without any
                // flush on the way.
                EXPECT_EQ(run(settings, {sjis}, capacity), run(settings, {sjis}, 1 << 20));
                // The EUC input is made from the same text, without a line width, so that the
                // breaks under test come from the runs below and are not already in the input.
                bytes euc = run({kc_sjis, kc_euc, 0, 0}, sjis);
                // Changes the input code alone; output code and width stay as they were for the
                // Shift-JIS comparison, which has to come first.
                settings.input_code = kc_euc;
                EXPECT_EQ(run(settings, {euc}, capacity), run(settings, {euc}, 1 << 20));
            }
        }
    }
}


} // namespace
