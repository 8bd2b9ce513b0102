#include "search/tree_walk.h"

#include "search/file_search.h"
#include "search/line_search.h"
#include "search/held_budget.h"
#include "search/options.h"
#include "search/turn_order.h"
#include "search/work_item.h"
#include "search/work_pool.h"
#include "support/platform.h"
#include "support/wild_match.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace search {

// A directory being walked. Items that open its entries hold fd_users;
// items and child nodes that name it hold refs (its name is part of their
// paths, its identity part of the loop guard).
struct dir_node {
    dir_node* parent = nullptr;
    std::string name;  // as listed in the parent; for the top, the base of the names
    size_t path_length = 0;     // of the path that the names down to it make
    bool slash_before = false;  // a '/' joins it to its parent's path
    bool slash_last = false;    // its path ends in '/'
    int fd = -1;
    bool own_fd = false;
    dir_listing* handle = nullptr;  // when set, holds fd and closes it
    uint64_t device = 0;
    uint64_t inode = 0;
    bool on_path = false;  // a link back to it ends the walk there
    int64_t depth = 0;
    int8_t exact_sizes = -1;  // whether its file system gives exact sizes; -1: not asked
    dir_snapshot* listing = nullptr;
    bool own_listing = false;
    std::vector<const snapshot_entry*> files;  // to search, in order
    std::vector<const snapshot_entry*> dirs;   // to enter, in order
    std::atomic<int> fd_users{0};
    std::atomic<int> refs{0};
};

// A stream searched in parts: a large file in pieces, or standard input
// in chunks. The parts' turns come in order, and their commits keep the
// totals.
struct file_record {
    std::string label;
    int fd = -1;
    bool own_fd = false;
    int64_t size = 0;
    std::atomic<int> refs{0};
    uint32_t pieces = 0;  // handed out, in order, each by the taker of the one before
    std::atomic<uint32_t> end_piece{UINT32_MAX};  // the first part that ended the stream
    // Kept by the commits.
    int64_t count = 0;
    uint64_t lines = 0;
    bool ended = false;
    int64_t end = -1;  // offset after the last byte searched
    kanji_code code = kc_none;  // under -k, judged before it is cut
    // Standard input read by one worker at a time: the start of a line
    // that the last read left unfinished.
    char* carry = nullptr;
    size_t carry_used = 0;
};

namespace {

constexpr size_t chunk_capacity = 128 * 1024;

struct search_run;

// What one thread owns: its reader and printer, and by its index its
// stack in the pool and its list of kept buffers.
struct worker_state {
    search_run* run = nullptr;
    unsigned index = 0;
    line_reader reader;
    line_printer printer;
    std::string path;  // scratch for the walk's paths
    std::vector<worker_thread*> started;  // joined by it
    // Its reader and printer for the item at the turn, done while its own
    // item waits for its turn; made when first needed.
    std::unique_ptr<worker_state> nested;
};

struct search_run {
    search_settings settings;
    print_settings print;
    run_failure failure;
    ordered_writer writer;
    turn_order order;
    held_budget budget;
    work_pool pool;
    std::unique_ptr<worker_state[]> workers;
    std::unique_ptr<item_store[]> stores;  // one per worker
    bool output_regular = false;
    uint64_t output_device = 0;
    uint64_t output_inode = 0;
    // Kept by the commits.
    int64_t matches = 0;
    bool incomplete = false;
    file_record* input = nullptr;  // standard input, when read in pieces
};

// An entry gone since its listing, or a link that leads nowhere, is passed
// over without a word.
bool vanished(int err)
{
    return err == ENOENT || err == ENOTDIR || err == ELOOP;
}

bool is_output_file(const search_run& run, const file_status& status)
{
    return run.output_regular && status.device == run.output_device &&
           status.inode == run.output_inode;
}

void append_name(std::string* path, const char* name)
{
    if (path->empty()) {
        *path = name;
        return;
    }
    if (path->back() != '/')
        *path += '/';
    while (*name == '/')
        ++name;
    *path += name;
}

// Names the node below parent, joined to its path as join_path joins.
void name_node(dir_node* node, dir_node* parent, const char* name)
{
    node->parent = parent;
    if (parent == nullptr || parent->path_length == 0) {
        node->name = name;
        node->path_length = node->name.size();
    } else {
        while (*name == '/')
            ++name;
        node->name = name;
        node->slash_before = !parent->slash_last;
        node->path_length = parent->path_length + node->slash_before + node->name.size();
    }
    node->slash_last = !node->name.empty() ? node->name.back() == '/'
                       : node->slash_before || (parent != nullptr && parent->slash_last);
}

// The node's path, written from its end up, into a string kept for reuse.
void path_of(const dir_node* node, std::string* path)
{
    path->resize(node->path_length);
    size_t end = node->path_length;
    for (; node != nullptr; node = node->parent) {
        end -= node->name.size();
        std::memcpy(&(*path)[end], node->name.data(), node->name.size());
        if (node->slash_before)
            (*path)[--end] = '/';
    }
}

bool on_walk_path(const dir_node* node, const file_status& status)
{
    for (; node != nullptr; node = node->parent)
        if (node->on_path && node->device == status.device && node->inode == status.inode)
            return true;
    return false;
}

void release_node(dir_node* node)
{
    while (node != nullptr && node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        dir_node* parent = node->parent;
        delete node;
        node = parent;
    }
}

void done_with_fd(dir_node* node)
{
    if (node->fd_users.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (node->handle != nullptr)
        listing_close(node->handle);
    else if (node->own_fd)
        close_fd(node->fd);
    node->handle = nullptr;
    node->fd = -1;
    if (node->own_listing)
        snapshot_free(node->listing);
    node->listing = nullptr;
    node->files = {};
    node->dirs = {};
}

work_item* entries_item(search_run& run, unsigned worker, uint8_t kind, dir_node* node,
                        size_t first, size_t last)
{
    work_item* item = item_new(run.stores.get(), worker);
    item->kind = kind;
    item->entries = entry_range{node, first, last};
    node->refs.fetch_add(1, std::memory_order_relaxed);
    node->fd_users.fetch_add(1, std::memory_order_relaxed);
    return item;
}

work_item* piece_item(search_run& run, unsigned worker, file_record* file, int64_t lo)
{
    work_item* item = item_new(run.stores.get(), worker);
    item->kind = wk_piece;
    item->piece = piece_range{file, lo, -1, 0};
    file->refs.fetch_add(1, std::memory_order_relaxed);
    return item;
}

work_item* stream_item(search_run& run, unsigned worker, uint8_t kind, file_record* file)
{
    work_item* item = item_new(run.stores.get(), worker);
    item->kind = kind;
    item->stream = stream_read{file};
    file->refs.fetch_add(1, std::memory_order_relaxed);
    return item;
}

void release_file(file_record* file)
{
    if (file->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (file->own_fd)
        close_fd(file->fd);
    std::free(file->carry);
    delete file;
}

// The file record a part of a stream belongs to, whatever its kind.
file_record* file_of(const work_item* item)
{
    switch (item->kind) {
    case wk_piece:
        return item->piece.file;
    case wk_stream:
    case wk_reader:
        return item->stream.file;
    case wk_chunk:
        return item->chunk.file;
    default:
        return nullptr;
    }
}

// b after a, in the output and among the ready work.
void chain(work_item* a, work_item* b)
{
    a->slot.next = &b->slot;
    a->ready_next = b;
}

// ---- order keys ----------------------------------------------------------------

void set_keys(work_item* item, uint64_t lo, uint64_t hi)
{
    item->key = lo;
    item->key_end = hi;
}

// The numbers after the item's own, for what it grows into.
void room_after(const work_item* item, uint64_t* lo, uint64_t* hi)
{
    *hi = item->key_end;
    *lo = item->key < *hi ? item->key + 1 : *hi;
}

// Where part at of n equal parts of [lo, hi) begins.
uint64_t part_key(uint64_t lo, uint64_t hi, uint64_t at, uint64_t n)
{
    return lo + (hi - lo) / n * at;
}

// A node's files item and subdirectories item share [lo, hi). The files
// item grows only when a file is cut into pieces; the subdirectories take
// the rest, which deep trees need.
void node_keys(work_item* files, work_item* dirs, uint64_t lo, uint64_t hi)
{
    if (files == nullptr || dirs == nullptr) {
        set_keys(files != nullptr ? files : dirs, lo, hi);
        return;
    }
    uint64_t files_width = (hi - lo) / 2;
    uint64_t count = files->entries.last - files->entries.first;
    if (count < (uint64_t{1} << 40) && files_width > count << 20)
        files_width = count << 20;
    set_keys(files, lo, lo + files_width);
    set_keys(dirs, lo + files_width, hi);
}

void start_workers(worker_state& w);

// By the owner of at: the chain first..last follows it in the output and
// goes on top of the owner's stack, the earliest on top.
void add_after(worker_state& w, work_item* at, work_item* first, work_item* last)
{
    order_link_after(&at->slot, &first->slot, &last->slot);
    if (pool_push(&w.run->pool, w.index, first, last))
        start_workers(w);
}

// The item gives the numbers after its own to the one that follows it: the
// rest of a file in pieces, or of standard input.
void follow_with(worker_state& w, work_item* item, work_item* next)
{
    uint64_t lo, hi;
    room_after(item, &lo, &hi);
    set_keys(next, lo, hi);
    item->key_end = lo;
    add_after(w, item, next, next);
}

bool is_stdin_name(const char* name)
{
    return name[0] == '-' && name[1] == '\0';
}

// The files and subdirectories of a listing that the walk takes, in order.
void choose_entries(const search_run& run, dir_node* node)
{
    const search_settings& settings = run.settings;
    for (const snapshot_entry* e = node->listing->entries; e->name != nullptr; ++e) {
        if (node->depth == 0 && (e->mode == 0 || (e->mode & mode_other) != 0 || is_stdin_name(e->name))) {
            // A command-line name that is not there, "-" for standard input,
            // or a pipe or device, read as a stream.
            node->files.push_back(e);
        } else if ((e->mode & mode_regular) != 0) {
            if (settings.file_patterns == nullptr || match_any(settings.file_patterns, e->name))
                node->files.push_back(e);
        } else if ((e->mode & mode_directory) != 0) {
            if (!match_any(settings.skip_patterns, e->name))
                node->dirs.push_back(e);
        }
    }
}

// The node's items, chained, with the order keys of [lo, hi); false when
// it has none.
bool node_items(search_run& run, unsigned worker, dir_node* node, uint64_t lo, uint64_t hi,
                work_item** first, work_item** last)
{
    work_item* files = nullptr;
    work_item* dirs = nullptr;
    if (!node->files.empty())
        files = entries_item(run, worker, wk_files, node, 0, node->files.size());
    if (!node->dirs.empty())
        dirs = entries_item(run, worker, wk_dirs, node, 0, node->dirs.size());
    if (files != nullptr && dirs != nullptr)
        chain(files, dirs);
    *first = files != nullptr ? files : dirs;
    *last = dirs != nullptr ? dirs : files;
    if (*first != nullptr)
        node_keys(files, dirs, lo, hi);
    return *first != nullptr;
}

// ---- dividing what is taken -------------------------------------------------

// Files go in batches small enough to share among the workers, large
// enough that taking them costs little; directories one by one. The rest
// goes on the taker's stack, where others may take it.
void divide_entries(worker_state& w, work_item* item)
{
    entry_range& range = item->entries;
    size_t n = range.last - range.first;
    size_t take = 1;
    if (item->kind == wk_files) {
        take = n / (2 * static_cast<size_t>(w.run->settings.threads));
        take = take < 16 ? 16 : take > 64 ? 64 : take;
    }
    if (take >= n)
        return;
    work_item* rest =
        entries_item(*w.run, w.index, item->kind, range.node, range.first + take, range.last);
    set_keys(rest, part_key(item->key, item->key_end, take, n), item->key_end);
    item->key_end = rest->key;
    range.last = range.first + take;
    add_after(w, item, rest, rest);
}

// A piece takes the next number and leaves the next piece.
void divide_piece(worker_state& w, work_item* item)
{
    piece_range& piece = item->piece;
    file_record* file = piece.file;
    piece.piece = file->pieces++;
    int64_t next = piece.lo + w.run->settings.piece_size;
    if (next >= file->size) {
        piece.hi = -1;  // the last piece reads on to the end
        return;
    }
    piece.hi = next;
    follow_with(w, item, piece_item(*w.run, w.index, file, next));
}

void divide_item(worker_state& w, work_item* item)
{
    if (item->kind == wk_files || item->kind == wk_dirs)
        divide_entries(w, item);
    else if (item->kind == wk_piece)
        divide_piece(w, item);
}

void note_end(file_record* file, uint32_t piece)
{
    uint32_t seen = file->end_piece.load(std::memory_order_relaxed);
    while (piece < seen && !file->end_piece.compare_exchange_weak(seen, piece))
        ;
}

// ---- the items ----------------------------------------------------------------

// A large file of the walk: its pieces, then the rest of this item's files.
void split_file(worker_state& w, work_item* item, size_t at, int fd, int64_t size,
                const std::string& label)
{
    auto file = new file_record;
    file->label = label;
    file->fd = fd;
    file->own_fd = true;
    file->size = size;
    if (w.run->settings.chars.on)
        file->code = judged_file_code(w.reader, fd, 0);
    work_item* pieces = piece_item(*w.run, w.index, file, 0);
    work_item* last = pieces;
    entry_range& range = item->entries;
    uint64_t lo, hi;
    room_after(item, &lo, &hi);
    set_keys(pieces, lo, hi);
    if (at + 1 < range.last) {
        last = entries_item(*w.run, w.index, wk_files, range.node, at + 1, range.last);
        chain(pieces, last);
        set_keys(pieces, lo, lo + (hi - lo) / 2);
        set_keys(last, pieces->key_end, hi);
    }
    range.last = at + 1;
    add_after(w, item, pieces, last);
}

// A stream named on the command line: "-", standard input, or a pipe or a
// device, which is waited on as a reader of it expects.
int64_t search_named_stream(worker_state& w, const char* name)
{
    line_printer& p = w.printer;
    bool is_stdin = is_stdin_name(name);
    if (is_stdin)
        p.label = "stdin";
    int fd = is_stdin ? fd_stdin : open_stream(name);
    if (fd < 0) {
        printer_report(p, p.label.c_str(), errno);
        return 0;
    }
    file_status status;
    bool regular = query_status_fd(fd, &status) && (status.mode & mode_regular) != 0;
    source_result r = search_source(w.reader, p, byte_source{fd, regular, -1, -1});
    if (!is_stdin)
        close_fd(fd);
    if (r.matches != 0)
        printer_summary(p, r.matches);
    return r.matches;
}

bool splits(const search_run& run, const dir_node* node, int fd, int64_t size)
{
    return run.settings.threads > 1 && size >= 2 * run.settings.piece_size &&
           (node->exact_sizes >= 0 ? node->exact_sizes == 1 : sizes_are_exact_fd(fd));
}

void search_files(worker_state& w, work_item* item)
{
    search_run& run = *w.run;
    line_printer& p = w.printer;
    dir_node* node = item->entries.node;
    printer_begin(p, &item->slot);
    const bool follow = node->depth == 0 || (run.settings.flags & sf_go_symlink) != 0;
    path_of(node, &w.path);
    const size_t dir_length = w.path.size();
    for (size_t i = item->entries.first; i < item->entries.last && !p.abandoned; ++i) {
        const snapshot_entry* entry = node->files[i];
        w.path.resize(dir_length);
        append_name(&w.path, entry->name);
        p.label = shown_path(w.path.c_str());
        if (node->depth == 0 && (is_stdin_name(entry->name) || (entry->mode & mode_other) != 0)) {
            item->result.matches += search_named_stream(w, entry->name);
            continue;
        }
        file_status status;
        if (!query_status_at(node->fd, entry->name, follow, &status)) {
            if (entry->mode == 0 || !vanished(errno))
                printer_report(p, p.label.c_str(), errno);
            continue;
        }
        if ((status.mode & mode_regular) == 0)
            continue;
        if (is_output_file(run, status)) {
            printer_message(p, p.label + ": input file is also the output\n");
            continue;
        }
        // An empty file has no line to find: it need not be opened.
        if (status.size == 0 && node->depth > 0 && node->exact_sizes == 1)
            continue;
        int fd = open_read_at(node->fd, entry->name, follow);
        if (fd < 0) {
            printer_report(p, p.label.c_str(), errno);
            continue;
        }
        if (splits(run, node, fd, status.size)) {
            split_file(w, item, i, fd, status.size, p.label);
            break;
        }
        source_result r = search_source(w.reader, p, byte_source{fd, true, -1, -1});
        close_fd(fd);
        item->result.matches += r.matches;
        if (r.matches != 0)
            printer_summary(p, r.matches);
    }
    printer_end(p, &item->result.held, &item->result.failed);
    done_with_fd(node);
    release_node(node);
}

// A subdirectory opened and listed, or why not.
struct opened_dir {
    int fd = -1;
    dir_listing* handle = nullptr;
    dir_snapshot* listing = nullptr;  // null: not to be searched
    file_status status{};
};

// Opens and lists the entry; a failure is reported under path.
opened_dir open_subdir(search_run& run, line_printer& p, dir_node* node,
                       const snapshot_entry* entry, const std::string& path)
{
    const search_settings& settings = run.settings;
    const bool go_symlink = (settings.flags & sf_go_symlink) != 0;
    opened_dir d;
    d.fd = open_directory_at(node->fd, entry->name, node->depth == 0 || go_symlink);
    int err = errno;
    if (d.fd < 0) {
        if (!vanished(err))
            printer_report(p, path.c_str(), err);
    } else if (!query_status_fd(d.fd, &d.status) || on_walk_path(node, d.status) ||
               (settings.depth_limit != 0 && node->depth + 1 > settings.depth_limit)) {
        // A directory one level past the limit is opened, so that a failure
        // is still told, but not searched.
    } else if ((d.handle = listing_adopt_fd(d.fd)) == nullptr) {
        printer_report(p, path.c_str(), errno);
    } else {
        // The listing keeps the descriptor for the names below: a copy of
        // it would cost every thread a turn at the table of descriptors.
        d.listing = snapshot_read_listing(d.handle, path.c_str(), go_symlink, &err);
        if (err != 0)
            printer_report(p, path.c_str(), err);
    }
    return d;
}

dir_node* child_node(const search_run& run, dir_node* node, const std::string& name,
                     const opened_dir& d)
{
    auto child = new dir_node;
    name_node(child, node, name.c_str());
    node->refs.fetch_add(1, std::memory_order_relaxed);
    child->fd = d.fd;
    child->own_fd = true;
    child->handle = d.handle;
    child->device = d.status.device;
    child->inode = d.status.inode;
    child->on_path = true;
    child->depth = node->depth + 1;
    child->listing = d.listing;
    child->own_listing = true;
    choose_entries(run, child);
    // One file system gives exact sizes or not: asked once for a tree on
    // one, where it is entered, whether or not that directory holds files.
    if (node->exact_sizes >= 0 && node->device == child->device)
        child->exact_sizes = node->exact_sizes;
    else
        child->exact_sizes = sizes_are_exact_fd(d.fd);
    return child;
}

// Opens and lists one subdirectory; its files and subdirectories follow
// this item.
void search_dir(worker_state& w, work_item* item)
{
    dir_node* node = item->entries.node;
    const snapshot_entry* entry = node->dirs[item->entries.first];
    printer_begin(w.printer, &item->slot);
    path_of(node, &w.path);
    append_name(&w.path, entry->name);
    const std::string name = entry->name;
    // After standard output failed, nothing more is walked.
    opened_dir d;
    if (!w.printer.abandoned)
        d = open_subdir(*w.run, w.printer, node, entry, w.path);
    done_with_fd(node);
    if (d.listing != nullptr) {
        dir_node* child = child_node(*w.run, node, name, d);
        // The child lives on as long as its items do.
        child->refs.fetch_add(1, std::memory_order_relaxed);
        child->fd_users.fetch_add(1, std::memory_order_relaxed);
        work_item* first;
        work_item* last;
        uint64_t lo, hi;
        room_after(item, &lo, &hi);
        if (node_items(*w.run, w.index, child, lo, hi, &first, &last))
            add_after(w, item, first, last);
        done_with_fd(child);
        release_node(child);
    } else if (d.handle != nullptr) {
        listing_close(d.handle);
    } else if (d.fd >= 0) {
        close_fd(d.fd);
    }
    printer_end(w.printer, &item->result.held, &item->result.failed);
    release_node(node);
}

void search_piece(worker_state& w, work_item* item)
{
    const piece_range& piece = item->piece;
    file_record* file = piece.file;
    line_printer& p = w.printer;
    p.label = file->label;
    printer_begin(p, &item->slot, piece.piece == 0 ? nullptr : &file->lines, &file->ended);
    // Nothing after a piece that ended the stream counts.
    if (file->end_piece.load(std::memory_order_relaxed) > piece.piece) {
        source_result r = search_source(
            w.reader, p, byte_source{file->fd, true, piece.lo, piece.hi, file->code});
        item->result.matches = r.matches;
        item->result.lines = r.lines;
        item->result.end = r.end;
        item->result.ended = r.ended;
        if (r.ended)
            note_end(file, piece.piece);
    }
    printer_end(p, &item->result.held, &item->result.failed);
}

void search_stream(worker_state& w, work_item* item)
{
    file_record* file = item->stream.file;
    line_printer& p = w.printer;
    p.label = file->label;
    printer_begin(p, &item->slot);
    file_status status;
    bool regular = query_status_fd(file->fd, &status) && (status.mode & mode_regular) != 0;
    source_result r = search_source(w.reader, p, byte_source{file->fd, regular, -1, -1});
    item->result.matches = r.matches;
    if (r.matches != 0)
        printer_summary(p, r.matches);
    printer_end(p, &item->result.held, &item->result.failed);
}

// Reads what the stream has now into text, up to and past a line end:
// where its whole lines end, and at_end / err when the stream ended (a
// line longer than the memory there is ends it as a failed read).
size_t read_lines(file_record* file, char** text, size_t* capacity, size_t* used, bool* at_end,
                  int* err)
{
    for (;;) {
        if (*capacity - *used < *capacity / 4) {
            auto grown = static_cast<char*>(std::realloc(*text, *capacity * 2));
            if (grown == nullptr) {
                *err = ENOMEM;
                *at_end = true;
                return *used;
            }
            *text = grown;
            *capacity *= 2;
        }
        ssize_t n = read_some(file->fd, *text + *used, *capacity - *used);
        if (n <= 0) {
            *err = n < 0 ? errno : 0;
            *at_end = true;
            return *used;
        }
        size_t from = *used;
        *used += static_cast<size_t>(n);
        size_t cut = line_start(*text, from, *used);  // after the last line feed, if any
        if (cut != from)
            return cut;
    }
}

// Reads what standard input has now, up to a line end; the item becomes
// those lines, and the next read is left for another worker.
void read_chunk(worker_state& w, work_item* item)
{
    file_record* file = item->stream.file;
    size_t capacity = chunk_capacity;
    while (capacity < 2 * file->carry_used)
        capacity *= 2;
    char* text = static_cast<char*>(std::realloc(file->carry, capacity));
    bool at_end = text == nullptr;
    int err = at_end ? ENOMEM : 0;
    if (text == nullptr)
        capacity = 0;
    else
        file->carry = nullptr;
    size_t used = text == nullptr ? 0 : file->carry_used;
    size_t cut = at_end ? 0 : read_lines(file, &text, &capacity, &used, &at_end, &err);
    if (w.run->settings.chars.on && file->pieces == 0) {
        // The code is judged from the first bytes, before any chunk is searched.
        while (!at_end && used < judge_window_size)
            cut = read_lines(file, &text, &capacity, &used, &at_end, &err);
        file->code = judged_code(w.reader, text, used);
    }
    file->carry_used = used - cut;
    if (file->carry_used != 0 && !at_end) {
        file->carry = static_cast<char*>(std::malloc(file->carry_used));
        if (file->carry == nullptr) {
            err = ENOMEM;
            at_end = true;
        } else {
            std::memcpy(file->carry, text + cut, file->carry_used);
        }
    }
    item->kind = wk_chunk;
    item->chunk = chunk_text{file, text, cut, err, file->pieces++, at_end};
    if (!at_end)
        follow_with(w, item, stream_item(*w.run, w.index, wk_reader, file));
}

void search_chunk(worker_state& w, work_item* item)
{
    chunk_text& chunk = item->chunk;
    file_record* file = chunk.file;
    line_printer& p = w.printer;
    p.label = file->label;
    printer_begin(p, &item->slot, chunk.piece == 0 ? nullptr : &file->lines, &file->ended);
    if (chunk.read_error != 0)
        printer_report(p, p.label.c_str(), chunk.read_error);
    source_result r = search_text(w.reader, p, chunk.text, chunk.size, file->code, chunk.piece == 0);
    item->result.matches = r.matches;
    item->result.lines = r.lines;
    item->result.ended = r.ended;
    if (r.ended)
        note_end(file, chunk.piece);
    std::free(chunk.text);
    chunk.text = nullptr;
    printer_end(p, &item->result.held, &item->result.failed);
}

void read_and_search(worker_state& w, work_item* item)
{
    // Once the stream has ended nothing more is read.
    if (item->stream.file->end_piece.load(std::memory_order_relaxed) != UINT32_MAX) {
        printer_begin(w.printer, &item->slot);
        printer_end(w.printer, &item->result.held, &item->result.failed);
        return;
    }
    read_chunk(w, item);
    search_chunk(w, item);
}

void do_item(worker_state& w, work_item* item)
{
    switch (item->kind) {
    case wk_files:
        search_files(w, item);
        break;
    case wk_dirs:
        search_dir(w, item);
        break;
    case wk_piece:
        search_piece(w, item);
        break;
    case wk_stream:
        search_stream(w, item);
        break;
    default:
        read_and_search(w, item);
        break;
    }
}

// ---- the turn -------------------------------------------------------------------

// A piece's or a chunk's output and the stream's totals, unless the
// stream ended before it; its count after the last.
void commit_part(search_run& run, const work_item* item, file_record* file)
{
    if (file->ended)
        return;
    const item_result& result = item->result;
    write_held(&run.writer, run.print, result.held, file->label.c_str(), file->lines);
    file->count += result.matches;
    file->lines += result.lines;
    file->end = result.end;
    file->ended = result.ended;
    run.matches += result.matches;
    run.incomplete |= result.failed;
    const bool last = item->kind == wk_piece ? item->piece.hi < 0 : item->chunk.last;
    if ((last || file->ended) && file->count != 0)
        write_summary(&run.writer, run.print, file->label.c_str(), file->count);
}

// At its turn, by the writer: the item's output and the totals; then its
// buffer goes back to the worker that filled it, and the item is freed.
void commit_item(void* context, turn_slot* slot)
{
    auto& run = *static_cast<search_run*>(context);
    auto item = static_cast<work_item*>(slot->work);
    file_record* file = file_of(item);
    if (item->kind == wk_piece || item->kind == wk_chunk) {
        commit_part(run, item, file);
    } else {
        write_held(&run.writer, run.print, item->result.held, "", 0);
        run.matches += item->result.matches;
        run.incomplete |= item->result.failed;
    }
    const held_output& held = item->result.held;
    spare_return(&run.budget, worker_of(item), held.data, held.mapped, held.capacity);
    run.budget.done_waiting.fetch_sub(1);
    if (file != nullptr)
        release_file(file);
    item_free(run.stores.get(), item);
}

void turn_moved(void* context, turn_slot* head)
{
    auto& run = *static_cast<search_run*>(context);
    pool_turn_moved(&run.pool, head != nullptr ? static_cast<work_item*>(head->work) : nullptr);
}

bool may_begin(void* context)
{
    return budget_may_begin(&static_cast<search_run*>(context)->budget);
}

// ---- the workers ------------------------------------------------------------------

void open_worker(search_run& run, worker_state& w, unsigned index);

void finish_item(search_run& run, work_item* item)
{
    run.budget.done_waiting.fetch_add(1);
    order_complete(&run.order, &item->slot);
}

// While the worker's item waits for its turn, it does the item at the turn
// when that one is ready: else a search whose workers all wait could hold
// that item, unbegun, in one of their stacks.
void wait_for_turn(void* context, turn_slot* slot)
{
    auto& w = *static_cast<worker_state*>(context);
    work_pool* pool = &w.run->pool;
    pool_block(pool, w.index, slot);
    for (;;) {
        while (work_item* item = pool_take_turn(pool, w.index)) {
            if (w.nested == nullptr) {
                w.nested.reset(new worker_state);
                open_worker(*w.run, *w.nested, w.index);
            }
            divide_item(*w.nested, item);
            do_item(*w.nested, item);
            finish_item(*w.run, item);
        }
        if (order_wait_turn(slot))
            break;
    }
    pool_unblock(pool, w.index);
}

void work(worker_state& w)
{
    search_run& run = *w.run;
    bool start = false;
    while (work_item* item = pool_take(&run.pool, w.index, &start)) {
        if (start)
            start_workers(w);
        divide_item(w, item);
        do_item(w, item);
        finish_item(run, item);
    }
    for (worker_thread* t : w.started)
        join_thread(t);
    w.started.clear();
}

void work_thread(void* argument)
{
    work(*static_cast<worker_state*>(argument));
}

// All at once, by the first that finds work for more than one; the
// workers there are do the work when no more threads can be had.
void start_workers(worker_state& w)
{
    search_run& run = *w.run;
    for (unsigned i = 1; i < run.settings.threads; ++i) {
        worker_thread* t = start_thread(work_thread, &run.workers[i]);
        if (t == nullptr)
            break;
        w.started.push_back(t);
    }
}

void open_run(search_run& run, const search_settings& settings)
{
    run.settings = settings;
    if (run.settings.threads < 1)
        run.settings.threads = 1;
    run.print.flags = settings.flags;
    run.print.color = settings.color;
    // -c and -l count and list: no lines around matches.
    run.print.context = (settings.before != 0 || settings.after != 0) &&
                        (settings.flags & (sf_count | sf_list_file)) == 0;
    run.print.before = run.print.context ? settings.before : 0;
    run.print.after = run.print.context ? settings.after : 0;
    run.stores.reset(new item_store[run.settings.threads]);
    file_status out;
    if (query_status_fd(fd_stdout, &out) && (out.mode & mode_regular) != 0) {
        run.output_regular = true;
        run.output_device = out.device;
        run.output_inode = out.inode;
    }
}

void open_worker(search_run& run, worker_state& w, unsigned index)
{
    w.run = &run;
    w.index = index;
    reader_open(&w.reader, run.settings.tokens, (run.settings.flags & sf_ignore_case) != 0,
                run.settings.threads > 1, run.settings.chars, run.settings.read_size);
    printer_open(&w.printer, &run.print, &run.writer, &run.budget, index);
    if (run.settings.chars.on)
        w.printer.style.terminal = run.settings.chars.terminal;
    w.printer.wait_turn = wait_for_turn;
    w.printer.wait_context = &w;
}

void close_worker(worker_state& w)
{
    reader_close(&w.reader);
    printer_close(&w.printer);
    if (w.nested != nullptr)
        close_worker(*w.nested);
    w.nested.reset();
}

void open_workers(search_run& run)
{
    run.workers.reset(new worker_state[run.settings.threads]);
    for (unsigned i = 0; i < run.settings.threads; ++i)
        open_worker(run, run.workers[i], i);
}

void close_workers(search_run& run)
{
    for (unsigned i = 0; i < run.settings.threads; ++i)
        close_worker(run.workers[i]);
    run.workers.reset();
    budget_close(&run.budget);
}

search_outcome run_items(search_run& run, work_item* first, work_item* last)
{
    if (!writer_open(&run.writer, &run.failure))
        return search_outcome{0, true, ENOMEM};
    budget_open(&run.budget, run.settings.threads);
    pool_open(&run.pool, run.settings.threads);
    run.pool.may_begin = may_begin;
    run.pool.context = &run;
    run.order.commit = commit_item;
    run.order.moved = turn_moved;
    run.order.context = &run;
    open_workers(run);
    order_open(&run.order, &first->slot);
    pool_seed(&run.pool, first, last);
    work(run.workers[0]);
    close_workers(run);
    stores_close(run.stores.get(), run.settings.threads);
    pool_close(&run.pool);
    writer_close(&run.writer);
    int failure = run.failure.error.load();
    return search_outcome{run.matches, run.incomplete || failure != 0, failure};
}

} // namespace

bool match_any(const name_list* patterns, const char* name)
{
    for (const name_list* node = patterns; node != nullptr; node = node->next)
        if (wild_match(name, node_name(node)) == 0)
            return true;
    return false;
}

unsigned default_threads()
{
    unsigned n = usable_processors();
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

search_outcome walk_snapshot(const search_settings& settings, const dir_snapshot* snapshot,
                             int64_t depth)
{
    if (snapshot == nullptr || (settings.depth_limit != 0 && depth > settings.depth_limit))
        return search_outcome{0, false};
    search_run run;
    open_run(run, settings);
    auto top = new dir_node;
    name_node(top, nullptr, snapshot->base);
    top->depth = depth;
    top->listing = const_cast<dir_snapshot*>(snapshot);
    if (snapshot->base[0] == '\0') {
        top->fd = fd_current_dir;
    } else {
        top->fd = open_directory_at(fd_current_dir, snapshot->base, true);
        top->own_fd = true;
        if (top->fd < 0) {
            report_error(snapshot->base);
            delete top;
            return search_outcome{0, true};
        }
    }
    choose_entries(run, top);
    if (depth > 0 && !top->files.empty())
        top->exact_sizes = sizes_are_exact_fd(top->fd);
    top->refs.store(1);
    top->fd_users.store(1);
    work_item* first;
    work_item* last;
    bool any = node_items(run, 0, top, 0, key_all, &first, &last);
    done_with_fd(top);
    release_node(top);
    return any ? run_items(run, first, last) : search_outcome{0, false};
}

search_outcome search_input(const search_settings& settings)
{
    search_run run;
    open_run(run, settings);
    file_status status;
    bool regular = query_status_fd(fd_stdin, &status) && (status.mode & mode_regular) != 0;
    if (regular && is_output_file(run, status)) {
        print_message("%s: input file is also the output\n", "stdin");
        return search_outcome{0, true};
    }
    auto file = new file_record;
    file->label = "stdin";
    file->fd = fd_stdin;
    work_item* first;
    int64_t offset = regular ? file_offset(fd_stdin) : -1;
    const bool threaded = run.settings.threads > 1;
    if (threaded && offset >= 0 && status.size - offset >= 2 * settings.piece_size &&
        sizes_are_exact_fd(fd_stdin)) {
        // Read at offsets by several workers; left where a reader in
        // sequence would leave it.
        file->size = status.size;
        if (settings.chars.on) {
            line_reader judge;
            reader_open(&judge, settings.tokens, false, false, settings.chars);
            file->code = judged_file_code(judge, fd_stdin, offset);
            reader_close(&judge);
        }
        first = piece_item(run, 0, file, offset);
        run.input = file;
        file->refs.fetch_add(1);
    } else {
        // Lines around matches need the lines before a chunk: a pipe is then
        // searched by one worker.
        bool chunks = threaded && !regular && !run.print.context;
        first = stream_item(run, 0, chunks ? wk_reader : wk_stream, file);
    }
    search_outcome outcome = run_items(run, first, first);
    if (run.input != nullptr) {
        if (run.input->end >= 0)
            set_file_offset(fd_stdin, run.input->end);
        release_file(run.input);
    }
    return outcome;
}

} // namespace search
