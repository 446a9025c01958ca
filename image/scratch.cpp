/*
 * Keeps large byte buffers in a mutex-guarded list so that later requests can reuse their memory.
 * TakeScratchBytes moves the best-fitting buffer out of the list, and GiveScratchBytes moves one
 * back in. The running byte total counts capacities, not sizes, and must change with each
 * insertion or removal.
 */
#include "image/scratch.h"

#include <algorithm>
#include <mutex>

#include "platform/memory.h"

namespace {

// Smaller buffers come from the heap's own free lists, whose pages stay.
constexpr size_t kKeptMinimum = 256 * 1024;
constexpr size_t kKeptTotal = 24u << 20;

std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_kept;  // guarded by g_lock
size_t g_keptBytes = 0;                     // guarded by g_lock

}  // namespace

std::vector<uint8_t> TakeScratchBytes(size_t n) {
    std::vector<uint8_t> v;
    if (n >= kKeptMinimum) {
        std::lock_guard<std::mutex> l(g_lock);
        // The smallest buffer that holds n.
        size_t best = g_kept.size();
        for (size_t i = 0; i < g_kept.size(); ++i)
            if (g_kept[i].capacity() >= n && (best == g_kept.size() || g_kept[i].capacity() < g_kept[best].capacity()))
                best = i;
        // best still equals the list size when nothing fits.
        if (best < g_kept.size()) {
            v.swap(g_kept[best]);
            g_kept.erase(g_kept.begin() + std::ptrdiff_t(best));
            g_keptBytes -= v.capacity();
        }
    }
    if (v.capacity() < n && n >= kKeptMinimum) {
        v.reserve(n);
        plat::AdviseWholeUse(v.data(), v.capacity());
    }
    // The capacity already suffices for large requests, so this fills the buffer without
    // reallocating.
    v.assign(n, 0);
    return v;
}

void GiveScratchBytes(std::vector<uint8_t>& v) {
    if (v.capacity() >= kKeptMinimum) {
        std::lock_guard<std::mutex> l(g_lock);
        // Clearing keeps the capacity, which is what gets counted and stored.
        v.clear();
        g_keptBytes += v.capacity();
        g_kept.push_back(std::move(v));
        // Over the total, the smallest go first.
        while (g_keptBytes > kKeptTotal) {
            auto smallest = std::min_element(g_kept.begin(), g_kept.end(), [](const auto& a, const auto& b) {
                return a.capacity() < b.capacity();
            });
            g_keptBytes -= smallest->capacity();
            g_kept.erase(smallest);
        }
    }
    std::vector<uint8_t>().swap(v);
}

void ReleaseScratchBytes() {
    // The buffers are swapped out under the lock and freed on return, after it has been released.
    std::vector<std::vector<uint8_t>> all;
    {
        std::lock_guard<std::mutex> l(g_lock);
        all.swap(g_kept);
        g_keptBytes = 0;
    }
}

size_t KeptScratchBytes() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_keptBytes;
}
