#include "core/saidonce.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "platform/fs.h"

bool FirstSayingOf(const std::string& file, const char* what) {
    static std::mutex lock;
    static std::set<std::string> said;
    int64_t written = 0;
    plat::FileWriteTime(file, &written);
    const std::string key = std::string(what ? what : "") + "|" + file + "|" + std::to_string(plat::FileSize(file)) +
                            "|" + std::to_string(written);
    std::lock_guard<std::mutex> g(lock);
    return said.insert(key).second;
}
