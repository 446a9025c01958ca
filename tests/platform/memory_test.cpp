#include <gtest/gtest.h>

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBytes = 1u << 20;

// Resident kilobytes of the mapping that starts at p.
long ResidentKb(const void* p) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    while (std::getline(in, line)) {
        unsigned long a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &a, &b) == 2 && line.find(' ') > line.find('-')) {
            inside = a == at;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %ld", &kb) == 1) return kb;
    }
    return -1;
}

struct MappedFile {
    fs::path path;
    void* data = nullptr;
    explicit MappedFile(const char* name, int prot) {
        path = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
        std::vector<unsigned char> bytes(kBytes);
        for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kBytes);
        const int fd = ::open(path.c_str(), O_RDONLY);
        data = ::mmap(nullptr, kBytes, prot, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
    }
    ~MappedFile() {
        if (data != MAP_FAILED) ::munmap(data, kBytes);
        std::error_code ec;
        fs::remove(path, ec);
    }
    bool Matches() const {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < kBytes; ++i)
            if (p[i] != static_cast<unsigned char>(i * 7 + i / 4096)) return false;
        return true;
    }
};

}  // namespace

// A library's loading reads pages it never needs again: they go, and any
// later read finds the file's bytes again.
TEST(ReadOnlyFilePages, NewReadOnlyMappingGivesItsPagesBackAndReadsTheFileAgain) {
    const std::vector<plat::MappedRange> before = plat::FileMappingsNow();
    MappedFile f("rofp_new_", PROT_READ);
    ASSERT_NE(f.data, MAP_FAILED);
    ASSERT_GE(ResidentKb(f.data), 1000);
    EXPECT_GE(plat::ReleaseReadOnlyFilePagesSince(before), kBytes / 1024);
    EXPECT_EQ(ResidentKb(f.data), 0);
    EXPECT_TRUE(f.Matches());
}

// Pages the process wrote are its own (a relocated table), and a mapping
// older than the list is not the new library's: both keep their pages.
TEST(ReadOnlyFilePages, WrittenAndOlderMappingsKeepTheirPages) {
    MappedFile old("rofp_old_", PROT_READ);
    ASSERT_NE(old.data, MAP_FAILED);
    const std::vector<plat::MappedRange> before = plat::FileMappingsNow();
    MappedFile written("rofp_written_", PROT_READ | PROT_WRITE);
    ASSERT_NE(written.data, MAP_FAILED);
    static_cast<unsigned char*>(written.data)[5] = 0xAB;
    ASSERT_EQ(mprotect(written.data, kBytes, PROT_READ), 0);
    plat::ReleaseReadOnlyFilePagesSince(before);
    EXPECT_GE(ResidentKb(old.data), 1000);
    EXPECT_GE(ResidentKb(written.data), 1000);
    EXPECT_EQ(static_cast<unsigned char*>(written.data)[5], 0xAB);
    EXPECT_TRUE(old.Matches());
}
