// The device: callers' threads validate, keep the state shadows that Get*
// answers from, and queue GL work; one device thread owns the GL context and
// replays the queue in order.
//
// This file: the command queue, the device's life (creation, exit, lost
// device and reset) and the frame calls. Resources, states and draws have
// their own files.
#include "platform/gpu_device.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/gpu_device_impl.h"
#include "platform/leakcheck.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace plat::gpu {

// ---------------------------------------------------------------- queue

static_assert(alignof(std::max_align_t) >= 16, "command blocks are aligned by malloc");

// Each block is walked by the sizes Commit stored in its nodes; passing false to run disposes of a
// command without carrying it out. Both chains are freed afterwards, the waiting one and the
// spares.
CommandQueue::~CommandQueue() {
    // Commands that never ran (no thread took them) are destroyed unrun.
    for (Block* b = head_; b; b = b->next)
        for (size_t at = 0; at < b->used;) {
            auto* n = reinterpret_cast<Node*>(b->bytes() + at);
            at += n->size;
            n->run(n, false);
        }
    FreeBlocks(head_);
    FreeBlocks(spare_);
}

// Header and payload share one malloc, with the Block constructed in place at its front. Such a
// block has to go back through FreeBlocks, which pairs the destructor with free; delete would not
// match.
CommandQueue::Block* CommandQueue::NewBlock(size_t capacity) {
    void* p = std::malloc(kHeader + capacity);
    if (!p) throw std::bad_alloc();
    Block* b = new (p) Block;
    b->capacity = capacity;
    return b;
}

// Frees the whole chain that starts at b, so a caller that wants to drop a single block must clear
// its next first. Null is fine and does nothing.
void CommandQueue::FreeBlocks(Block* b) {
    while (b) {
        Block* next = b->next;
        b->~Block();
        std::free(b);
        b = next;
    }
}

// Hands out room at the end of the tail block but does not count it yet: the caller builds its
// command there and then calls Commit. The lock has to stay held between the two calls, because
// reserved_ and the tail's used belong to whoever is pushing. Null means that the device thread
// has ended and the command cannot be queued.
void* CommandQueue::Reserve(std::unique_lock<std::mutex>& l, size_t size) {
    if (finished_) return nullptr;  // the thread is gone (process exit): nothing runs any more
    // Holds back callers that outrun the device thread. pending_ counts commands not yet taken and
    // drops to zero when Run takes a batch, so a full batch may be running while another one
    // fills.
    space_.wait(l, [&] { return pending_ < kMaxPending || finished_; });
    if (finished_) return nullptr;
    // Rounds up so that the next node starts aligned too. With a kAlign of 16, for instance, 40
    // bytes would take 48.
    size = (size + kAlign - 1) / kAlign * kAlign;
    // A command is never split over two blocks. When the rest of the tail is too short it stays
    // unused, and readers stop at used.
    if (!tail_ || tail_->capacity - tail_->used < size) {
        Block* b = nullptr;
        // Spare blocks all have a capacity of kBlockBytes, so a larger command gets a block of its
        // own, made to its size.
        if (size <= kBlockBytes && spare_) {
            b = spare_;
            spare_ = b->next;
            --spareCount_;
            b->next = nullptr;
            b->used = 0;
        } else {
            b = NewBlock(std::max(size, kBlockBytes));
        }
        (tail_ ? tail_->next : head_) = b;
        tail_ = b;
    }
    // Kept for Commit, which writes it into the node as the step to the next one.
    reserved_ = size;
    return tail_->bytes() + tail_->used;
}

// Makes the reserved command visible to Run and returns its sequence number for WaitDone. Numbers
// are stepped before use, so the number is also the count of commands pushed up to and including
// this one. The lock is released on return.
uint64_t CommandQueue::Commit(std::unique_lock<std::mutex>& l, void* at) {
    static_cast<Node*>(at)->size = reserved_;
    tail_->used += reserved_;
    ++pending_;
    const uint64_t seq = ++pushed_;
    // Unlocking before the notify spares the woken thread from blocking at once on the mutex. One
    // wake-up is enough, since a single thread runs the queue.
    l.unlock();
    work_.notify_one();
    return seq;
}

uint64_t CommandQueue::Pushed() {
    std::lock_guard<std::mutex> l(m_);
    return pushed_;
}

// Returns once the command with this number has run, or once the thread has ended. completed_
// moves on by whole batches, so the wait can last until the rest of the command's batch is done. A
// sequence of 0 is met at once.
void CommandQueue::WaitDone(uint64_t sequence) {
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [&] { return completed_ >= sequence || finished_; });
}

// Only asks for the end: Run still carries out what is queued before it leaves, and the caller has
// to join the thread itself. The flag is set under the lock so that Run cannot miss it between
// testing its condition and going to sleep.
void CommandQueue::Stop() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    work_.notify_all();
}

// The device thread's loop. It takes the whole chain of blocks under the lock and runs it
// unlocked, so callers can go on queueing while GL works.
void CommandQueue::Run() {
    for (;;) {
        Block* batch = nullptr;
        size_t n = 0;
        {
            std::unique_lock<std::mutex> l(m_);
            work_.wait(l, [&] { return stop_ || pending_ != 0; });
            // Reached with nothing pending only after Stop, so the queue is always drained first.
            // Setting finished_ frees the threads waiting in WaitDone and Reserve, which nothing
            // else would wake any more.
            if (pending_ == 0) {
                finished_ = true;
                l.unlock();
                done_.notify_all();
                space_.notify_all();
                return;
            }
            batch = head_;
            // With the chain detached, new commands start a fresh block, and this batch can be
            // read without the lock.
            head_ = tail_ = nullptr;
            n = pending_;
            pending_ = 0;
        }
        space_.notify_all();
        for (Block* b = batch; b; b = b->next)
            for (size_t at = 0; at < b->used;) {
                auto* node = reinterpret_cast<Node*>(b->bytes() + at);
                at += node->size;  // read first: running destroys the command
                node->run(node, true);
            }
        {
            std::lock_guard<std::mutex> l(m_);
            // Counted after the whole batch has run. Commands run in the order they were pushed,
            // so completed_ >= n means that command n and all before it are done.
            completed_ += n;
            // Blocks of the usual size are kept for the next commands.
            while (batch) {
                Block* next = batch->next;
                // Oversized blocks are freed rather than kept, because Reserve takes any spare to
                // hold kBlockBytes. Their used count is reset there, not here.
                if (batch->capacity == kBlockBytes && spareCount_ < kSpareBlocks) {
                    batch->next = spare_;
                    spare_ = batch;
                    ++spareCount_;
                } else {
                    // Cut loose first, or FreeBlocks would free the rest of the batch along with
                    // it.
                    batch->next = nullptr;
                    FreeBlocks(batch);
                }
                batch = next;
            }
        }
        done_.notify_all();
    }
}

// Must run on the device thread with the context current, and before any other GL work of the
// device.
void DeviceImpl::BkInit() {
    bk.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    // Clearing a texture directly is core from GL 4.4, which epoxy reports as 44; older contexts
    // may still offer it as an extension.
    bk.clearTexture = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
    glGenFramebuffers(1, &bk.fbo);
    glGenFramebuffers(1, &bk.readFbo);
    glGenFramebuffers(1, &bk.copyFbo);
    glGenVertexArrays(1, &bk.vao);
    // A core profile has no default vertex array and refuses draws without one, so one is bound
    // here.
    glBindVertexArray(bk.vao);
    glGenBuffers(1, &bk.upVbo);
    glGenBuffers(1, &bk.upIbo);
    bk.upVboSize = bk.upVboAt = bk.upIboSize = bk.upIboAt = 0;
    glGenSamplers(kDrawStages, bk.samplers);
    // A bound sampler object overrides the sampling parameters stored in the texture itself.
    for (int i = 0; i < kDrawStages; ++i) glBindSampler(i, bk.samplers[i]);
    // Rows are passed tightly packed. GL's default alignment of 4 would take a row of three 16-bit
    // texels, 6 bytes long, to be 8 bytes and shear the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL starts with dithering on, which may alter colours written to targets of low precision.
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
}

// Needs the context current, so the destructor queues it as a command instead of calling it
// directly.
void DeviceImpl::BkShutdown() {
    for (auto& p : bk.programs)
        if (p.second.id) glDeleteProgram(p.second.id);
    for (auto& s : bk.ffPixelCache) glDeleteShader(s.second);
    for (auto& s : bk.ffVertexCache) glDeleteShader(s.second);
    glDeleteSamplers(kDrawStages, bk.samplers);
    glDeleteBuffers(1, &bk.upVbo);
    glDeleteBuffers(1, &bk.upIbo);
    glDeleteVertexArrays(1, &bk.vao);
    glDeleteFramebuffers(1, &bk.fbo);
    glDeleteFramebuffers(1, &bk.readFbo);
    glDeleteFramebuffers(1, &bk.copyFbo);
}

// ---------------------------------------------------------------- device

// Live devices, so that a process ending with one alive first stops its
// thread: GL work running on while the driver's exit handlers tear it down
// crashes.
namespace {
// Guards both the list and the registration count.
std::mutex g_liveMutex;
// Not owning. A device enters at the end of a successful Create and leaves at the start of its
// destructor.
std::vector<DeviceImpl*> g_live;
int g_exitRegistrations = 0;

// Runs what is queued, then ends the thread; the GL objects go with the process.
void StopAtExit(DeviceImpl* d) {
    // The handler may be registered many times; once the thread has been joined, later runs stop
    // here.
    if (!d->thread.joinable()) return;
    d->queue.Stop();
    d->thread.join();
    // A destructor that still runs later then skips deleting the context, and the joined thread
    // makes it skip the GL shutdown as well.
    d->context = nullptr;  // the driver is going away with the process
}

void StopAllDevices() {
    std::lock_guard<std::mutex> l(g_liveMutex);
    for (DeviceImpl* d : g_live) StopAtExit(d);
}

// Exit handlers run newest first. The driver registers its own lazily while
// it compiles, so ours is registered again after that (a bounded number of
// times) to stay ahead of them.
void RegisterExitStop() {
    std::lock_guard<std::mutex> l(g_liveMutex);
    if (g_exitRegistrations >= 64) return;
    ++g_exitRegistrations;
    std::atexit(StopAllDevices);
}
}  // namespace

Device::Device() : impl_(new DeviceImpl) { impl_->self = this; }

// The order matters: leave the live list, drop the references, queue the GL shutdown as the last
// command, join the thread, then delete the context and the state it used. It also has to cope
// with a device that Create gave up on half-way, which may lack a thread, a context or targets.
Device::~Device() {
    DeviceImpl* d = impl_;
    {
        // StopAllDevices holds this mutex while it stops threads, so after the erase the exit
        // handler can no longer touch d.
        std::lock_guard<std::mutex> l(g_liveMutex);
        g_live.erase(std::remove(g_live.begin(), g_live.end(), d), g_live.end());
    }
    {
        std::lock_guard<std::recursive_mutex> l(d->m);
        d->ReleaseBindings();
        if (d->backBuffer) {
            d->backBuffer->pool_ = POOL_SYSTEMMEM;  // not counted as a default-pool resource any more
            d->backBuffer->Release();
        }
        if (d->autoDepth) {
            d->autoDepth->pool_ = POOL_SYSTEMMEM;
            d->autoDepth->Release();
        }
    }
    // There is no thread to join if Create failed to make a context, or if the exit handler has
    // already stopped it.
    if (d->thread.joinable()) {
        d->Push([d] {
            // glReady is set right after BkInit, so without it there are no GL objects to delete.
            if (!d->glReady) return;
            d->BkShutdown();
            // Lets go of the context on this thread, so that the destroying thread can delete it
            // after the join.
            SDL_GL_MakeCurrent(static_cast<SDL_Window*>(d->window->NativeHandle()), nullptr);
        });
        d->queue.Stop();
        d->thread.join();
    }
    if (d->context) SDL_GL_DeleteContext(d->context);
    delete d;
}

// Raises a flag that Present takes to register the exit handler again. Relaxed order is enough,
// since no other data is handed over with it.
void DeviceImpl::NoteDriverWork() { driverWork.store(true, std::memory_order_relaxed); }

namespace {
bool BackBufferFormat(Format f) { return f == FMT_X8R8G8B8 || f == FMT_A8R8G8B8 || f == FMT_R5G6B5; }

// The desktop's format when the caller leaves it open.
PresentParams Resolved(PresentParams p) {
    if (p.backBufferFormat == FMT_UNKNOWN) {
        DisplayMode mode;
        // The desktop query answers X8R8G8B8 or R5G6B5, so a format left open always passes the
        // BackBufferFormat check.
        p.backBufferFormat = Failed(Device::GetAdapterDisplayMode(&mode)) ? FMT_X8R8G8B8 : mode.format;
    }
    return p;
}
}  // namespace

// The back buffer and its depth surface: the device's own targets, not
// counted among the caller's default-pool resources.
bool DeviceImpl::MakeOwnTargets(const PresentParams& p) {
    Surface* bb = nullptr;
    Surface* dsf = nullptr;
    MakeSurface(self, this, p.backBufferWidth, p.backBufferHeight, p.backBufferFormat, POOL_DEFAULT,
                USAGE_RENDERTARGET, &bb);
    if (p.autoDepthStencil)
        MakeSurface(self, this, p.backBufferWidth, p.backBufferHeight, FMT_D16, POOL_DEFAULT, USAGE_DEPTHSTENCIL, &dsf);
    // The mutex is recursive because Reset calls this with it already held.
    std::lock_guard<std::recursive_mutex> l(m);
    backBuffer = bb;
    autoDepth = dsf;
    // Takes out again what making the surfaces added. With both made, 2 is subtracted and the
    // count is back to the caller's own resources, which Reset wants at zero.
    liveDefault -= (bb ? 1 : 0) + (dsf ? 1 : 0);
    // Success depends on the back buffer alone. Without a depth surface autoDepth stays null, and
    // RestoreDefaultStates then turns the depth test off.
    return bb != nullptr;
}

Result Device::GetAdapterDisplayMode(DisplayMode* mode) {
    if (!mode) return ERR_INVALIDCALL;
    // Callers may ask before any device exists, so SDL's video part is started here if need be,
    // and left running.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return ERR_NOTAVAILABLE;
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return ERR_NOTAVAILABLE;
    mode->width = static_cast<uint32_t>(m.w);
    mode->height = static_cast<uint32_t>(m.h);
    mode->refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
    mode->format = SDL_BITSPERPIXEL(m.format) == 16 ? FMT_R5G6B5 : FMT_X8R8G8B8;
    return OK;
}

Result Device::GetDisplayMode(DisplayMode* mode) const {
    if (!mode) return ERR_INVALIDCALL;
    PresentParams p;
    {
        std::lock_guard<std::recursive_mutex> l(impl_->m);
        // Copied under the lock, because Reset may replace the parameters from another thread.
        p = impl_->params;
    }
    if (p.windowed) return GetAdapterDisplayMode(mode);
    DisplayMode desk;
    // Only the refresh rate is taken from the desktop here, so a failed query just leaves it at 0,
    // meaning unknown.
    if (Failed(GetAdapterDisplayMode(&desk))) desk = DisplayMode{};
    mode->width = p.backBufferWidth;
    mode->height = p.backBufferHeight;
    mode->refreshRate = desk.refreshRate;
    // A display mode has no alpha, so an A8R8G8B8 back buffer is reported as X8R8G8B8.
    mode->format = p.backBufferFormat == FMT_R5G6B5 ? FMT_R5G6B5 : FMT_X8R8G8B8;
    return OK;
}

Result Device::SetSoftwareVertexProcessing(bool software) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->softwareVp = software;
    return OK;
}

bool Device::GetSoftwareVertexProcessing() const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    return impl_->softwareVp;
}

void Device::SetCreateFailureHook(CreateFailureHook hook) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->failHook = std::move(hook);
}

void Device::SetLockFailureHook(LockFailureHook hook) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->lockFailHook = std::move(hook);
}

// The context is made on the calling thread, then handed to the device thread, which finishes the
// GL setup. Once dev exists, each early return lets its destructor undo whatever was built so far.
std::unique_ptr<Device> Device::Create(Window& window, const PresentParams& params, std::string* error) {
    if (!window.IsOpen()) {
        if (error) *error = "no window";
        return nullptr;
    }
    if (!BackBufferFormat(Resolved(params).backBufferFormat)) {
        if (error) *error = "unsupported back-buffer format";
        return nullptr;
    }
    std::unique_ptr<Device> dev(new Device());
    DeviceImpl* d = dev->impl_;
    d->window = &window;
    d->params = Resolved(params);
    // One missing dimension replaces both: 800 by 0 takes the whole client size and the 800 is
    // dropped.
    if (!d->params.backBufferWidth || !d->params.backBufferHeight) {
        int w, h;
        window.GetClientSize(&w, &h);
        d->params.backBufferWidth = static_cast<uint32_t>(w);
        d->params.backBufferHeight = static_cast<uint32_t>(h);
    }
    auto* sdlWin = static_cast<SDL_Window*>(window.NativeHandle());
    d->context = SDL_GL_CreateContext(sdlWin);
    if (!d->context) {
        if (error) *error = std::string("no GL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    KeepGraphicsDriverLoaded();
    // A context can be current on one thread at a time, so it is released here for the device
    // thread to take.
    SDL_GL_MakeCurrent(sdlWin, nullptr);
    bool ok = false;
    std::string why;
    d->thread = std::thread([d] {
        d->queue.Run();
        SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not make
    });
    // Everything in here needs the context current. ok and why are written on the device thread
    // and read below after Call has returned.
    d->Call([&] {
        if (SDL_GL_MakeCurrent(sdlWin, d->context) != 0) {
            why = SDL_GetError();
            return;
        }
        // epoxy gives ten times the major version plus the minor one, so 3.3 is 33.
        if (epoxy_gl_version() < 33) {
            why = "GL version below 3.3";
            return;
        }
        SDL_GL_SetSwapInterval(d->params.immediate ? 0 : 1);
        d->BkInit();
        d->glReady = true;
        GLint maxTex = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
        d->caps.maxTextureWidth = d->caps.maxTextureHeight = static_cast<uint32_t>(maxTex);
        d->caps.s3tcNative = d->bk.s3tc;
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // glGetString may return null, which a std::string must not be built from.
        d->renderer = r ? r : "";
        ok = true;
    });
    if (!ok) {
        if (error) *error = why;
        return nullptr;  // the destructor stops the thread
    }
    if (!d->MakeOwnTargets(d->params)) {
        if (error) *error = "no back buffer";
        return nullptr;
    }
    dev->RestoreDefaultStates();
    d->queue.WaitIdle();
    // The driver's loading ran every static initialiser of its compiler
    // library, one page of code each, and read their relocation tables: tens
    // of MB that no draw reads again; what a compile uses comes back.
    ReleaseReadOnlyFilePagesSince(MappingsBeforeVideo());
    {
        std::lock_guard<std::mutex> l(g_liveMutex);
        // Listed only when complete; a device that failed earlier is cleaned up by its destructor,
        // whose erase then finds nothing.
        g_live.push_back(d);
    }
    RegisterExitStop();
    return dev;
}

// No lock is taken: Create fills the caps and the renderer name before it hands the device out.
Caps Device::GetCaps() const { return impl_->caps; }
std::string Device::GetRendererName() const { return impl_->renderer; }
size_t Device::ProgramCacheSize() const {
    // Programs are made on the device thread, so queued work has to finish before the count is up
    // to date.
    impl_->queue.WaitIdle();
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    return impl_->programCount;
}

// Binding null drops the references the shadow slots hold. The caller holds m. The device thread's
// own pointers in bk are reset separately, by the command RestoreDefaultStates queues.
void DeviceImpl::ReleaseBindings() {
    for (auto& t : tex) Bind<Texture>(t, nullptr);
    Bind<VertexBuffer>(vb, nullptr);
    Bind<IndexBuffer>(ib, nullptr);
    Bind<VertexDeclaration>(decl, nullptr);
    Bind<Shader>(vs, nullptr);
    Bind<Shader>(ps, nullptr);
    Bind<Surface>(rt, nullptr);
    Bind<Surface>(ds, nullptr);
}

// Sets the shadows under the lock, then queues one command that brings the device thread's copy to
// the same values; the two must agree, or Get* would answer something other than what draws use.
// The device's own targets have to be in place before the call.
void Device::RestoreDefaultStates() {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->ReleaseBindings();
    d->Bind<Surface>(d->rt, d->backBuffer);
    d->Bind<Surface>(d->ds, d->autoDepth);
    d->fvf = 0;
    d->useDecl = false;
    d->vbOffset = d->vbStride = 0;
    d->st.Defaults(d->params.backBufferWidth, d->params.backBufferHeight);
    // Done before the states are copied for the command, so that both sides start with the depth
    // test off when there is no depth surface.
    if (!d->autoDepth) d->st.rs[RS_ZENABLE] = 0;
    Surface::Impl* rt = d->backBuffer ? d->backBuffer->impl() : nullptr;
    Surface::Impl* ds = d->autoDepth ? d->autoDepth->impl() : nullptr;
    States copy = d->st;
    d->Push([d, copy, rt, ds] {
        Backend& b = d->bk;
        b.st = copy;
        for (auto& t : b.tex) t = nullptr;
        b.rt = rt;
        b.ds = ds;
        b.fvf = 0;
        b.decl = nullptr;
        b.useDecl = false;
        b.vs = b.ps = nullptr;
        b.vb = nullptr;
        b.ib = nullptr;
        // Everything is marked as changed, so that nothing applied to GL earlier is taken as still
        // valid.
        b.rasterDirty = b.blendDirty = b.targetDirty = b.texDirty = b.ffPixelDirty = b.vertexDirty = b.vpDirty = true;
        std::fill(b.attribKey, b.attribKey + 4, 0);
        for (auto& s : b.samplerDirty) s = true;
        // The counters are stepped rather than zeroed, so a number noted before the reset does not
        // match the new one.
        ++b.verVsC;
        ++b.verPsC;
        ++b.verXform;
        ++b.verMisc;
        ++b.verVp;
    });
}

// ---- lost device

Result Device::TestCooperativeLevel() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!impl_->lost) return OK;
    // Polling is what moves the countdown: after SimulateDeviceLost(2), two calls answer
    // ERR_DEVICELOST and the third ERR_DEVICENOTRESET.
    if (impl_->lostCountdown > 0) {
        --impl_->lostCountdown;
        return ERR_DEVICELOST;
    }
    return ERR_DEVICENOTRESET;
}

void Device::SimulateDeviceLost(int framesLost) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->lost = true;
    impl_->lostCountdown = std::max(0, framesLost);
}

// Holds the lock throughout, so no other thread that takes it sees the device between its old and
// new targets. A device that is not lost may be reset too.
Result Device::Reset(const PresentParams& params) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    // The caller has to poll TestCooperativeLevel until the countdown is over.
    if (d->lost && d->lostCountdown > 0) return ERR_DEVICELOST;
    PresentParams p = Resolved(params);
    if (!BackBufferFormat(p.backBufferFormat)) return ERR_INVALIDCALL;
    // Has to come before the counts below: a back buffer bound as render target has a count of 2
    // and would look held by the caller. The bindings stay dropped even if the reset is then
    // refused.
    d->ReleaseBindings();
    const bool ownTargetsHeld = (d->backBuffer && d->backBuffer->RefCount() > 1) ||
                                (d->autoDepth && d->autoDepth->RefCount() > 1);
    if (d->liveDefault > 0 || ownTargetsHeld) {
        // Default-pool resources still alive, or the caller still holds the
        // device's own targets: Reset refuses, the device stays lost.
        d->lost = true;
        // With no countdown left, TestCooperativeLevel asks for a reset at once, and the caller
        // can try again after releasing its resources.
        d->lostCountdown = 0;
        return ERR_INVALIDCALL;
    }
    if (!p.backBufferWidth || !p.backBufferHeight) {
        p.backBufferWidth = d->params.backBufferWidth;
        p.backBufferHeight = d->params.backBufferHeight;
    }
    // The device's own targets are remade, losing their contents.
    Surface* oldBb = d->backBuffer;
    Surface* oldDs = d->autoDepth;
    d->backBuffer = d->autoDepth = nullptr;
    for (Surface* s : {oldBb, oldDs})
        if (s) {
            // MakeOwnTargets has already taken these surfaces out of liveDefault; leaving the
            // default pool keeps them from being subtracted twice.
            s->pool_ = POOL_SYSTEMMEM;
            s->Release();
        }
    d->params = p;
    const bool made = d->MakeOwnTargets(p);
    // The swap interval belongs to the context current on the calling thread, so it is set from
    // the device thread.
    d->Push([immediate = p.immediate] { SDL_GL_SetSwapInterval(immediate ? 0 : 1); });
    d->lost = false;
    d->inScene = false;
    // Binds the new targets and replaces the device thread's pointers to the old ones.
    RestoreDefaultStates();
    return made ? OK : ERR_FAIL;
}

// ---- frames

Result Device::BeginScene() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    // The flag just pairs the calls: a second BeginScene is refused until EndScene, and no GL work
    // is queued.
    if (impl_->inScene) return ERR_INVALIDCALL;
    impl_->inScene = true;
    return OK;
}

Result Device::EndScene() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!impl_->inScene) return ERR_INVALIDCALL;
    impl_->inScene = false;
    return OK;
}

// Queues the copy to the window and the swap, then waits for the previous Present's command rather
// than its own: the third call returns once the second frame has been shown. The lock is dropped
// before that wait, so other threads can go on using the device.
Result Device::Present() {
    DeviceImpl* d = impl_;
    uint64_t previous;
    {
        std::lock_guard<std::recursive_mutex> l(d->m);
        if (d->lost) return ERR_DEVICELOST;
        Surface::Impl* bb = d->backBuffer->impl();
        previous = d->lastPresent;
        d->lastPresent = d->Push([d, bb] {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, d->bk.readFbo);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->BkSurfaceTexture(bb), 0);
            d->bk.readAttached = bb;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            int w = 0, h = 0;
            // Asked for every frame, as the window may differ in size from the back buffer; the
            // blit then scales, so 640 by 480 fills a drawable of 1280 by 960.
            SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(d->window->NativeHandle()), &w, &h);
            // Blits obey the scissor test, so a rectangle left from a draw would cut the picture.
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Rows are stored top first; the window's are bottom first.
            glBlitFramebuffer(0, 0, bb->width, bb->height, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            SDL_GL_SwapWindow(static_cast<SDL_Window*>(d->window->NativeHandle()));
            // GL was changed behind the cached state, so the cache is told: the window's
            // framebuffer is bound, and the scissor and colour mask must be applied again.
            d->bk.boundFbo = 0;
            d->bk.rasterDirty = true;
        });
    }
    // One frame in flight at most.
    d->queue.WaitDone(previous);
    // The exchange also clears the flag, so the handler is registered again only after new driver
    // work.
    if (d->driverWork.exchange(false, std::memory_order_relaxed)) RegisterExitStop();
    return OK;
}

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (flags & ~(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL)) return ERR_INVALIDCALL;
    if (rectCount && !rects) return ERR_INVALIDCALL;
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !d->ds) return ERR_INVALIDCALL;
    // Arguments are checked first, so bad ones still fail on a lost device; a valid clear then
    // succeeds and does nothing.
    if (d->lost) return OK;
    const Viewport vp = d->st.vp;
    std::vector<Rect> list;
    if (rectCount == 0) {
        list.push_back(Rect{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                            static_cast<int32_t>(vp.y + vp.height)});
    } else {
        for (uint32_t i = 0; i < rectCount; ++i) {
            Rect r = rects[i];
            // Rectangles are cut to the viewport: with x 100 and width 200, one from 50 to 400
            // becomes 100 to 300.
            r.left = std::max<int32_t>(r.left, vp.x);
            r.top = std::max<int32_t>(r.top, vp.y);
            r.right = std::min<int32_t>(r.right, vp.x + vp.width);
            r.bottom = std::min<int32_t>(r.bottom, vp.y + vp.height);
            // Drops rectangles that lie outside the viewport, are empty or are turned round.
            if (r.right > r.left && r.bottom > r.top) list.push_back(r);
        }
    }
    if ((flags & CLEAR_TARGET) && d->rt)
        for (const Rect& r : list) d->StaleWrite(d->rt->impl(), r, 0);
    // Comes after the note on the target's state above, which skipped frames need as well.
    if (d->skipDraws) return OK;
    d->Push([d, list = std::move(list), flags, argb, z] {
        d->BkBindTarget();
        if (!d->bk.rt) return;
        // True means that the clear is already done; otherwise it is done below, one scissored
        // glClear for each rectangle.
        if (d->BkFillClear(list, flags, argb, z)) return;
        glEnable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // glClear obeys the write masks, so a draw that had turned depth writes off would
        // otherwise stop the depth clear.
        glDepthMask(GL_TRUE);
        // Splits the colour from its ARGB bytes: 0xFF804000 gives red 128/255, about 0.5, green
        // 64/255, about 0.25, blue 0 and alpha 1.
        glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                     (argb >> 24) / 255.0f);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
        if ((flags & CLEAR_ZBUFFER) && d->bk.ds) mask |= GL_DEPTH_BUFFER_BIT;
        for (const Rect& r : list) {
            // The top edge is used as GL's lower one without a flip, because targets store their
            // rows top first.
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (mask) glClear(mask);
        }
        d->bk.rasterDirty = true;
    });
    return OK;
}

void Device::Flush() { impl_->queue.WaitIdle(); }

}  // namespace plat::gpu
