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

bool follows_links(int64_t depth)
{
    // Names from the command line are always followed; inside the walk only under -@.
    return depth == 0 || (search_flags & sf_go_symlink) != 0;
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

    for (const snapshot_entry* entry = snapshot->entries; entry->name != nullptr; ++entry) {
        if ((entry->mode & mode_regular) == 0)
            continue;
        if (file_patterns != nullptr && match_any(file_patterns, entry->name) != 255)
            continue;
        const char* path = join_into_buffer(snapshot->base, entry->name);
        file_status status;
        if (!query_status(path, follow, &status)) {
            if (errno == ENAMETOOLONG)
                report_error(path);
            continue;
        }
        if ((status.mode & mode_regular) == 0)
            continue;
        if (is_output_file(status)) {
            report_output_as_input(shown_path(path));
            continue;
        }
        // An empty file has no line to find: it need not be opened.
        if (status.size == 0 && depth > 0) {
            if (exact_sizes < 0)
                exact_sizes = sizes_are_exact(snapshot->base);
            if (exact_sizes != 0)
                continue;
        }
        int64_t n = search_file(path, follow);
        if (n >= 0)
            total += n;
    }

    for (const snapshot_entry* entry = snapshot->entries; entry->name != nullptr; ++entry) {
        if ((entry->mode & mode_directory) == 0)
            continue;
        if (match_any(skip_patterns, entry->name) != 0)
            continue;
        const char* path = join_into_buffer(snapshot->base, entry->name);
        file_status status;
        if (!query_status(path, follow, &status)) {
            if (errno == ENAMETOOLONG)
                report_error(path);
            continue;
        }
        if ((status.mode & mode_directory) == 0 || on_walk_path(status))
            continue;
        dir_snapshot* child = snapshot_read_dir(path, (search_flags & sf_go_symlink) != 0);
        walk_path.push_back({status.device, status.inode});
        total += walk_snapshot(child, depth + 1);
        walk_path.pop_back();
        snapshot_free(child);
    }
    return total;
}

} // namespace search
