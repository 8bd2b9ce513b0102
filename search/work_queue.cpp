#include "search/work_queue.h"

namespace search {

void queue_close(work_queue* queue)
{
    for (const auto& spare : queue->spares)
        unmap_buffer(spare.data, spare.mapped);
    queue->spares.clear();
    queue->spare_bytes = 0;
}

void queue_open(work_queue* queue, unsigned workers, work_item* first)
{
    queue->head = first;
    queue->turn.store(first, std::memory_order_release);
    queue->first_ready = first;
    queue->window = 64 * static_cast<size_t>(workers);
    queue->held_budget = (static_cast<size_t>(workers) + 8) * 128 * 1024;
    // Items at work keep room to go on: one that finds the budget spent
    // waits for its turn and then searches alone.
    queue->claim_limit = queue->held_budget - static_cast<size_t>(workers) * 64 * 1024;
    queue->held_bound = 1024 * 1024;
    queue->workers = 1;
    queue->most_workers = workers;
}

namespace {

void skip_taken(work_queue* queue)
{
    while (queue->first_ready != nullptr && queue->first_ready->state != ws_ready)
        queue->first_ready = queue->first_ready->next;
}

// Whether an idle worker could take something now.
bool claimable(work_queue* queue)
{
    skip_taken(queue);
    const work_item* item = queue->first_ready;
    return item != nullptr &&
           (item == queue->head ||
            (queue->done_waiting < queue->window &&
             queue->held_bytes.load(std::memory_order_relaxed) < queue->claim_limit));
}

// Buffers are kept for the next items that hold output: mapping and
// unmapping one per item costs more than searching many small files, and
// with many threads each unmapping stops them all to flush their view of
// memory. Kept and held together stay within the budget.
void keep_spare(work_queue* queue, char* buffer, size_t mapped, size_t touched)
{
    if (buffer == nullptr)
        return;
    size_t held = queue->held_bytes.load(std::memory_order_relaxed);
    size_t kept = queue->spare_bytes.load(std::memory_order_relaxed);
    if (mapped > queue->spare_size || held + kept + touched > queue->held_budget) {
        unmap_buffer(buffer, mapped);
    } else {
        queue->spares.push_back({buffer, mapped, touched});
        queue->spare_bytes.fetch_add(touched, std::memory_order_relaxed);
    }
}

} // namespace

work_item* queue_claim(work_queue* queue, unsigned* start)
{
    *start = 0;
    std::unique_lock<std::mutex> held(queue->lock);
    for (;;) {
        if (queue->head == nullptr)
            return nullptr;
        // The item whose turn it is writes straight through and is always
        // taken; others only while what waits is within bounds.
        if (claimable(queue)) {
            work_item* item = queue->first_ready;
            item->state = ws_claimed;
            if (queue->divide != nullptr) {
                work_item* rest = queue->divide(queue->context, item);
                if (rest != nullptr) {
                    rest->next = item->next;
                    item->next = rest;
                }
            }
            // Wakes one more worker when more is ready, which wakes the next.
            // The workers are started once there is work for more than one:
            // a search of one small file starts none.
            if (claimable(queue)) {
                if (queue->idle != 0) {
                    queue->ready.notify_one();
                } else if (queue->workers < queue->most_workers) {
                    *start = queue->most_workers - queue->workers;
                    queue->workers = queue->most_workers;
                }
            }
            return item;
        }
        ++queue->idle;
        queue->ready.wait(held);
        --queue->idle;
    }
}

void queue_insert(work_queue* queue, work_item* at, work_item* first, work_item* last)
{
    std::lock_guard<std::mutex> held(queue->lock);
    work_item* after = at->next;
    last->next = after;
    at->next = first;
    // The new items come before every item after at: they are the first
    // ready ones unless a ready item stands before at.
    bool earliest = queue->first_ready == nullptr;
    for (work_item* x = after; !earliest && x != nullptr; x = x->next) {
        if (x == queue->first_ready)
            earliest = true;
        else if (x->state == ws_ready)
            break;
    }
    if (earliest)
        queue->first_ready = first;
    if (queue->idle != 0)
        queue->ready.notify_one();
}

void queue_complete(work_queue* queue, work_item* item)
{
    std::unique_lock<std::mutex> held(queue->lock);
    item->state = ws_done;
    ++queue->done_waiting;
    if (queue->head != item)
        return;
    while (queue->head != nullptr && queue->head->state == ws_done) {
        // The run of done items from the head is written without the lock;
        // the turn moves past it once it is all out.
        work_item* first = queue->head;
        work_item* end = first;
        size_t count = 0;
        for (; end != nullptr && end->state == ws_done; end = end->next) {
            if (queue->first_ready == end)
                queue->first_ready = end->next;
            ++count;
        }
        held.unlock();
        size_t bytes = 0;
        for (work_item* x = first; x != end; x = x->next) {
            bytes += x->held.capacity + (x->spare != nullptr ? x->spare_touched : 0);
            queue->commit(queue->context, x);
        }
        held.lock();
        queue->held_bytes.fetch_sub(bytes, std::memory_order_relaxed);
        for (work_item* x = first; x != end; x = x->next) {
            keep_spare(queue, x->held.data, x->held.mapped, x->held.capacity);
            keep_spare(queue, x->spare, x->spare_capacity, x->spare_touched);
        }
        queue->head = end;
        queue->done_waiting -= count;
        // Published only once the run is written: the next item may write now.
        queue->turn.store(end, std::memory_order_release);
        if (end != nullptr && end->waiter != nullptr)
            end->waiter->notify_one();
        // Only now that nothing names them: while head or turn did, a new
        // item in the memory of one would have taken itself for the head.
        for (work_item* x = first; x != end;) {
            work_item* next = x->next;
            delete x;
            x = next;
        }
    }
    // The turn has moved on and less waits: more may be taken, or, at the
    // end, nothing.
    if (queue->head == nullptr)
        queue->ready.notify_all();
    else if (queue->idle != 0 && claimable(queue))
        queue->ready.notify_one();
}

void queue_wait_turn(work_queue* queue, work_item* item)
{
    std::unique_lock<std::mutex> held(queue->lock);
    std::condition_variable turn;
    item->waiter = &turn;
    turn.wait(held, [&] { return queue->head == item; });
    item->waiter = nullptr;
}

bool queue_take_spare(work_queue* queue, char** data, size_t* mapped, size_t* touched)
{
    std::lock_guard<std::mutex> held(queue->lock);
    if (queue->spares.empty())
        return false;
    const work_queue::spare_buffer& spare = queue->spares.back();
    *data = spare.data;
    *mapped = spare.mapped;
    *touched = spare.touched;
    queue->spare_bytes.fetch_sub(spare.touched, std::memory_order_relaxed);
    queue->held_bytes.fetch_add(spare.touched, std::memory_order_relaxed);
    queue->spares.pop_back();
    return true;
}

bool queue_hold(work_queue* queue, size_t more)
{
    if (queue->held_bytes.load(std::memory_order_relaxed) + more > queue->held_budget)
        return false;
    while (queue->held_bytes.load(std::memory_order_relaxed) + more +
               queue->spare_bytes.load(std::memory_order_relaxed) >
           queue->held_budget) {
        std::unique_lock<std::mutex> held(queue->lock);
        if (queue->spares.empty())
            break;
        work_queue::spare_buffer spare = queue->spares.back();
        queue->spares.pop_back();
        queue->spare_bytes.fetch_sub(spare.touched, std::memory_order_relaxed);
        held.unlock();
        unmap_buffer(spare.data, spare.mapped);
    }
    queue->held_bytes.fetch_add(more, std::memory_order_relaxed);
    return true;
}

} // namespace search
