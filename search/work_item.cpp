#include "search/work_item.h"

#include <new>

namespace search {

namespace {

// What a store keeps: the raw memory of a freed item, linked through it.
struct free_item {
    free_item* next;
};

// Items given back beyond this many are freed: the store of a worker that
// makes no more would keep them all.
constexpr unsigned most_returned = 256;

void* take_kept(item_store* own)
{
    if (own->kept == nullptr) {
        own->kept = own->returned.exchange(nullptr, std::memory_order_acquire);
        own->returned_count.store(0, std::memory_order_relaxed);
    }
    auto item = static_cast<free_item*>(own->kept);
    if (item != nullptr)
        own->kept = item->next;
    return item;
}

void free_all(free_item* list)
{
    while (list != nullptr) {
        free_item* next = list->next;
        ::operator delete(list);
        list = next;
    }
}

} // namespace

work_item* item_new(item_store* stores, unsigned worker)
{
    void* memory = take_kept(&stores[worker]);
    if (memory == nullptr)
        memory = ::operator new(sizeof(work_item));
    auto item = new (memory) work_item;
    item->maker = worker;
    return item;
}

void item_free(item_store* stores, work_item* item)
{
    item_store* home = &stores[item->maker];
    item->~work_item();
    auto memory = reinterpret_cast<free_item*>(item);
    if (home->returned_count.fetch_add(1, std::memory_order_relaxed) >= most_returned) {
        ::operator delete(memory);
        return;
    }
    void* head = home->returned.load(std::memory_order_relaxed);
    do
        memory->next = static_cast<free_item*>(head);
    while (!home->returned.compare_exchange_weak(head, memory, std::memory_order_release,
                                                 std::memory_order_relaxed));
}

void stores_close(item_store* stores, unsigned workers)
{
    for (unsigned i = 0; i < workers; ++i) {
        free_all(static_cast<free_item*>(stores[i].kept));
        free_all(static_cast<free_item*>(stores[i].returned.load()));
        stores[i].kept = nullptr;
        stores[i].returned.store(nullptr);
    }
}

} // namespace search
