#include "search/held_budget.h"

#include "support/platform.h"

namespace search {

namespace {

void unmap_spare(held_budget* budget, spare_buffer* spare)
{
    size_t touched = spare->touched;
    unmap_buffer(spare, spare->mapped);
    budget->kept.fetch_sub(touched);
}

// All that the writer gave back to from joins own's kept buffers. Each
// list is taken whole, so that any worker may take another's.
void gather_returned(spare_buffers* own, spare_buffers* from)
{
    spare_buffer* list = from->returned.exchange(nullptr, std::memory_order_acquire);
    unsigned count = 0;
    while (list != nullptr) {
        spare_buffer* next = list->next;
        list->next = own->kept;
        own->kept = list;
        list = next;
        ++count;
    }
    own->kept_count += count;
    from->returned_count.fetch_sub(count, std::memory_order_relaxed);
}

spare_buffer* pop_kept(spare_buffers* own)
{
    spare_buffer* spare = own->kept;
    if (spare != nullptr) {
        own->kept = spare->next;
        --own->kept_count;
    }
    return spare;
}

// A buffer written out becomes a kept one, or goes back to the system when
// its list has no room, it is large, or the kept ones fill their share.
// Kept buffers have a share of their own: taken from the held output's,
// they would be given back and mapped again just when output is heaviest.
spare_buffer* as_spare(held_budget* budget, char* data, size_t mapped, size_t touched,
                       bool room)
{
    budget->held.fetch_sub(touched);
    if (touched < page_size)
        touched = page_size;  // its head is written
    if (!room || mapped > budget->spare_size ||
        budget->kept.load() + touched > budget->kept_budget) {
        unmap_buffer(data, mapped);
        return nullptr;
    }
    auto spare = reinterpret_cast<spare_buffer*>(data);
    spare->mapped = mapped;
    spare->touched = touched;
    budget->kept.fetch_add(touched);
    return spare;
}

} // namespace

void budget_open(held_budget* budget, unsigned workers)
{
    const size_t n = workers;
    budget->held.store(0);
    budget->kept.store(0);
    budget->done_waiting.store(0);
    budget->budget = (n + 8) * 128 * 1024;
    budget->kept_budget = budget->budget / 2;
    budget->bound = 1024 * 1024;
    budget->window = 64 * n;
    budget->spare_size = budget->bound;
    budget->spare_count = 8;
    budget->spares = new spare_buffers[workers];
    budget->workers = workers;
}

void budget_close(held_budget* budget)
{
    for (unsigned i = 0; i < budget->workers; ++i) {
        spare_buffers* own = &budget->spares[i];
        gather_returned(own, own);
        while (spare_buffer* spare = pop_kept(own))
            unmap_spare(budget, spare);
    }
    delete[] budget->spares;
    budget->spares = nullptr;
    budget->workers = 0;
}

bool budget_hold(held_budget* budget, size_t more)
{
    if (budget->held.fetch_add(more) + more <= budget->budget)
        return true;
    budget->held.fetch_sub(more);
    return false;
}

bool spare_take(held_budget* budget, unsigned worker, char** data, size_t* mapped,
                size_t* touched)
{
    spare_buffers* own = &budget->spares[worker];
    for (unsigned i = 0; own->kept == nullptr && i < budget->workers; ++i) {
        spare_buffers* from = &budget->spares[(worker + i) % budget->workers];
        if (from->returned.load(std::memory_order_relaxed) != nullptr)
            gather_returned(own, from);
    }
    spare_buffer* spare = pop_kept(own);
    if (spare == nullptr)
        return false;
    *data = reinterpret_cast<char*>(spare);
    *mapped = spare->mapped;
    *touched = spare->touched;
    budget->kept.fetch_sub(spare->touched);
    budget->held.fetch_add(spare->touched);
    return true;
}

void spare_keep(held_budget* budget, unsigned worker, char* data, size_t mapped,
                size_t touched)
{
    if (data == nullptr)
        return;
    spare_buffers* own = &budget->spares[worker];
    spare_buffer* spare =
        as_spare(budget, data, mapped, touched, own->kept_count < budget->spare_count);
    if (spare == nullptr)
        return;
    spare->next = own->kept;
    own->kept = spare;
    ++own->kept_count;
}

void spare_return(held_budget* budget, unsigned home, char* data, size_t mapped,
                  size_t touched)
{
    if (data == nullptr)
        return;
    spare_buffers* to = &budget->spares[home];
    const bool room = to->returned_count.load(std::memory_order_relaxed) < budget->spare_count;
    spare_buffer* spare = as_spare(budget, data, mapped, touched, room);
    if (spare == nullptr)
        return;
    to->returned_count.fetch_add(1, std::memory_order_relaxed);
    spare_buffer* head = to->returned.load(std::memory_order_relaxed);
    do
        spare->next = head;
    while (!to->returned.compare_exchange_weak(head, spare, std::memory_order_release,
                                               std::memory_order_relaxed));
}

} // namespace search
