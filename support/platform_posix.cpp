#include "support/platform.h"

#include "support/io_helper.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <pthread.h>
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

int close_fd(int fd)
{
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

size_t read_full(int fd, void* buffer, size_t size, int* error)
{
    *error = 0;
    size_t got = 0;
    char* p = static_cast<char*>(buffer);
    while (got < size) {
        ssize_t n = read_some(fd, p + got, size - got);
        if (n == 0)
            break;
        if (n < 0) {
            *error = errno;
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

bool write_all(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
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
    int err = errno;
    report_error_code(path, err);
    errno = err;
}

void* alloc_aligned(size_t size)
{
    void* block = nullptr;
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
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* remap_buffer(void* block, size_t old_size, size_t new_size)
{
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

bool set_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return (flags & O_NONBLOCK) == 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

namespace {

void fill_status(const struct stat& st, file_status* status)
{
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

// The helper threads of query_status_many and the one batch they work on.
// Started on first use and kept for the life of the process. The batch's
// fields change only while no helper is inside it; indices are claimed a
// few at a time, so that each is queried once.
// What one call of query_status_many asks.
struct status_batch {
    int dir_fd;
    const char* const* names;
    size_t count;
    int flags;  // of fstatat
    file_status* statuses;
    int* errors;
};

struct status_pool {
    std::mutex lock;
    std::condition_variable work_ready;
    std::condition_variable work_done;
    uint64_t batch = 0;  // number of the batch being worked on
    int inside = 0;      // helpers working on it
    status_batch job{};
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
};

constexpr size_t claim_size = 8;

// Queries claimed entries until none is left; true when it did the last one.
bool work_on(status_pool* pool, const status_batch& job)
{
    size_t finished = 0;
    for (;;) {
        size_t first = pool->next.fetch_add(claim_size, std::memory_order_relaxed);
        if (first >= job.count)
            break;
        size_t last = std::min(first + claim_size, job.count);
        for (size_t i = first; i < last; ++i) {
            struct stat st;
            if (fstatat(job.dir_fd, job.names[i], &st, job.flags) == 0) {
                fill_status(st, &job.statuses[i]);
                job.errors[i] = 0;
            } else {
                job.statuses[i] = file_status{};
                job.errors[i] = errno;
            }
        }
        finished += last - first;
    }
    return finished != 0 &&
           pool->done.fetch_add(finished, std::memory_order_acq_rel) + finished == job.count;
}

void helper_loop(status_pool* pool)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> held(pool->lock);
    for (;;) {
        pool->work_ready.wait(held, [&] { return pool->batch != seen; });
        seen = pool->batch;
        ++pool->inside;
        status_batch job = pool->job;
        held.unlock();
        bool last = work_on(pool, job);
        held.lock();
        --pool->inside;
        if (last || pool->inside == 0)
            pool->work_done.notify_all();
    }
}

void* helper_main(void* pool)
{
    helper_loop(static_cast<status_pool*>(pool));
    return nullptr;
}

status_pool* start_pool()
{
    unsigned processors = std::thread::hardware_concurrency();
    if (processors < 2)
        return nullptr;
    // A few helpers take most of the waiting; more gain little.
    unsigned helpers = std::min(processors - 1, 3u);
    auto pool = new status_pool;
    // Helpers need little stack; what they touch of it counts as memory.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    unsigned started = 0;
    for (unsigned i = 0; i < helpers; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, helper_main, pool) == 0)
            ++started;
    }
    pthread_attr_destroy(&attributes);
    if (started == 0) {
        delete pool;
        return nullptr;
    }
    return pool;
}

} // namespace

bool query_status_many(const char* dir, const char* const* names, size_t count,
                       bool follow_links, file_status* statuses, int* errors)
{
    // Names from a listing are at most NAME_MAX bytes: below this length
    // no joined path can be refused as too long, as a query by path could.
    size_t dir_length = std::strlen(dir);
    if (dir_length == 0 || dir_length + NAME_MAX + 2 > PATH_MAX)
        return false;
    static status_pool* const pool = start_pool();
    if (pool == nullptr)
        return false;
    int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return false;
    const status_batch job{dir_fd, names, count, follow_links ? 0 : AT_SYMLINK_NOFOLLOW,
                           statuses, errors};
    {
        std::unique_lock<std::mutex> held(pool->lock);
        pool->work_done.wait(held, [&] { return pool->inside == 0; });
        pool->job = job;
        pool->next.store(0, std::memory_order_relaxed);
        pool->done.store(0, std::memory_order_relaxed);
        ++pool->batch;
    }
    pool->work_ready.notify_all();
    work_on(pool, job);
    {
        std::unique_lock<std::mutex> held(pool->lock);
        pool->work_done.wait(
            held, [&] { return pool->done.load(std::memory_order_acquire) == count; });
    }
    int saved = errno;
    close(dir_fd);
    errno = saved;
    return true;
}

bool sizes_are_exact(const char* path)
{
    struct statfs fs;
    if (statfs(path, &fs) != 0)
        return false;
    // File systems that store files on a disk or in memory; anything else
    // is read whatever size it reports.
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

struct dir_listing {
    DIR* dir;
};

void (*listing_pass_hook)(const char* path) = nullptr;

dir_listing* listing_open(const char* path)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return nullptr;
    auto listing = static_cast<dir_listing*>(std::malloc(sizeof(dir_listing)));
    if (listing == nullptr) {
        closedir(dir);
        errno = ENOMEM;
        return nullptr;
    }
    listing->dir = dir;
    return listing;
}

const char* listing_next(dir_listing* listing, listed_kind* kind)
{
    struct dirent* entry = readdir(listing->dir);
    if (entry == nullptr)
        return nullptr;
    switch (entry->d_type) {
    case DT_REG:
        *kind = lk_regular;
        break;
    case DT_DIR:
        *kind = lk_directory;
        break;
    case DT_LNK:
        *kind = lk_symlink;
        break;
    case DT_UNKNOWN:
        *kind = lk_unknown;
        break;
    default:
        *kind = lk_other;
        break;
    }
    return entry->d_name;
}

void listing_close(dir_listing* listing)
{
    closedir(listing->dir);
    std::free(listing);
}

int create_temporary(const char* dir, const char* stem, int permissions, char* path_out,
                     size_t path_size)
{
    static unsigned counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned salt = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u +
                        static_cast<unsigned>(attempt);
        int n = std::snprintf(path_out, path_size, "%s%s.%s.%08x.tmp", dir,
                              dir[0] != '\0' ? "/" : "", stem, salt);
        if (n < 0 || static_cast<size_t>(n) >= path_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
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
    end_write_behind(out);
    char* next = out->spare;
    std::memcpy(next, out->buffer + size, rest);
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
    size_t whole = out->used / out_block * out_block;
    size_t rest = out->used - whole;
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

void out_write_slow(out_stream* out, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    size_t room = out->capacity - out->used;
    std::memcpy(out->buffer + out->used, p, room);
    out->used = out->capacity;
    p += room;
    size -= room;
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
