// The walk when the tree changes under it: entries that vanish, turn into
// directories, files or links, or appear, after the snapshot that names
// them was taken. Changes are made at fixed moments: between taking a
// snapshot and walking it, or from the listing hook during a real walk.

#include "search/expression.h"
#include "search/options.h"
#include "search/tree_walk.h"
#include "support/dir_snapshot.h"
#include "tests/unit/read_listing.h"
#include "support/platform.h"
#include "tests/unit/caught_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace search;

namespace {

struct temp_tree {
    std::string root;
    temp_tree()
    {
        char name[] = "/tmp/walk-fault-XXXXXX";
        root = mkdtemp(name);
    }
    ~temp_tree() { fs::remove_all(root); }
    std::string at(const std::string& name) const { return root + "/" + name; }
    void file(const std::string& name, const std::string& text = "needle\n") const
    {
        fs::create_directories(fs::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << text;
    }
    void dir(const std::string& name) const { fs::create_directories(at(name)); }
};

// rpsearch -l needle: the expression main would prepare, and the settings.
struct list_search {
    std::string word = "needle";
    std::vector<char*> words{word.data(), nullptr};
    expr_token* tokens = nullptr;
    search_settings settings;

    explicit list_search(unsigned threads = 1)
    {
        tokens = compile_expression(1, words.data());
        expr_error error;
        EXPECT_TRUE(check_expression(tokens, &error));
        settings.flags = sf_list_file;
        settings.tokens = tokens;
        settings.threads = threads;
    }
    ~list_search() { std::free(tokens); }
};

struct outcome {
    int64_t total;
    std::string out;  // the files listed
    std::string err;
};

// Runs the walk with standard output and standard error caught.
outcome caught(const std::function<search_outcome()>& walk)
{
    search_outcome result{};
    caught_output caught = catch_output(-1, [&] { result = walk(); });
    return outcome{result.matches, caught.out, caught.err};
}

// The walk of the command-line name root, as main starts it.
search_outcome walk_from(const search_settings& settings, const std::string& root)
{
    const char* names[] = {root.c_str(), nullptr};
    dir_snapshot* snapshot = snapshot_build("", names, true);
    search_outcome result = walk_snapshot(settings, snapshot, 0);
    snapshot_free(snapshot);
    return result;
}

// The walks that do not change the tree while they go run with one thread
// and with several: the same files, in the same order.
constexpr unsigned thread_counts[] = {1, 4};

TEST(walk_faults, command_line_names_that_change_after_the_snapshot)
{
    temp_tree t;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        t.file(name);
    const char* names[] = {"d.txt", "c.txt", "b.txt", "a.txt", nullptr};
    dir_snapshot* snapshot = snapshot_build(t.root.c_str(), names, true);
    ASSERT_NE(snapshot, nullptr);

    fs::remove(t.at("b.txt"));
    fs::remove(t.at("c.txt"));
    t.file("c.txt/inside.txt");  // a directory now, listed as a file

    for (unsigned threads : thread_counts) {
        SCOPED_TRACE(threads);
        list_search search(threads);
        outcome o = caught([&] { return walk_snapshot(search.settings, snapshot, 0); });
        EXPECT_EQ(o.total, 2);
        EXPECT_EQ(o.out, t.at("a.txt") + "\n" + t.at("d.txt") + "\n");
        EXPECT_EQ(o.err, "");
    }
    snapshot_free(snapshot);
}

TEST(walk_faults, entries_that_change_after_the_listing)
{
    temp_tree t;
    for (const char* name : {"sub/a.txt", "sub/b.txt", "sub/c.txt", "sub/e/x.txt", "sub/f/y.txt",
                             "sub/g/z.txt", "elsewhere/w.txt"})
        t.file(name);
    std::string sub = t.at("sub");
    dir_snapshot* snapshot = read_listing(sub.c_str(), false);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->count, 6);

    fs::remove(t.at("sub/b.txt"));             // a file vanishes
    fs::remove(t.at("sub/c.txt"));
    t.file("sub/c.txt/inside.txt");            // a file becomes a directory
    fs::remove_all(t.at("sub/e"));             // a directory vanishes
    fs::remove_all(t.at("sub/f"));
    t.file("sub/f");                           // a directory becomes a file
    fs::remove_all(t.at("sub/g"));
    fs::create_directory_symlink(t.at("elsewhere"), t.at("sub/g"));  // or a link
    t.file("sub/new.txt");                     // and a file appears

    for (unsigned threads : thread_counts) {
        SCOPED_TRACE(threads);
        list_search search(threads);
        outcome o = caught([&] { return walk_snapshot(search.settings, snapshot, 1); });
        EXPECT_EQ(o.total, 1);
        EXPECT_EQ(o.out, sub + "/a.txt\n");
        EXPECT_EQ(o.err, "");
    }
    snapshot_free(snapshot);
}

// What the hook does when the walk has listed a directory.
std::function<void(const std::string&)> on_listing;

void call_on_listing(const char* path)
{
    if (on_listing)
        on_listing(path);
}

struct hooked {
    explicit hooked(std::function<void(const std::string&)> f)
    {
        on_listing = std::move(f);
        listing_pass_hook = call_on_listing;
    }
    ~hooked()
    {
        listing_pass_hook = nullptr;
        on_listing = nullptr;
    }
};

TEST(walk_faults, a_directory_that_changes_right_after_its_listing)
{
    temp_tree t;
    for (const char* name : {"a.txt", "sub/a.txt", "sub/b.txt", "sub/c.txt", "sub/d/x.txt",
                             "z/z.txt"})
        t.file(name);
    list_search search;
    std::vector<std::string> listed;
    hooked hook([&](const std::string& path) {
        listed.push_back(path);
        if (path != t.at("sub"))
            return;
        fs::remove(t.at("sub/b.txt"));
        fs::remove(t.at("sub/c.txt"));
        t.file("sub/c.txt/inside.txt");
        fs::remove_all(t.at("sub/d"));
        // Entries gained after the listing are left for another walk.
        for (int i = 0; i < 50; ++i)
            t.file("sub/" + std::to_string(i) + "-a-new-entry-with-a-long-name.txt");
        // A directory still to come in the parent's snapshot becomes a file.
        fs::remove_all(t.at("z"));
        t.file("z");
    });

    outcome o = caught([&] { return walk_from(search.settings, t.root); });
    EXPECT_EQ(o.total, 2);
    EXPECT_EQ(o.out, t.at("a.txt") + "\n" + t.at("sub/a.txt") + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(listed, (std::vector<std::string>{t.root, t.at("sub")}));
}

TEST(walk_faults, a_directory_removed_right_after_its_listing)
{
    temp_tree t;
    for (const char* name : {"y.txt", "sub/a.txt", "sub/b.txt", "sub/deeper/c.txt", "tail/t.txt"})
        t.file(name);
    list_search search;
    hooked hook([&](const std::string& path) {
        if (path == t.at("sub"))
            fs::remove_all(path);
    });

    outcome o = caught([&] { return walk_from(search.settings, t.root); });
    EXPECT_EQ(o.total, 2);
    EXPECT_EQ(o.out, t.at("y.txt") + "\n" + t.at("tail/t.txt") + "\n");
    EXPECT_EQ(o.err, "");
}

TEST(walk_faults, a_file_emptied_or_grown_after_the_listing)
{
    temp_tree t;
    t.file("sub/a.txt");
    t.file("sub/b.txt", "hay\n");
    list_search search;
    hooked hook([&](const std::string& path) {
        if (path != t.at("sub"))
            return;
        t.file("sub/a.txt", "");
        t.file("sub/b.txt", std::string(1 << 20, 'x') + "\nneedle\n");
    });

    outcome o = caught([&] { return walk_from(search.settings, t.root); });
    EXPECT_EQ(o.total, 1);
    EXPECT_EQ(o.out, t.at("sub/b.txt") + "\n");
    EXPECT_EQ(o.err, "");
}

// A directory large enough that its files' statuses are asked together:
// the same files are searched as one query at a time would find, in the
// same order, links followed only under -@.
TEST(walk_faults, a_large_directory_that_changes_after_the_listing)
{
    temp_tree t;
    const int n = 2500;  // more than two windows of queries
    auto name_of = [](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "big/f%05d", i);
        return std::string(name);
    };
    for (int i = 0; i < n; ++i)
        t.file(name_of(i), i % 7 == 0 ? "needle\n" : "hay\n");
    t.file("target.txt");
    std::string big = t.at("big");
    dir_snapshot* snapshot = read_listing(big.c_str(), false);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->count, n);

    for (int i = 0; i < n; i += 7) {
        std::string path = t.at(name_of(i));
        switch (i / 7 % 5) {
        case 0: break;                                         // stays
        case 1: fs::remove(path); break;                       // vanishes
        case 2: fs::remove(path); t.file(name_of(i) + "/x"); break;  // a directory now
        case 3:                                                // a link now
            fs::remove(path);
            fs::create_symlink(t.at("target.txt"), path);
            break;
        case 4: t.file(name_of(i), ""); break;                 // emptied
        }
    }
    for (bool follow : {false, true})
    for (unsigned threads : thread_counts) {
        SCOPED_TRACE(follow ? "-@" : "links not followed");
        SCOPED_TRACE(threads);
        list_search search(threads);
        search.settings.flags = sf_list_file | (follow ? sf_go_symlink : 0);
        std::string expected;
        int64_t lines = 0;
        for (int i = 0; i < n; i += 7)
            if (i / 7 % 5 == 0 || (follow && i / 7 % 5 == 3)) {
                expected += t.at(name_of(i)) + "\n";
                ++lines;
            }
        outcome o = caught([&] { return walk_snapshot(search.settings, snapshot, 1); });
        EXPECT_EQ(o.total, lines);
        EXPECT_EQ(o.out, expected);
        EXPECT_EQ(o.err, "");
    }
    snapshot_free(snapshot);
}

} // namespace
