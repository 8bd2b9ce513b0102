// The pool: a worker takes the earliest ready item of all the stacks, by
// order key, never one later than its own top; while no work ahead of its
// turn may begin, only the item at the turn, wherever it lies; a sleeping
// worker wakes for work it may take and at the end; and among many
// workers every item is taken once.

#include "search/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace search;

namespace {

struct pool_of {
    work_pool pool;
    bool ahead = true;
    explicit pool_of(unsigned workers)
    {
        pool_open(&pool, workers);
        pool.may_begin = [](void* context) { return *static_cast<bool*>(context); };
        pool.context = &ahead;
    }
    ~pool_of() { pool_close(&pool); }
};

std::vector<std::unique_ptr<work_item>> items_with_keys(const std::vector<uint64_t>& keys)
{
    std::vector<std::unique_ptr<work_item>> items;
    for (uint64_t key : keys) {
        items.push_back(std::make_unique<work_item>());
        items.back()->key = key;
    }
    return items;
}

// Pushes items [from, to) on worker's stack, the first on top.
void push(work_pool* pool, unsigned worker, std::vector<std::unique_ptr<work_item>>& items,
          size_t from, size_t to)
{
    for (size_t i = from; i + 1 < to; ++i)
        items[i]->ready_next = items[i + 1].get();
    pool_push(pool, worker, items[from].get(), items[to - 1].get());
}

uint64_t take_key(work_pool* pool, unsigned worker)
{
    bool start;
    work_item* item = pool_take(pool, worker, &start);
    return item != nullptr ? item->key : UINT64_MAX;
}

TEST(work_pool, the_earliest_top_of_all_the_stacks_is_taken_first)
{
    pool_of p(3);
    auto items = items_with_keys({10, 40, 50, 20, 30, 60, 5, 70});
    push(&p.pool, 0, items, 0, 3);  // 10 40 50
    push(&p.pool, 1, items, 3, 6);  // 20 30 60
    push(&p.pool, 2, items, 6, 8);  // 5 70
    std::vector<uint64_t> taken;
    for (int i = 0; i < 8; ++i)
        taken.push_back(take_key(&p.pool, 2));
    EXPECT_EQ(taken, (std::vector<uint64_t>{5, 10, 20, 30, 40, 50, 60, 70}));
}

TEST(work_pool, never_later_than_the_own_top)
{
    pool_of p(2);
    auto items = items_with_keys({10, 90, 5, 20});
    push(&p.pool, 0, items, 0, 2);  // 10 90
    push(&p.pool, 1, items, 2, 4);  // 5 20
    EXPECT_EQ(take_key(&p.pool, 0), 5u);   // another's, earlier than its own
    EXPECT_EQ(take_key(&p.pool, 0), 10u);  // its own, earlier than the other's 20
    EXPECT_EQ(take_key(&p.pool, 0), 20u);
    EXPECT_EQ(take_key(&p.pool, 0), 90u);
}

// While no work may begin ahead of its turn, only the item at the turn is
// taken, and it is found under others in a stack.
TEST(work_pool, without_room_ahead_only_the_item_at_the_turn_is_taken)
{
    pool_of p(2);
    auto items = items_with_keys({1, 2, 3, 4});
    push(&p.pool, 1, items, 0, 4);
    p.ahead = false;
    work_item* at_turn = items[2].get();
    at_turn->slot.word.fetch_or(ts_turn);
    pool_turn_moved(&p.pool, at_turn);
    bool start;
    EXPECT_EQ(pool_take(&p.pool, 0, &start), at_turn);
    EXPECT_EQ(worker_of(at_turn), 0u);
    // The rest waits for room, or for its turn.
    p.ahead = true;
    EXPECT_EQ(take_key(&p.pool, 0), 1u);
    EXPECT_EQ(take_key(&p.pool, 0), 2u);
    EXPECT_EQ(take_key(&p.pool, 0), 4u);
}

TEST(work_pool, a_sleeping_worker_wakes_for_work_and_at_the_end)
{
    pool_of p(3);
    auto items = items_with_keys({7});
    std::atomic<uint64_t> got{0};
    std::atomic<int> ended{0};
    // Either sleeper may be the one woken for the item; the other sleeps on.
    auto worker = [&](unsigned index) {
        uint64_t key = take_key(&p.pool, index);
        if (key != UINT64_MAX) {
            got.store(key);
            key = take_key(&p.pool, index);
        }
        if (key == UINT64_MAX)
            ended.fetch_add(1);
    };
    std::thread one(worker, 1);
    std::thread two(worker, 2);
    // Long enough that both spin out and sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    push(&p.pool, 0, items, 0, 1);
    while (got.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(got.load(), 7u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended.load(), 0);
    pool_turn_moved(&p.pool, nullptr);  // everything is written
    one.join();
    two.join();
    EXPECT_EQ(ended.load(), 2);
}

// Workers take items and push new ones, in every order: each item is
// taken once, and none is lost.
TEST(work_pool, among_many_workers_every_item_is_taken_once)
{
    const unsigned workers = 8;
    pool_of p(workers);
    const int total = 20000;
    std::vector<std::unique_ptr<work_item>> items;
    for (int i = 0; i < total; ++i) {
        items.push_back(std::make_unique<work_item>());
        items.back()->key = static_cast<uint64_t>(i);
    }
    std::atomic<int> made{1};
    std::atomic<int> outstanding{1};  // made and not yet done
    std::vector<std::atomic<int>> taken(total);
    pool_seed(&p.pool, items[0].get(), items[0].get());
    auto run = [&](unsigned index) {
        std::mt19937 random(index);
        bool start;
        while (work_item* item = pool_take(&p.pool, index, &start)) {
            taken[item->key].fetch_add(1);
            // Each grows into up to three more, the first ones into three.
            int n = item->key < 100 ? 3 : static_cast<int>(random() % 4);
            int first = made.fetch_add(n);
            n = std::max(0, std::min(n, total - first));
            if (n > 0) {
                outstanding.fetch_add(n);
                push(&p.pool, index, items, static_cast<size_t>(first),
                     static_cast<size_t>(first + n));
            }
            if (outstanding.fetch_sub(1) == 1)
                pool_turn_moved(&p.pool, nullptr);  // none is left, nor can come
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(run, i);
    for (std::thread& t : threads)
        t.join();
    const int count = std::min(made.load(), total);
    EXPECT_GT(count, 1000);
    int once = 0;
    for (int i = 0; i < count; ++i)
        once += taken[i].load() == 1;
    EXPECT_EQ(once, count);
}

} // namespace
