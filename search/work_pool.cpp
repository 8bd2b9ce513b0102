#include "search/work_pool.h"

#include "support/platform.h"

#include <thread>

namespace search {

namespace {

// How long an idle worker looks for work before it sleeps: about as long
// as a small file takes, so that a gap in the work costs no sleep.
constexpr unsigned idle_spins = 4096;

void lock(pool_stack* stack)
{
    unsigned spins = 0;
    while (stack->locked.exchange(true, std::memory_order_acquire)) {
        while (stack->locked.load(std::memory_order_relaxed)) {
            // More threads than processors: let the holder run.
            if (++spins % 64 == 0)
                std::this_thread::yield();
            else
                cpu_relax();
        }
    }
}

void unlock(pool_stack* stack)
{
    stack->locked.store(false, std::memory_order_release);
}

// Under the stack's lock.
void set_top(pool_stack* stack, work_item* top)
{
    stack->top_key.store(top != nullptr ? top->key : key_all, std::memory_order_relaxed);
    stack->top.store(top);
}

// The top of the stack, when there is one and any will do or it has the
// turn; and when it comes no later than key before.
work_item* pop_from(pool_stack* stack, bool any, uint64_t before = key_all)
{
    if (stack->top.load() == nullptr)
        return nullptr;
    lock(stack);
    work_item* item = stack->top.load(std::memory_order_relaxed);
    if (item != nullptr && (any || order_has_turn(&item->slot)) && item->key <= before)
        set_top(stack, item->ready_next);
    else
        item = nullptr;
    unlock(stack);
    return item;
}

// The item at the turn, wherever it lies in the stack of the worker at
// the turn. Only items found in the stack are touched: one that is gone
// was taken by another.
work_item* take_turn_item(work_pool* pool)
{
    work_item* wanted = pool->turn_item.load();
    if (wanted == nullptr)
        return nullptr;
    pool_stack* stack = &pool->stacks[pool->head_worker.load()];
    lock(stack);
    work_item* above = nullptr;
    work_item* item = stack->top.load(std::memory_order_relaxed);
    for (; item != nullptr && item != wanted; item = item->ready_next)
        above = item;
    // What lies at that address may be new since: taken only at its turn.
    if (item != nullptr && !order_has_turn(&item->slot))
        item = nullptr;
    if (item != nullptr && above == nullptr)
        set_top(stack, item->ready_next);
    else if (item != nullptr)
        above->ready_next = item->ready_next;
    unlock(stack);
    pool->turn_item.compare_exchange_strong(wanted, nullptr);
    return item;
}

void wake_one(work_pool* pool)
{
    pool->wake_word.fetch_add(1);
    pool->wake_word.notify_one();
}

bool ahead_allowed(const work_pool* pool)
{
    return pool->may_begin(pool->context);
}

// Whether there is work that some worker may take, at a glance: what
// try_take would find.
bool work_in_sight(const work_pool* pool)
{
    if (pool->turn_item.load() != nullptr)
        return true;
    if (!ahead_allowed(pool))
        return false;
    for (unsigned i = 0; i < pool->workers; ++i)
        if (pool->stacks[i].top.load() != nullptr)
            return true;
    return false;
}

// The stack whose top is earliest; the worker's own among equals.
unsigned earliest_stack(const work_pool* pool, unsigned worker)
{
    unsigned best = worker;
    uint64_t best_key = pool->stacks[worker].top_key.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < pool->workers; ++i) {
        uint64_t key = pool->stacks[i].top_key.load(std::memory_order_relaxed);
        if (key < best_key) {
            best = i;
            best_key = key;
        }
    }
    return best;
}

// The earliest ready item, while work ahead of its turn may begin; else
// only the item at the turn.
work_item* try_take(work_pool* pool, unsigned worker, unsigned* from)
{
    if (!ahead_allowed(pool)) {
        *from = worker;
        if (work_item* item = pop_from(&pool->stacks[worker], false))
            return item;
        *from = pool->head_worker.load();
        return take_turn_item(pool);
    }
    // Nothing later than its own top: a worker's stack stays in order
    // under the work it does, so that its top is its earliest.
    for (int tries = 0; tries < 4; ++tries) {
        const uint64_t own = pool->stacks[worker].top_key.load(std::memory_order_relaxed);
        *from = earliest_stack(pool, worker);
        if (work_item* item = pop_from(&pool->stacks[*from], true, own))
            return item;
        if (!work_in_sight(pool))
            break;
    }
    *from = pool->head_worker.load();
    return take_turn_item(pool);
}

bool start_wanted(work_pool* pool, unsigned worker)
{
    return pool->workers > 1 && pool->stacks[worker].top.load() != nullptr &&
           !pool->started.load(std::memory_order_relaxed) && !pool->started.exchange(true);
}

work_item* taken(work_pool* pool, unsigned worker, unsigned from, work_item* item, bool* start)
{
    item->worker.store(worker | pool_taken, std::memory_order_relaxed);
    // More where it came from: the next sleeper may take it.
    if (pool->stacks[from].top.load() != nullptr && pool->sleeping.load() != 0 &&
        ahead_allowed(pool))
        wake_one(pool);
    *start = start_wanted(pool, worker);
    return item;
}

bool spin_for_work(const work_pool* pool)
{
    for (unsigned i = 0; i < idle_spins; ++i) {
        if (pool->finished.load(std::memory_order_relaxed) || work_in_sight(pool))
            return true;
        cpu_relax();
    }
    return false;
}

} // namespace

void pool_open(work_pool* pool, unsigned workers)
{
    pool->workers = workers < 1 ? 1 : workers;
    pool->stacks = new pool_stack[pool->workers];
    pool->sleeping.store(0);
    pool->head_worker.store(0);
    pool->turn_item.store(nullptr);
    pool->finished.store(false);
    pool->started.store(false);
}

void pool_close(work_pool* pool)
{
    delete[] pool->stacks;
    pool->stacks = nullptr;
}

void pool_seed(work_pool* pool, work_item* first, work_item* last)
{
    for (work_item* x = first; x != last; x = x->ready_next)
        x->worker.store(0, std::memory_order_relaxed);
    last->worker.store(0, std::memory_order_relaxed);
    last->ready_next = nullptr;
    set_top(&pool->stacks[0], first);
}

bool pool_push(work_pool* pool, unsigned worker, work_item* first, work_item* last)
{
    for (work_item* x = first;; x = x->ready_next) {
        x->worker.store(worker, std::memory_order_relaxed);
        if (x == last)
            break;
    }
    pool_stack* stack = &pool->stacks[worker];
    lock(stack);
    last->ready_next = stack->top.load(std::memory_order_relaxed);
    set_top(stack, first);
    unlock(stack);
    if (pool->sleeping.load() != 0 && ahead_allowed(pool))
        wake_one(pool);
    return start_wanted(pool, worker);
}

work_item* pool_take(work_pool* pool, unsigned worker, bool* start)
{
    *start = false;
    unsigned from;
    for (;;) {
        if (pool->finished.load())
            return nullptr;
        if (work_item* item = try_take(pool, worker, &from))
            return taken(pool, worker, from, item, start);
        if (spin_for_work(pool))
            continue;
        // Counted as sleeping before the last look: whoever makes work
        // after that look sees the count and wakes one.
        uint32_t word = pool->wake_word.load();
        pool->sleeping.fetch_add(1);
        work_item* item = try_take(pool, worker, &from);
        if (item == nullptr && !pool->finished.load())
            pool->wake_word.wait(word);
        pool->sleeping.fetch_sub(1);
        if (item != nullptr)
            return taken(pool, worker, from, item, start);
    }
}

void pool_turn_moved(work_pool* pool, const work_item* head)
{
    if (head == nullptr) {
        pool->finished.store(true);
        pool->wake_word.fetch_add(1);
        pool->wake_word.notify_all();
        return;
    }
    uint32_t worker = head->worker.load(std::memory_order_relaxed);
    pool->head_worker.store(worker & ~pool_taken);
    pool->turn_item.store((worker & pool_taken) != 0 ? nullptr : const_cast<work_item*>(head));
    if (pool->turn_item.load() != nullptr)
        if (turn_slot* blocked = pool->stacks[worker & ~pool_taken].blocked_on.load())
            order_ask_to_look(blocked);
    if (pool->sleeping.load() != 0 && work_in_sight(pool))
        wake_one(pool);
}

void pool_block(work_pool* pool, unsigned worker, turn_slot* slot)
{
    pool->stacks[worker].blocked_on.store(slot);
}

void pool_unblock(work_pool* pool, unsigned worker)
{
    pool->stacks[worker].blocked_on.store(nullptr);
}

work_item* pool_take_turn(work_pool* pool, unsigned worker)
{
    work_item* item = take_turn_item(pool);
    if (item != nullptr)
        item->worker.store(worker | pool_taken, std::memory_order_relaxed);
    return item;
}

} // namespace search
