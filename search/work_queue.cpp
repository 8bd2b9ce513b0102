#include "search/work_queue.h"

namespace search {

void queue_open(work_queue* queue, unsigned workers, work_item* first)
{
    queue->head = first;
    queue->turn.store(first, std::memory_order_release);
    queue->first_ready = first;
    queue->window = 64 * static_cast<size_t>(workers);
    queue->held_budget = (static_cast<size_t>(workers) + 3) * 128 * 1024;
    queue->held_bound = 1024 * 1024;
}

namespace {

void skip_taken(work_queue* queue)
{
    while (queue->first_ready != nullptr && queue->first_ready->state != ws_ready)
        queue->first_ready = queue->first_ready->next;
}

} // namespace

work_item* queue_claim(work_queue* queue)
{
    std::unique_lock<std::mutex> held(queue->lock);
    for (;;) {
        if (queue->head == nullptr)
            return nullptr;
        skip_taken(queue);
        work_item* item = queue->first_ready;
        // The item whose turn it is writes straight through and is always
        // taken; others only while what waits is within bounds.
        if (item != nullptr &&
            (item == queue->head ||
             (queue->done_waiting < queue->window &&
              queue->held_bytes.load(std::memory_order_relaxed) < queue->held_budget))) {
            item->state = ws_claimed;
            if (queue->divide != nullptr) {
                work_item* rest = queue->divide(queue->context, item);
                if (rest != nullptr) {
                    rest->next = item->next;
                    item->next = rest;
                }
            }
            return item;
        }
        queue->changed.wait(held);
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
    queue->changed.notify_all();
}

void queue_complete(work_queue* queue, work_item* item)
{
    std::unique_lock<std::mutex> held(queue->lock);
    item->state = ws_done;
    ++queue->done_waiting;
    if (queue->head != item)
        return;
    while (queue->head != nullptr && queue->head->state == ws_done) {
        work_item* x = queue->head;
        held.unlock();
        queue->commit(queue->context, x);
        held.lock();
        queue->head = x->next;
        if (queue->first_ready == x)
            queue->first_ready = x->next;
        --queue->done_waiting;
        // Published only once x is written: the next item may write now.
        queue->turn.store(queue->head, std::memory_order_release);
        delete x;
    }
    queue->changed.notify_all();
}

void queue_wait_turn(work_queue* queue, const work_item* item)
{
    std::unique_lock<std::mutex> held(queue->lock);
    queue->changed.wait(held, [&] { return queue->head == item; });
}

bool queue_hold(work_queue* queue, size_t more)
{
    if (queue->held_bytes.load(std::memory_order_relaxed) + more > queue->held_budget)
        return false;
    queue->held_bytes.fetch_add(more, std::memory_order_relaxed);
    return true;
}

void queue_release(work_queue* queue, size_t bytes)
{
    if (bytes == 0)
        return;
    queue->held_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    // Items held back by the budget may be taken now.
    std::lock_guard<std::mutex> held(queue->lock);
    queue->changed.notify_all();
}

} // namespace search
