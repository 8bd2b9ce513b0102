/*
 * Puts a node into a chain that ends in a null next, while the first node's back link leads to the
 * last node.
 */
#include "support/name_list.h"

namespace {

name_list* make_single(name_list* node)
{
    node->next = nullptr;
    node->back = node;
    return node;
}

void link_last(name_list* list, name_list* node)
{
    node->back = list->back;
    list->back->next = node;
    list->back = node;
    node->next = nullptr;
}

} // namespace

name_list* list_insert(name_list* list, name_list* node, name_compare compare)
{
    if (list == nullptr)
        return make_single(node);
    name_list* current = list;
    while (current != nullptr && compare(node, current) < 0)
        current = current->next;
    if (current == nullptr) {
        link_last(list, node);
        return list;
    }
    node->next = current;
    node->back = current->back;
    // A new first node has already taken over the link to the last node, whose next must stay
    // null.
    if (current == list)
        list = node;
    else
        current->back->next = node;
    current->back = node;
    return list;
}
