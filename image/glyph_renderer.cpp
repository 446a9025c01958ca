#include "image/glyph_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pthread.h>

#include "platform/alert.h"

GlyphRenderer& GlyphRenderer::Instance() {
    static GlyphRenderer renderer;
    return renderer;
}

void GlyphRenderer::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

GlyphRenderer::~GlyphRenderer() {
    JoinOpener();
    StopWorkers();
}

void GlyphRenderer::WarmFace(plat::FontFace* face) {
    // The face's first glyph runs the font's set-up programs for the size,
    // and the first ideograph grows the loader's buffers to their size:
    // done here, the first page of text does not pay for either.
    plat::GlyphBitmap warm;
    face->Render(' ', &warm);
    face->Render(0x9F98, &warm);
}

bool GlyphRenderer::OpenFace(const std::string& fontPath, plat::FontFace* face, std::string* error) {
    if (!face->Open(fontPath, 32, error)) {
        const plat::FontChoice system = plat::FindCjkFont();
        if (system.path.empty() || !face->Open(system.path, 32, error, system.index)) return false;
    }
    WarmFace(face);
    return true;
}

void GlyphRenderer::JoinOpener() {
    if (opener_.joinable()) opener_.join();
}

void GlyphRenderer::InitAsync(const std::string& fontPath) {
    JoinOpener();
    pendingFace_ = std::make_unique<plat::FontFace>();
    pendingPath_ = fontPath;
    pendingError_.clear();
    pendingOpened_ = false;
    opener_ = std::thread([this] { pendingOpened_ = OpenFace(pendingPath_, pendingFace_.get(), &pendingError_); });
}

bool GlyphRenderer::Init(const std::string& fontPath, int /*size*/) {
    Release();
    std::string error;
    std::unique_ptr<plat::FontFace> face;
    bool opened = false;
    if (pendingFace_ && pendingPath_ == fontPath) {
        face = std::move(pendingFace_);
        opened = pendingOpened_;
        error = pendingError_;
    } else {
        face = std::make_unique<plat::FontFace>();
        opened = OpenFace(fontPath, face.get(), &error);
    }
    pendingFace_.reset();
    if (!opened) {
        plat::Alert(error.empty() ? "FT_New_Face failed (there is probably a problem with your font file)"
                                  : error.c_str());
        return false;
    }
    face_ = std::move(face);
    ascender_ = face_->Ascender();
    ready_ = std::make_unique<uint8_t[]>(kCodes / 8);
    slot_.reset(new uint16_t[kCodes]);
    metrics_.reserve(kChunkCells);
    rasterised_ = 0;
    StartWorkers();
    return true;
}

void GlyphRenderer::Release() {
    // A face still being opened is kept for the Init that asks for it.
    JoinOpener();
    // The workers' faces share the file's mapping with face_: they go first.
    StopWorkers();
    face_.reset();
    chunks_.clear();
    metrics_ = {};
    slot_.reset();
    ready_.reset();
}

void GlyphRenderer::SetWorkerCount(int workers) { workersWanted_ = workers < 0 ? -1 : std::min(workers, kMaxWorkers); }

int GlyphRenderer::WaitForWorkers() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return settledWorkers_ == int(workers_.size()); });
    return readyWorkers_;
}

double GlyphRenderer::WorkerCpuMs() const {
    double ms = 0;
    for (const std::thread& t : workers_) {
        clockid_t clock{};
        timespec ts{};
        if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
            clock_gettime(clock, &ts) == 0)
            ms += double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
    }
    return ms;
}

void GlyphRenderer::StartWorkers() {
    int n = workersWanted_;
    if (n < 0) n = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, kMaxWorkers);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        readyWorkers_ = settledWorkers_ = 0;
        workersReady_.store(0);
    }
    if (n == 0) return;
    if (!jobs_) jobs_ = std::make_unique<Job[]>(kMaxJobs);
    stopping_.store(false);
    const int32_t ascender = ascender_;
    for (int i = 0; i < n; ++i) workers_.emplace_back([this, ascender] { WorkerMain(ascender); });
}

void GlyphRenderer::StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        stopping_.store(true);
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    workersReady_.store(0);
}

namespace {
void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

void GlyphRenderer::TakeJobs(const plat::FontFace& face, int32_t ascender) {
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t count = uint32_t(s >> 16) & 0xFFFF, next = uint32_t(s) & 0xFFFF;
        if (next >= count) return;
        // The job is this thread's once the state moved on from the one read.
        if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        const uint64_t line = s >> 32;
        Job& job = jobs_[next];
        const uint16_t code = job.code.load(std::memory_order_relaxed);
        uint8_t* const cell = job.cell.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A thread that lost its core long enough finds the job taken over
        // and its place given to a later line: it leaves it alone.
        if (job.tag.load(std::memory_order_relaxed) != Tag(line, kOpen)) {
            s = state_.load(std::memory_order_acquire);
            continue;
        }
        uint8_t made[kCellBytes] = {};
        GlyphMetrics m{};
        const bool ok = RenderCell(face, ascender, code, made, &m);
        uint64_t open = Tag(line, kOpen);
        if (job.tag.compare_exchange_strong(open, Tag(line, kWriting), std::memory_order_acquire)) {
            std::memcpy(cell, made, kCellBytes);
            job.metrics = m;
            job.made = ok;
            job.tag.store(Tag(line, kDone), std::memory_order_release);
        }
        s = state_.load(std::memory_order_acquire);
    }
}

void GlyphRenderer::WorkerMain(int32_t ascender) {
    // Opened here, beside the other workers, off the drawing thread; face_
    // is neither replaced nor closed while a worker runs.
    plat::FontFace face;
    const bool opened = face.OpenLike(*face_);
    if (opened) WarmFace(&face);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++settledWorkers_;
        readyWorkers_ += opened;
        workersReady_.store(readyWorkers_, std::memory_order_release);
    }
    finished_.notify_all();
    if (!opened) return;
    // A line laid out after the last look (or with jobs left) is work.
    auto work = [this](uint64_t seen) {
        const uint64_t s = state_.load();
        return (s >> 32) != seen || (s & 0xFFFF) < ((s >> 16) & 0xFFFF);
    };
    for (;;) {
        TakeJobs(face, ascender);
        const uint64_t seen = state_.load(std::memory_order_acquire) >> 32;
        // The next line of a page comes within tens of microseconds: a short
        // look for it spares the wake-up (a system call and an interrupt to
        // this core); then the worker sleeps until a line comes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLookForMicros);
        bool more = false;
        for (int i = 0; !more; ++i) {
            if (stopping_.load(std::memory_order_relaxed)) return;
            more = work(seen);
            if (!more && i % 64 == 63 && std::chrono::steady_clock::now() > until) break;
            Pause();
        }
        if (more) continue;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_.fetch_add(1);
            work_.wait(lock, [&] { return stop_ || work(seen); });
            sleepers_.fetch_sub(1);
            if (stop_) return;
        }
        if (sleepers_.load() > 0) WakeOne();
    }
}

void GlyphRenderer::WakeOne() {
    // Taken and let go, the lock orders this wake-up after a worker that is
    // about to wait has checked the line number.
    { std::lock_guard<std::mutex> lock(mutex_); }
    work_.notify_one();
}

bool GlyphRenderer::RenderCell(const plat::FontFace& face, int32_t ascender, uint16_t code, uint8_t* cell,
                               GlyphMetrics* m) {
    // The cell's 32 x 32 pixels as the rasteriser writes them: its rows
    // from the ascender down, its columns from the pen.
    uint8_t pixels[32 * 32] = {};
    plat::GlyphView bm;
    // Text lays the codes 32..127 in half-width cells of 16 columns: their
    // glyphs are fitted to them, whatever widths the font gives its letters.
    if (!face.RenderInto(code, &bm, pixels, 32, 0, ascender, 32, 32, nullptr, (code >= 32 && code <= 127) ? kHalfWidth : 0))
        return false;
    const int top = ascender - bm.top;
    *m = GlyphMetrics{int8_t(top), int8_t(bm.left), uint8_t(bm.width), uint8_t(bm.rows)};
    // Four pixels to a byte, over the rows the glyph reaches.
    const int r0 = std::max(0, top), r1 = std::min(32, top + bm.rows);
    for (int r = r0; r < r1; ++r) {
        const uint8_t* line = pixels + r * 32;
        uint8_t* row = cell + r * 8;
        for (int k = 0; k < 8; ++k) {
            const uint8_t* p = line + k * 4;
            row[k] = uint8_t((p[0] >> 6) | ((p[1] >> 6) << 2) | ((p[2] >> 6) << 4) | ((p[3] >> 6) << 6));
        }
    }
    return true;
}

uint8_t* GlyphRenderer::NewSlot(uint16_t code, uint32_t* slot) {
    const uint32_t s = uint32_t(metrics_.size());
    if (s % kChunkCells == 0) {
        uint8_t* chunk = static_cast<uint8_t*>(std::calloc(size_t(kChunkCells) * kCellBytes, 1));
        if (!chunk) return nullptr;
        chunks_.emplace_back(chunk);
    }
    metrics_.push_back({});
    slot_[code] = uint16_t(s);
    ready_[code / 8] |= uint8_t(1u << (code % 8));
    *slot = s;
    return chunks_.back().get() + size_t(s % kChunkCells) * kCellBytes;
}

int GlyphRenderer::GetGlyph(uint16_t code, GlyphCell* out) {
    static const uint8_t kEmpty[kCellBytes] = {};
    if (!ready_) {
        *out = GlyphCell{kEmpty, {0, 0, 0, 0}};
        return 1;
    }
    if (ready_[code / 8] & (1u << (code % 8))) {
        const uint32_t s = slot_[code];
        *out = GlyphCell{chunks_[s / kChunkCells].get() + size_t(s % kChunkCells) * kCellBytes, metrics_[s]};
        return 1;
    }
    uint32_t s = 0;
    uint8_t* cell = NewSlot(code, &s);
    if (!cell) {
        *out = GlyphCell{kEmpty, {0, 0, 0, 0}};
        return 1;
    }
    // A glyph the rasteriser cannot make keeps its empty cell.
    GlyphMetrics& m = metrics_[s];
    if (RenderCell(*face_, ascender_, code, cell, &m)) ++rasterised_;
    *out = GlyphCell{cell, m};
    return 1;
}

void GlyphRenderer::MakeGlyphs(const uint16_t* codes, size_t count) {
    // GetGlyph makes them as they come when no worker has its face yet.
    if (!ready_ || workersReady_.load(std::memory_order_acquire) == 0) return;
    std::vector<NewCell>& made = newCells_;
    made.clear();
    for (size_t i = 0; i < count && made.size() < size_t(kMaxJobs); ++i) {
        const uint16_t code = codes[i];
        if (ready_[code / 8] & (1u << (code % 8))) continue;  // made before, or earlier in this line
        uint32_t s = 0;
        uint8_t* cell = NewSlot(code, &s);
        if (!cell) break;  // GetGlyph hands out the empty cell for the rest
        made.push_back({code, s, cell});
    }
    const uint32_t n = uint32_t(made.size());
    if (n == 0) return;
    // One new glyph is not worth a worker's wake-up.
    if (n == 1) {
        if (RenderCell(*face_, ascender_, made[0].code, made[0].cell, &metrics_[made[0].slot])) ++rasterised_;
        return;
    }
    // Every job of the last line is done or was taken over: no thread writes
    // them any more, though one may still read a job and find it stale.
    const uint64_t line = (state_.load(std::memory_order_relaxed) >> 32) + 1;
    for (uint32_t i = 0; i < n; ++i) {
        Job& job = jobs_[i];
        job.tag.store(Tag(line, kOpen), std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        job.code.store(made[i].code, std::memory_order_relaxed);
        job.cell.store(made[i].cell, std::memory_order_relaxed);
    }
    state_.store(line << 32 | uint64_t(n) << 16);
    // Workers still looking see the line by themselves. Of those asleep one
    // is woken here and it wakes the next: a wake-up costs the caller tens
    // of microseconds or more (far more in a virtual machine).
    if (sleepers_.load() > 0) WakeOne();
    // The calling thread renders too, with the face that is its own.
    TakeJobs(*face_, ascender_);
    // What is left is a glyph or two being finished by workers. One that
    // takes far longer than a glyph does belongs to a worker that lost its
    // core: the job is taken over rather than waited for.
    const auto since = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < n; ++i) {
        Job& job = jobs_[i];
        for (int k = 0;; ++k) {
            const uint64_t tag = job.tag.load(std::memory_order_acquire);
            if (tag == Tag(line, kDone) || tag == Tag(line, kTakenOver)) break;
            uint64_t open = Tag(line, kOpen);
            if (tag == open && k % 64 == 63 &&
                std::chrono::steady_clock::now() - since > std::chrono::microseconds(kTakeOverMicros) &&
                job.tag.compare_exchange_strong(open, Tag(line, kTakenOver), std::memory_order_acquire)) {
                job.made = RenderCell(*face_, ascender_, made[i].code, made[i].cell, &job.metrics);
                break;
            }
            Pause();
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        if (jobs_[i].made) {
            metrics_[made[i].slot] = jobs_[i].metrics;
            ++rasterised_;
        }
}
