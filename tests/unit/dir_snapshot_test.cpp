/*
 * Makes scratch directories under /tmp and checks that snapshots of them, built from given names
 * or by listing a directory, hold the expected sorted names, count and type bits. A temp_dir
 * creates the entries and removes the tree when it goes out of scope, while names_of and type_of
 * read a snapshot back through its entry array, which ends at an entry with a null name. Other
 * tests compare status queries and directory opens made relative to a descriptor with what the
 * path gives. One test changes its directory during a listing, through a hook that finds the
 * directory in a file-level pointer.
 */
#include "support/dir_snapshot.h"
#include "tests/unit/read_listing.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct temp_dir {
    std::string path;
    temp_dir()
    {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/snapshot-XXXXXX";
        path = mkdtemp(name);
    }
    ~temp_dir()
    {
        // rm -rf removes links themselves and not what they point to, so dangling and directory
        // links need no special care. The path is quoted for the shell.
        std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string at(const std::string& name) const
    {
        std::string full = path;
        full += '/';
        full += name;
        return full;
    }
    // ASSERT_* returns from the enclosing function, so these helpers must return void. A failure
    // here ends only the helper; the calling test goes on.
    void file(const std::string& name) const
    {
        int fd = open(at(name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    void dir(const std::string& name) const { ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0); }
    void link(const std::string& target, const std::string& name) const
    {
        // Only the link's own name is joined to the path. The target is stored as given and
        // resolves from the link's directory, so "file" means the file beside the link.
        ASSERT_EQ(symlink(target.c_str(), at(name).c_str()), 0);
    }
};

std::vector<std::string> names_of(const dir_snapshot* s)
{
    std::vector<std::string> out;
    for (const snapshot_entry* e = s->entries; e->name != nullptr; ++e)
        out.push_back(e->name);
    // The stored count and the null-name terminator must agree; this checks the one against the
    // other for every snapshot read here.
    EXPECT_EQ(static_cast<size_t>(s->count), out.size());
    return out;
}

// Gives only the type bits. -1 means the name is not in the snapshot, while 0 means it is there
// without a type, as for a followed link that dangles.
int32_t type_of(const dir_snapshot* s, const std::string& name)
{
    for (const snapshot_entry* e = s->entries; e->name != nullptr; ++e)
        if (name == e->name)
            return e->mode & (mode_regular | mode_directory | mode_other);
    return -1;
}

TEST(snapshot_build, sorts_and_queries_each_name)
{
    temp_dir t;
    t.file("a");
    t.file("C");
    const char* names[] = {"b", "a", "C", nullptr};
    dir_snapshot* s = snapshot_build(t.path.c_str(), names, true);
    ASSERT_NE(s, nullptr);
    // The order is by byte value: 'C' is 0x43 and comes before 'a', 0x61.
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"C", "a", "b"}));
    EXPECT_STREQ(names[0], "C");  // the caller's array is sorted in place
    EXPECT_EQ(s->entries[0].mode & mode_regular, mode_regular);
    EXPECT_EQ(s->entries[2].mode, 0);  // b does not exist
    // entries[3] is the terminator after three names; its mode must be zero as well as its name
    // null.
    EXPECT_EQ(s->entries[3].mode, 0);
    EXPECT_EQ(s->entries[3].name, nullptr);
    EXPECT_EQ(t.path, s->base);
    // Every pointer points into the one block.
    auto begin = reinterpret_cast<const char*>(s);
    for (const snapshot_entry* e = s->entries; e->name != nullptr; ++e)
        EXPECT_GT(e->name, begin);
    snapshot_free(s);
}

TEST(snapshot_build, empty_array_and_absolute_names)
{
    const char* none[] = {nullptr};
    // An array of no names still gives a snapshot, holding just the terminator. A listing that
    // finds nothing gives null instead, as the next test shows.
    dir_snapshot* s = snapshot_build("", none, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(s->entries[0].name, nullptr);
    EXPECT_STREQ(s->base, "");
    snapshot_free(s);

    temp_dir t;
    t.file("x");
    std::string absolute = t.at("x");
    const char* names[] = {absolute.c_str(), nullptr};
    // With an empty base the name is looked up as it stands, so an absolute path finds its file.
    s = snapshot_build("", names, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(absolute, s->entries[0].name);
    EXPECT_EQ(s->entries[0].mode & mode_regular, mode_regular);
    snapshot_free(s);
    snapshot_free(nullptr);
}

TEST(snapshot_read_listing, lists_entries_without_dot_and_dot_dot)
{
    temp_dir t;
    t.file("b.txt");
    t.file("A.TXT");
    t.dir("sub");
    dir_snapshot* s = read_listing(t.path.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"A.TXT", "b.txt", "sub"}));
    EXPECT_EQ(t.path, s->base);
    EXPECT_EQ(type_of(s, "sub"), mode_directory);
    EXPECT_EQ(type_of(s, "b.txt"), mode_regular);
    snapshot_free(s);

    EXPECT_EQ(read_listing(t.at("sub").c_str(), false), nullptr);  // only . and ..
    // A missing directory gives the same null as an empty one, so this call alone does not tell
    // them apart.
    EXPECT_EQ(read_listing(t.at("nosuch").c_str(), false), nullptr);
}

TEST(snapshot_read_listing, links_are_links_unless_followed)
{
    temp_dir t;
    t.file("file");
    t.dir("dir");
    t.link("file", "to_file");
    t.link("dir", "to_dir");
    t.link("nowhere", "dangling");
    dir_snapshot* s = read_listing(t.path.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(type_of(s, "to_file"), mode_other);
    EXPECT_EQ(type_of(s, "to_dir"), mode_other);
    EXPECT_EQ(type_of(s, "dangling"), mode_other);
    snapshot_free(s);

    s = read_listing(t.path.c_str(), true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(type_of(s, "to_file"), mode_regular);
    EXPECT_EQ(type_of(s, "to_dir"), mode_directory);
    // Following a dangling link finds no status, yet the entry stays in the snapshot with no type
    // bits; had it been dropped, type_of would give -1.
    EXPECT_EQ(type_of(s, "dangling"), 0);
    snapshot_free(s);
}

// The hook receives no temp_dir, so the test leaves its own here. It points to a local of that
// test and is read only while the hook is installed.
const temp_dir* changing_dir = nullptr;

// Adds fifty names and removes one already listed, so a snapshot that took in the later state
// would show it either by extra names or by the lack of b.
void change_after_listing(const char*)
{
    for (int i = 0; i < 50; ++i)
        changing_dir->file(std::to_string(i) + "-new-entry-with-a-long-name");
    ASSERT_EQ(unlink(changing_dir->at("b").c_str()), 0);
}

TEST(snapshot_read_listing, holds_what_was_listed_when_the_directory_changes)
{
    temp_dir t;
    t.file("a");
    t.file("b");
    changing_dir = &t;
    listing_pass_hook = change_after_listing;
    dir_snapshot* s = read_listing(t.path.c_str(), false);
    // Cleared before any assertion can leave the test, so that later listings do not run the hook
    // on a directory that is gone.
    listing_pass_hook = nullptr;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"a", "b"}));
    // Both were regular files when listed; what b is now is for the walk to find out.
    EXPECT_EQ(type_of(s, "b"), mode_regular);
    snapshot_free(s);
}

TEST(snapshot_read_listing, many_entries)
{
    temp_dir t;
    const int n = 40000;  // past any 16-bit count
    for (int i = n; i > 0; --i)
        t.file(std::to_string(i));
    dir_snapshot* s = read_listing(t.path.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, n);
    // Byte order puts "10" before "2". The strict comparison also rules out a name listed twice.
    for (int i = 1; i < n; ++i)
        ASSERT_LT(std::string(s->entries[i - 1].name), std::string(s->entries[i].name));
    snapshot_free(s);
}

// Statuses asked relative to an open directory are the ones asked by path,
// whatever the entry, followed or not.
TEST(query_status_at, same_as_by_path)
{
    temp_dir t;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        // Sixty names give ten of each kind. The links to f0 resolve because f0 is made first, in
        // the same directory.
        switch (i % 6) {
        case 0: t.file(name); break;
        case 1: t.dir(name); break;
        case 2: t.link("f0", name); break;           // to a file
        case 3: t.link("nowhere", name); break;      // dangling
        case 4: break;                                // does not exist
        case 5: ASSERT_EQ(mkfifo(t.at(name).c_str(), 0600), 0); break;
        }
        names.push_back(name);
    }
    int fd = open(t.at("f0").c_str(), O_WRONLY);
    // Five bytes in f0 give the size comparison below a value other than zero, for f0 and for the
    // links followed to it.
    ASSERT_EQ(write(fd, "text\n", 5), 5);
    close(fd);
    int dir = open_directory_at(fd_current_dir, t.path.c_str(), true);
    ASSERT_GE(dir, 0);
    for (bool follow : {false, true})
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (follow ? " followed" : " not followed"));
            file_status at, by_path;
            // A call that succeeds need not clear errno, so it is reset before each query, and the
            // first result is saved before the second query can overwrite it.
            errno = 0;
            bool ok_at = query_status_at(dir, name.c_str(), follow, &at);
            int err_at = errno;
            errno = 0;
            bool ok = query_status(t.at(name).c_str(), follow, &by_path);
            EXPECT_EQ(ok_at, ok);
            if (!ok) {
                EXPECT_EQ(err_at, errno);
            }
            // These fields are compared after a failure too, so both calls must then leave equal
            // values in them.
            EXPECT_EQ(at.mode, by_path.mode);
            EXPECT_EQ(at.inode, by_path.inode);
            EXPECT_EQ(at.device, by_path.device);
            EXPECT_EQ(at.size, by_path.size);
        }
    close_fd(dir);
}

TEST(open_directory_at, tells_why_it_cannot)
{
    temp_dir t;
    t.file("file");
    t.dir("dir");
    t.link("dir", "to_dir");
    int dir = open_directory_at(fd_current_dir, t.path.c_str(), true);
    ASSERT_GE(dir, 0);
    struct row {
        const char* name;
        bool follow;
        int err;  // 0: opens
    };
    // A link to a directory opens only when followed; otherwise the link itself is what was named,
    // and it is no directory.
    const row rows[] = {
        {"dir", false, 0},       {"to_dir", true, 0},         {"to_dir", false, ENOTDIR},
        {"file", true, ENOTDIR}, {"nosuch", true, ENOENT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + (r.follow ? " followed" : ""));
        errno = 0;
        int fd = open_directory_at(dir, r.name, r.follow);
        EXPECT_EQ(fd >= 0, r.err == 0);
        if (fd >= 0)
            close_fd(fd);
        else
            EXPECT_EQ(errno, r.err);
    }
    close_fd(dir);
}

// A chain of directories longer than any path the system takes is reached
// one name at a time, and listed.
TEST(snapshot_read_listing, below_the_path_limit)
{
    temp_dir t;
    const std::string level(200, 'd');
    int fd = open_directory_at(fd_current_dir, t.path.c_str(), true);
    ASSERT_GE(fd, 0);
    // With a PATH_MAX of 4096 this is 4096 / 200 + 5 = 25 levels. Each takes 201 bytes with its
    // slash, 5025 in all, which is past the limit.
    size_t depth = PATH_MAX / level.size() + 5;
    for (size_t i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
        int child = open_directory_at(fd, level.c_str(), false);
        // The child is opened before its parent is closed, as only the parent's descriptor can
        // reach it. At most two of the chain are open at once.
        ASSERT_GE(child, 0);
        close_fd(fd);
        fd = child;
    }
    close_fd(openat(fd, "x", O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(mkdirat(fd, "sub", 0755), 0);
    // Starts at a value other than 0, so the check below shows that the call stored its success.
    int error = -1;
    dir_snapshot* s = read_listing_fd(fd, "deep", false, &error);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"sub", "x"}));
    EXPECT_EQ(type_of(s, "sub"), mode_directory);
    EXPECT_EQ(type_of(s, "x"), mode_regular);
    // The base is just the text passed in: the entries were reached through the descriptor, and no
    // directory called "deep" exists.
    EXPECT_STREQ(s->base, "deep");
    snapshot_free(s);
    close_fd(fd);
    // rm -rf cannot remove what is too deep for a path: remove it level by level.
    const std::string l = level;
    // Each turn moves the second level out as "next", removes the emptied top and renames "next"
    // back, so 25 levels become 24 and no path used is longer than two names. The loop stops at
    // the last level, which goes with its x and sub. This must run before t is destroyed.
    std::string command = "cd '" + t.path + "' && while [ -d " + l + "/" + l + " ]; do mv " + l +
                          "/" + l + " next && rm -rf " + l + " && mv next " + l + "; done; rm -rf " +
                          l;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
