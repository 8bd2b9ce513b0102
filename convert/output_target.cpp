#include "convert/output_target.h"

#include "support/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace convert {

namespace {

// Temporary names are built from the input's base name, shortened so that
// they stay within a directory entry's limit.
constexpr size_t longest_stem = 100;

const char* const stdout_name = "stdout";

bool same_file(const file_status& a, const file_status& b)
{
    return a.device == b.device && a.inode == b.inode;
}

void refuse_input_as_output(const char* path)
{
    print_message("output '%s' is the input file itself\n", path);
}

bool open_stdout(output_target* target, const file_status& input)
{
    file_status status;
    if ((input.mode & mode_regular) != 0 && query_status_fd(fd_stdout, &status) &&
        (status.mode & mode_regular) != 0 && same_file(status, input)) {
        refuse_input_as_output(stdout_name);
        return false;
    }
    target->fd = fd_stdout;
    target->path = stdout_name;
    return true;
}

// dir, a '/' unless it is empty or ends in one, and the name as typed.
bool open_in_directory(output_target* target, const char* dir, const file_status& input,
                       const char* name)
{
    size_t dir_length = std::strlen(dir);
    size_t name_length = std::strlen(name);
    char* path = static_cast<char*>(std::malloc(dir_length + name_length + 2));
    if (path == nullptr) {
        report_error_code(name, ENOMEM);
        return false;
    }
    target->owned_path = path;
    target->path = path;
    std::memcpy(path, dir, dir_length);
    if (dir_length != 0 && dir[dir_length - 1] != '/')
        path[dir_length++] = '/';
    std::memcpy(path + dir_length, name, name_length + 1);

    // Opening the input itself for writing would empty it before it is read.
    file_status status;
    if (query_status(path, true, &status) && same_file(status, input)) {
        refuse_input_as_output(path);
        return false;
    }
    target->fd = open_write(path);
    if (target->fd < 0) {
        print_message("file cannot open '%s'\n", path);
        return false;
    }
    return true;
}

// The file that replacing name replaces: through a symbolic link the file
// it points to, in its own directory, so that the link stays a link. It
// must still be the file that was opened.
bool find_replaced(output_target* target, const file_status& input, const char* name)
{
    target->replaced = name;
    file_status link;
    if (query_status(name, false, &link) && (link.mode & mode_regular) == 0) {
        target->resolved = resolve_path(name);
        if (target->resolved == nullptr) {
            report_error(name);
            return false;
        }
        target->replaced = target->resolved;
    }
    file_status now;
    if (!query_status(target->replaced, true, &now) || !same_file(now, input)) {
        print_message("%s: no longer the file that was opened, not replaced\n", name);
        return false;
    }
    return true;
}

// One block for the replaced file's directory, the stem of its name, and
// room for the temporary's path; *path_size gets that room.
bool temporary_names(output_target* target, const char* name, char** dir, char** stem,
                     size_t* path_size)
{
    const char* replaced = target->replaced;
    const char* slash = std::strrchr(replaced, '/');
    const char* base = slash != nullptr ? slash + 1 : replaced;
    size_t dir_length = slash == nullptr ? 0 : slash == replaced ? 1 : static_cast<size_t>(slash - replaced);
    size_t stem_length = std::strlen(base);
    if (stem_length > longest_stem)
        stem_length = longest_stem;
    *path_size = dir_length + stem_length + 64;
    char* block = static_cast<char*>(std::malloc(dir_length + 1 + stem_length + 1 + *path_size));
    if (block == nullptr) {
        report_error_code(name, ENOMEM);
        return false;
    }
    target->owned_path = block;
    *dir = block;
    std::memcpy(*dir, replaced, dir_length);
    (*dir)[dir_length] = '\0';
    *stem = *dir + dir_length + 1;
    std::memcpy(*stem, base, stem_length);
    (*stem)[stem_length] = '\0';
    char* path = *stem + stem_length + 1;
    path[0] = '\0';
    target->path = path;
    return true;
}

// Owner and group are kept where the system allows; setuid and setgid
// stay only with the owner and group they belong to.
void keep_owner(int fd, const file_status& input)
{
    int permissions = input.mode & mode_permissions;
    file_status made;
    if (!query_status_fd(fd, &made) || (made.owner == input.owner && made.group == input.group))
        return;
    if (!set_owner(fd, input.owner, input.group))
        set_owner(fd, UINT32_MAX, input.group);
    query_status_fd(fd, &made);
    if (made.owner != input.owner)
        permissions &= ~04000;
    if (made.group != input.group)
        permissions &= ~02000;
    set_permissions(fd, permissions);
}

// A temporary beside the file that name stands for, to be renamed over it.
bool open_temporary(output_target* target, const file_status& input, const char* name)
{
    if ((input.mode & mode_regular) == 0) {
        print_message("%s: not a regular file, not replaced\n", name);
        return false;
    }
    char* dir = nullptr;
    char* stem = nullptr;
    size_t path_size = 0;
    if (!find_replaced(target, input, name) || !temporary_names(target, name, &dir, &stem, &path_size))
        return false;
    char* path = const_cast<char*>(target->path);
    target->fd = create_temporary(dir, stem, input.mode & mode_permissions, path, path_size);
    if (target->fd < 0) {
        print_message("file cannot open '%s'\n", path);
        return false;
    }
    target->in_place = true;
    keep_owner(target->fd, input);
    return true;
}

} // namespace

bool open_output(output_target* target, const char* dir, const file_status& input, const char* name,
                 bool is_stdin)
{
    if (dir == nullptr || std::strcmp(dir, "-") == 0)
        return open_stdout(target, input);
    // Standard input has no file to replace.
    if (std::strcmp(dir, ".") == 0)
        return is_stdin ? open_stdout(target, input) : open_temporary(target, input, name);
    return open_in_directory(target, dir, input, name);
}

bool close_output(output_target* target, bool ok, const char* name)
{
    if (target->fd == fd_stdout)
        return ok;
    if (ok && target->in_place && !sync_file(target->fd) && errno != EINVAL) {
        report_error(target->path);
        ok = false;
    }
    if (close_fd(target->fd) != 0 && ok) {
        report_error(target->path);
        ok = false;
    }
    target->fd = -1;
    if (!target->in_place)
        return ok;
    if (ok && !rename_file(target->path, target->replaced)) {
        report_error(name);
        ok = false;
    }
    if (!ok)
        remove_file(target->path);
    return ok;
}

void release_target(output_target* target)
{
    std::free(target->owned_path);
    std::free(target->resolved);
}

} // namespace convert
