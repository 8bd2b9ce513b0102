#include "search/held_budget.h"

#include "support/platform.h"

namespace search {

void budget_open(held_budget* budget, unsigned workers)
{
    const size_t n = workers;
    budget->held.store(0);
    budget->done_waiting.store(0);
    budget->budget = (n + 8) * 128 * 1024;
    // Items at work keep room to go on: one that finds the budget spent
    // waits for its turn and then writes alone.
    budget->claim_limit = budget->budget - n * 64 * 1024;
    budget->bound = 1024 * 1024;
    budget->window = 64 * n;
    budget->spare_size = 256 * 1024;
    budget->spare_count = 2;
}

namespace {

// Writing a kept buffer's head touches its first page.
constexpr size_t page = 4096;

void unmap_spare(held_budget* budget, spare_buffer* spare)
{
    size_t touched = spare->touched;
    unmap_buffer(spare, spare->mapped);
    budget->held.fetch_sub(touched);
}

// What the writer gave back joins the worker's own.
void gather_returned(spare_buffers* own)
{
    spare_buffer* list = own->returned.exchange(nullptr, std::memory_order_acquire);
    unsigned count = 0;
    while (list != nullptr) {
        spare_buffer* next = list->next;
        list->next = own->kept;
        own->kept = list;
        list = next;
        ++count;
    }
    own->kept_count += count;
    own->returned_count.fetch_sub(count, std::memory_order_relaxed);
}

} // namespace

bool budget_hold(held_budget* budget, spare_buffers* own, size_t more)
{
    for (;;) {
        if (budget->held.fetch_add(more) + more <= budget->budget)
            return true;
        budget->held.fetch_sub(more);
        gather_returned(own);
        if (own->kept == nullptr)
            return false;
        spare_buffer* spare = own->kept;
        own->kept = spare->next;
        --own->kept_count;
        unmap_spare(budget, spare);
    }
}

void budget_release(held_budget* budget, size_t bytes)
{
    if (bytes != 0)
        budget->held.fetch_sub(bytes);
}

bool spare_take(held_budget*, spare_buffers* own, char** data, size_t* mapped, size_t* touched)
{
    if (own->kept == nullptr)
        gather_returned(own);
    spare_buffer* spare = own->kept;
    if (spare == nullptr)
        return false;
    own->kept = spare->next;
    --own->kept_count;
    *data = reinterpret_cast<char*>(spare);
    *mapped = spare->mapped;
    *touched = spare->touched;
    return true;
}

void spare_keep(held_budget* budget, spare_buffers* own, char* data, size_t mapped,
                size_t touched)
{
    if (data == nullptr)
        return;
    auto spare = reinterpret_cast<spare_buffer*>(data);
    spare->mapped = mapped;
    spare->touched = touched < page ? page : touched;
    budget->held.fetch_add(spare->touched - touched);
    if (mapped > budget->spare_size || own->kept_count >= budget->spare_count) {
        unmap_spare(budget, spare);
        return;
    }
    spare->next = own->kept;
    own->kept = spare;
    ++own->kept_count;
}

void spare_return(held_budget* budget, spare_buffers* home, char* data, size_t mapped,
                  size_t touched)
{
    if (data == nullptr)
        return;
    if (mapped > budget->spare_size ||
        home->returned_count.load(std::memory_order_relaxed) >= budget->spare_count ||
        budget->held.load() > budget->claim_limit) {
        unmap_buffer(data, mapped);
        budget->held.fetch_sub(touched);
        return;
    }
    auto spare = reinterpret_cast<spare_buffer*>(data);
    spare->mapped = mapped;
    spare->touched = touched < page ? page : touched;
    budget->held.fetch_add(spare->touched - touched);
    home->returned_count.fetch_add(1, std::memory_order_relaxed);
    spare_buffer* head = home->returned.load(std::memory_order_relaxed);
    do
        spare->next = head;
    while (!home->returned.compare_exchange_weak(head, spare, std::memory_order_release,
                                                 std::memory_order_relaxed));
}

void spares_close(held_budget* budget, spare_buffers* own)
{
    gather_returned(own);
    while (own->kept != nullptr) {
        spare_buffer* spare = own->kept;
        own->kept = spare->next;
        unmap_spare(budget, spare);
    }
    own->kept_count = 0;
}

} // namespace search
