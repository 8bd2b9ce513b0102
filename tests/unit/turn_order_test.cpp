// The turn order writes slots in the order of the chain, each once, as
// soon as it and everything before it are done, however the slots are
// completed and however they grow into children: on one thread in random
// orders, and on several at once.

#include "search/turn_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace search;

namespace {

// A tree of work: each node's children follow it in the output, before its
// next sibling. The slots of a node's children are linked after it by the
// one that does the node, as the search's items are.
struct node {
    turn_slot slot;
    std::vector<node*> children;
    int id = 0;
};

struct tree {
    std::vector<std::unique_ptr<node>> nodes;
    std::vector<int> preorder;

    node* make(std::mt19937& random, int depth, int* budget)
    {
        nodes.push_back(std::make_unique<node>());
        node* n = nodes.back().get();
        n->id = static_cast<int>(nodes.size()) - 1;
        n->slot.work = n;
        preorder.push_back(n->id);
        // Deep chains of one child, wide nodes and leaves, all met.
        int width = depth > 40 ? 0 : random() % 4 == 0 ? 1 : static_cast<int>(random() % 5);
        for (int i = 0; i < width && *budget > 0; ++i) {
            --*budget;
            n->children.push_back(make(random, depth + 1, budget));
        }
        return n;
    }
};

// What the writer saw: the slots committed, in order, and each head it
// moved to.
struct written {
    std::vector<int> order;
    bool finished = false;
};

void commit(void* context, turn_slot* slot)
{
    static_cast<written*>(context)->order.push_back(static_cast<node*>(slot->work)->id);
}

void moved(void* context, turn_slot* head)
{
    if (head == nullptr)
        static_cast<written*>(context)->finished = true;
}

void set_up(turn_order* order, written* w)
{
    order->commit = commit;
    order->moved = moved;
    order->context = w;
}

// Links the node's children after it, as its owner does before it is done.
void grow(node* n)
{
    for (size_t i = 0; i + 1 < n->children.size(); ++i)
        n->children[i]->slot.next = &n->children[i + 1]->slot;
    if (!n->children.empty())
        order_link_after(&n->slot, &n->children.front()->slot, &n->children.back()->slot);
}

TEST(turn_order, random_completion_orders_of_a_chain)
{
    std::mt19937 random(1);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + static_cast<int>(random() % 40);
        std::vector<node> slots(n);
        for (int i = 0; i < n; ++i) {
            slots[i].id = i;
            slots[i].slot.work = &slots[i];
            if (i + 1 < n)
                slots[i].slot.next = &slots[i + 1].slot;
        }
        written w;
        turn_order order;
        set_up(&order, &w);
        order_open(&order, &slots[0].slot);
        std::vector<int> by(n);
        for (int i = 0; i < n; ++i)
            by[i] = i;
        std::shuffle(by.begin(), by.end(), random);
        std::vector<bool> done(n);
        for (int k : by) {
            done[k] = true;
            order_complete(&order, &slots[k].slot);
            // Written as soon as everything before is done, and no sooner.
            size_t prefix = 0;
            while (prefix < done.size() && done[prefix])
                ++prefix;
            ASSERT_EQ(w.order.size(), prefix);
            if (prefix < done.size()) {
                EXPECT_TRUE(order_has_turn(&slots[prefix].slot));
            }
            for (size_t i = prefix + 1; i < done.size(); ++i)
                EXPECT_FALSE(order_has_turn(&slots[i].slot)) << i;
        }
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(w.order[i], i);
        EXPECT_TRUE(w.finished);
    }
}

// One thread does ready nodes in random order; each grows into its
// children before it is done.
TEST(turn_order, items_that_grow_into_children_are_written_in_preorder)
{
    std::mt19937 random(2);
    for (int round = 0; round < 100; ++round) {
        tree t;
        int budget = 1 + static_cast<int>(random() % 300);
        node* root = t.make(random, 0, &budget);
        written w;
        turn_order order;
        set_up(&order, &w);
        order_open(&order, &root->slot);
        std::vector<node*> ready{root};
        while (!ready.empty()) {
            size_t pick = random() % ready.size();
            node* n = ready[pick];
            ready.erase(ready.begin() + static_cast<long>(pick));
            grow(n);
            ready.insert(ready.end(), n->children.begin(), n->children.end());
            order_complete(&order, &n->slot);
        }
        ASSERT_EQ(w.order, t.preorder);
        EXPECT_TRUE(w.finished);
    }
}

// Several threads take ready nodes from a bag, grow them and complete
// them, with pauses of every length: one of them writes at a time, and
// the output is the preorder.
TEST(turn_order, threads_that_complete_at_once_write_in_preorder)
{
    std::mt19937 random(3);
    for (int round = 0; round < 30; ++round) {
        tree t;
        int budget = 2000;
        node* root = t.make(random, 0, &budget);
        written w;
        std::mutex bag_lock;
        std::vector<node*> bag{root};
        std::atomic<size_t> left{t.nodes.size()};
        std::atomic<int> writers{0};
        std::atomic<bool> overlapped{false};
        // The commit counts the writers at work: never more than one.
        turn_order checked;
        struct both {
            written* w;
            std::atomic<int>* writers;
            std::atomic<bool>* overlapped;
        } context{&w, &writers, &overlapped};
        checked.context = &context;
        checked.commit = [](void* c, turn_slot* slot) {
            auto b = static_cast<both*>(c);
            if (b->writers->fetch_add(1) != 0)
                b->overlapped->store(true);
            commit(b->w, slot);
            b->writers->fetch_sub(1);
        };
        // A writer slow to let go: slots that get the turn are done meanwhile.
        checked.moved = [](void* c, turn_slot* head) {
            moved(static_cast<both*>(c)->w, head);
            for (int i = 0; i < 3; ++i)
                std::this_thread::yield();
        };
        order_open(&checked, &root->slot);
        auto run = [&](unsigned seed) {
            std::mt19937 r(seed);
            while (left.load() != 0) {
                node* n = nullptr;
                {
                    std::lock_guard<std::mutex> held(bag_lock);
                    if (!bag.empty()) {
                        size_t pick = r() % bag.size();
                        n = bag[pick];
                        bag.erase(bag.begin() + static_cast<long>(pick));
                    }
                }
                if (n == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                grow(n);
                {
                    std::lock_guard<std::mutex> held(bag_lock);
                    bag.insert(bag.end(), n->children.begin(), n->children.end());
                }
                if (r() % 8 == 0)
                    std::this_thread::yield();
                left.fetch_sub(1);
                order_complete(&checked, &n->slot);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < 6; ++i)
            threads.emplace_back(run, round * 10 + i);
        for (std::thread& th : threads)
            th.join();
        EXPECT_FALSE(overlapped.load());
        ASSERT_EQ(w.order, t.preorder);
        EXPECT_TRUE(w.finished);
    }
}

// An owner that waits for its turn wakes once everything before is
// written, not before; asked to look, it wakes without the turn.
TEST(turn_order, a_wait_for_the_turn_ends_when_everything_before_is_written)
{
    for (int round = 0; round < 50; ++round) {
        std::vector<node> slots(4);
        for (int i = 0; i < 4; ++i) {
            slots[i].id = i;
            slots[i].slot.work = &slots[i];
            if (i + 1 < 4)
                slots[i].slot.next = &slots[i + 1].slot;
        }
        written w;
        turn_order order;
        set_up(&order, &w);
        order_open(&order, &slots[0].slot);
        std::atomic<size_t> seen_before{99};
        std::thread waiter([&] {
            while (!order_wait_turn(&slots[3].slot))
                ;
            seen_before.store(w.order.size());
            order_complete(&order, &slots[3].slot);
        });
        order_complete(&order, &slots[1].slot);
        order_ask_to_look(&slots[3].slot);  // by the writer alone, as here: none writes now
        std::this_thread::yield();
        order_complete(&order, &slots[2].slot);
        EXPECT_EQ(seen_before.load(), 99u);
        order_complete(&order, &slots[0].slot);
        waiter.join();
        EXPECT_EQ(seen_before.load(), 3u);
        EXPECT_EQ(w.order, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_TRUE(w.finished);
    }
}

} // namespace
