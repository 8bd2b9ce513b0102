#include "support/platform.h"

#include "support/io_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

int open_read(const char* path, bool follow_links)
{
    // Non-blocking, so that a pipe put in a file's place cannot hang the open.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!follow_links)
        flags |= O_NOFOLLOW;
    int fd;
    do
        fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_stream(const char* path)
{
    int fd = open_read(path);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Opened without waiting, a FIFO with no writer yet reads as empty.
        close(fd);
        do
            fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0 && !set_blocking(fd)) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int close_fd(int fd)
{
    // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread just opened.
    return close(fd);
}

ssize_t read_some(int fd, void* buffer, size_t size)
{
    ssize_t n;
    do
        n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

bool write_all(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    // write may take part of the data: if 4 of 10 bytes go out, the loop goes on with the other 6.
    // A size of 0 succeeds without a call.
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void report_error_code(const char* path, int err)
{
    const char* text = std::strerror(err);
    size_t path_length = std::strlen(path);
    size_t text_length = std::strlen(text);
    // One write, so that the report is not torn apart by other output.
    char small[512];
    // The 3 counts ": " and the newline; path and text of 509 bytes together still fit the array.
    // No NUL is stored, as the length is passed on.
    char* line = path_length + text_length + 3 <= sizeof small
                     ? small
                     : static_cast<char*>(std::malloc(path_length + text_length + 3));
    if (line == nullptr) {
        write_all(fd_stderr, path, path_length);
        write_all(fd_stderr, ": ", 2);
        write_all(fd_stderr, text, text_length);
        write_all(fd_stderr, "\n", 1);
        return;
    }
    std::memcpy(line, path, path_length);
    std::memcpy(line + path_length, ": ", 2);
    std::memcpy(line + path_length + 2, text, text_length);
    line[path_length + 2 + text_length] = '\n';
    write_all(fd_stderr, line, path_length + text_length + 3);
    if (line != small)
        std::free(line);
}

void report_error(const char* path)
{
    // Saved first because strerror, malloc and write may each change errno.
    int err = errno;
    report_error_code(path, err);
    errno = err;
}

void* alloc_aligned(size_t size)
{
    void* block = nullptr;
    // For size 0 one byte is asked for, since posix_memalign could then give null on success,
    // which would look like failure.
    if (posix_memalign(&block, 4096, size == 0 ? 1 : size) != 0)
        return nullptr;
    return block;
}

void free_aligned(void* block)
{
    std::free(block);
}

void* map_buffer(size_t size)
{
    // mmap signals failure with MAP_FAILED, which is not null, so it is translated for callers
    // that test for null.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* remap_buffer(void* block, size_t old_size, size_t new_size)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not follow mremap: what it noted of the memory a
    // buffer moved out of would be taken for races once that memory is
    // mapped again. Under it, a buffer is copied instead.
    void* copy = map_buffer(new_size);
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, block, old_size < new_size ? old_size : new_size);
    munmap(block, old_size);
    return copy;
#endif
    // The kernel may move the pages to another address, so after success pointers into the old
    // block must be taken as stale.
    void* moved = mremap(block, old_size, new_size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return nullptr;
    // A buffer this large is for a long line: large pages spare most of the
    // page faults of filling it.
    if (new_size >= (size_t{4} << 20))
        madvise(moved, new_size, MADV_HUGEPAGE);
    return moved;
}

void unmap_buffer(void* block, size_t size)
{
    munmap(block, size);
}

bool is_terminal(int fd)
{
    return isatty(fd) != 0;
}

bool set_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // F_SETFL replaces the whole set of status flags, so the ones just read are passed back with
    // only O_NONBLOCK removed.
    return (flags & O_NONBLOCK) == 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

namespace {

void fill_status(const struct stat& st, file_status* status)
{
    // Exactly one type bit is set, so mode is never 0 after a successful query. A regular file
    // with permissions 0644 gets 0x8000 | 0644; a link seen by lstat gets mode_other.
    int32_t type = S_ISREG(st.st_mode) ? mode_regular
                   : S_ISDIR(st.st_mode) ? mode_directory
                                         : mode_other;
    status->mode = type | static_cast<int32_t>(st.st_mode & 07777);
    status->device = st.st_dev;
    status->inode = st.st_ino;
    status->owner = st.st_uid;
    status->group = st.st_gid;
    status->size = st.st_size;
}

} // namespace

bool query_status(const char* path, bool follow_links, file_status* status)
{
    struct stat st;
    int rc = follow_links ? stat(path, &st) : lstat(path, &st);
    if (rc != 0) {
        *status = file_status{};
        return false;
    }
    fill_status(st, status);
    return true;
}

bool query_status_fd(int fd, file_status* status)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *status = file_status{};
        return false;
    }
    fill_status(st, status);
    return true;
}

namespace {

// File systems that store files on a disk or in memory; anything else is
// read whatever size it reports.
bool exact_sizes(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x4D44:      // msdos, vfat
    case 0x2011BAB0:  // exfat
    case 0x5346544E:  // ntfs
    case 0x6969:      // nfs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
        return true;
    default:
        return false;
    }
}

} // namespace

bool sizes_are_exact_fd(int fd)
{
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && exact_sizes(fs);
}

const int fd_current_dir = AT_FDCWD;

namespace {

int open_at(int dir_fd, const char* name, int flags, bool follow_links)
{
    flags |= O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (!follow_links)
        flags |= O_NOFOLLOW;
    int fd;
    do
        fd = openat(dir_fd, name, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int open_read_at(int dir_fd, const char* name, bool follow_links)
{
    // Non-blocking, so that a pipe put in a file's place cannot hang the open.
    return open_at(dir_fd, name, O_NONBLOCK, follow_links);
}

int open_directory_at(int dir_fd, const char* name, bool follow_links)
{
    // O_DIRECTORY makes a pipe fail at once with ENOTDIR, so O_NONBLOCK is not needed here.
    return open_at(dir_fd, name, O_DIRECTORY, follow_links);
}

bool query_status_at(int dir_fd, const char* name, bool follow_links, file_status* status)
{
    struct stat st;
    if (fstatat(dir_fd, name, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        *status = file_status{};
        return false;
    }
    fill_status(st, status);
    return true;
}

// pread leaves the file offset alone, so several threads can read through one descriptor without
// disturbing each other.
ssize_t read_at(int fd, void* buffer, size_t size, int64_t offset)
{
    ssize_t n;
    do
        n = pread(fd, buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

int64_t file_offset(int fd)
{
    return lseek(fd, 0, SEEK_CUR);
}

bool set_file_offset(int fd, int64_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

unsigned usable_processors()
{
#if defined(CPU_COUNT)
    cpu_set_t set;
    // The affinity mask counts only the processors allowed here, which may be fewer than those
    // online; sysconf counts the latter and serves as the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// Carries the function and its argument into the new thread. start_thread allocates it and
// join_thread frees it after the thread has ended, so each one must be joined exactly once.
struct worker_thread {
    pthread_t id;
    void (*run)(void*);
    void* argument;
};

namespace {

void* thread_main(void* thread)
{
    auto t = static_cast<worker_thread*>(thread);
    t->run(t->argument);
    return nullptr;
}

} // namespace

worker_thread* start_thread(void (*run)(void*), void* argument)
{
    auto thread = new (std::nothrow) worker_thread{{}, run, argument};
    if (thread == nullptr)
        return nullptr;
    // The search needs little stack, and only what a thread touches of it
    // counts as memory; a sanitizer's frames are larger.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1024 * 1024);
    // The new thread may run before id is stored, so thread_main must not read id. The error comes
    // back as rc, not in errno.
    int rc = pthread_create(&thread->id, &attributes, thread_main, thread);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(worker_thread* thread)
{
    pthread_join(thread->id, nullptr);
    delete thread;
}

// A listing reads the kernel's entries straight into a buffer of its own:
// the C library's directory stream would also ask for the descriptor's
// status and flags, two to three more system calls for every directory.
struct dir_listing {
    int fd;
#if defined(__linux__)
    char* buffer;  // null once the end is reached
    size_t filled;
    size_t at;
#else
    DIR* dir;
#endif
};

void (*listing_pass_hook)(const char* path) = nullptr;

namespace {

#if defined(__linux__)
constexpr size_t listing_buffer = 32 * 1024;
#endif

listed_kind kind_of(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return lk_regular;
    case DT_DIR:
        return lk_directory;
    case DT_LNK:
        return lk_symlink;
    case DT_UNKNOWN:
        return lk_unknown;
    default:
        return lk_other;
    }
}

} // namespace

dir_listing* listing_adopt_fd(int dir_fd)
{
    auto listing = static_cast<dir_listing*>(std::malloc(sizeof(dir_listing)));
    if (listing == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    listing->fd = dir_fd;
#if defined(__linux__)
    listing->buffer = static_cast<char*>(std::malloc(listing_buffer));
    listing->filled = listing->at = 0;
    if (listing->buffer == nullptr) {
        std::free(listing);
        errno = ENOMEM;
        return nullptr;
    }
#else
    listing->dir = fdopendir(dir_fd);
    if (listing->dir == nullptr) {
        int err = errno;
        std::free(listing);
        errno = err;
        return nullptr;
    }
#endif
    return listing;
}

dir_listing* listing_open_fd(int dir_fd)
{
    // The listing takes the descriptor it is given; a copy keeps dir_fd
    // open, and where it is, after the listing.
    int copy = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    dir_listing* listing = listing_adopt_fd(copy);
    if (listing == nullptr) {
        int err = errno;
        close(copy);
        errno = err;
    }
    return listing;
}

int listing_fd(const dir_listing* listing)
{
    return listing->fd;
}

const char* listing_next(dir_listing* listing, listed_kind* kind)
{
#if defined(__linux__)
    if (listing->buffer == nullptr)
        return nullptr;
    if (listing->at == listing->filled) {
        ssize_t n;
        do
            n = getdents64(listing->fd, listing->buffer, listing_buffer);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The buffer is not kept while the descriptor stays open for
            // the names below.
            std::free(listing->buffer);
            listing->buffer = nullptr;
            return nullptr;
        }
        listing->filled = static_cast<size_t>(n);
        listing->at = 0;
    }
    auto entry = reinterpret_cast<struct dirent64*>(listing->buffer + listing->at);
    listing->at += entry->d_reclen;
#else
    struct dirent* entry = readdir(listing->dir);
    if (entry == nullptr)
        return nullptr;
#endif
    *kind = kind_of(entry->d_type);
    return entry->d_name;
}

void listing_close(dir_listing* listing)
{
#if defined(__linux__)
    std::free(listing->buffer);
    close(listing->fd);
#else
    closedir(listing->dir);
#endif
    std::free(listing);
}

int create_temporary(const char* dir, const char* stem, int permissions, char* path_out,
                     size_t path_size)
{
    static unsigned counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Unsigned arithmetic wraps, and both counter and attempt change on each try, so a retry
        // gets a different name. For dir "d" and stem "a" the path is "d/a.", eight hex digits and
        // ".tmp".
        unsigned salt = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u +
                        static_cast<unsigned>(attempt);
        int n = std::snprintf(path_out, path_size, "%s%s.%s.%08x.tmp", dir,
                              dir[0] != '\0' ? "/" : "", stem, salt);
        if (n < 0 || static_cast<size_t>(n) >= path_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // O_EXCL refuses an existing name, a symbolic link included, so no file already there is
        // opened. The permission bits apply to later opens: this descriptor is writable even with
        // 0444.
        int fd = open(path_out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(permissions & 07777));
        if (fd >= 0) {
            // The umask may have taken bits away; the copy must keep the original's.
            fchmod(fd, static_cast<mode_t>(permissions & 07777));
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int open_write(const char* path)
{
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool remove_file(const char* path)
{
    return unlink(path) == 0;
}

bool rename_file(const char* from, const char* to)
{
    return rename(from, to) == 0;
}

bool set_owner(int fd, uint32_t owner, uint32_t group)
{
    // Changing the owner can clear the setuid and setgid bits, so set_permissions belongs after
    // this call.
    return fchown(fd, owner, group) == 0;
}

char* resolve_path(const char* path)
{
    return realpath(path, nullptr);
}

bool set_permissions(int fd, int permissions)
{
    return fchmod(fd, static_cast<mode_t>(permissions & 07777)) == 0;
}

bool sync_file(int fd)
{
    int rc;
    do
        rc = fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void out_open(out_stream* out, int fd, char* buffer, size_t capacity)
{
    out->fd = fd;
    out->buffer = buffer;
    out->used = 0;
    out->capacity = capacity;
    out->error = 0;
    out->helper = nullptr;
    out->spare = nullptr;
}

void out_write_behind(out_stream* out, io_helper* helper, char* spare)
{
    out->helper = helper;
    out->spare = spare;
}

namespace {

// Waits for the helper's write; its failure becomes the stream's.
void end_write_behind(out_stream* out)
{
    int error = io_write_end(out->helper);
    if (error != 0 && out->error == 0)
        out->error = error;
}

// Hands the first size bytes to the helper and goes on in the other
// buffer, with the rest bytes after them at its front.
void write_behind(out_stream* out, size_t size, size_t rest)
{
    // The wait must come first: spare may be the buffer the helper is still writing, and the copy
    // below would overwrite its data.
    end_write_behind(out);
    char* next = out->spare;
    std::memcpy(next, out->buffer + size, rest);
    // After an error nothing more is handed over, yet the buffers still swap and used drops to
    // rest, so the caller gets its space.
    if (out->error == 0)
        io_write_begin(out->helper, out->fd, out->buffer, size);
    out->spare = out->buffer;
    out->buffer = next;
    out->used = rest;
}

} // namespace

bool out_flush(out_stream* out)
{
    if (out->helper != nullptr) {
        if (out->used != 0)
            write_behind(out, out->used, 0);
        // The block just handed over may still be on its way, so a second wait is needed before
        // error can be judged.
        end_write_behind(out);
        return out->error == 0;
    }
    if (out->used != 0 && out->error == 0 && !write_all(out->fd, out->buffer, out->used))
        out->error = errno;
    // After a failure nothing more reaches the file, and the buffer must not fill up.
    out->used = 0;
    return out->error == 0;
}

void out_make_room(out_stream* out, size_t room)
{
    // With 64 KiB blocks, 150000 used bytes split into 131072 to write and 18928 to keep.
    size_t whole = out->used / out_block * out_block;
    size_t rest = out->used - whole;
    // Everything is flushed when there is no whole block, when the kept rest would leave less than
    // room, or after an error. room must not exceed capacity, since even an empty buffer offers no
    // more.
    if (whole == 0 || out->capacity - rest < room || out->error != 0) {
        out_flush(out);
        return;
    }
    if (out->helper != nullptr) {
        write_behind(out, whole, rest);
        return;
    }
    if (!write_all(out->fd, out->buffer, whole)) {
        out->error = errno;
        out->used = 0;
        return;
    }
    std::memmove(out->buffer, out->buffer + whole, rest);
    out->used = rest;
}

// Called when size is larger than the free space, so the first copy fills the buffer exactly. With
// capacity 100, 70 used and 350 bytes to write, 30 fill the buffer, 100 are flushed, 300 go
// straight from data and 20 stay buffered.
void out_write_slow(out_stream* out, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    size_t room = out->capacity - out->used;
    std::memcpy(out->buffer + out->used, p, room);
    out->used = out->capacity;
    p += room;
    size -= room;
    // With a helper this also waits, so the direct write below cannot overtake buffered bytes. It
    // may swap out->buffer too, so that pointer must be read again afterwards.
    out_flush(out);
    if (size >= out->capacity) {
        size_t whole = size / out->capacity * out->capacity;
        if (out->error == 0 && !write_all(out->fd, p, whole))
            out->error = errno;
        p += whole;
        size -= whole;
    }
    std::memcpy(out->buffer, p, size);
    out->used = size;
}
