#pragma once
// Glyph cells of the TrueType font: one 32 x 32 cell of 2-bit coverage per
// UTF-16 code, rasterised on first use and kept for the run. A line's new
// glyphs are rasterised by the drawing thread and a few glyph workers side by
// side, each worker with a face and font library of its own; the cells are
// the same whichever thread makes them.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/font.h"

struct GlyphMetrics {
    int8_t top;      // cell row where the bitmap starts (ascender - bitmap top)
    int8_t left;     // cell column where the bitmap starts (left bearing)
    uint8_t width;   // rendered bitmap size
    uint8_t height;
};
static_assert(sizeof(GlyphMetrics) == 4);

struct GlyphCell {
    const uint8_t* cell;  // 32 rows of 8 bytes; pixel x of a row in bits 2(x%4).. of byte x/4
    GlyphMetrics metrics;
};

class GlyphRenderer {
public:
    static constexpr int kCellBytes = 256;
    static constexpr int kCodes = 65536;
    static constexpr int kHalfWidth = 16;  // columns of a cell that the codes 32..127 may use

    // Opens the font at fontPath; when that fails, the system's CJK font.
    // Without either, raises the alert and returns false (every cell then
    // stays empty). The size argument is not used: cells are made at 32 pixels.
    bool Init(const std::string& fontPath, int size);
    // Starts opening the font at fontPath (or the system's) on a thread of
    // its own: finding the system font and opening it take tens of
    // milliseconds that the caller spends on other work meanwhile. The next
    // Init with the same path takes the face it opened; nothing else reads
    // it before.
    void InitAsync(const std::string& fontPath);
    void Release();
    ~GlyphRenderer();
    bool IsReady() const { return ready_ != nullptr; }

    // The code's cell and metrics, made on first use. A glyph the rasteriser
    // cannot make stays an empty cell.
    int GetGlyph(uint16_t code, GlyphCell* out);
    // Makes the cells of those codes that have none yet, the new glyphs of a
    // line shared among the glyph workers and the calling thread: the same
    // cells GetGlyph would make one by one, in the same slots.
    void MakeGlyphs(const uint16_t* codes, size_t count);

    // Threads besides the caller that render glyphs, each through a face of
    // its own (the font library's objects are not shared between threads).
    // Taken at the next Init; at most kMaxWorkers, -1 (the default) one
    // fewer than the cores.
    static constexpr int kMaxWorkers = 3;
    void SetWorkerCount(int workers);
    int WorkerCount() const { return int(workers_.size()); }
    // Waits until every worker has opened its face (or failed to) and
    // returns how many are ready. Nothing needs to wait: a worker still
    // opening its face leaves the glyphs to the others meanwhile.
    int WaitForWorkers();
    // Processor time the glyph workers have taken so far, in ms.
    double WorkerCpuMs() const;

    // Number of glyphs rasterised so far (a code is rasterised once).
    uint32_t RasterisedCount() const { return rasterised_; }

    // Pixel value (0..3) of a cell.
    static int CellPixel(const uint8_t* cell, int x, int y) { return (cell[y * 8 + x / 4] >> ((x % 4) * 2)) & 3; }

    static GlyphRenderer& Instance();

private:
    static constexpr int kChunkCells = 256;  // cells are handed out in chunks of 64 KB
    struct FreeBlock {
        void operator()(uint8_t* p) const;
    };
    // A face opened, tried in Init's order, and made ready for its first
    // glyph; false (and error) when neither font opens.
    static bool OpenFace(const std::string& fontPath, plat::FontFace* face, std::string* error);
    static void WarmFace(plat::FontFace* face);
    // Rasterises a code into its (zeroed) cell; false when the rasteriser fails.
    static bool RenderCell(const plat::FontFace& face, int32_t ascender, uint16_t code, uint8_t* cell,
                           GlyphMetrics* m);
    // A slot for a code without one (its ready bit set): its cell, or null
    // when no memory is left.
    uint8_t* NewSlot(uint16_t code, uint32_t* slot);
    void JoinOpener();
    void StartWorkers();
    void StopWorkers();
    void WorkerMain(int32_t ascender);
    std::unique_ptr<plat::FontFace> face_;
    // The face InitAsync opens, for the path it was given.
    std::thread opener_;
    std::unique_ptr<plat::FontFace> pendingFace_;
    std::string pendingPath_, pendingError_;
    bool pendingOpened_ = false;
    // Cells in the order their glyphs were first asked for: a page of new
    // glyphs fills a few chunks instead of faulting in a memory page per
    // glyph of a table indexed by code.
    std::vector<std::unique_ptr<uint8_t[], FreeBlock>> chunks_;
    std::vector<GlyphMetrics> metrics_;  // by slot
    std::unique_ptr<uint16_t[]> slot_;   // by code, valid where ready_ is set
    std::unique_ptr<uint8_t[]> ready_;
    int32_t ascender_ = 0;
    uint32_t rasterised_ = 0;

    // The glyph workers and the line they share. state_ is the line's
    // number (high 32 bits), its job count and the next job to hand out (16
    // bits each): a thread takes a job by moving it on. A job's tag is its
    // line's number and where it stands: open, being written (by the thread
    // that rendered it, after it claimed the writing), done, or taken over
    // by the drawing thread from a worker that was too slow. Only the thread
    // whose claim won writes the cell and results; the drawing thread reads
    // them once every job of the line is done or taken over.
    enum : uint64_t { kOpen = 0, kWriting = 1, kDone = 2, kTakenOver = 3 };
    static constexpr uint64_t Tag(uint64_t line, uint64_t stage) { return line << 2 | stage; }
    struct Job {
        std::atomic<uint64_t> tag{0};
        std::atomic<uint16_t> code{0};
        std::atomic<uint8_t*> cell{nullptr};
        GlyphMetrics metrics{};
        bool made = false;
    };
    static constexpr int kMaxJobs = 1024;         // codes of the longest line
    static constexpr int kLookForMicros = 500;    // how long an idle worker looks for the next line
    static constexpr int kTakeOverMicros = 200;   // a glyph takes 10-30 us
    void TakeJobs(const plat::FontFace& face, int32_t ascender);
    void WakeOne();
    int workersWanted_ = -1;  // -1: one fewer than the cores, at most kMaxWorkers
    std::vector<std::thread> workers_;
    std::unique_ptr<Job[]> jobs_;
    struct NewCell {
        uint16_t code;
        uint32_t slot;
        uint8_t* cell;
    };
    std::vector<NewCell> newCells_;  // the line's new cells, drawing thread only
    std::atomic<uint64_t> state_{0};
    std::atomic<int> sleepers_{0};  // workers asleep on work_ (under mutex_)
    std::atomic<bool> stopping_{false};
    std::atomic<int> workersReady_{0};  // readyWorkers_, read by the drawing thread without the lock
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    int readyWorkers_ = 0, settledWorkers_ = 0;  // faces opened; tried (under mutex_)
    bool stop_ = false;                          // under mutex_
};
