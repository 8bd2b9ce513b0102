// The one place where the programs meet the operating system: byte streams
// on file descriptors, file status, directory listing, and file replacement.
// Everything reports failure by its result and leaves errno set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// ---- byte streams ---------------------------------------------------------

constexpr int fd_stdin = 0;
constexpr int fd_stdout = 1;
constexpr int fd_stderr = 2;

// Opens an existing file for reading; -1 on failure.
int open_read(const char* path, bool follow_links = true);

// Opens a file named on the command line as a stream a reader waits on: a
// FIFO waits for its writer, as a reader of it expects, and reads wait for
// data; -1 on failure.
int open_stream(const char* path);

int close_fd(int fd);

// Reads up to size bytes, retrying on EINTR; 0 at the end, -1 on error.
ssize_t read_some(int fd, void* buffer, size_t size);

// Writes every byte, retrying partial writes and EINTR.
bool write_all(int fd, const void* data, size_t size);

// "path: <system text>\n" on standard error, for the error code err.
void report_error_code(const char* path, int err);

// The same for the current errno; errno is kept.
void report_error(const char* path);

// The page that buffers are aligned to and memory is counted in.
constexpr size_t page_size = 4096;

inline size_t page_align(size_t n)
{
    return (n + page_size - 1) & ~(page_size - 1);
}

// Page-aligned blocks for read buffers: reads into a buffer that starts a
// few bytes past a page boundary are several times slower.
void* alloc_aligned(size_t size);
void free_aligned(void* block);

// Page-aligned blocks that can grow in place, keeping their bytes without
// copying them: for buffers that must hold a line of any length.
void* map_buffer(size_t size);
void* remap_buffer(void* block, size_t old_size, size_t new_size);  // null: block unchanged
void unmap_buffer(void* block, size_t size);

bool is_terminal(int fd);

// Makes reads on fd wait for data again (open_read opens non-blocking so
// that opening a pipe cannot hang); false on failure.
bool set_blocking(int fd);

// ---- file status ----------------------------------------------------------

// Type bits of file_status.mode. They are this system's own: other kinds
// (links not followed, devices, pipes, sockets) get mode_other.
constexpr int32_t mode_regular = 0x8000;
constexpr int32_t mode_directory = 0x4000;
constexpr int32_t mode_other = 0x2000;
constexpr int32_t mode_permissions = 07777;

struct file_status {
    int32_t mode;  // type bits and permission bits; 0 when the query failed
    uint64_t device;
    uint64_t inode;
    uint32_t owner;
    uint32_t group;
    int64_t size;
};

// Status of path; with follow_links false a symbolic link is reported as
// mode_other. Returns false (mode 0) on failure.
bool query_status(const char* path, bool follow_links, file_status* status);
bool query_status_fd(int fd, file_status* status);

// Whether the file system that holds fd gives regular files their true
// size, so that a size of 0 means there is nothing to read (not so for
// the kernel's pseudo file systems, whose files show 0 and yet hold text).
bool sizes_are_exact_fd(int fd);

// ---- names relative to an open directory ------------------------------------
// A walk that opens each directory through its parent's descriptor reaches
// any depth: no path it asks for is longer than one name.

// The directory that relative names are taken from when no other is open.
extern const int fd_current_dir;

int open_read_at(int dir_fd, const char* name, bool follow_links);
// Opens a directory for listing and for names relative to it; -1 on failure
// (ENOTDIR when name is no directory, or a link not followed).
int open_directory_at(int dir_fd, const char* name, bool follow_links);
bool query_status_at(int dir_fd, const char* name, bool follow_links, file_status* status);

// Reads up to size bytes at offset without moving the file's own offset;
// retries on EINTR. 0 at the end, -1 on error.
ssize_t read_at(int fd, void* buffer, size_t size, int64_t offset);
// The file offset of fd, or -1 when it has none (a pipe).
int64_t file_offset(int fd);
bool set_file_offset(int fd, int64_t offset);

// ---- threads ------------------------------------------------------------------

// The number of processors this process may run on.
unsigned usable_processors();

// Tells the processor that the caller spins, waiting for another thread.
inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

struct worker_thread;
// Starts run(argument) on a thread of its own; null when none can be had.
worker_thread* start_thread(void (*run)(void*), void* argument);
void join_thread(worker_thread* thread);

// ---- directory listing ----------------------------------------------------

struct dir_listing;

// What the listing itself tells of an entry's kind, without a status query.
enum listed_kind : uint8_t {
    lk_unknown,
    lk_regular,
    lk_directory,
    lk_symlink,
    lk_other,
};

// Lists the directory open as dir_fd, which stays open.
dir_listing* listing_open_fd(int dir_fd);
// Lists the directory open as dir_fd and takes the descriptor, which
// closes with the listing: no second descriptor, and names can be opened
// relative to listing_fd until then. On failure dir_fd is still the caller's.
dir_listing* listing_adopt_fd(int dir_fd);
int listing_fd(const dir_listing* listing);
// The next entry name, "." and ".." included; null at the end.
const char* listing_next(dir_listing* listing, listed_kind* kind);
void listing_close(dir_listing* listing);

// Test hook: when set, called after each complete listing of a directory.
extern void (*listing_pass_hook)(const char* path);

// ---- file replacement -----------------------------------------------------

// Creates a new file with a unique name in directory dir (empty: the
// current directory), exclusively, with the given permission bits. The name
// is written to path_out (dir + '/' + base). Returns the descriptor or -1.
int create_temporary(const char* dir, const char* stem, int permissions, char* path_out,
                     size_t path_size);

// Opens path for writing, created or emptied; -1 on failure.
int open_write(const char* path);

bool remove_file(const char* path);
bool rename_file(const char* from, const char* to);
// Gives fd the owner and group; false when the system refuses.
bool set_owner(int fd, uint32_t owner, uint32_t group);
// Resolves symbolic links in path; the result is allocated with malloc,
// null on failure.
char* resolve_path(const char* path);
// Sets the permission bits of fd (setuid, setgid and sticky included).
bool set_permissions(int fd, int permissions);
// Puts fd's data on the disk; false on failure.
bool sync_file(int fd);

// ---- buffered output ------------------------------------------------------

struct io_helper;

struct out_stream {
    int fd;
    char* buffer;
    size_t used;
    size_t capacity;
    int error;  // errno of the first failed write; 0 while all is well
    io_helper* helper = nullptr;  // writes behind the caller when set (out_write_behind)
    char* spare = nullptr;        // the other buffer, which the helper may be writing
};

// A file grows fastest in whole aligned blocks of this size: writes of other
// sizes, or at other offsets, cost the system up to twice as much.
constexpr size_t out_block = 64 * 1024;

void out_open(out_stream* out, int fd, char* buffer, size_t capacity);
// From now on out's blocks are written by the helper (io_helper.h) while
// the caller fills spare, a second buffer of the same capacity, and the two
// take turns. out_flush waits for every write; a failure shows in error at
// the next write or flush.
void out_write_behind(out_stream* out, io_helper* helper, char* spare);
// Writes out whatever is buffered; false once any write has failed.
bool out_flush(out_stream* out);
// Frees room bytes at the end of the buffer. Where that leaves enough room,
// only whole out_blocks are written and the rest moves to the front.
void out_make_room(out_stream* out, size_t room);
// The buffer is written only when full, so that a buffer of a power of two
// in size writes a file in aligned pieces.
void out_write_slow(out_stream* out, const void* data, size_t size);

inline void out_write(out_stream* out, const void* data, size_t size)
{
    if (out->capacity - out->used >= size) {
        __builtin_memcpy(out->buffer + out->used, data, size);
        out->used += size;
    } else {
        out_write_slow(out, data, size);
    }
}

inline void out_byte(out_stream* out, char c)
{
    if (out->used == out->capacity)
        out_flush(out);
    out->buffer[out->used++] = c;
}
