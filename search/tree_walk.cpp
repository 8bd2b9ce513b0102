#include "search/tree_walk.h"

#include "search/file_search.h"
#include "search/options.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/wild_match.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace search {

namespace {

// Rewritten afresh at each use, so one instance serves every level.
std::vector<char> path_buffer(4096);

const char* join_into_buffer(const char* base, const char* name)
{
    size_t need = std::strlen(base) + std::strlen(name) + 2;
    if (path_buffer.size() < need)
        path_buffer.resize(need * 2);
    join_path(path_buffer.data(), base, name);
    return path_buffer.data();
}

struct directory_id {
    uint64_t device;
    uint64_t inode;
};

// The directories of the current walk path, so that a link (or a mount)
// leading back to one of them ends the walk there.
std::vector<directory_id> walk_path;

bool on_walk_path(const file_status& status)
{
    for (const directory_id& id : walk_path)
        if (id.device == status.device && id.inode == status.inode)
            return true;
    return false;
}

// The file pass goes through a directory in windows of this many files.
// In a directory of at least together_from entries the files of a window
// have their status queried together before any of them is searched:
// there the queries are most of the walk. Smaller ones are not worth the
// helper threads' start and memory.
constexpr size_t window_size = 1024;
constexpr int64_t together_from = 1024;

struct file_window {
    std::vector<const char*> names;
    std::vector<bool> missing;  // command-line names whose status could not be asked
    std::vector<file_status> statuses;
    std::vector<int> errors;
};

// The file pass of a directory ends before the walk goes down, so one
// window serves every level.
file_window window;

// An entry that is gone since its listing, or a link that leads nowhere,
// is passed over without a word.
bool vanished(int err)
{
    return err == ENOENT || err == ENOTDIR || err == ELOOP;
}

bool follows_links(int64_t depth)
{
    // Names from the command line are always followed; inside the walk only under -@.
    return depth == 0 || (search_flags & sf_go_symlink) != 0;
}

// Searches the file at path of the directory base, given its status
// now; the number of matching lines, 0 for a file left alone.
int64_t search_listed_file(const char* base, const char* path, const file_status& status,
                           int64_t depth, bool follow, int* exact_sizes)
{
    if ((status.mode & mode_regular) == 0)
        return 0;
    if (is_output_file(status)) {
        report_output_as_input(shown_path(path));
        return 0;
    }
    // An empty file has no line to find: it need not be opened.
    if (status.size == 0 && depth > 0) {
        if (*exact_sizes < 0)
            *exact_sizes = sizes_are_exact(base);
        if (*exact_sizes != 0)
            return 0;
    }
    int64_t n = search_file(path, follow);
    return n >= 0 ? n : 0;
}

} // namespace

int match_any(const name_list* patterns, const char* name)
{
    for (const name_list* node = patterns; node != nullptr; node = node->next)
        if (wild_match(name, node_name(node)) == 0)
            return 255;
    return 0;
}

int64_t walk_snapshot(const dir_snapshot* snapshot, int64_t depth)
{
    if (snapshot == nullptr)
        return 0;
    if (depth_limit != 0 && depth > depth_limit)
        return 0;
    const bool follow = follows_links(depth);
    int64_t total = 0;
    int exact_sizes = -1;  // asked of the file system once, when first needed

    const bool large = depth > 0 && snapshot->count >= together_from;
    const snapshot_entry* entry = snapshot->entries;
    while (entry->name != nullptr) {
        // The files of the next window, and their status when queried together.
        file_window& w = window;
        w.names.clear();
        w.missing.clear();
        for (; entry->name != nullptr && w.names.size() < window_size; ++entry) {
            // A command-line name whose status could not be asked is reported
            // in its place among the files.
            bool missing = depth == 0 && entry->mode == 0;
            if (!missing && (entry->mode & mode_regular) == 0)
                continue;
            if (!missing && file_patterns != nullptr &&
                match_any(file_patterns, entry->name) != 255)
                continue;
            w.names.push_back(entry->name);
            w.missing.push_back(missing);
        }
        size_t count = w.names.size();
        if (large && w.statuses.size() < window_size) {
            w.statuses.resize(window_size);
            w.errors.resize(window_size);
        }
        bool together = large && count != 0 &&
                        query_status_many(snapshot->base, w.names.data(), count, follow,
                                          w.statuses.data(), w.errors.data());
        for (size_t i = 0; i < count; ++i) {
            const char* path = join_into_buffer(snapshot->base, w.names[i]);
            file_status status;
            bool known;
            if (together) {
                status = w.statuses[i];
                errno = w.errors[i];
                known = errno == 0;
            } else {
                known = query_status(path, follow, &status);
            }
            if (known)
                total += search_listed_file(snapshot->base, path, status, depth, follow,
                                            &exact_sizes);
            else if (w.missing[i] || !vanished(errno))
                report_failure(shown_path(path));
        }
    }

    for (const snapshot_entry* entry = snapshot->entries; entry->name != nullptr; ++entry) {
        if ((entry->mode & mode_directory) == 0)
            continue;
        if (match_any(skip_patterns, entry->name) != 0)
            continue;
        const char* path = join_into_buffer(snapshot->base, entry->name);
        file_status status;
        if (!query_status(path, follow, &status)) {
            if (!vanished(errno))
                report_failure(path);
            continue;
        }
        if ((status.mode & mode_directory) == 0 || on_walk_path(status))
            continue;
        int error;
        dir_snapshot* child =
            snapshot_read_dir(path, (search_flags & sf_go_symlink) != 0, &error);
        if (error != 0)
            report_failure(path, error);
        walk_path.push_back({status.device, status.inode});
        total += walk_snapshot(child, depth + 1);
        walk_path.pop_back();
        snapshot_free(child);
    }
    return total;
}

} // namespace search
