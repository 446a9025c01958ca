// Read requests of the request pool, and the formatted print against the C library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/filecache.h"
#include "core/filesystem.h"
#include "fixtures/file_layer.h"
#include "libmisc/libcpu.h"
#include "libmisc/util.h"
#include "platform/alert.h"

namespace {

using filetest::StartFileLayer;

// Checks pooled read requests, single reads, background writes, formatted printing and a few small
// core calls. The reads are checked straight after the call, since their state and callback are
// already settled when it returns; writes must be waited for before their file or result is looked
// at. Tests that touch files start the file layer first, and pool tests create the pool before
// adding requests and release it at the end. Text results are compared with snprintf, or with
// fixed strings where the size prefixes differ from the C library's.
std::string TempFile(const std::string& text) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/asyncTest_XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a writable copy ending in
    // a zero byte.
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return std::string();
    std::FILE* f = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return std::string(buf.data());
}

TEST(AsyncRequest, BufferStartAndClear) {
    StartFileLayer();
    ASSERT_EQ(CAsyncMgr::CreatePool(64), 1);
    AsyncRequest* r = CAsyncMgr::AddRequest();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->title, "");
    EXPECT_EQ(r->state, 0);
    EXPECT_EQ(r->Start("x.txt", 1), 0);  // no buffer yet
    EXPECT_EQ(r->state, 0);

    ASSERT_NE(r->AllocBuffer(4), nullptr);
    EXPECT_EQ(r->capacity, 16);
    EXPECT_EQ(r->state, AsyncRequest::kIdle);
    // The return value only says that the request was taken. The missing file shows in the state.
    EXPECT_EQ(r->Start("/nowhere/Missing_File.DAT", 7), 1);
    EXPECT_EQ(r->state, AsyncRequest::kFailed);
    EXPECT_EQ(r->userValue, 7);
    // The title is the lower-cased file name without its folder, so long names with the same first
    // 11 characters look alike here.
    EXPECT_STREQ(r->title, "missing_fil");  // 11 characters kept

    std::string path = TempFile("0123456789abcdefXYZ");
    ASSERT_FALSE(path.empty());
    // The failed request is used again with its old buffer; no Clear is needed in between.
    EXPECT_EQ(r->Start(path.c_str(), 9), 1);
    EXPECT_EQ(r->state, AsyncRequest::kDone);
    // The file has 19 characters and fills all 16 bytes, leaving no room for a terminator, hence
    // the explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->buffer), 16), "0123456789abcdef");  // capacity bounds the read
    // Clear gives up the buffer but the request stays in the pool; it is Delete that brings the
    // count to 0.
    r->Clear();
    EXPECT_EQ(r->buffer, nullptr);
    EXPECT_EQ(r->capacity, 0);
    EXPECT_EQ(r->state, AsyncRequest::kIdle);
    r->Release();  // nothing held: nothing happens
    r->Delete();
    EXPECT_EQ(CAsyncMgr::Count(), 0);
    std::remove(path.c_str());
    CAsyncMgr::ReleasePool();
}

TEST(AsyncRequest, PoolRefusesThe65thRequest) {
    StartFileLayer();
    ASSERT_EQ(CAsyncMgr::CreatePool(64), 1);
    for (int i = 0; i < 64; ++i) ASSERT_NE(CAsyncMgr::AddRequest(), nullptr);
    // Set up after the pool is full, so the one alert counted comes from the refused request.
    plat::AlertSink alerts;
    EXPECT_EQ(CAsyncMgr::AddRequest(), nullptr);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    // One request still holds a buffer when the pool is released, and the count must drop to 0 all
    // the same.
    CAsyncMgr::At(10)->AllocBuffer(100);
    CAsyncMgr::ReleasePool();
    EXPECT_EQ(CAsyncMgr::Count(), 0);
}

// Every field starts at -1, a value no check expects, so a callback that did not run cannot pass
// for a result of 0.
struct CallbackRecord {
    int opened = -1, bytes = -1, request = -1, user = -1;
};
CallbackRecord g_record;
void Record(int opened, int bytes, int request, int user) { g_record = {opened, bytes, request, user}; }

TEST(AsyncRead, ReportsThroughStatusStateAndCallback) {
    StartFileLayer();
    // Neither result code is 5, so the -1 below must have been written by the read.
    int status = 5;
    int r = AsyncRead("/nowhere/none.bin", nullptr, 0, &status, Record, 33);
    EXPECT_EQ(status, -1);
    // The same failure reads as -1 in the caller's status and as 255 in the request state.
    EXPECT_EQ(ReadRequestState(r), 255);
    EXPECT_EQ(g_record.opened, 0);
    EXPECT_EQ(g_record.bytes, 0);
    EXPECT_EQ(g_record.request, r);
    EXPECT_EQ(g_record.user, 33);

    std::string path = TempFile("hello");
    char buf[8] = {};
    int r2 = AsyncRead(path.c_str(), buf, 8, &status, Record, 1);
    // Request numbers go up by one and wrap round at kReadRequestCount, so an old number comes to
    // name a newer request.
    EXPECT_EQ(r2, (r + 1) % kReadRequestCount);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadRequestState(r2), 1);
    EXPECT_EQ(g_record.bytes, 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(ReadAhead(path.c_str(), 0, Record, 2), 1);
    EXPECT_EQ(g_record.opened, 1);
    std::remove(path.c_str());
}

TEST(AsyncReadThreads, WriteAsyncWritesACopyOnAWorker) {
    StartFileLayer();
    std::string path = TempFile("");
    // Neither "_dir" nor "sub" exists yet, so the writer has to create both folders.
    std::string target = path + "_dir/sub/out.bin";
    std::string data = "written";
    // Static, so the lambda can reach it without a capture, and atomic because a worker sets it
    // while this thread reads it.
    static std::atomic<int> result{-1};
    EXPECT_EQ(WriteAsync(target.c_str(), data.data(), static_cast<int>(data.size()), "wb",
                         [](int r) { result = r; }),
              0);
    data.assign("changed");  // the worker wrote its own copy
    WaitWriteAsync();
    EXPECT_EQ(result.load(), 0);  // the save writer's result: written
    // Mode "ab" adds to the file just written, and a null callback is allowed.
    EXPECT_EQ(WriteAsync(target.c_str(), "+", 1, "ab", nullptr), 0);
    WaitWriteAsync();
    std::FILE* f = std::fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    // Asks for 16 bytes and gets 7 + 1 = 8; the zeroed array ends the text.
    EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 8u);
    std::fclose(f);
    EXPECT_STREQ(buf, "written+");
    std::string cmd = "rm -rf '" + path + "' '" + path + "_dir'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class... Args>
void ExpectLikeSnprintf(const char* format, Args... args) {
    char mine[512], theirs[512];
    // With no zero bytes beforehand, the comparison passes only if the formatter writes its own
    // terminator.
    std::memset(mine, 'x', sizeof(mine));
    int n = FormatText(mine, format, args...);
    int m = std::snprintf(theirs, sizeof(theirs), format, args...);
    EXPECT_EQ(n, m) << format;
    EXPECT_STREQ(mine, theirs) << format;
}
#pragma GCC diagnostic pop

// The original platform's size prefixes, which the compiler's format check does not know.
int FormatUnchecked(char* destination, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The limit of 64 is fixed here, so the destination must have at least that many bytes.
    int n = FormatTextV(destination, 64, format, args);
    va_end(args);
    return n;
}

TEST(FormatText, MatchesTheCLibrary) {
    char out[64];
    EXPECT_EQ(FormatText(out, "%d/%s", 7, "ab"), 4);
    EXPECT_STREQ(out, "7/ab");
    EXPECT_EQ(FormatText(out, "%5.2f%%", 3.14159), 6);
    EXPECT_STREQ(out, " 3.14%");
    // The I64 prefix takes an 8-byte integer, and the next argument stays in place.
    EXPECT_EQ(FormatUnchecked(out, "%I64d,%d", static_cast<int64_t>(1) << 40, 5), 15);
    EXPECT_STREQ(out, "1099511627776,5");
    FormatUnchecked(out, "%I64x|%I32d|%Iu", static_cast<uint64_t>(0xABCDEF0123ull), 12, static_cast<size_t>(99));
    EXPECT_STREQ(out, "abcdef0123|12|99");
    // long is 32 bits there: l takes a 32-bit argument, only ll and I64 take 8 bytes.
    FormatUnchecked(out, "%ld|%lu|%lx|%lld|%ld", int32_t(-5), uint32_t(4000000000u), int32_t(-1),
                    int64_t(-12345678901ll), int32_t(7));
    // The final 7 follows an 8-byte argument, so it comes out right only if each size before it
    // was taken correctly.
    EXPECT_STREQ(out, "-5|4000000000|ffffffff|-12345678901|7");
    FormatUnchecked(out, "%5.1lf|%ls", 2.5, L"w");
    EXPECT_STREQ(out, "  2.5|w");

    ExpectLikeSnprintf("plain text");
    ExpectLikeSnprintf("%%");
    ExpectLikeSnprintf("%-8s|%8s|%.2s", "ab", "cd", "efgh");
    ExpectLikeSnprintf("%03d %+d % d %x %X %o %u", 7, 8, 9, 255, 255, 8, 4000000000u);
    // The short forms cut their arguments: 70000 prints as 70000 - 65536 = 4464 and 300 as 300 -
    // 256 = 44.
    ExpectLikeSnprintf("%lld %llx %hd %hhu", -12345678901234ll, 0xFFFFFFFFFFull, 70000, 300);
    ExpectLikeSnprintf("%e %E %g %G %a", 12345.678, 0.000123, 1e20, 1e-5, 1.5);
    // Each star takes an int from the arguments: 42 in width 6, then 2.718 left-aligned in width
    // 9.
    ExpectLikeSnprintf("%*d|%-*.*f", 6, 42, 9, 3, 2.71828);
    ExpectLikeSnprintf("%c%c%c", 'a', 'b', 'c');
    ExpectLikeSnprintf("%s=%d, %s=%.1f", "hp", 100, "rate", 0.25);

    char small[6];
    // Returns the full length of 11 even though only 5 characters and the terminator fit.
    EXPECT_EQ(FormatTextN(small, sizeof(small), "%s", "overflowing"), 11);
    EXPECT_STREQ(small, "overf");
}

TEST(CoreUtilities, FixedAnswersAndCopies) {
    // The clock cannot be changed: the call reports 0, yet the clock still reads 222.
    EXPECT_EQ(SetCpuClock(333), 0);
    EXPECT_EQ(GetCpuClock(), 222);
    EXPECT_EQ(SetCoreMode(2), 2);
    // An unknown mode is ignored and the current one, 2, is returned.
    EXPECT_EQ(SetCoreMode(7), 2);
    EXPECT_EQ(GetCoreMode(), 2);
    EXPECT_EQ(SetCoreMode(0), 0);
    char text[] = "abcdefgh";
    // A plain forward byte copy would reread bytes it had just written and give "abababah".
    CoreMemCopy(text + 2, text, 5);  // overlapping
    EXPECT_STREQ(text, "ababcdeh");
    DebugPrint("%d", 1);
}

}  // namespace
