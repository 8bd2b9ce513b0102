// What a threaded search holds in memory while output waits for its turn:
// the held output of items, counted by the pages it fills, the mapped
// buffers kept for reuse, and the number of items done and not yet
// written. One budget bounds them, so that memory grows with the number
// of threads, never with the tree or the output.
//
// Past the claim limit no item is begun ahead of its turn; an item that
// would hold more than the budget allows waits for its turn and then
// writes straight through. Each worker keeps the buffers it used: the
// writer gives a written buffer back to the worker that filled it, and
// only that worker takes it again, so that nothing here is locked.
#pragma once

#include <atomic>
#include <cstddef>

namespace search {

// The head of a buffer kept for reuse, written over its first bytes.
struct spare_buffer {
    spare_buffer* next;
    size_t mapped;
    size_t touched;  // counted as held while kept
};

// One worker's buffers.
struct spare_buffers {
    std::atomic<spare_buffer*> returned{nullptr};  // given back by the writer
    std::atomic<unsigned> returned_count{0};
    spare_buffer* kept = nullptr;  // the worker's own
    unsigned kept_count = 0;
};

struct held_budget {
    alignas(64) std::atomic<size_t> held{0};
    alignas(64) std::atomic<size_t> done_waiting{0};
    size_t budget = 0;       // most held, kept buffers included
    size_t claim_limit = 0;  // held past which nothing is begun ahead of its turn
    size_t bound = 0;        // most one item may hold
    size_t window = 0;       // most items done and waiting
    size_t spare_size = 0;   // most mapped of a buffer kept
    unsigned spare_count = 0;  // most buffers one worker keeps
};

// The limits for this many workers.
void budget_open(held_budget* budget, unsigned workers);

// Whether an item may be begun ahead of its turn.
inline bool budget_may_begin(const held_budget* budget)
{
    return budget->held.load() < budget->claim_limit &&
           budget->done_waiting.load() < budget->window;
}

// Counts more held bytes when they fit; a worker's own kept buffers are
// given back to the system first to make room.
bool budget_hold(held_budget* budget, spare_buffers* own, size_t more);
void budget_release(held_budget* budget, size_t bytes);

// A kept buffer of the worker's, if there is one; what it touched stays
// counted, now as the taker's.
bool spare_take(held_budget* budget, spare_buffers* own, char** data, size_t* mapped,
                size_t* touched);
// By the worker itself: a buffer it has written out.
void spare_keep(held_budget* budget, spare_buffers* own, char* data, size_t mapped,
                size_t touched);
// By the writer: a buffer written out, back to the worker that filled it.
void spare_return(held_budget* budget, spare_buffers* home, char* data, size_t mapped,
                  size_t touched);
// Unmaps every buffer the worker keeps, once the search is over.
void spares_close(held_budget* budget, spare_buffers* own);

} // namespace search
