// Writers that lose nothing: a failed, refused or interrupted write keeps the
// previous file; shutdown waits for writes and frees no window under a handle;
// pack members read right when no read window is left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/csvbuffer.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "support/scoped.h"

using namespace filetest;

namespace {

class FileWriteTest : public FileLayerTest {
protected:
    void TearDown() override {
        plat::SetWriteFailureHook(nullptr);
        FileLayerTest::TearDown();
    }
    std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    size_t EntriesInFolder() {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
    }
};

std::atomic<int> g_asyncResult{-1};

// WriteAsync's thread writes through the registered save writer and hands its
// result to the callback; without a writer nothing is written and the
// callback hears that the file could not be made.
TEST_F(FileWriteTest, WriteAsyncWritesThroughTheRegisteredWriter) {
    static std::string seen;
    static int calls = 0;
    const std::string target = Path("w.sav");
    const SaveFileWriter before =
        SetSaveFileWriter(+[](const char* path, const void* data, int size, const char* mode, const char*) {
            seen = std::string(path) + "|" + std::string(static_cast<const char*>(data), size_t(size)) + "|" + mode;
            ++calls;
            return 3;
        });
    g_asyncResult = -1;
    ASSERT_EQ(WriteAsync(target.c_str(), "abc", 3, "a", [](int r) { g_asyncResult = r; }), 0);
    WaitWriteAsync();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, target + "|abc|ab");
    EXPECT_EQ(g_asyncResult.load(), 3);

    SetSaveFileWriter(nullptr);
    ASSERT_EQ(WriteAsync(target.c_str(), "abc", 3, "wb", [](int r) { g_asyncResult = r; }), 0);
    WaitWriteAsync();
    EXPECT_EQ(g_asyncResult.load(), kNoSaveFileWriter);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(std::filesystem::exists(target));
    SetSaveFileWriter(before);
}

// Every writer reports a full disk as a failure and leaves the old file whole.
TEST_F(FileWriteTest, FullDiskFailsEveryWriterAndKeepsTheOldFile) {
    const std::string target = Path("out.bin");
    const std::string old = "previous content that must survive";
    CSVBuffer table;
    const char csv[] = "1,two,3\r\n";
    ASSERT_EQ(table.LoadTextFromMemory(csv, sizeof csv - 1), 1);
    {
        void* block = CoreMalloc(5, "t", kMallocNormal);
        std::memcpy(block, "hello", 5);
        ASSERT_EQ(AddLoadCC(Path("member.txt").c_str(), block, 5), 0);
    }
    const std::vector<std::pair<const char*, std::function<bool()>>> writers = {
        {"CSVBuffer::SaveBinary", [&] { return table.SaveBinary(target.c_str()) == 1; }},
        {"CSVBuffer::SaveText", [&] { return table.SaveText(target.c_str()) == 1; }},
        {"WriteCCLmFile",
         [&] {
             CCLmBuildEntry* t = AllocCCLmTable(1);
             SetCCLmEntry(t, 0, "a.txt", "abc", 3);
             const int r = WriteCCLmFile(t, 1, target.c_str());
             FreeCCLmTable(t, 1);
             return r == 1;
         }},
        {"SaveCCP", [&] { return SaveCCP(target.c_str()) == 1; }},
        {"SaveCCList", [&] { return SaveCCList(target.c_str()) == 1; }},
        {"SaveCCIndex", [&] { return SaveCCIndex(target.c_str()) == 1; }},
        {"WriteAsync",
         [&] {
             g_asyncResult = -1;
             EXPECT_EQ(WriteAsync(target.c_str(), "new", 3, "wb", [](int r) { g_asyncResult = r; }), 0);
             WaitWriteAsync();
             return g_asyncResult.load() == 0;
         }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        WriteText(target, old);
        // Writes fail once a few bytes are down, as on a nearly full disk.
        plat::SetWriteFailureHook([](int64_t written, size_t size) { return written + int64_t(size) <= 2; });
        EXPECT_FALSE(write());
        plat::SetWriteFailureHook(nullptr);
        EXPECT_EQ(ReadAll(target), old);
        EXPECT_EQ(EntriesInFolder(), 1u);  // no temporary file left behind
        // And with a healthy disk each one writes.
        EXPECT_TRUE(write());
        EXPECT_NE(ReadAll(target), old);
    }
    table.Release();
}

// A table the module writer refuses leaves the target as it was.
TEST_F(FileWriteTest, RefusedModuleTableKeepsTheTarget) {
    const std::string target = Path("mod.ccl");
    const std::string old(100000, 'x');
    WriteText(target, old);
    CCLmBuildEntry* t = AllocCCLmTable(2);
    SetCCLmEntry(t, 0, "a.txt", "abc", 3);
    t[1] = t[0];
    t[1].storedSize = 0xFFFFFF00u;  // the file would pass 4 GB
    EXPECT_EQ(WriteCCLmFile(t, 2, target.c_str()), 0);
    t[1].storedSize = 0;
    FreeCCLmTable(t, 2);
    EXPECT_EQ(ReadAll(target), old);
}

// A writer killed half-way leaves the previous file whole.
TEST_F(FileWriteTest, KilledWriterLeavesThePreviousFile) {
    const std::string target = Path("save.dat");
    const std::string old(50000, 'o');
    WriteText(target, old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies after the first megabyte is down.
        plat::SetWriteFailureHook([](int64_t written, size_t) {
            if (written >= (1 << 20)) raise(SIGKILL);
            return true;
        });
        CSafeFile f;
        if (!f.Open(target.c_str(), "wb")) _exit(2);
        std::vector<uint8_t> chunk(1 << 16, 'n');
        for (int i = 0; i < 64; ++i) f.Write(chunk.data(), 1, static_cast<int>(chunk.size()));
        f.Close();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(target), old);
}

// Shutdown waits for a save still being written, and handles still open go
// on reading without the windows it frees.
TEST_F(FileWriteTest, ShutdownWaitsForWritesAndDetachesHandles) {
    const std::vector<uint8_t> data = Pattern(100000, 3);
    ASSERT_TRUE(fixtures::WriteBytes(Path("r.bin"), data));
    CSafeFile open;
    ASSERT_EQ(open.Open(Path("r.bin").c_str(), "rb"), 1);
    ASSERT_EQ(open.buffered, 1);
    std::vector<uint8_t> got(100);
    ASSERT_EQ(open.Read(got.data(), 1, 100), 100);

    // A slow disk: the write takes a while.
    plat::SetWriteFailureHook([](int64_t, size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    });
    testsupport::OnExit noHook([] { plat::SetWriteFailureHook(nullptr); });
    const std::string target = Path("late.sav");
    std::vector<uint8_t> save(300000, 's');
    ASSERT_EQ(WriteAsync(target.c_str(), save.data(), static_cast<int>(save.size()), "wb", nullptr), 0);
    FileSystemEnd();
    plat::SetWriteFailureHook(nullptr);
    EXPECT_EQ(ReadAll(target).size(), save.size());
    EXPECT_EQ(open.window, nullptr);
    EXPECT_EQ(open.buffered, 0);

    FileSysBuffersInit();
    // The windows are new memory that another handle fills.
    CSafeFile other;
    ASSERT_EQ(other.Open(Path("r.bin").c_str(), "rb"), 1);
    ASSERT_EQ(other.Read(got.data(), 1, 100), 100);
    ASSERT_EQ(open.Read(got.data(), 1, 100), 100);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 100, 100));
    EXPECT_EQ(open.Tell(), 200);
    open.Close();
    other.Close();
}

// With every read window held, the pack handle reads unbuffered; members
// still read on and keep their positions.
TEST_F(FileWriteTest, PackMembersReadWithoutAWindow) {
    const std::vector<uint8_t> member = Pattern(6144, 8);
    ASSERT_TRUE(fixtures::WritePack(dir, {{"a.bin", member}, {"b.bin", Pattern(3000, 2)}}));
    ASSERT_TRUE(fixtures::WriteBytes(Path("filler.bin"), Pattern(100, 1)));
    CSafeFile holders[kSafeFileWindowCount];
    for (CSafeFile& h : holders) ASSERT_EQ(h.Open(Path("filler.bin").c_str(), "rb"), 1);
    plat::AlertSink alerts;
    ASSERT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);
    for (CSafeFile& h : holders) h.Close();

    CSafeFile a, b;
    ASSERT_EQ(a.Open(Path("a.bin").c_str(), "rb"), 1);
    ASSERT_EQ(b.Open(Path("b.bin").c_str(), "rb"), 1);
    std::vector<uint8_t> got(6144);
    ASSERT_EQ(a.Read(got.data(), 1, 100), 100);
    EXPECT_EQ(a.Tell(), 100);
    std::vector<uint8_t> other(50);
    ASSERT_EQ(b.Read(other.data(), 1, 50), 50);  // moves the shared handle
    ASSERT_EQ(a.Read(got.data() + 100, 1, 6044), 6044);
    EXPECT_EQ(got, member);
    EXPECT_EQ(a.Tell(), 6144);
    EXPECT_EQ(a.Seek(-44, 2), 0);
    ASSERT_EQ(a.Read(got.data(), 1, 100), 44);
    EXPECT_EQ(0, std::memcmp(got.data(), member.data() + 6100, 44));
    a.Close();
    b.Close();
}

}  // namespace

namespace {

// With the heap used up, WriteAsync says which of its two blocks it could not get.
TEST_F(FileWriteTest, WriteAsyncReportsExhaustion) {
    plat::AlertSink alerts;
    std::vector<void*> held;
    void* spare = nullptr;
    for (uint32_t size = 1u << 26; size >= 16; size /= 2) {
        while (void* p = CoreMallocBack(size)) {
            held.push_back(p);
            if (size == 1024 && !spare) spare = p;
        }
    }
    const std::string target = Path("never.sav");
    const std::vector<uint8_t> data(1 << 20, 'd');
    EXPECT_EQ(WriteAsync(target.c_str(), data.data(), 4, "wb", nullptr), 64);
    EXPECT_EQ(alerts.CountOf("writeasync memtarin\n"), 1u);
    // Room for the request but not for the copy of the data.
    ASSERT_NE(spare, nullptr);
    CoreFree(spare);
    held.erase(std::find(held.begin(), held.end(), spare));
    EXPECT_EQ(WriteAsync(target.c_str(), data.data(), static_cast<int>(data.size()), "wb", nullptr), 64);
    EXPECT_EQ(alerts.CountOf("writeasync_buf memtarin\n"), 1u);
    for (void* p : held) CoreFree(p);
    WaitWriteAsync();
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
