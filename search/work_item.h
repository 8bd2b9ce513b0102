// One piece of a search's work: what it is (one record per kind, chosen
// by its tag), its turn among the output, its place among the work that
// is ready, and what it leaves for its turn.
#pragma once

#include "search/output.h"
#include "search/turn_order.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace search {

struct dir_node;
struct file_record;

enum : uint8_t {
    wk_files,   // entries: files of a directory
    wk_dirs,    // entries: subdirectories of a directory
    wk_piece,   // piece: lines of a regular file, read at offsets
    wk_stream,  // stream: all of a file, read in sequence
    wk_reader,  // stream: the next lines of a stream read by one worker at a time
    wk_chunk,   // chunk: whole lines of such a stream, read already
};

// The node's files or subdirectories [first, last).
struct entry_range {
    dir_node* node;
    size_t first;
    size_t last;
};

// The lines of file that start in [lo, hi); hi < 0: all from lo to the end.
struct piece_range {
    file_record* file;
    int64_t lo;
    int64_t hi;
    uint32_t piece;  // place among the file's pieces
};

struct stream_read {
    file_record* file;
};

struct chunk_text {
    file_record* file;
    char* text;  // malloc'd, whole lines
    size_t size;
    int read_error;  // reported before its lines
    uint32_t piece;  // place among the stream's chunks
    bool last;       // the stream ended after it
};

// What the work leaves for its turn.
struct item_result {
    held_output held;
    int64_t matches = 0;
    uint64_t lines = 0;    // line feeds, counted when lines are numbered
    int64_t end = 0;       // file offset where the reading stopped
    bool ended = false;    // the stream ended here: a read error, or -l found its line
    bool failed = false;   // something could not be searched
};

// Order keys: the items an item grows into, and theirs, own the numbers
// of [key, key_end), in output order; the item itself is at key. They are
// split as the work grows (a directory's share among its entries), and
// only guide which work is taken first: where they run out, items share a
// key, and the output is the same.
constexpr uint64_t key_all = UINT64_MAX;

struct work_item {
    turn_slot slot;
    work_item* ready_next = nullptr;     // below it in a worker's stack of ready work
    std::atomic<uint32_t> worker{0};     // whose stack it is in, then who took it
    uint32_t maker = 0;                  // whose store it comes from
    uint64_t key = 0;
    uint64_t key_end = key_all;
    uint8_t kind = wk_files;
    union {
        entry_range entries{};
        piece_range piece;
        stream_read stream;
        chunk_text chunk;
    };
    item_result result;

    work_item() { slot.work = this; }
};

// Items are made and freed many times a millisecond, and freed by the
// writer, not their maker: an allocator would have the threads take turns
// at its locks. Each worker keeps a store of the items it made; the writer
// gives a freed one back to its maker's without a lock.
struct item_store {
    alignas(64) std::atomic<void*> returned{nullptr};  // freed by the writer
    std::atomic<unsigned> returned_count{0};
    void* kept = nullptr;  // the maker's own
};

// A new item from worker's store.
work_item* item_new(item_store* stores, unsigned worker);
// By the writer: the item back to its maker's store.
void item_free(item_store* stores, work_item* item);
// Frees what the stores keep, once the search is over.
void stores_close(item_store* stores, unsigned workers);

} // namespace search
