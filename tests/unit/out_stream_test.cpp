#include "support/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct temp_file {
    std::FILE* file = std::tmpfile();
    ~temp_file() { std::fclose(file); }
    int fd() const { return fileno(file); }

    size_t size() const
    {
        struct stat st {};
        fstat(fd(), &st);
        return static_cast<size_t>(st.st_size);
    }

    std::string contents() const
    {
        std::string all(size(), '\0');
        EXPECT_EQ(pread(fd(), all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
        return all;
    }
};

// A stream of capacity bytes into a fresh temporary file.
struct file_stream {
    temp_file file;
    std::vector<char> buffer;
    out_stream out;

    explicit file_stream(size_t capacity) : buffer(capacity)
    {
        out_open(&out, file.fd(), buffer.data(), capacity);
    }
};

std::string random_bytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

TEST(out_stream, writes_only_whole_buffers_until_the_last_flush)
{
    std::mt19937 rng(7);
    for (size_t capacity : {size_t{64}, size_t{4096}}) {
        SCOPED_TRACE(capacity);
        file_stream stream(capacity);
        temp_file& file = stream.file;
        out_stream& out = stream.out;
        std::string expected;
        for (int i = 0; i < 500; ++i) {
            // Mostly small pieces, now and then one of several buffers.
            size_t n = rng() % 8 == 0 ? rng() % (3 * capacity) : rng() % 40;
            std::string piece = random_bytes(rng, n);
            if (n == 1)
                out_byte(&out, piece[0]);
            else
                out_write(&out, piece.data(), piece.size());
            expected += piece;
            ASSERT_EQ(file.size() % capacity, 0u);
            ASSERT_EQ(file.size() + out.used, expected.size());
        }
        EXPECT_TRUE(out_flush(&out));
        EXPECT_EQ(file.contents(), expected);
    }
}

TEST(out_stream, make_room_writes_whole_blocks_and_keeps_the_rest)
{
    std::mt19937 rng(11);
    constexpr size_t room = 20000;
    // Room for two blocks and a piece; one block and less than a piece, where
    // whole blocks cannot free the room; less than a block.
    for (size_t capacity : {2 * out_block + room, out_block + room / 2, size_t{30000}}) {
        SCOPED_TRACE(capacity);
        file_stream stream(capacity);
        temp_file& file = stream.file;
        out_stream& out = stream.out;
        std::string expected;
        for (int i = 0; i < 300; ++i) {
            if (out.capacity - out.used < room)
                out_make_room(&out, room);
            ASSERT_GE(out.capacity - out.used, room);
            if (capacity > out_block + room) {
                ASSERT_EQ(file.size() % out_block, 0u);
            }
            ASSERT_EQ(file.size() + out.used, expected.size());
            std::string piece = random_bytes(rng, rng() % room);
            std::copy(piece.begin(), piece.end(), out.buffer + out.used);
            out.used += piece.size();
            expected += piece;
        }
        EXPECT_TRUE(out_flush(&out));
        EXPECT_EQ(file.contents(), expected);
    }
}

TEST(out_stream, a_failed_write_is_kept_and_the_buffer_stays_usable)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    std::vector<char> buffer(2 * out_block + 100);
    out_stream out;
    out_open(&out, fileno(full), buffer.data(), buffer.size());
    std::string big(3 * buffer.size(), 'x');
    out_write(&out, big.data(), big.size());
    EXPECT_EQ(out.error, ENOSPC);
    out.used = out.capacity;
    out_make_room(&out, 100);
    EXPECT_GE(out.capacity - out.used, 100u);
    EXPECT_FALSE(out_flush(&out));
    EXPECT_EQ(out.error, ENOSPC);
    std::fclose(full);
}

} // namespace
