// The work of a search in the order its output is printed, shared by the
// worker threads: each takes the first item that is ready, works on it
// ahead of its turn if need be, and its output is written when every item
// before it has been.
//
// An item may grow into several: a directory into its files and
// subdirectories, a large file into pieces. They take its place in the
// order, right after it. What waits to be written is bounded: past a
// budget, items ahead of their turn are not begun, and a worker whose
// output outgrows its share waits for its turn and writes straight on.
#pragma once

#include "search/output.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace search {

struct dir_node;
struct file_record;

enum : uint8_t {
    wk_files,   // node's files [first, last)
    wk_dirs,    // node's subdirectories [first, last)
    wk_piece,   // the lines of file that start in [lo, hi); hi < 0: to its end
    wk_stream,  // all of file, read in sequence
    wk_reader,  // the next lines of file, a stream read by one worker at a time
    wk_chunk,   // whole lines of such a stream, in text
};

enum : uint8_t { ws_ready, ws_claimed, ws_done };

struct work_item {
    work_item* next = nullptr;
    uint8_t kind = wk_files;
    uint8_t state = ws_ready;
    dir_node* node = nullptr;
    size_t first = 0;
    size_t last = 0;
    file_record* file = nullptr;
    int64_t lo = 0;
    int64_t hi = -1;
    uint32_t piece = 0;  // place among the pieces of file
    char* text = nullptr;  // wk_chunk, map_buffer
    size_t text_size = 0;
    size_t text_capacity = 0;
    int read_error = 0;  // wk_chunk: reported before its lines
    // What the work left for its turn.
    held_output held;
    int64_t matches = 0;
    uint64_t lines = 0;   // line feeds, counted when lines are numbered
    int64_t end = 0;      // file offset where the reading stopped
    bool ended = false;   // the stream ended here: a read error, or -l found its line
    bool failed = false;  // something could not be searched
    std::condition_variable* waiter = nullptr;  // of its worker, waiting for its turn
    // A mapped buffer for held output that the item has done with (it came
    // to its turn, or took the buffer and then could hold no more): back to
    // the queue at its turn, what it touched counted as held until then.
    char* spare = nullptr;
    size_t spare_capacity = 0;
    size_t spare_touched = 0;
};

struct work_queue {
    std::mutex lock;
    std::condition_variable ready;  // for workers with nothing to do
    size_t idle = 0;                // workers waiting on ready
    unsigned workers = 0;           // started, the first included
    unsigned most_workers = 0;
    work_item* head = nullptr;        // the first item not yet written
    std::atomic<work_item*> turn{nullptr};  // head, for reading without the lock
    work_item* first_ready = nullptr; // no item before it is ready
    size_t done_waiting = 0;          // items done and not yet written
    // Held output, done or in the works, and the buffers items are done
    // with until their turn: memory that is written, in pages.
    std::atomic<size_t> held_bytes{0};
    struct spare_buffer {
        char* data;
        size_t mapped;
        size_t touched;
    };
    std::vector<spare_buffer> spares;    // buffers written out, for reuse
    std::atomic<size_t> spare_bytes{0};  // what they touched; with held_bytes within the budget
    size_t spare_size = 256 * 1024;      // the most kept of one
    size_t window = 0;                // most done items that may wait
    size_t held_budget = 0;
    size_t claim_limit = 0;           // held past which no item is begun ahead of its turn
    size_t held_bound = 0;            // most one item may hold
    // Under the lock, as an item is taken: a part of it to leave for others
    // (inserted after it), or null.
    work_item* (*divide)(void* context, work_item* item) = nullptr;
    // At an item's turn, by the thread that writes it; then its held bytes
    // (buffer and count) are given back and it is deleted.
    void (*commit)(void* context, work_item* item) = nullptr;
    void* context = nullptr;
};

// The items of the chain from first, for this many workers: the window,
// the budget and the bound grow with their number.
void queue_open(work_queue* queue, unsigned workers, work_item* first);

// Gives back what the queue keeps, once everything is written.
void queue_close(work_queue* queue);

// The first ready item, taken; null once everything is written. The first
// time more is ready than the one worker can take, *start is set to the
// workers the caller is to start (workers counts them already); else 0.
work_item* queue_claim(work_queue* queue, unsigned* start);
// Puts the chain first..last right after the taken item at.
void queue_insert(work_queue* queue, work_item* at, work_item* first, work_item* last);
// The item is done; writes what can now be written, in order.
void queue_complete(work_queue* queue, work_item* item);

inline bool queue_has_turn(const work_queue* queue, const work_item* item)
{
    return queue->turn.load(std::memory_order_acquire) == item;
}
void queue_wait_turn(work_queue* queue, work_item* item);

// Whether more bytes may be held; counts them if so. Kept buffers are
// given back to the system to make room.
bool queue_hold(work_queue* queue, size_t more);
// A buffer kept for reuse, if there is one; what it touched counts as held
// from now on.
bool queue_take_spare(work_queue* queue, char** data, size_t* mapped, size_t* touched);

} // namespace search
