// The work of a search that is ready and not yet taken, shared among its
// workers without a lock that all of them wait on.
//
// Each worker has a stack of ready items, the earliest in the output on
// top: it pushes what its work grows into (a directory's entries, the
// next piece of a file). A worker takes the earliest top of all the
// stacks, by their order keys, which is mostly its own: so the threads
// work together where the output is awaited, and what they hold waits
// little. Each stack has a lock of its own, taken for a push or a take
// and held for a few instructions; the keys of the tops are read without
// it.
//
// While the held budget allows no work ahead of its turn, only the item
// at the turn is taken; whatever a stack holds, it is found there. A
// worker with nothing it may take spins a while, then sleeps; it is woken
// only when work it may take appears, and each that wakes and finds more
// wakes the next.
#pragma once

#include "search/work_item.h"

#include <atomic>
#include <cstdint>

namespace search {

struct pool_stack {
    alignas(64) std::atomic<bool> locked{false};
    std::atomic<work_item*> top{nullptr};  // readable without the lock, for a glance
    std::atomic<uint64_t> top_key{key_all};  // the top's order key; key_all when empty
    // The item its worker waits on for its turn, with its held output at
    // the budget; the writer asks it to look when the item at the turn
    // is in its stack.
    std::atomic<turn_slot*> blocked_on{nullptr};
};

struct work_pool {
    pool_stack* stacks = nullptr;  // one per worker
    unsigned workers = 0;
    // Whether work ahead of its turn may be begun.
    bool (*may_begin)(void* context) = nullptr;
    void* context = nullptr;
    alignas(64) std::atomic<unsigned> sleeping{0};
    std::atomic<uint32_t> wake_word{0};
    alignas(64) std::atomic<unsigned> head_worker{0};  // took or holds the item at the turn
    std::atomic<work_item*> turn_item{nullptr};        // the item at the turn, not yet taken
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};  // the other workers were asked for
};

// work_item::worker of an item taken.
constexpr uint32_t pool_taken = 0x80000000;

inline unsigned worker_of(const work_item* item)
{
    return item->worker.load(std::memory_order_relaxed) & ~pool_taken;
}

void pool_open(work_pool* pool, unsigned workers);
void pool_close(work_pool* pool);

// The first work of a search, on the first worker's stack.
void pool_seed(work_pool* pool, work_item* first, work_item* last);

// The chain first..last (linked by ready_next, earliest first) on top of
// worker's stack. True, once, when the other workers are to be started:
// the first time there is work for more than one.
bool pool_push(work_pool* pool, unsigned worker, work_item* first, work_item* last);

// The next item for worker to do; null once everything is written.
// *start as for pool_push.
work_item* pool_take(work_pool* pool, unsigned worker, bool* start);

// By the writer, as the turn moves to head (null: everything is written).
void pool_turn_moved(work_pool* pool, const work_item* head);

// Around a worker's wait for the turn of slot, and, while it waits, the
// item at the turn when it is ready: the worker does it meanwhile, since
// it is written as it is done. A search goes on as long as one worker
// can do the item at the turn, and this one always can.
void pool_block(work_pool* pool, unsigned worker, turn_slot* slot);
void pool_unblock(work_pool* pool, unsigned worker);
work_item* pool_take_turn(work_pool* pool, unsigned worker);

} // namespace search
