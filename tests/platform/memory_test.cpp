/*
 * Checks that file pages of a newly loaded library can be dropped from memory without harming it,
 * and that other mapped files keep theirs. Both tests list the mappings first, then map something
 * new, release what was added since and read /proc/self/smaps to see which pages remain. The order
 * matters: a mapping already in the first list does not count as new.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/version.h>
}

#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;

// One mapped range with its sizes in kB. rssKb is what is in memory now; anonymousKb is the part
// that is no longer backed by the file, such as pages copied on a write.
struct Mapping {
    unsigned long start = 0, end = 0;
    std::string perms, name;
    long rssKb = 0, anonymousKb = 0;
};

std::vector<Mapping> Mappings() {
    std::vector<Mapping> out;
    std::ifstream in("/proc/self/smaps");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long a = 0, b = 0;
        char perms[8] = {};
        int used = 0;
        // A header line has range, permissions, offset, device, inode and name. sscanf does not
        // count %n, so a result of 3 alone does not show that the line matched to the end; used >
        // 0 does, and it also gives the start of the name.
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*x %*s %*u %n", &a, &b, perms, &used) >= 3 && used > 0) {
            Mapping m;
            m.start = a, m.end = b, m.perms = perms, m.name = line.substr(static_cast<size_t>(used));
            out.push_back(m);
            continue;
        }
        long kb = 0;
        if (out.empty()) continue;
        if (std::sscanf(line.c_str(), "Rss: %ld", &kb) == 1) out.back().rssKb = kb;
        if (std::sscanf(line.c_str(), "Anonymous: %ld", &kb) == 1) out.back().anonymousKb = kb;
    }
    return out;
}

constexpr const char* kLibrary = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);

}  // namespace

// A library loaded after the list gives back the pages it only read; its
// written tables keep theirs, and its code runs again from the file.
TEST(ReadOnlyFilePages, NewLibraryGivesBackWhatItOnlyReadAndStillRuns) {
    const std::vector<plat::MappedRange> before = plat::FileMappingsNow();
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << kLibrary;
    auto* version = reinterpret_cast<unsigned (*)()>(dlsym(handle, "avutil_version"));
    ASSERT_NE(version, nullptr);
    long readOnlyBefore = 0;
    for (const Mapping& m : Mappings())
        if (m.name.find("libavutil") != std::string::npos && m.perms[1] != 'w' && m.anonymousKb == 0)
            readOnlyBefore += m.rssKb;
    // With nothing resident beforehand, the zero check after the release would prove nothing.
    ASSERT_GT(readOnlyBefore, 0);
    EXPECT_GT(plat::ReleaseReadOnlyFilePagesSince(before), 0u);
    bool sawWritten = false;
    for (const Mapping& m : Mappings()) {
        if (m.name.find("libavutil") == std::string::npos) continue;
        if (m.perms[1] != 'w' && m.anonymousKb == 0) {
            EXPECT_EQ(m.rssKb, 0) << m.perms << " " << m.name;
        }
        // A relocated table is the process's own copy: it stays.
        if (m.anonymousKb > 0) {
            sawWritten = true;
            EXPECT_GE(m.rssKb, m.anonymousKb);
        }
    }
    EXPECT_TRUE(sawWritten);
    // The call runs code whose pages were just dropped, so the kernel must load them from the file
    // again.
    EXPECT_EQ(version(), static_cast<unsigned>(LIBAVUTIL_VERSION_INT));
    dlclose(handle);
}

// A file that is not a library, mapped after the list (a font, a data
// pack), keeps its pages.
TEST(ReadOnlyFilePages, FileThatIsNotALibraryKeepsItsPages) {
    const std::vector<plat::MappedRange> before = plat::FileMappingsNow();
    const fs::path path = fs::temp_directory_path() / ("rofp_" + std::to_string(::getpid()));
    constexpr size_t kBytes = 1u << 20;
    std::ofstream(path, std::ios::binary) << std::string(kBytes, 'a');
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // MAP_POPULATE brings in the whole 1 MiB at once, hence the 1024 kB expected below.
    void* data = ::mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    ASSERT_NE(data, MAP_FAILED);
    plat::ReleaseReadOnlyFilePagesSince(before);
    // Stays -1 if no range starts at data, so a lost mapping fails the check.
    long rss = -1;
    for (const Mapping& m : Mappings())
        if (m.start == reinterpret_cast<uintptr_t>(data)) rss = m.rssKb;
    EXPECT_EQ(rss, static_cast<long>(kBytes / 1024));
    ::munmap(data, kBytes);
    std::error_code ec;
    fs::remove(path, ec);
}
