#include "search/tree_walk.h"

#include "search/file_search.h"
#include "search/options.h"
#include "search/work_queue.h"
#include "support/platform.h"
#include "support/wild_match.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// A stream searched in pieces: a large file, or standard input. The pieces'
// turns come in order, and their commits keep the totals.
struct file_record {
    std::string label;
    int fd = -1;
    bool own_fd = false;
    int64_t size = 0;
    std::atomic<int> refs{0};
    uint32_t pieces = 0;  // handed out, in order
    std::atomic<uint32_t> end_piece{UINT32_MAX};  // the first piece that ended the stream
    // Kept by the commits.
    int64_t count = 0;
    uint64_t lines = 0;
    bool ended = false;
    int64_t end = -1;  // offset after the last byte searched
    // Standard input read by one worker at a time: the start of a line
    // that the last read left unfinished.
    char* carry = nullptr;
    size_t carry_used = 0;
};

namespace {

constexpr size_t chunk_capacity = 128 * 1024;

struct search_run {
    search_settings settings;
    print_settings print;
    ordered_writer writer;
    work_queue queue;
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

work_item* node_item(uint8_t kind, dir_node* node, size_t first, size_t last)
{
    auto item = new work_item;
    item->kind = kind;
    item->node = node;
    item->first = first;
    item->last = last;
    node->refs.fetch_add(1, std::memory_order_relaxed);
    node->fd_users.fetch_add(1, std::memory_order_relaxed);
    return item;
}

work_item* file_item(uint8_t kind, file_record* file, int64_t lo)
{
    auto item = new work_item;
    item->kind = kind;
    item->file = file;
    item->lo = lo;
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

// The files and subdirectories of a listing that the walk takes, in order.
void choose_entries(const search_run& run, dir_node* node)
{
    const search_settings& settings = run.settings;
    for (const snapshot_entry* e = node->listing->entries; e->name != nullptr; ++e) {
        if (node->depth == 0 && e->mode == 0) {
            node->files.push_back(e);  // a command-line name that is not there
        } else if ((e->mode & mode_regular) != 0) {
            if (settings.file_patterns == nullptr || match_any(settings.file_patterns, e->name) == 255)
                node->files.push_back(e);
        } else if ((e->mode & mode_directory) != 0) {
            if (match_any(settings.skip_patterns, e->name) == 0)
                node->dirs.push_back(e);
        }
    }
}

// The node's items, chained; false when it has none.
bool node_items(dir_node* node, work_item** first, work_item** last)
{
    *first = *last = nullptr;
    if (!node->files.empty())
        *first = *last = node_item(wk_files, node, 0, node->files.size());
    if (!node->dirs.empty()) {
        work_item* dirs = node_item(wk_dirs, node, 0, node->dirs.size());
        if (*first == nullptr)
            *first = dirs;
        else
            (*last)->next = dirs;
        *last = dirs;
    }
    return *first != nullptr;
}

// ---- the items ----------------------------------------------------------------

// Under the queue lock, as an item is taken: what it leaves for others.
work_item* divide_item(void* context, work_item* item)
{
    auto& run = *static_cast<search_run*>(context);
    size_t n = item->last - item->first;
    switch (item->kind) {
    case wk_files:
    case wk_dirs: {
        // Batches of files small enough to share among the workers, large
        // enough that taking them costs little; directories one by one.
        size_t take = 1;
        if (item->kind == wk_files) {
            take = n / (2 * static_cast<size_t>(run.settings.threads));
            take = take < 16 ? 16 : take > 64 ? 64 : take;
        }
        if (take >= n)
            return nullptr;
        work_item* rest = node_item(item->kind, item->node, item->first + take, item->last);
        item->last = item->first + take;
        return rest;
    }
    case wk_piece: {
        file_record* file = item->file;
        item->piece = file->pieces++;
        int64_t next = item->lo + run.settings.piece_size;
        if (next >= file->size) {
            item->hi = -1;  // the last piece reads on to the end
            return nullptr;
        }
        item->hi = next;
        return file_item(wk_piece, file, next);
    }
    default:
        return nullptr;
    }
}

void note_end(file_record* file, uint32_t piece)
{
    uint32_t seen = file->end_piece.load(std::memory_order_relaxed);
    while (piece < seen && !file->end_piece.compare_exchange_weak(seen, piece))
        ;
}

// A large file of the walk: the rest of this item's files, then its pieces.
void split_file(search_run& run, work_item* item, size_t at, int fd, int64_t size,
                const std::string& label)
{
    auto file = new file_record;
    file->label = label;
    file->fd = fd;
    file->own_fd = true;
    file->size = size;
    work_item* pieces = file_item(wk_piece, file, 0);
    work_item* last = pieces;
    if (at + 1 < item->last) {
        pieces->next = node_item(wk_files, item->node, at + 1, item->last);
        last = pieces->next;
    }
    item->last = at + 1;
    queue_insert(&run.queue, item, pieces, last);
}

void search_files(search_run& run, searcher& s, work_item* item)
{
    dir_node* node = item->node;
    searcher_begin(s, item);
    const bool follow = node->depth == 0 || (run.settings.flags & sf_go_symlink) != 0;
    std::string& path = s.path;
    path_of(node, &path);
    const size_t dir_length = path.size();
    for (size_t i = item->first; i < item->last; ++i) {
        const snapshot_entry* entry = node->files[i];
        path.resize(dir_length);
        append_name(&path, entry->name);
        s.label = shown_path(path.c_str());
        file_status status;
        if (!query_status_at(node->fd, entry->name, follow, &status)) {
            if (entry->mode == 0 || !vanished(errno))
                searcher_report(s, s.label.c_str(), errno);
            continue;
        }
        if ((status.mode & mode_regular) == 0)
            continue;
        if (is_output_file(run, status)) {
            searcher_message(s, s.label + ": input file is also the output\n");
            continue;
        }
        // An empty file has no line to find: it need not be opened.
        if (status.size == 0 && node->depth > 0 && node->exact_sizes == 1)
            continue;
        int fd = open_read_at(node->fd, entry->name, follow);
        if (fd < 0) {
            searcher_report(s, s.label.c_str(), errno);
            continue;
        }
        if (run.settings.threads > 1 && status.size >= 2 * run.settings.piece_size &&
            (node->exact_sizes >= 0 ? node->exact_sizes == 1 : sizes_are_exact_fd(fd))) {
            split_file(run, item, i, fd, status.size, s.label);
            break;
        }
        source_result r = search_source(s, byte_source{fd, true, -1, -1});
        close_fd(fd);
        item->matches += r.matches;
        if (r.matches != 0)
            print_summary(s, r.matches);
    }
    searcher_end(s);
    done_with_fd(node);
    release_node(node);
}

// Opens and lists one subdirectory; its files and subdirectories follow
// this item.
void search_dir(search_run& run, searcher& s, work_item* item)
{
    dir_node* node = item->node;
    const snapshot_entry* entry = node->dirs[item->first];
    searcher_begin(s, item);
    const search_settings& settings = run.settings;
    const bool go_symlink = (settings.flags & sf_go_symlink) != 0;
    std::string& path = s.path;
    path_of(node, &path);
    append_name(&path, entry->name);
    int fd = open_directory_at(node->fd, entry->name, node->depth == 0 || go_symlink);
    int err = errno;
    const std::string name = entry->name;
    done_with_fd(node);
    const int64_t depth = node->depth + 1;
    file_status status;
    dir_listing* handle = nullptr;
    dir_snapshot* listing = nullptr;
    if (fd < 0) {
        if (!vanished(err))
            searcher_report(s, path.c_str(), err);
    } else if (!query_status_fd(fd, &status) || on_walk_path(node, status) ||
               (settings.depth_limit != 0 && depth > settings.depth_limit)) {
        // A directory one level past the limit is opened, so that a failure
        // is still told, but not searched.
    } else if ((handle = listing_adopt_fd(fd)) == nullptr) {
        searcher_report(s, path.c_str(), errno);
    } else {
        // The listing keeps the descriptor for the names below: a copy of
        // it would cost every thread a turn at the table of descriptors.
        listing = snapshot_read_listing(handle, path.c_str(), go_symlink, &err);
        if (err != 0)
            searcher_report(s, path.c_str(), err);
    }
    work_item* first = nullptr;
    work_item* last = nullptr;
    if (listing != nullptr) {
        auto child = new dir_node;
        name_node(child, node, name.c_str());
        node->refs.fetch_add(1, std::memory_order_relaxed);
        child->fd = fd;
        child->own_fd = true;
        child->handle = handle;
        child->device = status.device;
        child->inode = status.inode;
        child->on_path = true;
        child->depth = depth;
        child->listing = listing;
        child->own_listing = true;
        choose_entries(run, child);
        // One file system gives exact sizes or not: asked once for a tree on
        // one, where it is entered, whether or not that directory holds files.
        if (node->exact_sizes >= 0 && node->device == child->device)
            child->exact_sizes = node->exact_sizes;
        else
            child->exact_sizes = sizes_are_exact_fd(fd);
        // The child lives on as long as its items do.
        child->refs.fetch_add(1, std::memory_order_relaxed);
        child->fd_users.fetch_add(1, std::memory_order_relaxed);
        if (node_items(child, &first, &last))
            queue_insert(&run.queue, item, first, last);
        done_with_fd(child);
        release_node(child);
    } else if (handle != nullptr) {
        listing_close(handle);
    } else if (fd >= 0) {
        close_fd(fd);
    }
    searcher_end(s);
    release_node(node);
}

void search_piece(searcher& s, work_item* item)
{
    file_record* file = item->file;
    s.label = file->label;
    searcher_begin(s, item, item->piece == 0 ? nullptr : &file->lines, &file->ended);
    // Nothing after a piece that ended the stream counts.
    if (file->end_piece.load(std::memory_order_relaxed) > item->piece) {
        source_result r = search_source(s, byte_source{file->fd, true, item->lo, item->hi});
        item->matches = r.matches;
        item->lines = r.lines;
        item->end = r.end;
        item->ended = r.ended;
        if (r.ended)
            note_end(file, item->piece);
    }
    searcher_end(s);
}

void search_stream(searcher& s, work_item* item)
{
    file_record* file = item->file;
    s.label = file->label;
    searcher_begin(s, item);
    file_status status;
    bool regular = query_status_fd(file->fd, &status) && (status.mode & mode_regular) != 0;
    source_result r = search_source(s, byte_source{file->fd, regular, -1, -1});
    item->matches = r.matches;
    if (r.matches != 0)
        print_summary(s, r.matches);
    searcher_end(s);
}

// Reads what standard input has now, up to a line end; the item becomes
// those lines, and the next read is left for another worker.
void read_chunk(search_run& run, work_item* item)
{
    file_record* file = item->file;
    size_t capacity = chunk_capacity;
    while (capacity < 2 * file->carry_used)
        capacity *= 2;
    char* text = static_cast<char*>(std::realloc(file->carry, capacity));
    if (text == nullptr) {
        report_error_code(program_name, ENOMEM);
        std::_Exit(2);
    }
    file->carry = nullptr;
    size_t used = file->carry_used;
    size_t cut = 0;
    bool at_end = false;
    int err = 0;
    for (;;) {
        if (capacity - used < capacity / 4) {
            capacity *= 2;
            auto grown = static_cast<char*>(std::realloc(text, capacity));
            if (grown == nullptr) {
                report_error_code(program_name, ENOMEM);
                std::_Exit(2);
            }
            text = grown;
        }
        ssize_t n = read_some(file->fd, text + used, capacity - used);
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            at_end = true;
            cut = used;
            break;
        }
        const void* nl = memrchr(text + used, '\n', static_cast<size_t>(n));
        used += static_cast<size_t>(n);
        if (nl != nullptr) {
            cut = static_cast<size_t>(static_cast<const char*>(nl) - text) + 1;
            break;
        }
    }
    file->carry_used = used - cut;
    if (file->carry_used != 0) {
        file->carry = static_cast<char*>(std::malloc(file->carry_used));
        if (file->carry == nullptr) {
            report_error_code(program_name, ENOMEM);
            std::_Exit(2);
        }
        std::memcpy(file->carry, text + cut, file->carry_used);
    }
    item->kind = wk_chunk;
    item->text = text;
    item->text_size = cut;
    item->text_capacity = capacity;
    item->read_error = err;
    item->piece = file->pieces++;
    item->hi = at_end ? -1 : 0;
    if (!at_end) {
        work_item* next = file_item(wk_reader, file, 0);
        queue_insert(&run.queue, item, next, next);
    }
}

void search_chunk(searcher& s, work_item* item)
{
    file_record* file = item->file;
    s.label = file->label;
    searcher_begin(s, item, item->piece == 0 ? nullptr : &file->lines, &file->ended);
    if (item->read_error != 0)
        searcher_report(s, s.label.c_str(), item->read_error);
    source_result r = search_text(s, item->text, item->text_size);
    item->matches = r.matches;
    item->lines = r.lines;
    item->ended = r.ended;
    if (r.ended)
        note_end(file, item->piece);
    std::free(item->text);
    item->text = nullptr;
    searcher_end(s);
}

void read_and_search(search_run& run, searcher& s, work_item* item)
{
    // Once the stream has ended nothing more is read.
    if (item->file->end_piece.load(std::memory_order_relaxed) != UINT32_MAX) {
        searcher_begin(s, item);
        searcher_end(s);
        return;
    }
    read_chunk(run, item);
    search_chunk(s, item);
}

// At its turn: the item's output, and the totals.
void commit_item(void* context, work_item* item)
{
    auto& run = *static_cast<search_run*>(context);
    file_record* file = item->file;
    if (item->kind == wk_piece || item->kind == wk_chunk) {
        if (!file->ended) {
            write_held(&run.writer, run.print, item->held, file->label.c_str(), file->lines);
            file->count += item->matches;
            file->lines += item->lines;
            file->end = item->end;
            file->ended = item->ended;
            run.matches += item->matches;
            run.incomplete |= item->failed;
            if ((item->hi < 0 || file->ended) && file->count != 0)
                write_summary(&run.writer, run.print, file->label.c_str(), file->count);
        }
    } else {
        write_held(&run.writer, run.print, item->held, "", 0);
        run.matches += item->matches;
        run.incomplete |= item->failed;
    }
    if (file != nullptr)
        release_file(file);
}

void work(void* context)
{
    auto& run = *static_cast<search_run*>(context);
    searcher s;
    searcher_open(&s, &run.print, &run.writer, &run.queue, run.settings.tokens,
                  (run.settings.flags & sf_ignore_case) != 0, run.settings.threads > 1);
    // The workers this one starts, joined by it.
    std::vector<worker_thread*> started;
    unsigned start = 0;
    while (work_item* item = queue_claim(&run.queue, &start)) {
        for (; start != 0; --start) {
            worker_thread* t = start_thread(work, &run);
            if (t == nullptr)
                break;  // the workers there are do the work
            started.push_back(t);
        }
        switch (item->kind) {
        case wk_files:
            search_files(run, s, item);
            break;
        case wk_dirs:
            search_dir(run, s, item);
            break;
        case wk_piece:
            search_piece(s, item);
            break;
        case wk_stream:
            search_stream(s, item);
            break;
        default:
            read_and_search(run, s, item);
            break;
        }
        queue_complete(&run.queue, item);
    }
    searcher_close(&s);
    for (worker_thread* t : started)
        join_thread(t);
}

void open_run(search_run& run, const search_settings& settings)
{
    run.settings = settings;
    if (run.settings.threads < 1)
        run.settings.threads = 1;
    run.print.flags = settings.flags;
    file_status out;
    if (query_status_fd(fd_stdout, &out) && (out.mode & mode_regular) != 0) {
        run.output_regular = true;
        run.output_device = out.device;
        run.output_inode = out.inode;
    }
}

search_outcome run_items(search_run& run, work_item* first)
{
    writer_open(&run.writer);
    queue_open(&run.queue, run.settings.threads, first);
    run.queue.divide = divide_item;
    run.queue.commit = commit_item;
    run.queue.context = &run;
    work(&run);
    writer_close(&run.writer);
    queue_close(&run.queue);
    return search_outcome{run.matches, run.incomplete};
}

} // namespace

int match_any(const name_list* patterns, const char* name)
{
    for (const name_list* node = patterns; node != nullptr; node = node->next)
        if (wild_match(name, node_name(node)) == 0)
            return 255;
    return 0;
}

unsigned default_threads()
{
    unsigned n = usable_processors();
    return n < 1 ? 1 : n > 16 ? 16 : n;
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
    search_outcome outcome{0, false};
    if (node_items(top, &first, &last)) {
        done_with_fd(top);
        release_node(top);
        outcome = run_items(run, first);
    } else {
        done_with_fd(top);
        release_node(top);
    }
    return outcome;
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
        first = file_item(wk_piece, file, offset);
        run.input = file;
        file->refs.fetch_add(1);
    } else {
        first = file_item(threaded && !regular ? wk_reader : wk_stream, file, 0);
    }
    search_outcome outcome = run_items(run, first);
    if (run.input != nullptr) {
        if (run.input->end >= 0)
            set_file_offset(fd_stdin, run.input->end);
        release_file(run.input);
    }
    return outcome;
}

} // namespace search
