/*
 * Records device work into two command arrays on one thread and replays it on another. Push
 * appends to the list chosen by BeginRecording and copies short-lived payloads into that list's
 * heap; Submit raises the list's flag and wakes Execute, which runs Replay and lowers the flag
 * again. WaitAndRelease blocks on that flag, gives back the use counts Push raised and zeroes the
 * command count; Flush then empties the heap. The arrays and counts carry no lock of their own:
 * the submitted flag hands a list over, so the recording side must leave it alone while the flag
 * is set.
 */
#include "gfx/rendercmd.h"

#include <chrono>

#include "platform/alert.h"
#include "platform/clock.h"

namespace {

// Eight 64-bit words make 64 bytes per command, so 131,072 entries take 8,388,608 bytes for each
// list.
constexpr uint32_t kArrayBytes = (RenderCommandList::kMaxCommands + 1) * sizeof(RenderCommand);

// Reads the low 32 bits as a float bit pattern, not as a number to convert: 0x3F800000 gives 1.0.
float WordFloat(uint64_t w) {
    const uint32_t u = static_cast<uint32_t>(w);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Undoes one increment made by Push. A null word is skipped here just as Push skips it, so the two
// stay balanced.
void UseDown(uint64_t w) {
    if (auto* p = CmdAs<PendingUse>(w)) p->pendingUses.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

// Push sizes the copy of immediate vertices with this. Two triangles need 6 vertices as a list but
// 4 as a strip or fan; an unknown type gives 0, hence an empty payload.
uint32_t PrimitiveVertexCount(uint32_t type, uint32_t n) {
    switch (type) {
        case plat::gpu::PT_POINTLIST: return n;
        case plat::gpu::PT_LINELIST: return 2 * n;
        case plat::gpu::PT_LINESTRIP: return n + 1;
        case plat::gpu::PT_TRIANGLELIST: return 3 * n;
        case plat::gpu::PT_TRIANGLESTRIP:
        case plat::gpu::PT_TRIANGLEFAN: return n + 2;
        default: return 0;
    }
}

// Can be called again: Destroy first joins an earlier thread and frees its arrays and heaps. The
// new thread starts last because Execute reads the flags, arrays and counts set up here.
void RenderCommandList::StartRenderThread(C3DKV2* kernel, gfx::RenderDevice* device) {
    Destroy();
    kernel_ = kernel;
    device_.store(device);
    for (int i = 0; i < 2; ++i) {
        counts_[i] = 0;
        releasing_[i] = 0;
        submitted_[i].store(0);
        needsRelease_[i] = 0;
        replayPos_[i].store(0);
        open_[i] = 0;
        commands_[i] = static_cast<RenderCommand*>(CoreMalloc(kArrayBytes, "CUE"));
        heaps_[i].Init(kFrameHeapSize);
    }
    current_ = 0;
    pause.store(0);
    inScene.store(0);
    stageEmpty[0].store(0);
    stageEmpty[1].store(0);
    // Must be 0 before the thread starts, since Execute leaves its loop on any other value.
    stop_.store(0);
    thread_ = std::thread([this] { Execute(); });
}

// stop_ goes from 0 (running) to 1 (asked to stop) to 2 (ended, or never started). The join comes
// before the frees because Replay may still be reading the array and heap. Repeated calls are
// harmless: the thread is no longer joinable and the array pointers are null.
void RenderCommandList::Destroy() {
    if (thread_.joinable()) {
        if (stop_.load() != 2) {
            {
                std::lock_guard<std::mutex> l(wakeLock_);
                // Set under the lock so the change cannot fall between the render thread's test of
                // stop_ and its sleep.
                stop_.store(1);
            }
            wake_.notify_all();
        }
        thread_.join();
    }
    stop_.store(2);
    for (int i = 0; i < 2; ++i) {
        if (commands_[i]) CoreFree(commands_[i]);
        commands_[i] = nullptr;
        counts_[i] = 0;
        open_[i] = 0;
        submitted_[i].store(0);
        needsRelease_[i] = 0;
        releasing_[i] = 0;
        heaps_[i].Release();
    }
}

// Selects the list that later Push calls write to. A count other than zero means the list was
// neither released nor flushed since its last use, so its use counts are given back before its
// commands are forgotten.
void RenderCommandList::BeginRecording(int i) {
    i &= 1;
    if (counts_[i] != 0) {
        plat::Alert("naiyo");
        // The list is emptied; what it held is no longer pending.
        ReleaseUses(i);
    }
    counts_[i] = 0;
    current_ = i;
    open_[i] = 1;
}

void* RenderCommandList::HeapAlloc(int i, uint32_t size) {
    // Checked here so that an exhausted heap raises this list's own alert only.
    if (size == 0) size = 1;
    // Keeps 16 bytes beyond the request free; a 100-byte payload therefore needs at least 116
    // left.
    if (heaps_[i & 1].Left() < static_cast<int64_t>(size) + 16) return nullptr;
    return heaps_[i & 1].Alloc(static_cast<int>(size));
}

void RenderCommandList::Push(uint32_t type, uint64_t w1, uint64_t w2, uint64_t w3, uint64_t w4, uint64_t w5,
                             uint64_t w6, uint64_t w7) {
    const int i = current_;
    if (!open_[i]) plat::Alert("syokikanasi");
    if (!commands_[i]) return;
    if (counts_[i] >= kMaxCommands) {
        plat::Alert("over-");
        return;
    }
    // The slot is filled before it is counted. An early return below leaves counts_ unchanged, so
    // the next Push overwrites the slot and Replay never sees it.
    RenderCommand& c = commands_[i][counts_[i]];
    c.w[0] = type;
    c.w[1] = w1;
    c.w[2] = w2;
    c.w[3] = w3;
    c.w[4] = w4;
    c.w[5] = w5;
    c.w[6] = w6;
    c.w[7] = w7;

    // A payload that cannot be copied leaves the command without valid data:
    // it is dropped (not counted) after the alert.
    auto copy = [&](uint64_t& word, uint64_t bytes) -> bool {
        // HeapAlloc takes 32 bits and the heap an int, so a larger product is refused here before
        // the casts could shorten it.
        if (bytes > 0x7FFFFFFFu) {
            plat::Alert("naiyo");
            return false;
        }
        void* p = HeapAlloc(i, static_cast<uint32_t>(bytes));
        if (!p) {
            plat::Alert("naiyo");
            return false;
        }
        if (bytes && word) std::memcpy(p, CmdAs<const void>(word), bytes);
        // The command now points at the heap copy, which stays valid until Flush resets the heap;
        // the caller may reuse its own memory as soon as Push returns.
        word = CmdPtr(p);
        return true;
    };

    switch (type) {
        case CMD_CACHE_BUFFERS:
            // The use count goes up at recording time, not at replay, so the object already counts
            // as used while the list waits. These cases cannot fail afterwards, so each increment
            // belongs to a counted command that ReleaseUses will find.
            if (auto* m = CmdAs<PendingUse>(w2)) m->pendingUses.fetch_add(1, std::memory_order_relaxed);
            break;
        case CMD_CACHE_TEXTURE:
            if (auto* t = CmdAs<PendingUse>(w6)) t->pendingUses.fetch_add(1, std::memory_order_relaxed);
            break;
        case CMD_SET_VS_CONSTANTS:
        case CMD_SET_PS_CONSTANTS:
            // A single register is four floats, which fit in w4 to w7, so the command is rewritten
            // to its inline type and takes no heap space. Larger sets copy 16 bytes per register:
            // 3 registers take 48.
            if (w3 == 1) {
                c.w[0] = type == CMD_SET_VS_CONSTANTS ? CMD_SET_VS_CONSTANT1 : CMD_SET_PS_CONSTANT1;
                uint32_t v[4] = {0, 0, 0, 0};
                if (w2) std::memcpy(v, CmdAs<const void>(w2), 16);
                c.w[2] = 0;
                c.w[4] = v[0];
                c.w[5] = v[1];
                c.w[6] = v[2];
                c.w[7] = v[3];
            } else if (!copy(c.w[2], w3 * 16)) {
                return;
            }
            break;
        case CMD_DRAW_INDEXED_IMMEDIATE:
            // Three 16-bit indices per primitive make 6 bytes: 10 primitives copy 60 bytes of
            // indices, and 20 vertices of stride 24 copy 480 bytes of vertices.
            if (!copy(c.w[4], w3 * 6) || !copy(c.w[6], w2 * w7)) return;
            break;
        case CMD_DRAW_IMMEDIATE:
            // The vertex count is derived from the primitive count: a strip of 2 primitives with
            // stride 24 copies 4 x 24 = 96 bytes.
            if (!copy(c.w[3], uint64_t(PrimitiveVertexCount(static_cast<uint32_t>(w1), static_cast<uint32_t>(w2))) *
                                  w4))
                return;
            break;
        case CMD_SET_TRANSFORM:
            if (!copy(c.w[2], sizeof(plat::gpu::Matrix))) return;
            break;
        default: break;
    }
    ++counts_[i];
}

// Hands the list to the render thread. An empty list is not submitted, so a later WaitAndRelease
// has nothing to wait for.
void RenderCommandList::Submit(int i) {
    i &= 1;
    if (counts_[i] == 0) return;
    replayPos_[i].store(0);
    needsRelease_[i] = 1;
    {
        std::lock_guard<std::mutex> l(wakeLock_);
        // The release store pairs with the acquire load in Execute, making the recorded commands
        // and count visible there. Holding the lock keeps the wake-up from slipping in before the
        // sleep.
        submitted_[i].store(1, std::memory_order_release);
    }
    wake_.notify_all();
}

// Leaves the commands and count in place, so each caller must zero counts_ afterwards; a second
// pass would lower the same use counts twice.
void RenderCommandList::ReleaseUses(int i) {
    const RenderCommand* c = commands_[i];
    if (!c) return;
    for (uint32_t k = 0; k < counts_[i]; ++k) {
        if (c[k].Type() == CMD_CACHE_BUFFERS) UseDown(c[k].w[2]);
        else if (c[k].Type() == CMD_CACHE_TEXTURE) UseDown(c[k].w[6]);
    }
}

// Call it before Flush for a submitted list. It does not reset the heap, but it zeroes the count,
// so the following Flush finds nothing to discard and only empties the heap.
void RenderCommandList::WaitAndRelease(int i) {
    i &= 1;
    if (releasing_[i]) plat::Alert("naiyo");
    releasing_[i] = 1;
    {
        std::unique_lock<std::mutex> l(wakeLock_);
        // The second condition ends the wait when the render thread has exited, since a list it
        // did not replay would keep its flag set.
        done_.wait(l, [&] { return submitted_[i].load(std::memory_order_acquire) == 0 || stop_.load() == 2; });
    }
    ReleaseUses(i);
    releasing_[i] = 0;
    open_[i] = 0;
    submitted_[i].store(0);
    counts_[i] = 0;
    needsRelease_[i] = 0;
}

// Empties a list, and is where its heap space becomes free again. If commands remain, they are
// discarded except for render, sampler and stage states and vertex shader constants, which are
// applied to the device from the calling thread.
void RenderCommandList::Flush(int i) {
    i &= 1;
    if (IsSubmitted(i)) plat::Alert("arien");
    if (counts_[i] != 0) {
        plat::Alert("hakisareta");
        gfx::RenderDevice* d = device_.load();
        const RenderCommand* c = commands_[i];
        for (uint32_t k = replayPos_[i].load(); d && k < counts_[i]; ++k) {
            const uint64_t* w = c[k].w;
            const uint32_t a = static_cast<uint32_t>(w[1]), b = static_cast<uint32_t>(w[2]),
                           v = static_cast<uint32_t>(w[3]);
            switch (c[k].Type()) {
                case CMD_SET_RENDER_STATE:
                    if (d->GetRenderState(a) != b) d->SetRenderState(a, b);
                    break;
                case CMD_SET_SAMPLER_STATE:
                    if (d->GetSamplerState(a, b) != v) d->SetSamplerState(a, b, v);
                    break;
                case CMD_SET_TEXTURE_STAGE_STATE:
                    if (d->GetTextureStageState(a, b) != v) d->SetTextureStageState(a, b, v);
                    break;
                case CMD_SET_VS_CONSTANTS:
                    d->SetVertexShaderConstantF(a, CmdAs<const float>(w[2]), v);
                    break;
                case CMD_SET_VS_CONSTANT1: {
                    const float f[4] = {WordFloat(w[4]), WordFloat(w[5]), WordFloat(w[6]), WordFloat(w[7])};
                    d->SetVertexShaderConstantF(a, f, 1);
                    break;
                }
                default: break;
            }
        }
        // Must run before the count is zeroed below, because it walks the list by that count.
        ReleaseUses(i);
    }
    open_[i] = 0;
    submitted_[i].store(0);
    counts_[i] = 0;
    replayPos_[i].store(0);
    heaps_[i].Reset();
}

// Searches both lists, whichever is current. Both command types hold the texture in w2, so one
// comparison serves; a list whose count was zeroed no longer matches.
int RenderCommandList::IsTextureReferenced(uint64_t key) const {
    for (int i = 0; i < 2; ++i) {
        const RenderCommand* c = commands_[i];
        if (!c) continue;
        for (uint32_t k = 0; k < counts_[i]; ++k)
            if ((c[k].Type() == CMD_CACHE_TEXTURE || c[k].Type() == CMD_BIND_TEXTURE) && c[k].w[2] == key) return 1;
    }
    return 0;
}

// Runs on the render thread. The buffers and texture fetched by cache commands live in locals, so
// they carry over to later commands of this list but not into the next one; a cache command must
// precede the draws that depend on it.
void RenderCommandList::Replay(int i) {
    gfx::RenderDevice* d = device_.load();
    plat::gpu::VertexBuffer* vb = nullptr;
    plat::gpu::IndexBuffer* ib = nullptr;
    plat::gpu::Texture* fetched = nullptr;
    const RenderCommand* c = commands_[i];
    const uint32_t n = counts_[i];
    for (uint32_t k = 0; k < n; ++k) {
        replayPos_[i].store(k, std::memory_order_relaxed);
        if (!d) continue;
        const uint64_t* w = c[k].w;
        const uint32_t a = static_cast<uint32_t>(w[1]), b = static_cast<uint32_t>(w[2]),
                       v3 = static_cast<uint32_t>(w[3]);
        switch (c[k].Type()) {
            case CMD_DRAW_INDEXED_CACHED:
                d->SetIndices(ib);
                d->SetStreamSource(streamIndex, vb, 0, 112);
                d->DrawIndexedPrimitive(a, 0, b, v3, static_cast<uint32_t>(w[4]), static_cast<uint32_t>(w[5]));
                break;
            case CMD_CACHE_BUFFERS:
                // Cleared first so that a missing hook leaves null buffers rather than those of
                // the previous mesh.
                vb = nullptr;
                ib = nullptr;
                if (hooks_.acquireBuffers) hooks_.acquireBuffers(w[1], CmdAs<PendingUse>(w[2]), &vb, &ib);
                break;
            case CMD_CACHE_TEXTURE:
                fetched = hooks_.acquireTexture ? hooks_.acquireTexture(w[1], w[2], w[3], w[4], w[5]) : nullptr;
                break;
            case CMD_BIND_TEXTURE:
                // A texture named in the command wins over the fetched one.
                if (a <= 1) d->SetTexture(a, w[2] ? CmdAs<plat::gpu::Texture>(w[2]) : fetched);
                break;
            case CMD_SET_RENDER_STATE:
                // Asking the device first skips the set call when the value is already in place.
                if (d->GetRenderState(a) != b) d->SetRenderState(a, b);
                break;
            case CMD_SET_SAMPLER_STATE:
                if (d->GetSamplerState(a, b) != v3) d->SetSamplerState(a, b, v3);
                break;
            case CMD_SET_TEXTURE_STAGE_STATE:
                if (d->GetTextureStageState(a, b) != v3) d->SetTextureStageState(a, b, v3);
                break;
            case CMD_UNBIND_TEXTURE:
                if (a <= 1) {
                    // The flag spares a repeated unbind of stage 0 or 1; stages 2 and 3 are
                    // cleared each time.
                    if (!stageEmpty[a].load()) {
                        d->SetTexture(a, nullptr);
                        stageEmpty[a].store(1);
                    }
                    d->SetTexture(2, nullptr);
                    d->SetTexture(3, nullptr);
                }
                break;
            case CMD_SET_VS_CONSTANTS: d->SetVertexShaderConstantF(a, CmdAs<const float>(w[2]), v3); break;
            case CMD_CLEAR_TARGET:
                // 65536 stands for depth 1.0, so 32768 clears to 0.5.
                d->Clear(a, b, static_cast<float>(v3) / 65536.0f, 0);
                break;
            case CMD_DRAW_INDEXED_IMMEDIATE:
                d->DrawIndexedPrimitiveUP(a, 0, b, v3, CmdAs<const void>(w[4]), static_cast<uint32_t>(w[5]),
                                          CmdAs<const void>(w[6]), static_cast<uint32_t>(w[7]));
                break;
            case CMD_DRAW_IMMEDIATE:
                d->DrawPrimitiveUP(a, b, CmdAs<const void>(w[3]), static_cast<uint32_t>(w[4]));
                break;
            case CMD_SET_DECL_AND_SHADER:
                d->SetVertexDeclaration(CmdAs<plat::gpu::VertexDeclaration>(w[1]));
                d->SetVertexShader(CmdAs<plat::gpu::Shader>(w[2]));
                break;
            case CMD_SET_FVF:
                d->SetFVF(a);
                d->SetVertexShader(nullptr);
                break;
            case CMD_SET_VS_CONSTANT1:
            case CMD_SET_PS_CONSTANT1: {
                const float f[4] = {WordFloat(w[4]), WordFloat(w[5]), WordFloat(w[6]), WordFloat(w[7])};
                if (c[k].Type() == CMD_SET_VS_CONSTANT1) d->SetVertexShaderConstantF(a, f, 1);
                else d->SetPixelShaderConstantF(a, f, 1);
                break;
            }
            case CMD_SET_TRANSFORM: d->SetTransform(a, CmdAs<const plat::gpu::Matrix>(w[2])); break;
            case CMD_SET_TARGET:
                if (hooks_.setTarget) hooks_.setTarget(a, w[2]);
                break;
            case CMD_SET_VIEWPORT: {
                plat::gpu::Viewport vp;
                vp.x = a;
                vp.y = b;
                // The command carries edges, the device wants sizes: left 100 and right 740 give a
                // width of 640.
                vp.width = v3 - a;
                vp.height = static_cast<uint32_t>(w[4]) - b;
                d->SetViewport(vp);
                break;
            }
            case CMD_SET_PS_CONSTANTS: d->SetPixelShaderConstantF(a, CmdAs<const float>(w[2]), v3); break;
            case CMD_SET_PIXEL_SHADER: d->SetPixelShader(CmdAs<plat::gpu::Shader>(w[1])); break;
            default: break;  // carried and ignored (121 among them)
        }
    }
}

// Visits both lists in index order on each pass, then sleeps. A stop request is acted on after the
// pass, so a list already being replayed is finished first.
void RenderCommandList::Execute() {
    for (;;) {
        for (int i = 0; i < 2; ++i) {
            // Read once per list and pass, so a submit arriving after this load is picked up by
            // the next pass.
            const bool go = submitted_[i].load(std::memory_order_acquire) != 0;
            gfx::RenderDevice* d = device_.load();
            if (go && d) {
                // A scene left open is closed first, so that BeginScene does not nest.
                if (inScene.load()) d->EndScene();
                d->BeginScene();
                inScene.store(1);
            }
            uint32_t expected = 2;
            // A pause request is answered here, between lists, and not in the middle of a replay.
            // The wait also ends when stop_ changes, so Destroy can join a paused thread.
            if (pause.compare_exchange_strong(expected, 3)) {
                while (pause.load() == 3 && stop_.load() == 0) plat::SleepMs(10);
            }
            pause.store(1);
            if (go) {
                Replay(i);
                if (d && inScene.load()) {
                    d->EndScene();
                    inScene.store(0);
                }
                {
                    std::lock_guard<std::mutex> l(wakeLock_);
                    // Lowered only after the replay and EndScene, so a waiter that sees 0 may
                    // release the list. The lock matters because done_ is waited on without a
                    // timeout: a missed notification would not be made up for.
                    submitted_[i].store(0, std::memory_order_release);
                }
                done_.notify_all();
            }
            pause.store(0);
        }
        std::unique_lock<std::mutex> l(wakeLock_);
        if (stop_.load() != 0) break;
        // Polls every millisecond; a submit wakes it at once.
        wake_.wait_for(l, std::chrono::milliseconds(1), [&] {
            return stop_.load() != 0 || submitted_[0].load() != 0 || submitted_[1].load() != 0;
        });
        if (stop_.load() != 0) break;
    }
    {
        std::lock_guard<std::mutex> l(wakeLock_);
        // Tells WaitAndRelease that no further replay will come, so a waiter is not left blocked.
        stop_.store(2);
    }
    done_.notify_all();
}
