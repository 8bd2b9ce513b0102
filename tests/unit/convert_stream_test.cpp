// Where the fills fall: the same bytes through convert_stream with fills of
// different sizes, written into a scratch directory.
#include "convert/code_convert.h"
#include "convert/options.h"
#include "convert/stream_convert.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace convert;

namespace {

using bytes = std::string;

// What one conversion of the whole text in memory writes: nothing flushed.
bytes converted_in_memory(const bytes& text, const conversion_settings& settings)
{
    std::vector<char> space(text.size() * most_out_per_byte + 64);
    out_stream whole;
    out_open(&whole, -1, space.data(), space.size());
    conversion_state state;
    start_conversion(&state, settings);
    convert_buffer(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                   &whole);
    finish_conversion(&state, &whole);
    return bytes(space.data(), whole.used);
}

class convert_stream_test : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/convert-stream-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(mkdir((root_ + "/out").c_str(), 0755), 0);
        out_dir_ = root_ + "/out";
        output_code = kc_euc;
        convert_flags = 0;
        line_width = 0;
        output_dir = out_dir_.c_str();
    }

    void TearDown() override
    {
        std::remove((root_ + "/in.txt").c_str());
        std::remove((out_dir_ + "/in.txt").c_str());
        rmdir(out_dir_.c_str());
        rmdir(root_.c_str());
        output_dir = nullptr;
        judge_size = 4096;
        input_code = kc_none;
    }

    // Converts text with the given fill size and input code; returns the
    // output. status: what convert_stream is to return.
    bytes convert(const bytes& text, int32_t fill, kanji_code code, int status = 0)
    {
        std::string in_path = root_ + "/in.txt";
        std::FILE* f = std::fopen(in_path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        judge_size = fill;
        input_code = code;
        int fd = open_read(in_path.c_str());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(convert_stream(settings_of_options(), fd, "in.txt", false, &judged_), status);
        close_fd(fd);
        bytes result;
        f = std::fopen((out_dir_ + "/in.txt").c_str(), "rb");
        EXPECT_NE(f, nullptr);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            result.append(chunk, n);
        std::fclose(f);
        return result;
    }

    // Fills of 256 to 264 bytes, of 4096 and of the whole text give what one
    // fill of 1 MiB gives; code is the input code given, judged the one
    // the judgement must find.
    void expect_every_fill(const bytes& text, kanji_code code, kanji_code judged, int status)
    {
        bytes want = convert(text, 1 << 20, code, status);
        for (int32_t fill = 256; fill <= 264; ++fill) {
            SCOPED_TRACE(testing::Message() << "fill " << fill << " code " << code);
            EXPECT_EQ(convert(text, fill, code, status), want);
            EXPECT_EQ(judged_, judged);
        }
        EXPECT_EQ(convert(text, 4096, code, status), want);
        EXPECT_EQ(convert(text, static_cast<int32_t>(text.size()), code, status), want);
    }

    std::string root_;
    std::string out_dir_;
    kanji_code judged_ = kc_none;  // the code the last stream was read in
};

TEST_F(convert_stream_test, lead_byte_on_the_last_byte_of_a_fill_is_carried)
{
    bytes text = bytes(255, 'a') + "\x82\xA0" + "b";
    EXPECT_EQ(convert(text, 256, kc_sjis), bytes(255, 'a') + "\xA4\xA2" + "b");
}

TEST_F(convert_stream_test, cr_lf_across_fills_is_one_line_end)
{
    bytes text = bytes(255, 'a') + "\r\nb";
    EXPECT_EQ(convert(text, 256, kc_sjis), bytes(255, 'a') + "\nb");
}

TEST_F(convert_stream_test, judgement_passes_a_pair_cut_by_the_first_fill)
{
    // The 256th byte opens a pair whose second byte is in the next fill.
    bytes text = bytes("\x82\xA0") + bytes(253, 'a') + "\x82\xA0\r\n";
    EXPECT_EQ(convert(text, 256, kc_none), bytes("\xA4\xA2") + bytes(253, 'a') + "\xA4\xA2\n");
    EXPECT_EQ(judged_, kc_sjis);
}

TEST_F(convert_stream_test, a_lead_byte_ending_the_whole_input_is_cut_for_the_judgement)
{
    // 256 bytes and not one more: the last lead byte has no second byte.
    bytes text = bytes("\x82\xA0") + bytes(253, 'a') + "\x82";
    EXPECT_EQ(convert(text, 256, kc_none), bytes("\xA4\xA2") + bytes(253, 'a') + "\x82");
    EXPECT_EQ(judged_, kc_sjis);
}

TEST_F(convert_stream_test, utf8_cut_by_a_fill_is_carried)
{
    // U+3042 ends on byte 256 of the first fill of 256, or is cut after
    // its second or first byte.
    output_code = kc_sjis;
    for (size_t before = 253; before <= 255; ++before) {
        SCOPED_TRACE(testing::Message() << before << " bytes before it");
        bytes text = bytes(before, 'a') + "\xE3\x81\x82\n";
        bytes want = bytes(before, 'a') + "\x82\xA0\r\n";
        EXPECT_EQ(convert(text, 256, kc_utf8), want);
        // Judged: the cut sequence counts as a character of UTF-8.
        EXPECT_EQ(convert(text, 256, kc_none), want);
        EXPECT_EQ(judged_, kc_utf8);
    }
}

TEST_F(convert_stream_test, fill_size_never_changes_the_output)
{
    bytes text;
    for (int i = 0; i < 3000; ++i) {
        text += "\x88\x9F\x82\xA0";
        text += static_cast<char>('a' + i % 26);
        if (i % 5 == 0)
            text += "\xB1";
        if (i % 7 == 0)
            text += "\r\n";
        if (i % 11 == 0)
            text += "\t";
    }
    for (kanji_code code : {kc_sjis, kc_none})
        expect_every_fill(text, code, kc_sjis, 0);
}

TEST_F(convert_stream_test, fill_size_never_changes_the_output_of_utf8)
{
    // Characters of one to four bytes, so that every fill cuts some.
    bytes text;
    for (int i = 0; i < 3000; ++i) {
        text += "\xE4\xBA\x9C\xE3\x81\x82";
        text += static_cast<char>('a' + i % 26);
        if (i % 5 == 0)
            text += "\xEF\xBD\xB1\xC2\xA5";
        if (i % 13 == 0)
            text += "\xF0\x9F\x98\x80";
        if (i % 7 == 0)
            text += "\r\n";
    }
    for (kanji_code out : {kc_euc, kc_utf8}) {
        output_code = out;
        // EUC has no place for the emoji.
        for (kanji_code code : {kc_utf8, kc_none})
            expect_every_fill(text, code, kc_utf8, out == kc_euc ? -1 : 0);
    }
    // And the other way, into UTF-8.
    output_code = kc_utf8;
    bytes sjis;
    for (int i = 0; i < 3000; ++i)
        sjis += i % 9 == 0 ? "\r\n" : i % 4 == 0 ? "\xB1" : "\x88\x9F";
    bytes want = convert(sjis, 1 << 20, kc_sjis);
    for (int32_t fill = 256; fill <= 264; ++fill)
        EXPECT_EQ(convert(sjis, fill, kc_sjis), want) << "fill " << fill;
}

TEST_F(convert_stream_test, output_of_many_blocks_is_whole)
{
    // Enough output for the stream to write several blocks and keep what
    // is left of each at the front of its buffer.
    bytes text;
    for (int i = 0; i < 90000; ++i) {
        text += "\x88\x9F\x82\xA0";
        text += static_cast<char>('a' + i % 26);
        if (i % 3 == 0)
            text += "\xB1\xB2";
        if (i % 9 == 0)
            text += "\r\n";
        if (i % 400 == 0)
            text += "\r\n\r\n\t";
    }
    for (uint16_t flags : {uint16_t{0}, uint16_t{cf_clear_blank}}) {
        bytes want = converted_in_memory(text, conversion_settings{kc_sjis, kc_euc, flags, 0});
        ASSERT_GT(want.size(), 4 * out_block);
        convert_flags = flags;
        for (int32_t fill : {4096, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << "fill " << fill << " flags " << flags);
            EXPECT_EQ(convert(text, fill, kc_sjis), want);
        }
    }
}

TEST_F(convert_stream_test, a_large_file_read_ahead_and_written_behind_is_whole)
{
    // Large enough for the helper thread: its reads ahead and writes
    // behind must give what one conversion in memory gives.
    bytes text;
    for (int i = 0; text.size() < 1500 * 1024; ++i) {
        text += "\xE4\xBA\x9C\xE3\x81\x82";
        text += static_cast<char>('a' + i % 26);
        if (i % 7 == 0)
            text += "\r\n";
        if (i % 1000 == 0)
            text += "\xEF\xBD\xB1\n\n\t";
    }
    for (kanji_code out : {kc_sjis, kc_jis}) {
        bytes want = converted_in_memory(text, conversion_settings{kc_utf8, out, 0, 0});
        output_code = out;
        SCOPED_TRACE(testing::Message() << "out " << out);
        EXPECT_EQ(convert(text, 4096, kc_utf8), want);
        EXPECT_EQ(convert(text, 4096, kc_none), want);
    }
}

} // namespace
