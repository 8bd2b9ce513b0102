// The order in which a search's work is written: a chain of slots in
// output order, each the turn of one piece of work, and one writer at a
// time that writes them from the head.
//
// A slot's owner (the worker that took its work) alone links new slots
// right after it, and only until it marks it done: a directory's entries
// follow the directory. The writer is whoever completes the slot at the
// head, or is asked while writing: it writes and frees the run of done
// slots from the head, and gives the turn to the first that is not done,
// waking its owner when that one waits for it. No lock: each slot's own
// word holds its state and its turn, and one counter elects the writer.
#pragma once

#include <atomic>
#include <cstdint>

namespace search {

// Bits of turn_slot::word.
enum : uint32_t {
    ts_done = 1,   // its work is finished; the writer may write it
    ts_turn = 2,   // everything before it is written
    ts_waits = 4,  // its owner sleeps until its turn
    ts_look = 8,   // its owner, waiting, is asked to look for work at the turn
};

struct turn_slot {
    turn_slot* next = nullptr;  // its owner's to change until done, then the writer's
    void* work = nullptr;       // what the slot is the turn of
    std::atomic<uint32_t> word{0};
};

struct turn_order {
    turn_slot* head = nullptr;  // the first slot not written; the writer's alone
    // Asks to write since the writer last looked; the one that finds it
    // 0 writes.
    std::atomic<uint32_t> calls{0};
    // By the writer, in order: writes the done slot's output and frees it.
    void (*commit)(void* context, turn_slot* slot) = nullptr;
    // By the writer, after the head has moved (null: all is written).
    void (*moved)(void* context, turn_slot* head) = nullptr;
    void* context = nullptr;
};

// The chain from first; first has the turn.
void order_open(turn_order* order, turn_slot* first);

// By the owner of at, before it is done: the chain first..last goes right
// after at.
inline void order_link_after(turn_slot* at, turn_slot* first, turn_slot* last)
{
    last->next = at->next;
    at->next = first;
}

// The owner is done with slot (and touches it no more); what can now be
// written is written, by this thread or by the one writing already.
void order_complete(turn_order* order, turn_slot* slot);

inline bool order_has_turn(const turn_slot* slot)
{
    return (slot->word.load(std::memory_order_acquire) & ts_turn) != 0;
}

// By the owner: sleeps until the slot has the turn (true) or it is asked
// to look (false; the ask is cleared).
bool order_wait_turn(turn_slot* slot);

// Wakes the owner waiting on slot, to look: by the writer, which alone
// may free the slot.
void order_ask_to_look(turn_slot* slot);

} // namespace search
