// What a threaded search holds in memory while output waits for its turn:
// the held output of items, counted by the pages it fills, the mapped
// buffers kept for reuse, and the number of items done and not yet
// written. Budgets bound them, so that memory grows with the number of
// threads, never with the tree or the output.
//
// An item that would hold more than the budget allows waits for its turn
// and then writes straight through; past the window of items done and
// waiting, no item is begun ahead of its turn. Buffers are kept for reuse
// in lists of each worker's: the writer gives a written buffer back to the
// worker that filled it, and a worker that has none takes the whole list
// of another, so that nothing here is locked.
#pragma once

#include <atomic>
#include <cstddef>

namespace search {

// The head of a buffer kept for reuse, written over its first bytes.
struct spare_buffer {
    spare_buffer* next;
    size_t mapped;
    size_t touched;  // counted as kept
};

// One worker's kept buffers.
struct spare_buffers {
    alignas(64) std::atomic<spare_buffer*> returned{nullptr};  // given back by the writer
    std::atomic<unsigned> returned_count{0};
    spare_buffer* kept = nullptr;  // its own
    unsigned kept_count = 0;
};

struct held_budget {
    alignas(64) std::atomic<size_t> held{0};  // by items, done or at work
    std::atomic<size_t> kept{0};              // by the buffers kept for reuse
    alignas(64) std::atomic<size_t> done_waiting{0};
    size_t budget = 0;         // most held
    size_t kept_budget = 0;    // most kept
    size_t bound = 0;          // most one item may hold
    size_t window = 0;         // most items done and waiting
    size_t spare_size = 0;     // most mapped of a buffer kept
    unsigned spare_count = 0;  // most buffers a worker keeps, and is given back
    spare_buffers* spares = nullptr;  // one list per worker
    unsigned workers = 0;
};

// The limits for this many workers, and their lists.
void budget_open(held_budget* budget, unsigned workers);
// Unmaps every buffer kept, once the search is over.
void budget_close(held_budget* budget);

// Whether an item may be begun ahead of its turn.
inline bool budget_may_begin(const held_budget* budget)
{
    return budget->done_waiting.load() < budget->window;
}

// Counts more held bytes when they fit.
bool budget_hold(held_budget* budget, size_t more);

// A kept buffer for worker, if there is one; what it touched counts as
// held from now on.
bool spare_take(held_budget* budget, unsigned worker, char** data, size_t* mapped,
                size_t* touched);
// By the worker itself: a buffer it held and has written out.
void spare_keep(held_budget* budget, unsigned worker, char* data, size_t mapped,
                size_t touched);
// By the writer: a held buffer written out, back to the worker that filled it.
void spare_return(held_budget* budget, unsigned home, char* data, size_t mapped,
                  size_t touched);

} // namespace search
