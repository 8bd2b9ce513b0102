#include "search/turn_order.h"

namespace search {

namespace {

// The writer's one pass: the done run from the head, then the turn to the
// slot after it. A slot found done as the turn reaches it is written in
// the same pass; one done later sees the turn and asks again.
void write_run(turn_order* order)
{
    turn_slot* slot = order->head;
    while (slot != nullptr) {
        uint32_t word = slot->word.load(std::memory_order_acquire);
        if ((word & ts_done) == 0) {
            word = slot->word.fetch_or(ts_turn, std::memory_order_acq_rel);
            if ((word & ts_done) == 0) {
                if ((word & (ts_waits | ts_turn)) == ts_waits)
                    slot->word.notify_one();
                break;
            }
        }
        turn_slot* next = slot->next;
        order->commit(order->context, slot);
        slot = next;
    }
    order->head = slot;
    order->moved(order->context, slot);
}

void write_turns(turn_order* order)
{
    if (order->calls.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;  // the writer passes again for this call
    uint32_t seen = 1;
    for (;;) {
        write_run(order);
        if (order->calls.compare_exchange_strong(seen, 0, std::memory_order_acq_rel))
            return;
    }
}

} // namespace

void order_open(turn_order* order, turn_slot* first)
{
    order->head = first;
    order->calls.store(0, std::memory_order_relaxed);
    first->word.fetch_or(ts_turn, std::memory_order_release);
}

void order_complete(turn_order* order, turn_slot* slot)
{
    // One change of the slot's word, against the writer's one: either the
    // writer finds it done, or this sees the turn and writes.
    uint32_t word = slot->word.fetch_or(ts_done, std::memory_order_acq_rel);
    if ((word & ts_turn) != 0)
        write_turns(order);
}

bool order_wait_turn(turn_slot* slot)
{
    uint32_t word = slot->word.fetch_or(ts_waits, std::memory_order_acq_rel) | ts_waits;
    while ((word & (ts_turn | ts_look)) == 0) {
        slot->word.wait(word, std::memory_order_acquire);
        word = slot->word.load(std::memory_order_acquire);
    }
    if ((word & ts_turn) != 0)
        return true;
    slot->word.fetch_and(~ts_look, std::memory_order_acq_rel);
    return false;
}

void order_ask_to_look(turn_slot* slot)
{
    uint32_t word = slot->word.fetch_or(ts_look, std::memory_order_acq_rel);
    if ((word & ts_waits) != 0)
        slot->word.notify_one();
}

} // namespace search
