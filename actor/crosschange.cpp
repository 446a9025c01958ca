/*
 * Runs a change at once or holds it in one mutex-guarded list shared by the workers, which
 * ApplyQueuedCharChanges later empties.
 */
#include "actor/crosschange.h"

#include <mutex>
#include <utility>
#include <vector>

#include "actor/arrangebase.h"

namespace {

struct Queued {
    CArrangeBase* target;
    std::function<void()> change;
};

struct Queue {
    std::mutex lock;
    std::vector<Queued> items;
};

Queue& Changes() {
    static Queue q;
    return q;
}

}  // namespace

bool InCharacterPass() { return ArrangePassDepth() > 0; }

void ChangeCharacter(CArrangeBase& target, std::function<void()> change) {
    if (!InCharacterPass() || target.lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) {
        change();
        return;
    }
    std::lock_guard<std::mutex> g(Changes().lock);
    Changes().items.push_back({&target, std::move(change)});
}

void RunAfterCharacterPass(std::function<void()> work) {
    if (!InCharacterPass()) {
        work();
        return;
    }
    std::lock_guard<std::mutex> g(Changes().lock);
    Changes().items.push_back({nullptr, std::move(work)});
}

void ApplyQueuedCharChanges() {
    std::vector<Queued> now;
    {
        std::lock_guard<std::mutex> g(Changes().lock);
        // Swapping the list out lets the changes run without the lock, so one that queues another
        // neither blocks on it nor lengthens this loop.
        now.swap(Changes().items);
    }
    // A null target marks work that belongs to no character and runs regardless.
    for (Queued& q : now)
        if (!q.target || ArrangePool::IndexOf(q.target) >= 0) q.change();
}
