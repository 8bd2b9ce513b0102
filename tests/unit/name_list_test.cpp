/*
 * Checks that list_insert puts nodes where a compare function says and keeps the links whole. next
 * leads forward to a final null; back leads to the previous node, but the head's back leads to the
 * last one. names_of checks this while joining the names. The pool owns the nodes and must outlive
 * the list.
 */
#include "support/name_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct nodes {
    std::vector<name_list*> made;
    name_list* make(const char* name)
    {
        auto n = static_cast<name_list*>(std::malloc(sizeof(name_list) + std::strlen(name) + 1));
        std::strcpy(node_name(n), name);
        made.push_back(n);
        return n;
    }
    ~nodes()
    {
        for (name_list* n : made)
            std::free(n);
    }
};

// The names in list order, after checking every link invariant.
std::string names_of(name_list* list)
{
    std::string out;
    if (list == nullptr)
        return out;
    name_list* last = nullptr;
    for (name_list* n = list; n != nullptr; n = n->next) {
        if (n != list) {
            EXPECT_EQ(n->back->next, n);
        }
        last = n;
        out += node_name(n);
    }
    EXPECT_EQ(list->back, last);
    return out;
}

int always_after(const name_list*, const name_list*)
{
    return 1;
}

int by_name(const name_list* a, const name_list* b)
{
    // The sign is the reverse of strcmp's, and equal names give 1, so 0 is never returned.
    return std::strcmp(node_name(a), node_name(b)) > 0 ? -1 : 1;
}

TEST(name_list, insert_with_nonnegative_compare_prepends)
{
    nodes pool;
    name_list* list = nullptr;
    name_list* p1 = pool.make("1");
    list = list_insert(list, p1, always_after);
    list = list_insert(list, pool.make("2"), always_after);
    list = list_insert(list, pool.make("3"), always_after);
    EXPECT_EQ(names_of(list), "321");
    EXPECT_EQ(list->back, p1);
    EXPECT_EQ(p1->next, nullptr);
}

TEST(name_list, insert_keeps_order_of_compare)
{
    nodes pool;
    name_list* list = nullptr;
    // c starts the list, a goes to the head, d and e to the tail, and b between a and c.
    for (const char* n : {"c", "a", "d", "b", "e"})
        list = list_insert(list, pool.make(n), by_name);
    EXPECT_EQ(names_of(list), "abcde");
}

} // namespace
