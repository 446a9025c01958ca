/*
 * Remembers reports as text keys in one mutex-guarded set, which one function fills and the other
 * prunes by prefix.
 */
#include "core/saidonce.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "platform/fs.h"

namespace {
std::mutex lock;
std::set<std::string> said;  // what|file|size|write time
}  // namespace

bool FirstSayingOf(const std::string& file, const char* what) {
    int64_t written = 0;
    plat::FileWriteTime(file, &written);
    const std::string key = std::string(what ? what : "") + "|" + file + "|" + std::to_string(plat::FileSize(file)) +
                            "|" + std::to_string(written);
    std::lock_guard<std::mutex> g(lock);
    // Test and insertion are one step, so two threads racing with an equal key cannot both get
    // true.
    return said.insert(key).second;
}

void ForgetSayingsOf(const char* what) {
    // The closing bar keeps "map" from also matching keys of "map2".
    const std::string prefix = std::string(what ? what : "") + "|";
    std::lock_guard<std::mutex> g(lock);
    for (auto it = said.begin(); it != said.end();) it = it->rfind(prefix, 0) == 0 ? said.erase(it) : std::next(it);
}
