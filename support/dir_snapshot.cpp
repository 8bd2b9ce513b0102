#include "support/dir_snapshot.h"

#include "support/platform.h"
#include "support/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A failed query does not drop the name: it stays in the snapshot with mode 0.
int32_t status_mode(int dir_fd, const char* name, bool follow_links)
{
    file_status status;
    return query_status_at(dir_fd, name, follow_links, &status) ? status.mode : 0;
}

// The byte stored right before each listed name: what the listing said of
// its kind, so that the status query can be spared when that is enough.
enum : char { hint_query = 1, hint_regular, hint_directory, hint_other };

// A followed link needs the query because the listing tells nothing of its target; an unfollowed
// one is already known to be neither file nor directory. A kind outside the four cases is left to
// the query too.
char hint_for(listed_kind kind, bool follow_links)
{
    switch (kind) {
    case lk_regular:
        return hint_regular;
    case lk_directory:
        return hint_directory;
    case lk_symlink:
        return follow_links ? hint_query : hint_other;
    case lk_other:
        return hint_other;
    default:
        return hint_query;
    }
}

// Not meant for hint_query, which would come out as mode_other; build_sorted tests for that hint
// first.
int32_t hinted_mode(char hint)
{
    switch (hint) {
    case hint_regular:
        return mode_regular;
    case hint_directory:
        return mode_directory;
    default:
        return mode_other;
    }
}

// names are sorted; with hinted set, names[i][-1] holds a hint. Names
// listed from a directory are hinted, and their status is asked relative
// to dir_fd; those of snapshot_build are not, and are asked by the path
// that base and the name make.
dir_snapshot* build_sorted(const char* base, int dir_fd, const char* const* names, size_t n,
                           bool follow_links, bool hinted)
{
    size_t base_length = std::strlen(base);
    size_t text = base_length + 1;
    size_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t length = std::strlen(names[i]);
        text += length + 1;
        longest = length > longest ? length : longest;
    }
    size_t header = sizeof(dir_snapshot);
    size_t entries = sizeof(snapshot_entry) * (n + 1);
    auto block = static_cast<char*>(std::calloc(1, header + entries + text));
    char* path = hinted ? nullptr : static_cast<char*>(std::malloc(base_length + longest + 2));
    if (block == nullptr || (!hinted && path == nullptr)) {
        std::free(block);
        std::free(path);
        return nullptr;
    }
    auto snapshot = reinterpret_cast<dir_snapshot*>(block);
    snapshot->count = static_cast<int64_t>(n);
    snapshot->entries = reinterpret_cast<snapshot_entry*>(block + header);
    snapshot->base = block + header + entries;
    char* at = copy_to_end(snapshot->base, base) + 1;
    for (size_t i = 0; i < n; ++i) {
        snapshot_entry& entry = snapshot->entries[i];
        entry.name = at;
        at = copy_to_end(at, names[i]) + 1;
        if (hinted && names[i][-1] != hint_query) {
            entry.mode = hinted_mode(names[i][-1]);
        } else if (hinted) {
            entry.mode = status_mode(dir_fd, entry.name, follow_links);
        } else {
            join_path(path, base, entry.name);
            entry.mode = status_mode(fd_current_dir, path, follow_links);
        }
    }
    std::free(path);
    return snapshot;
}

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

dir_snapshot* snapshot_build(const char* base, const char** names, bool follow_links)
{
    size_t n = 0;
    while (names[n] != nullptr)
        ++n;
    sort_names(names, n);
    // The caller's strings carry no hint, and names[i][-1] would lie outside them, so hinted must
    // be false here.
    return build_sorted(base, fd_current_dir, names, n, follow_links, false);
}

dir_snapshot* snapshot_read_listing(dir_listing* listing, const char* base, bool follow_links,
                                    int* error)
{
    *error = 0;
    // One pass collects the names into a buffer that grows as needed; the
    // snapshot then takes its one block of the right size. A directory that
    // changes meanwhile can only change what this one pass saw.
    size_t count = 0;
    size_t used = 0;
    size_t capacity = 4096;
    auto text = static_cast<char*>(std::malloc(capacity));
    bool failed = text == nullptr;
    listed_kind kind;
    while (!failed) {
        const char* name = listing_next(listing, &kind);
        if (name == nullptr)
            break;
        if (is_dot_or_dot_dot(name))
            continue;
        size_t length = std::strlen(name);
        // Each name takes length + 2 bytes: hint, name, closing zero. With 4000 bytes used, a name
        // of 100 needs 4102, so the capacity doubles to 8192.
        if (used + length + 2 > capacity) {
            while (used + length + 2 > capacity)
                capacity *= 2;
            auto grown = static_cast<char*>(std::realloc(text, capacity));
            if (grown == nullptr) {
                // A failed realloc leaves the old text allocated; it is freed below, where names
                // stays null.
                failed = true;
                break;
            }
            text = grown;
        }
        text[used] = hint_for(kind, follow_links);
        std::memcpy(text + used + 1, name, length + 1);
        used += length + 2;
        ++count;
    }
    if (listing_pass_hook != nullptr)
        listing_pass_hook(base);
    // An empty directory leaves the same way as a failed allocation: a null result with *error
    // still 0.
    auto names = failed || count == 0
                     ? nullptr
                     : static_cast<const char**>(std::malloc(sizeof(const char*) * (count + 1)));
    if (names == nullptr) {
        std::free(text);
        return nullptr;
    }
    // The pointers are made only now because realloc may have moved the text. For "a" and "bc",
    // read in that order, the names start at offsets 1 and 4.
    for (size_t i = 0, at = 0; i < count; ++i) {
        names[i] = text + at + 1;
        at += std::strlen(names[i]) + 2;
    }
    names[count] = nullptr;
    // Sorting moves pointers, not text, so each hint stays in front of its name.
    sort_names(names, count);
    dir_snapshot* snapshot =
        build_sorted(base, listing_fd(listing), names, count, follow_links, true);
    // The block holds its own copies of the base and the names, so both work buffers can go.
    std::free(names);
    std::free(text);
    return snapshot;
}

void snapshot_free(dir_snapshot* snapshot)
{
    std::free(snapshot);
}
