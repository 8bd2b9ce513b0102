#include "support/io_helper.h"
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

    std::vector<char> spare;
    io_helper* helper = nullptr;

    // behind: a helper thread writes while the other buffer fills.
    explicit file_stream(size_t capacity, bool behind = false) : buffer(capacity)
    {
        out_open(&out, file.fd(), buffer.data(), capacity);
        if (behind) {
            spare.resize(capacity);
            helper = io_helper_start();
            EXPECT_NE(helper, nullptr);
            out_write_behind(&out, helper, spare.data());
        }
    }
    ~file_stream() { io_helper_stop(helper); }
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
    // whole blocks cannot free the room; less than a block. Written by the
    // caller, and behind it by a helper thread.
    for (bool behind : {false, true})
    for (size_t capacity : {2 * out_block + room, out_block + room / 2, size_t{30000}}) {
        SCOPED_TRACE(testing::Message() << capacity << (behind ? " behind" : ""));
        file_stream stream(capacity, behind);
        temp_file& file = stream.file;
        out_stream& out = stream.out;
        std::string expected;
        for (int i = 0; i < 300; ++i) {
            if (out.capacity - out.used < room)
                out_make_room(&out, room);
            ASSERT_GE(out.capacity - out.used, room);
            // Behind the caller, the file grows by the time the helper gets to it.
            if (!behind && capacity > out_block + room) {
                ASSERT_EQ(file.size() % out_block, 0u);
            }
            if (!behind) {
                ASSERT_EQ(file.size() + out.used, expected.size());
            }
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

TEST(out_stream, a_failed_write_behind_the_caller_shows_at_the_next_write)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    std::vector<char> buffer(2 * out_block + 100);
    std::vector<char> spare(buffer.size());
    out_stream out;
    out_open(&out, fileno(full), buffer.data(), buffer.size());
    io_helper* helper = io_helper_start();
    ASSERT_NE(helper, nullptr);
    out_write_behind(&out, helper, spare.data());
    // Block after block to the full device: the first failure is kept, and
    // the caller's buffers stay usable.
    for (int i = 0; i < 6; ++i) {
        out.used = out.capacity - 50;
        out_make_room(&out, 100);
        EXPECT_GE(out.capacity - out.used, 100u);
    }
    EXPECT_FALSE(out_flush(&out));
    EXPECT_EQ(out.error, ENOSPC);
    io_helper_stop(helper);
    std::fclose(full);
}

TEST(io_helper, reads_and_writes_while_the_caller_works)
{
    temp_file from;
    temp_file to;
    std::mt19937 rng(3);
    std::string data = random_bytes(rng, 300000);
    ASSERT_EQ(pwrite(from.fd(), data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(lseek(from.fd(), 0, SEEK_SET), 0);
    io_helper* helper = io_helper_start();
    ASSERT_NE(helper, nullptr);
    // Each chunk read is written back while the next is read: both may be
    // under way at once.
    std::vector<char> chunks[2] = {std::vector<char>(7000), std::vector<char>(7000)};
    int error = 0;
    io_read_begin(helper, from.fd(), chunks[0].data(), chunks[0].size());
    for (int turn = 0;; turn ^= 1) {
        ssize_t n = io_read_end(helper, &error);
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        ASSERT_EQ(io_write_end(helper), 0);
        io_read_begin(helper, from.fd(), chunks[turn ^ 1].data(), chunks[turn ^ 1].size());
        io_write_begin(helper, to.fd(), chunks[turn].data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(io_write_end(helper), 0);
    io_helper_stop(helper);
    EXPECT_EQ(to.contents(), data);
}

TEST(io_helper, failures_come_back_with_their_errno)
{
    io_helper* helper = io_helper_start();
    ASSERT_NE(helper, nullptr);
    char byte = 0;
    int error = 0;
    io_read_begin(helper, -1, &byte, 1);
    EXPECT_EQ(io_read_end(helper, &error), -1);
    EXPECT_EQ(error, EBADF);
    io_write_begin(helper, -1, &byte, 1);
    EXPECT_EQ(io_write_end(helper), EBADF);
    // Nothing begun: nothing to wait for.
    EXPECT_EQ(io_write_end(helper), 0);
    // A read still under way when the helper stops is waited for.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
    io_read_begin(helper, pipe_ends[0], &byte, 1);
    io_helper_stop(helper);
    EXPECT_EQ(byte, 'x');
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

} // namespace
