/*
 * Gives a test suite its working ground and clears it away again. SetUp starts the layer and makes
 * the folder that Path builds names in; a test then writes files there and mounts modules through
 * Mount, which records them. TearDown closes the pack, deletes the recorded modules, clears the
 * slots and the cache, and removes the folder last.
 */
#pragma once
// Shared set-up of the file-layer tests: the core heap and the file layer
// started once, a fresh temporary folder per test, and every global of the
// file layer (module slots, cache, pack) left empty afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/filecache.h"
#include "core/filesystem.h"
#include "core/module.h"
#include "core/pack.h"
#include "fixtures/module_writer.h"
#include "fixtures/pack_writer.h"
#include "libmisc/libcpu.h"

namespace filetest {

inline void StartFileLayer() {
    static bool started = false;
    if (!started) {
        CoreSystemInit();
        FileSystemInit();
        started = true;
    }
    // A test may have called FileSystemEnd; then the buffers alone are made again, not the whole
    // start-up.
    if (!FileSystemStarted()) FileSysBuffersInit();
}

inline std::string MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/fileTest_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}

inline void RemoveFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::string cmd = "rm -rf '" + folder + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
}

// The same seed gives the same bytes in each run, so a test can build its expected data again
// instead of storing it.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

inline std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartFileLayer();
        dir = MakeTempFolder();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        ClosePackArchive();
        for (CCLmModule* m : modules) DeleteCCLm(m);
        modules.clear();
        for (int s = 0; s < kCCLmSlotCount; ++s) SetCCLm(nullptr, s);
        ResetLoadCC();
        RemoveFolder(dir);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Mounts a module kept until the end of the test.
    CCLmModule* Mount(CCLmModule* m, int slot) {
        if (m) {
            // Recorded before mounting, so TearDown deletes the module even when SetCCLm refuses
            // it.
            modules.push_back(m);
            EXPECT_EQ(SetCCLm(m, slot), 1);
        }
        return m;
    }
    std::string ReadAll(CSafeFile& f) {
        std::string s(static_cast<size_t>(f.GetSize()), '\0');
        int n = f.Read(s.data(), 1, static_cast<int>(s.size()));
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return s;
    }

    std::string dir;
    std::vector<CCLmModule*> modules;
};

}  // namespace filetest
