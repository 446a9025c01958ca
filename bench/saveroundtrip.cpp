// A save and a load of the 819,200-byte image through the save utility (the
// checksum trailer, the crash-safe write with its sync and rename, the read
// back and the verify) against a plain write, sync and read of the same
// bytes. Prints milliseconds per round trip and the ratio (goal: under 1.2),
// and the same without the time of the folder syncs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game.h"
#include "bench_support.h"
#include "libmisc/libcpu.h"
#include "menu/saveutil.h"
#include "platform/fs.h"

namespace {

constexpr int kSlot = 3;

std::string Root() {
    static const std::string root = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("saveroundtrip_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return root;
}

std::vector<uint8_t>& Image() {
    static std::vector<uint8_t> image = [] {
        std::vector<uint8_t> v(kSaveImageSize);
        uint32_t s = 1;
        for (auto& b : v) {
            s = s * 214013u + 2531011u;
            b = uint8_t(s >> 16);
        }
        return v;
    }();
    return image;
}

// One save and one load of a fixed slot; false when either fails.
bool UtilityRoundTrip(std::vector<uint8_t>& back) {
    std::vector<uint8_t>& image = Image();
    SaveUtil_StartSave(0, image.data(), int(image.size()), 0, 0, 1, kSlot, 0);
    if (SaveUtil_Update(1) != 2) return false;
    SaveUtil_StartLoad(0, back.data(), int(back.size()), 0, 0, 1, kSlot);
    return SaveUtil_Update(1) == 2;
}

// The same bytes written, synced and read back with the system calls.
bool PlainRoundTrip(std::vector<uint8_t>& back) {
    const std::string path = Root() + "/plain.dat";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::vector<uint8_t>& image = Image();
    bool ok = ::write(fd, image.data(), image.size()) == ssize_t(image.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const int in = ::open(path.c_str(), O_RDONLY);
    if (in < 0) return false;
    ok = ok && ::read(in, back.data(), back.size()) == ssize_t(back.size());
    ::close(in);
    return ok;
}

// The folder syncs (after each file's rename and the slot folder's swap)
// counted apart: the time of the round trip without them is the rest.
void BM_SaveUtilityRoundTrip(benchmark::State& state) {
    std::vector<uint8_t> back(kSaveImageSize);
    const plat::FolderSyncTotals before = plat::GetFolderSyncTotals();
    for (auto _ : state) benchmark::DoNotOptimize(UtilityRoundTrip(back));
    const plat::FolderSyncTotals after = plat::GetFolderSyncTotals();
    const double n = double(state.iterations());
    state.counters["folder_syncs"] = double(after.count - before.count) / n;
    state.counters["folder_sync_ms"] = double(after.nanoseconds - before.nanoseconds) / n * 1e-6;
}
BENCHMARK(BM_SaveUtilityRoundTrip)->Unit(benchmark::kMillisecond);

void BM_PlainRoundTrip(benchmark::State& state) {
    std::vector<uint8_t> back(kSaveImageSize);
    for (auto _ : state) benchmark::DoNotOptimize(PlainRoundTrip(back));
}
BENCHMARK(BM_PlainRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CoreSystemInit();
    SaveUtil_SetRoot(Root().c_str());
    std::vector<uint8_t> back(kSaveImageSize);
    // One checked round trip first: the figures mean nothing if it fails.
    const bool ok = UtilityRoundTrip(back) && std::memcmp(back.data(), Image().data(), back.size() - 8) == 0 &&
                    PlainRoundTrip(back);
    const bool ran = benchsupport::RunBenchmarks(&argc, argv, [ok](const benchsupport::Runs& runs) {
        const double a = runs.Seconds("BM_SaveUtilityRoundTrip"), b = runs.Seconds("BM_PlainRoundTrip");
        const double syncs = runs.Counter("BM_SaveUtilityRoundTrip", "folder_syncs"),
                     folder = runs.Counter("BM_SaveUtilityRoundTrip", "folder_sync_ms") * 1e-3;
        if (a > 0 && b > 0) {
            std::printf("save and load of %u bytes: save utility %.2f ms, plain write, sync and read %.2f ms, ratio %.2f%s\n",
                        unsigned(kSaveImageSize), a * 1e3, b * 1e3, a / b, ok ? "" : " (a round trip failed)");
            // The syncs of the folder keep a finished save on disk through a
            // power cut; they stay, and their share is shown beside the rest.
            std::printf("of which %.0f folder syncs %.2f ms; without them %.2f ms, ratio %.2f\n", syncs, folder * 1e3,
                        (a - folder) * 1e3, (a - folder) / b);
        }
    });
    std::error_code ec;
    std::filesystem::remove_all(Root(), ec);
    return ran && ok ? 0 : 1;
}
