// A search on several threads prints what one thread prints, however a
// file is cut into pieces and whatever the lines: a file named, and
// standard input, a regular file or a pipe.

#include "search/expression.h"
#include "search/options.h"
#include "search/tree_walk.h"
#include "support/dir_snapshot.h"
#include "tests/unit/caught_output.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace search;

namespace {

struct caught_run {
    std::string out;
    std::string err;
    search_outcome outcome;
    bool operator==(const caught_run& o) const
    {
        return out == o.out && err == o.err && outcome.matches == o.outcome.matches &&
               outcome.incomplete == o.outcome.incomplete;
    }
};

// Runs search with standard output and standard error caught, and
// standard input from input (when it is not -1).
caught_run caught(int input, const std::function<search_outcome()>& search)
{
    search_outcome outcome{};
    caught_output caught = catch_output(input, [&] { outcome = search(); });
    return caught_run{caught.out, caught.err, outcome};
}

struct compiled {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    expr_token* tokens = nullptr;

    explicit compiled(std::vector<std::string> w, bool fold) : words(std::move(w))
    {
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        tokens = compile_expression(static_cast<int>(words.size()), pointers.data());
        if (fold)
            for (expr_token* t = tokens; t->code != tok_end; ++t)
                for (char* p = t->word; *p != '\0'; ++p)
                    if (*p >= 'a' && *p <= 'z')
                        *p = static_cast<char>(*p - 'a' + 'A');
        expr_error error;
        EXPECT_TRUE(check_expression(tokens, &error));
    }
    ~compiled() { std::free(tokens); }
};

// Lines of random words with the needles now and then, lines of every
// length (one much longer than a piece), a zero byte, a CR, and no line
// feed at the very end.
std::string random_text(unsigned seed, size_t lines)
{
    std::mt19937 random(seed);
    static const char* const words[] = {"foo", "bar", "Foo", "baz", "x", "", "needle", "hay"};
    std::string text;
    for (size_t i = 0; i < lines; ++i) {
        size_t n = random() % 6;
        if (random() % 40 == 0)
            n = 300;
        for (size_t k = 0; k < n; ++k) {
            text += words[random() % 8];
            text += random() % 9 == 0 ? '\0' : random() % 9 == 0 ? '\r' : ' ';
        }
        text += '\n';
    }
    text += "foo at the end";
    return text;
}

const std::vector<std::vector<std::string>> expressions = {
    {"foo"}, {"foo", "-or", "baz"}, {"b?z", "-and", "-not", "x"}, {"*"}, {"-not", "o"},
};
const uint16_t flag_sets[] = {0, sf_number, sf_count, sf_number | sf_count, sf_list_file,
                              sf_list_file | sf_count, sf_ignore_case | sf_number};

struct temp_file {
    std::string path;
    explicit temp_file(const std::string& text)
    {
        char name[] = "/tmp/search-run-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    ~temp_file() { unlink(path.c_str()); }
};

caught_run search_named(const search_settings& settings, const std::string& path)
{
    const char* names[] = {path.c_str(), nullptr};
    dir_snapshot* snapshot = snapshot_build("", names, true);
    caught_run run = caught(-1, [&] { return walk_snapshot(settings, snapshot, 0); });
    snapshot_free(snapshot);
    return run;
}

TEST(search_pieces, every_cut_of_a_named_file)
{
    const std::string text = random_text(7, 120);
    temp_file file(text);
    std::vector<int64_t> sizes;
    for (int64_t size = 1; size <= 80; ++size)
        sizes.push_back(size);
    for (int64_t size : {127, 128, 129, 500, 4096, 4097, static_cast<int>(text.size() / 2)})
        sizes.push_back(size);
    for (const std::vector<std::string>& words : expressions)
        for (uint16_t flags : flag_sets) {
            compiled c(words, (flags & sf_ignore_case) != 0);
            search_settings settings;
            settings.flags = flags;
            settings.tokens = c.tokens;
            caught_run one = search_named(settings, file.path);
            // Every cut again with the smallest read, as a line then spans reads.
            for (size_t read : {size_t{0}, size_t{4096}}) {
                settings.threads = 1;
                settings.read_size = read;
                ASSERT_TRUE(search_named(settings, file.path) == one) << "reads of " << read;
                settings.threads = 3;
                for (int64_t size : sizes) {
                    settings.piece_size = size;
                    caught_run many = search_named(settings, file.path);
                    ASSERT_TRUE(many == one) << "expression " << words[0] << ", flags " << flags
                                             << ", pieces of " << size << ", reads of " << read
                                             << "\n--- one thread:\n" << one.out
                                             << "\n--- pieces:\n" << many.out;
                }
            }
        }
}

// Lines around matches at every cut: a piece prints what lies at its
// edges as one reader of the whole file would, its lines before and after
// read from the pieces beside it.
TEST(search_pieces, lines_around_matches_at_every_cut)
{
    const std::string text = random_text(13, 150);
    temp_file file(text);
    const uint32_t arounds[][2] = {{1, 0}, {0, 2}, {2, 3}, {5, 5}};
    for (const std::vector<std::string>& words : {expressions[0], expressions[2]})
        for (uint16_t flags : {uint16_t{0}, uint16_t{sf_number}})
            for (const auto& around : arounds) {
                compiled c(words, false);
                search_settings settings;
                settings.flags = flags;
                settings.tokens = c.tokens;
                settings.before = around[0];
                settings.after = around[1];
                caught_run one = search_named(settings, file.path);
                settings.threads = 3;
                for (int64_t size = 1; size <= 90; size += (size < 30 ? 1 : 7)) {
                    settings.piece_size = size;
                    caught_run many = search_named(settings, file.path);
                    ASSERT_TRUE(many == one) << "expression " << words[0] << ", flags " << flags
                                             << ", -B " << around[0] << " -A " << around[1]
                                             << ", pieces of " << size << "\n--- one thread:\n"
                                             << one.out << "\n--- pieces:\n" << many.out;
                }
            }
}

TEST(search_pieces, standard_input_as_a_file_and_as_a_pipe)
{
    // The writer of the pipe finds it closed when -l stops reading.
    signal(SIGPIPE, SIG_IGN);
    const std::string text = random_text(11, 3000);
    temp_file file(text);
    for (uint16_t flags : flag_sets) {
        compiled c({"foo", "-or", "needle"}, (flags & sf_ignore_case) != 0);
        search_settings settings;
        settings.flags = flags;
        settings.tokens = c.tokens;
        int fd = open(file.path.c_str(), O_RDONLY);
        caught_run one = caught(fd, [&] { return search_input(settings); });
        close(fd);
        settings.threads = 4;
        for (int64_t size : {1, 3, 64, 1000, 65536}) {
            settings.piece_size = size;
            settings.read_size = size == 1000 ? 4096 : 0;
            fd = open(file.path.c_str(), O_RDONLY);
            caught_run many = caught(fd, [&] { return search_input(settings); });
            // Left where a reader in sequence leaves it.
            if ((flags & sf_list_file) == 0 || (flags & sf_count) != 0) {
                EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size()));
            }
            close(fd);
            ASSERT_TRUE(many == one) << "flags " << flags << ", pieces of " << size;
        }
        // A pipe, written in pieces of every size by another thread.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&] {
            std::mt19937 random(flags);
            for (size_t at = 0; at < text.size();) {
                size_t n = std::min(text.size() - at, size_t{1} + random() % 5000);
                ssize_t w = write(ends[1], text.data() + at, n);
                if (w <= 0)
                    break;  // the search stopped reading
                at += static_cast<size_t>(w);
            }
            close(ends[1]);
        });
        caught_run piped = caught(ends[0], [&] { return search_input(settings); });
        close(ends[0]);
        writer.join();
        ASSERT_TRUE(piped == one) << "flags " << flags << ", a pipe\n--- one thread:\n"
                                  << one.out << "\n--- pipe:\n" << piped.out;
    }
}

// Bytes of anonymous memory mapped now: the buffers of held output and
// of reading are mapped, and a run must give every one of them back.
size_t anonymous_bytes()
{
    std::ifstream maps("/proc/self/maps");
    size_t total = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long lo, hi;
        char perms[8];
        int name_at = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &lo, &hi, perms, &name_at) < 3)
            continue;
        if (perms[0] == 'r' && perms[1] == 'w' && line.size() <= static_cast<size_t>(name_at))
            total += hi - lo;
    }
    return total;
}

TEST(search_pieces, buffers_go_back_after_the_run)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map memory of their own for every thread";
#endif
    // Runs of matching lines and runs of others, so that some pieces hold
    // output and some come to their turn holding nothing.
    std::string text;
    for (int run = 0; run < 400; ++run)
        for (int line = 0; line < 60; ++line)
            text += run % 3 == 0 ? "a line with foo in it\n" : "a line without it\n";
    temp_file file(text);
    // One heap for every thread: a heap made for a new thread is not ours.
    mallopt(M_ARENA_MAX, 1);
    compiled c({"foo"}, false);
    search_settings settings;
    settings.tokens = c.tokens;
    settings.threads = 4;
    settings.piece_size = 1500;
    const caught_run one = search_named(settings, file.path);  // threads and their heaps made
    const size_t before = anonymous_bytes();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(search_named(settings, file.path) == one);
    EXPECT_EQ(anonymous_bytes(), before);
}

} // namespace
