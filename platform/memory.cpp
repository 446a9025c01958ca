#include "platform/memory.h"

#include <link.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plat {

void* ReserveZeroed(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReleaseReserved(void* p, size_t size) {
    if (p) munmap(p, size);
}

void AdviseWholeUse(void* p, size_t size) {
#if defined(MADV_HUGEPAGE)
    // Only the whole large pages inside the range.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(kLarge - 1);
    if (p && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

void SetHeapLimits() {
#if defined(__GLIBC__)
    // Setting the limits explicitly turns their automatic raising off.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

namespace {

// One mapping of /proc/self/smaps with the counts that say whether any of
// its pages is the process's own.
struct SmapsEntry {
    MappedRange range;
    bool file = false, writable = false;
    long ownKb = 0;  // pages written (copies of the process's own)
};

std::vector<SmapsEntry> ReadSmaps() {
    std::vector<SmapsEntry> out;
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long a = 0, b = 0;
        char perms[8] = {};
        unsigned long offset = 0;
        char dev[16] = {};
        unsigned long inode = 0;
        int used = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &a, &b, perms, &offset, dev, &inode, &used) >= 6) {
            SmapsEntry e;
            e.range = {a, b};
            e.writable = perms[1] == 'w';
            e.file = inode != 0 && line[used] == '/';
            out.push_back(e);
            continue;
        }
        if (out.empty()) continue;
        long kb = 0;
        // A written page of a private file mapping is a copy of the
        // process's own, counted here; dirty counts also hold the page
        // cache's unwritten pages, which come back from the file.
        if (std::sscanf(line, "Anonymous: %ld", &kb) == 1) out.back().ownKb += kb;
    }
    std::fclose(f);
    return out;
}

// The address span of every loaded library, from its loadable segments.
int CollectLibrarySpans(dl_phdr_info* info, size_t, void* data) {
    auto* spans = static_cast<std::vector<MappedRange>*>(data);
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        lo = std::min<uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
        hi = std::max<uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    constexpr uintptr_t kPage = 4096;
    if (lo < hi) spans->push_back({lo & ~(kPage - 1), (hi + kPage - 1) & ~(kPage - 1)});
    return 0;
}

struct ReleaseJob {
    const std::vector<MappedRange>* before;
    const std::vector<MappedRange>* libraries;
    size_t kb = 0;
    bool done = false;
};

int ReleaseUnderLoaderLock(dl_phdr_info*, size_t, void* data) {
    auto* job = static_cast<ReleaseJob*>(data);
    if (job->done) return 1;
    job->done = true;
    for (const SmapsEntry& e : ReadSmaps()) {
        if (!e.file || e.writable || e.ownKb != 0) continue;
        const bool old = std::any_of(job->before->begin(), job->before->end(), [&](const MappedRange& r) {
            return r.start == e.range.start && r.end == e.range.end;
        });
        // Only a library's own segments: a data file or a font another thread
        // mapped meanwhile keeps its pages.
        const bool library = std::any_of(job->libraries->begin(), job->libraries->end(), [&](const MappedRange& r) {
            return r.start <= e.range.start && e.range.end <= r.end;
        });
        if (old || !library) continue;
        // Private and never written: the pages come back from the file.
        if (madvise(reinterpret_cast<void*>(e.range.start), e.range.end - e.range.start, MADV_DONTNEED) == 0)
            job->kb += (e.range.end - e.range.start) / 1024;
    }
    return 1;
}

}  // namespace

std::vector<MappedRange> FileMappingsNow() {
    std::vector<MappedRange> out;
    for (const SmapsEntry& e : ReadSmaps())
        if (e.file) out.push_back(e.range);
    return out;
}

size_t ReleaseReadOnlyFilePagesSince(const std::vector<MappedRange>& before) {
    std::vector<MappedRange> libraries;
    dl_iterate_phdr(CollectLibrarySpans, &libraries);
    ReleaseJob job{&before, &libraries};
    // The loader holds its lock while it walks the libraries: no library
    // is mapped, relocated or protected anew while the pages go.
    dl_iterate_phdr(ReleaseUnderLoaderLock, &job);
    return job.kb;
}

}  // namespace plat
