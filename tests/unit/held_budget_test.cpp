// The held budget: holds stay within it; buffers kept for reuse move
// between held and kept with every page they touched counted once, stay
// within their own share, and go to one taker at a time, whichever
// worker gave them back.

#include "search/held_budget.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace search;

namespace {

constexpr size_t page = 4096;

struct budget_of {
    held_budget budget;
    explicit budget_of(unsigned workers) { budget_open(&budget, workers); }
    ~budget_of() { budget_close(&budget); }
};

// A mapped buffer that touched pages pages, counted as held.
char* held_buffer(held_budget* b, size_t mapped, size_t pages)
{
    auto data = static_cast<char*>(map_buffer(mapped));
    std::memset(data, 'x', pages * page);
    EXPECT_TRUE(budget_hold(b, pages * page));
    return data;
}

TEST(held_budget, holds_stay_within_the_budget)
{
    budget_of b(4);
    size_t total = 0;
    while (budget_hold(&b.budget, 3 * page))
        total += 3 * page;
    EXPECT_LE(total, b.budget.budget);
    EXPECT_GT(total + 3 * page, b.budget.budget);
    EXPECT_EQ(b.budget.held.load(), total);  // the hold that failed counts nothing
    EXPECT_FALSE(budget_hold(&b.budget, 3 * page));
    EXPECT_TRUE(budget_hold(&b.budget, b.budget.budget - total));
}

TEST(held_budget, a_kept_buffer_moves_its_pages_between_held_and_kept)
{
    budget_of b(2);
    char* data = held_buffer(&b.budget, 64 * 1024, 3);
    EXPECT_EQ(b.budget.held.load(), 3 * page);
    spare_return(&b.budget, 1, data, 64 * 1024, 3 * page);
    EXPECT_EQ(b.budget.held.load(), 0u);
    EXPECT_EQ(b.budget.kept.load(), 3 * page);
    // Another worker, which keeps none, takes it.
    char* taken;
    size_t mapped, touched;
    ASSERT_TRUE(spare_take(&b.budget, 0, &taken, &mapped, &touched));
    EXPECT_EQ(taken, data);
    EXPECT_EQ(mapped, 64u * 1024);
    EXPECT_EQ(touched, 3 * page);
    EXPECT_EQ(b.budget.held.load(), 3 * page);
    EXPECT_EQ(b.budget.kept.load(), 0u);
    EXPECT_FALSE(spare_take(&b.budget, 1, &taken, &mapped, &touched));
    // Kept by its taker, and taken again by it.
    spare_keep(&b.budget, 0, data, 64 * 1024, 3 * page);
    EXPECT_EQ(b.budget.held.load(), 0u);
    EXPECT_EQ(b.budget.kept.load(), 3 * page);
    ASSERT_TRUE(spare_take(&b.budget, 0, &taken, &mapped, &touched));
    EXPECT_EQ(taken, data);
    spare_keep(&b.budget, 0, data, 64 * 1024, 3 * page);
}

TEST(held_budget, kept_buffers_stay_within_their_share_and_size)
{
    budget_of b(3);
    // A large buffer is never kept.
    char* large = held_buffer(&b.budget, 2 * b.budget.spare_size, 1);
    spare_return(&b.budget, 0, large, 2 * b.budget.spare_size, page);
    EXPECT_EQ(b.budget.kept.load(), 0u);
    EXPECT_EQ(b.budget.held.load(), 0u);
    // However many are given back, what is kept stays within its share,
    // and nothing stays counted as held.
    const size_t pages = 16;
    for (int i = 0; i < 200; ++i) {
        char* data = held_buffer(&b.budget, 128 * 1024, pages);
        if (i % 2 == 0)
            spare_return(&b.budget, static_cast<unsigned>(i % 3), data, 128 * 1024, pages * page);
        else
            spare_keep(&b.budget, static_cast<unsigned>(i % 3), data, 128 * 1024, pages * page);
        ASSERT_LE(b.budget.kept.load(), b.budget.kept_budget);
        ASSERT_EQ(b.budget.held.load(), 0u);
    }
    EXPECT_GT(b.budget.kept.load(), 0u);
}

TEST(held_budget, the_window_holds_back_work_ahead_of_its_turn)
{
    budget_of b(2);
    EXPECT_TRUE(budget_may_begin(&b.budget));
    b.budget.done_waiting.store(b.budget.window - 1);
    EXPECT_TRUE(budget_may_begin(&b.budget));
    b.budget.done_waiting.store(b.budget.window);
    EXPECT_FALSE(budget_may_begin(&b.budget));
    // Held output alone never does: an item that cannot hold waits for its turn.
    b.budget.done_waiting.store(0);
    EXPECT_TRUE(budget_hold(&b.budget, b.budget.budget));
    EXPECT_TRUE(budget_may_begin(&b.budget));
}

// Workers hold buffers, taken again or mapped anew, and hand them to a
// writer that gives each back to the worker that filled it. No buffer is
// ever in two hands, and in the end nothing is counted.
TEST(held_budget, buffers_go_to_one_taker_at_a_time)
{
    const unsigned workers = 6;
    budget_of b(workers);
    std::mutex lock;
    std::set<char*> in_hand;
    std::atomic<int> running{static_cast<int>(workers)};
    struct held_item {
        char* data;
        size_t mapped;
        size_t touched;
        unsigned worker;
    };
    std::vector<held_item> queue;
    auto worker = [&](unsigned index) {
        std::mt19937 random(index);
        for (int i = 0; i < 3000; ++i) {
            char* data;
            size_t mapped, touched;
            if (!spare_take(&b.budget, index, &data, &mapped, &touched)) {
                mapped = 64 * 1024;
                touched = 0;
                data = static_cast<char*>(map_buffer(mapped));
            }
            {
                std::lock_guard<std::mutex> held(lock);
                ASSERT_TRUE(in_hand.insert(data).second) << "a buffer in two hands";
            }
            size_t want = (1 + random() % 16) * page;
            if (want > touched) {
                if (!budget_hold(&b.budget, want - touched)) {
                    std::lock_guard<std::mutex> held(lock);
                    in_hand.erase(data);
                    spare_keep(&b.budget, index, data, mapped, touched);
                    continue;
                }
                std::memset(data, static_cast<int>(index), want);
                touched = want;
            }
            std::lock_guard<std::mutex> held(lock);
            queue.push_back({data, mapped, touched, index});
        }
        running.fetch_sub(1);
    };
    auto writer = [&] {
        for (;;) {
            std::vector<held_item> batch;
            {
                std::lock_guard<std::mutex> held(lock);
                batch.swap(queue);
                for (const held_item& x : batch)
                    in_hand.erase(x.data);
            }
            for (const held_item& x : batch)
                spare_return(&b.budget, x.worker, x.data, x.mapped, x.touched);
            if (batch.empty() && running.load() == 0)
                return;
            std::this_thread::yield();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(worker, i);
    std::thread w(writer);
    for (std::thread& t : threads)
        t.join();
    w.join();
    EXPECT_TRUE(in_hand.empty());
    EXPECT_EQ(b.budget.held.load(), 0u);
    EXPECT_LE(b.budget.kept.load(), b.budget.kept_budget);
    budget_close(&b.budget);
    EXPECT_EQ(b.budget.kept.load(), 0u);
    budget_open(&b.budget, 1);  // for the destructor
}

} // namespace
