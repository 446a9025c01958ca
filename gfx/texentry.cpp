/*
 * Creates, fills, binds and releases the device textures behind TexEntry objects, along two paths.
 * Picture kinds get a system-memory texture plus a slot in the video memory pool, and binding them
 * records a command that carries both; other kinds become render targets that are bound by their
 * own pointer. Binding only records into the kernel's command lists, so a texture may still be
 * named there when its entry lets go of it. Such objects move to a mutex-guarded queue, which is
 * emptied once both lists are idle. Source pictures come as separate colour and alpha planes, each
 * with three bytes per pixel, colour stored blue first.
 */
#include "gfx/texentry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/vramcache.h"
#include "platform/memory.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

using namespace plat::gpu;

// May be null: each use here tests it first, and textures made without a pool get slot -1.
VramTexturePool* g_vramTexturePool = nullptr;

namespace {

// Null without a kernel. CreateTex and CreateFromRGB then record just the size and report success,
// while the render target calls fail.
Device* Dev() { return g_kernel ? g_kernel->Device() : nullptr; }

// Device objects of released textures that a recorded list may still replay.
struct Deferred {
    // Both references are taken over from the TexEntry, which nulls its own pointers afterwards.
    Texture* texture;
    Surface* surface;
    // -1 when there is no pool slot to give back, as for render targets.
    int vramSlot;
};
// Guards g_deferredTexentry; hold it for each access to the vector.
std::mutex g_deferredLockTexentry;
std::vector<Deferred> g_deferredTexentry;

// The caller must know that no list can still replay these objects. Surface and texture are
// released separately because GetSurfaceLevel took a reference of its own.
void FreeDeferred(const Deferred& d) {
    if (d.vramSlot >= 0 && g_vramTexturePool) g_vramTexturePool->Free(d.vramSlot);
    if (d.surface) d.surface->Release();
    if (d.texture) d.texture->Release();
}

// No list holds commands and none is being replayed.
bool ListsIdleTexentry() {
    if (!g_kernel) return true;
    const RenderCommandList& L = g_kernel->renderCommandList;
    // Both tests count: one covers commands still being recorded, the other a list already handed
    // over for replay.
    return L.Count(0) == 0 && L.Count(1) == 0 && !L.IsSubmitted(0) && !L.IsSubmitted(1);
}

// Returns null for a null source, for zero bytes and when memory runs out. The caller owns the
// block and gives it back through FreeBlock, as it comes from malloc.
uint8_t* CopyBlock(const uint8_t* source, size_t bytes) {
    if (!source || !bytes) return nullptr;
    auto* p = static_cast<uint8_t*>(std::malloc(bytes));
    if (p) std::memcpy(p, source, bytes);
    return p;
}

// Takes the pointer by reference and nulls it, so freeing the same member twice does no harm.
void FreeBlock(uint8_t*& p) {
    std::free(p);
    p = nullptr;
}

// Lines of a locked level as 16-bit or 32-bit rows.
template <class T>
T* Row(const LockedRect& lr, int y) {
    // Rows are stepped by the pitch, which can be larger than the texel bytes of a row.
    return reinterpret_cast<T*>(static_cast<uint8_t*>(lr.bits) + ptrdiff_t(lr.pitch) * y);
}

// Needs a device. On failure the entry stays untouched. The callers pair `kind` with the format: 1
// for R5G6B5, 2 for A4R4G4B4, 3 for X8R8G8B8 and 4 for A8R8G8B8.
int MakeSystemTexture(TexEntry* e, int w, int h, Format f, uint8_t kind) {
    Texture* t = nullptr;
    if (Failed(Dev()->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, f, POOL_SYSTEMMEM, &t))) return 0;
    e->texture = t;
    e->systemKind = kind;
    e->vramSlot = g_vramTexturePool ? g_vramTexturePool->AllocSlot() : -1;
    return 1;
}

// Tries the formats in order until the device accepts one, so the final format can differ between
// devices; SurfaceFormat() asks the texture for it. Kind 2 accepts A8R8G8B8 alone, and kind 5
// starts at index 3, R5G6B5, alone.
int MakeRenderTarget(TexEntry* e, int w, int h, int kind) {
    static const Format kTries[] = {FMT_A8R8G8B8, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_R5G6B5};
    const Format* tries = kTries;
    int n = 4;
    if (kind == 2) n = 1;
    if (kind == 5) {
        tries = kTries + 3;
        n = 1;
    }
    Texture* t = nullptr;
    for (int i = 0; i < n; ++i) {
        const Result r = Dev()->CreateTexture(uint32_t(w), uint32_t(h), 1, USAGE_RENDERTARGET, tries[i], POOL_DEFAULT, &t);
        if (!Failed(r)) break;
        t = nullptr;
        // Only the last failure raises an alert; earlier ones just move on to the next format.
        if (i == n - 1) {
            if (r == ERR_INVALIDCALL) plat::Alert("CreateTex miss 1 : D3DERR_INVALIDCALL\n");
            else if (r == ERR_OUTOFVIDEOMEMORY) plat::Alert("CreateTex miss 1 : D3DERR_OUTOFVIDEOMEMORY\n");
            else if (r == ERR_OUTOFMEMORY) plat::Alert("CreateTex miss 1 : E_OUTOFMEMORY\n");
            return 0;
        }
    }
    e->texture = t;
    e->renderTargetKind = kind == 2 ? 2 : 1;
    // Adds a reference that must be released apart from the texture's.
    t->GetSurfaceLevel(0, &e->surface);
    return 1;
}

}  // namespace

TexEntry::TexEntry() { format.itpRevision = 0; }

TexEntry::~TexEntry() {
    // Process end: whatever is left goes without the list checks, and only
    // while a kernel (and so its device) still exists.
    if (g_kernel) {
        if (surface) surface->Release();
        if (texture) texture->Release();
    }
    std::free(alphaCopy);
    std::free(rgbCopy);
    std::free(paletteCopy);
    std::free(indexCopy);
}

// Overwrites the texture and surface pointers without releasing them, so an entry that already
// holds objects has to go through Release() first. Only a failed creation returns 0; a failed lock
// still returns 1, with the texture left unfilled.
int CreateTex(TexEntry* e, int w, int h, const uint8_t* colour, const uint8_t* alpha, int kind) {
    if (!e) return 0;
    e->width = w;
    e->height = h;
    if (!Dev()) return 1;
    e->sourceLayout = (kind == 1 || kind == 4 || kind == 5 || kind == 6 || kind == 7 || kind == 9) ? 0 : 1;
    e->vramSlot = -1;
    e->paletteIndex = -1;
    e->renderTargetKind = 0;
    e->systemKind = 0;
    LockedRect lr;
    switch (kind) {
        case 0:
            if (!alpha) {
                if (!MakeSystemTexture(e, w, h, FMT_R5G6B5, 1)) return 0;
                if (colour && !Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) {
                    for (int y = 0; y < h; ++y) {
                        uint16_t* d = Row<uint16_t>(lr, y);
                        // Source rows are tightly packed at w * 3 bytes, unlike the texture's
                        // rows. Blue 0x10, green 0x20 and red 0x30 become 2, 8 and 6, packed as
                        // 0x3102.
                        const uint8_t* s = colour + size_t(y) * w * 3;
                        for (int x = 0; x < w; ++x, s += 3)
                            d[x] = uint16_t((s[2] >> 3) << 11 | (s[1] >> 2) << 5 | (s[0] >> 3));
                    }
                    e->texture->UnlockRect(0);
                }
            } else {
                if (!MakeSystemTexture(e, w, h, FMT_A4R4G4B4, 2)) return 0;
                if (!Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) {
                    for (int y = 0; y < h; ++y) {
                        uint16_t* d = Row<uint16_t>(lr, y);
                        const size_t o = size_t(y) * w * 3;
                        for (int x = 0; x < w; ++x) {
                            const uint8_t* s = colour ? colour + o + size_t(x) * 3 : nullptr;
                            // The alpha plane also has three bytes per pixel, and the first of
                            // them is the one used.
                            const uint8_t a = alpha[o + size_t(x) * 3];
                            // Without a colour plane the texel is white, so alpha 0x80 gives
                            // 0x8FFF.
                            const uint8_t r = s ? s[2] : 0xFF, g = s ? s[1] : 0xFF, b = s ? s[0] : 0xFF;
                            d[x] = uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
                        }
                    }
                    e->texture->UnlockRect(0);
                }
            }
            break;
        case 3:
        case 4:
        case 7: {
            if (!MakeSystemTexture(e, w, h, FMT_R5G6B5, 1)) return 0;
            if (colour && !Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) {
                const float scale = g_kernel ? float(g_kernel->windowHeight) / 544.0f : 1.0f;
                // Rows past this limit are not copied. With windowHeight 272 the scale is 0.5 and
                // the limit 272, so a picture of 300 rows fills just the first 272.
                const int limit = static_cast<int>(scale * 544.0f);
                const int rows = h < limit ? h : limit;
                const auto* src = reinterpret_cast<const uint8_t*>(colour);
                // These kinds bring ready 16-bit texels, two bytes each, so rows are copied
                // without conversion.
                for (int y = 0; y < rows; ++y) std::memcpy(Row<uint16_t>(lr, y), src + size_t(y) * w * 2, size_t(w) * 2);
                e->texture->UnlockRect(0);
            }
            break;
        }
        case 9:
            // Left unfilled: the colour and alpha arguments are not read for this kind.
            if (!MakeSystemTexture(e, w, h, FMT_A4R4G4B4, 2)) return 0;
            break;
        default:
            // Every kind without a case above ends up as a render target.
            if (!MakeRenderTarget(e, w, h, kind)) return 0;
            if (e->surface) {
                SurfaceDesc d;
                e->surface->GetDesc(&d);
                (void)d;  // the description goes to the debugger output only
            }
            break;
    }
    return 1;
}

int TexEntry::Create(int w, int h, const uint8_t* colour, const uint8_t* alpha, int k) {
    // Rejected sizes return before any member changes.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return 0;
    kind = k;
    hasAlpha = (k == 0 && alpha) || (k >= 9 && k <= 12) ? 1 : 0;
    createWidth = w;
    createHeight = h;
    paletteIndex = -1;
    FreeBlock(rgbCopy);
    FreeBlock(alphaCopy);
    // Only kind 0 keeps copies of its planes, and only while noCopySwitch is off. A copy that
    // fails for lack of memory leaves a null pointer and does not stop the creation.
    if (k == 0 && g_kernel && !g_kernel->noCopySwitch) {
        rgbCopy = CopyBlock(colour, size_t(w) * h * 3);
        alphaCopy = CopyBlock(alpha, size_t(w) * h * 3);
    }
    return CreateTex(this, w, h, colour, alpha, k);
}

// Like Create(), but with a limit of 2048 per side and always a 32-bit texture: `k` decides on the
// alpha flag and the copies, not on the format.
int TexEntry::Create32(int w, int h, const uint8_t* colour, const uint8_t* alpha, int k) {
    if (w <= 0 || h <= 0 || w > 2048 || h > 2048) return 0;
    kind = k;
    hasAlpha = (k == 0 && alpha) ? 1 : 0;
    createWidth = w;
    createHeight = h;
    paletteIndex = -1;
    FreeBlock(rgbCopy);
    FreeBlock(alphaCopy);
    if (k == 0 && g_kernel && !g_kernel->noCopySwitch) {
        rgbCopy = CopyBlock(colour, size_t(w) * h * 3);
        alphaCopy = CopyBlock(alpha, size_t(w) * h * 3);
    }
    return CreateFromRGB(w, h, colour, alpha);
}

int TexEntry::CreateFromRGB(int w, int h, const uint8_t* colour, const uint8_t* alpha) {
    width = w;
    height = h;
    if (!Dev()) return 1;
    vramSlot = -1;
    sourceLayout = 0;
    renderTargetKind = 0;
    // The alpha plane alone picks the format; a missing colour plane just makes the texels white.
    if (!MakeSystemTexture(this, w, h, alpha ? FMT_A8R8G8B8 : FMT_X8R8G8B8, alpha ? 4 : 3)) return 0;
    LockedRect lr;
    if (Failed(texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) return 1;
    // Every texel is written below.
    plat::AdviseWholeUse(lr.bits, size_t(lr.pitch) * size_t(h));
    // One loop for each plane combination: large start-up pictures go through here.
    for (int y = 0; y < h; ++y) {
        uint32_t* d = Row<uint32_t>(lr, y);
        const size_t o = size_t(y) * w * 3;
        const uint8_t* c = colour ? colour + o : nullptr;
        const uint8_t* a = alpha ? alpha + o : nullptr;
        if (c && a) {
            // Alpha 0x80 over the colour bytes 0x10, 0x20, 0x30 gives 0x80302010.
            for (int x = 0; x < w; ++x, c += 3, a += 3)
                d[x] = uint32_t(a[0]) << 24 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        } else if (c) {
            // The top byte stays zero, since without alpha the format is X8R8G8B8 and that byte is
            // unused.
            for (int x = 0; x < w; ++x, c += 3) d[x] = uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        } else if (a) {
            for (int x = 0; x < w; ++x, a += 3) d[x] = uint32_t(a[0]) << 24 | 0xFFFFFFu;
        } else {
            std::fill(d, d + w, 0xFFFFFFu);
        }
    }
    texture->UnlockRect(0);
    return 1;
}

// Gives up the device objects but keeps the kind, the creation size and the plane copies, which
// Recreate() reads later. Calling it on an entry that holds nothing is harmless.
int TexEntry::Release() {
    CollectDeferredTextureReleases();
    if (g_kernel) {
        // The value 1 matches no entry's address, so the next Bind() on that stage records a
        // command again. This also holds if a new entry is later allocated at this same address.
        for (const void*& s : g_kernel->stageTexture)
            if (s == this) s = reinterpret_cast<const void*>(uintptr_t(1));
    }
    if (texture || surface) {
        const Deferred d{texture, surface, systemKind ? vramSlot : -1};
        // Waiting needs both conditions: uses still pending and a list that is not idle. Otherwise
        // the objects go at once.
        if (pendingUses.load(std::memory_order_acquire) != 0 && !ListsIdleTexentry()) {
            // A recorded list still names the texture: it stays alive until
            // no list can replay it.
            plat::Alert("arien");
            std::lock_guard<std::mutex> l(g_deferredLockTexentry);
            // From here the queue owns the references and the slot, so the slot cannot be reused
            // while a list may still refer to it.
            g_deferredTexentry.push_back(d);
        } else {
            FreeDeferred(d);
        }
    } else if (vramSlot >= 0 && g_vramTexturePool) {
        g_vramTexturePool->Free(vramSlot);
    }
    texture = nullptr;
    surface = nullptr;
    vramSlot = -1;
    width = height = 0;
    systemKind = 0;
    sourceLayout = 0;
    lastBoundFrame = 0;
    paletteCount = 0;
    bitsPerPixel = 0;
    extraMips = mipValue = 0;
    paletteIndex = -1;
    locked = 0;
    return 0;
}

void CollectDeferredTextureReleases() {
    std::vector<Deferred> ready;
    {
        std::lock_guard<std::mutex> l(g_deferredLockTexentry);
        if (g_deferredTexentry.empty() || !ListsIdleTexentry()) return;
        // The entries are swapped out under the lock and released after it is dropped, so device
        // calls never run while the mutex is held.
        ready.swap(g_deferredTexentry);
    }
    for (const Deferred& d : ready) FreeDeferred(d);
}

int DeferredTextureReleaseCount() {
    std::lock_guard<std::mutex> l(g_deferredLockTexentry);
    return static_cast<int>(g_deferredTexentry.size());
}

// Goes further than Release(): the plane, palette and index copies and the creation size go too,
// so Recreate() has nothing left to build from.
int TexEntry::FreeBuffers() {
    FreeBlock(rgbCopy);
    FreeBlock(alphaCopy);
    FreeBlock(paletteCopy);
    FreeBlock(indexCopy);
    createWidth = createHeight = 0;
    format = PixelFormat();
    format.itpRevision = 0;
    return Release();
}

// Images in system memory (kind 0, and 10..12 decoded from BC data) survive a reset.
int TexEntry::ReleaseDevice() { return kind == 0 || (kind >= 10 && kind <= 12) ? 1 : Release(); }

// The counterpart of ReleaseDevice(): the kinds kept there are the ones skipped here.
int TexEntry::Recreate() {
    if (kind == 0 || (kind >= 10 && kind <= 12)) return 1;
    // Uses the creation size because Release() has zeroed width and height.
    return CreateTex(this, createWidth, createHeight, rgbCopy, alphaCopy, kind);
}

// Records commands rather than touching the device. `stage` must be a valid index into
// stageTexture, as it is not checked.
int TexEntry::Bind(int stage) {
    C3DKV2* k = g_kernel;
    if (!k) return 1;
    // stageTexture mirrors what has been recorded, so binding the same entry again adds no
    // command.
    if (k->stageTexture[stage] == this) return 1;
    RenderCommandList& L = k->renderCommandList;
    if (systemKind) {
        // The system texture is named only in this command; the bind after it carries 0 instead of
        // a pointer, so the two must keep this order.
        L.Push(CMD_CACHE_TEXTURE, uint64_t(int64_t(vramSlot)), CmdPtr(texture), uint64_t(width), uint64_t(height),
               systemKind, CmdPtr(static_cast<PendingUse*>(this)));
        L.Push(CMD_BIND_TEXTURE, uint64_t(stage), 0);
    } else {
        L.Push(CMD_BIND_TEXTURE, uint64_t(stage), CmdPtr(texture));
    }
    k->stageTexture[stage] = this;
    // Updated only when the stage changes; the early return above leaves the old serial.
    lastBoundFrame = k->frameSerial;
    return 1;
}

Format TexEntry::SurfaceFormat() const {
    if (!texture) return FMT_UNKNOWN;
    SurfaceDesc d;
    if (Failed(texture->GetLevelDesc(0, &d))) return FMT_UNKNOWN;
    return d.format;
}

// Counts level 0 only. Block formats round up to whole rows of blocks: height 10 gives (10 + 3) /
// 4 = 3 block rows. Without a texture or a known format the result is 0.
int64_t TexEntry::ByteSize() const {
    const Format f = SurfaceFormat();
    const uint32_t bpp = BytesPerPixelOf(f);
    if (bpp) return int64_t(width) * height * bpp;
    if (IsBlockFormat(f)) return int64_t(RowPitchOf(f, uint32_t(width))) * ((height + 3) / 4);
    return 0;
}

int TexEntry::UploadRows16(int firstRow, int w, int endRow, int stride, const void* source) {
    if (!texture || !source) return 0;
    LockedRect lr;
    if (Failed(texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) return 0;
    const int last = endRow < height ? endRow : height;
    const int n = w < width ? w : width;
    const auto* s = static_cast<const uint8_t*>(source);
    // Output starts at the top of the texture, whatever firstRow is: rows 10 to 19 of the request
    // land in rows 0 to 9, and `source` points at the first of them.
    for (int y = firstRow, out = 0; y < last; ++y, ++out, s += stride)
        if (n > 0) std::memcpy(Row<uint16_t>(lr, out), s, size_t(n) * 2);
    texture->UnlockRect(0);
    // The pool is told that the system texture has new contents, which its slot does not yet
    // reflect.
    if (g_vramTexturePool) g_vramTexturePool->MarkChanged(vramSlot);
    sourceLayout = 0;
    return 1;
}

// Expands palette indices to 16-bit texels, so the texture must have a 16-bit format and the
// palette must cover each index in the source.
int TexEntry::UploadIndexed8(int x0, int y0, int x1, int y1, int stride, const uint8_t* source,
                             const uint16_t* palette16) {
    if (!texture || !source || !palette16) return 0;
    LockedRect lr;
    if (Failed(texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) return 0;
    if (x1 > width) x1 = width;
    if (x0 < 0) x0 = 0;
    const int rows = (y1 - y0) < height ? (y1 - y0) : height;
    for (int r = 0; r < rows; ++r, source += stride) {
        uint16_t* d = Row<uint16_t>(lr, r);
        // The source row begins at x0, not at column 0: with x0 = 16, texel 16 reads source[0].
        for (int x = x0; x < x1; ++x) d[x] = palette16[source[x - x0]];
    }
    texture->UnlockRect(0);
    if (g_vramTexturePool) g_vramTexturePool->MarkChanged(vramSlot);
    sourceLayout = 0;
    return 1;
}

int TexEntry::UploadRGB24(int y0, int y1, int rowBytes, const uint8_t* source) {
    if (!texture || !source) return 0;
    LockedRect lr;
    if (Failed(texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) return 0;
    // Every 8 bytes of rowBytes stand for one pair of texels, of which 6 bytes are read. A
    // rowBytes of 2048 gives 256 pairs, so 1536 bytes are read and the remaining 512 skipped at
    // the end of the row.
    const int pairs = rowBytes / 8;
    const int rows = (y1 - y0) < height ? (y1 - y0) : height;
    const int maxPairs = width / 2;
    for (int r = 0; r < rows; ++r) {
        uint16_t* d = Row<uint16_t>(lr, r);
        for (int p = 0; p < pairs; ++p, source += 6) {
            // Pairs beyond the texture's width are not written but still advance `source`, which
            // keeps the next row aligned.
            if (p >= maxPairs) continue;
            for (int k = 0; k < 2; ++k) {
                const uint8_t* s = source + k * 3;
                d[p * 2 + k] = uint16_t((s[2] >> 3) << 11 | (s[1] >> 2) << 5 | (s[0] >> 3));
            }
        }
        source += rowBytes - pairs * 6;
    }
    texture->UnlockRect(0);
    if (g_vramTexturePool) g_vramTexturePool->MarkChanged(vramSlot);
    return 1;
}

int TexEntry::BeginRenderTarget(int w, int h) {
    C3DKV2* k = g_kernel;
    if (!k || !Dev() || !surface) return 0;
    // Commands recorded so far were meant for the previous target, so both lists are flushed
    // before the device switches.
    k->renderCommandList.Flush(0);
    k->renderCommandList.Flush(1);
    k->renderToTexture = 0;
    if (Failed(Dev()->SetRenderTarget(0, surface))) return 0;
    Dev()->SetDepthStencilSurface(k->offscreenDepth);
    k->clipMatrix.Identity();
    // The size is capped to the render size, and a negative one becomes 0 below. The kernel keeps
    // the same viewport that is given to the device.
    if (w > k->renderWidth) w = k->renderWidth;
    if (h > k->renderHeight) h = k->renderHeight;
    Viewport vp;
    vp.width = uint32_t(w > 0 ? w : 0);
    vp.height = uint32_t(h > 0 ? h : 0);
    k->viewport = vp;
    return Failed(Dev()->SetViewport(&vp)) ? 0 : 1;
}

// Reads back a 256 by 256 target only; `out` must hold 256 * 256 * 3 = 196608 bytes, written blue
// first.
int TexEntry::CopyToRGB888(uint8_t* out) {
    if (!surface || !out || !Dev()) return 0;
    SurfaceDesc d;
    surface->GetDesc(&d);
    Surface* sys = nullptr;
    // GetRenderTargetData needs a system-memory surface with the target's format and size, hence
    // d.format here. Each exit after this point has to release it.
    if (Failed(Dev()->CreateOffscreenPlainSurface(256, 256, d.format, POOL_SYSTEMMEM, &sys))) return 0;
    if (d.width != 256 || d.height != 256 || Failed(Dev()->GetRenderTargetData(surface, sys))) {
        sys->Release();
        return 0;
    }
    LockedRect lr;
    if (Failed(sys->LockRect(&lr, nullptr, LOCK_READONLY))) {
        sys->Release();
        return 0;
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* o = out + (size_t(y) * 256 + x) * 3;
            if (d.format == FMT_R5G6B5) {
                // The bits are shifted up without filling the low ones, so white 0xFFFF comes out
                // as 0xF8, 0xFC, 0xF8.
                const uint16_t t = Row<uint16_t>(lr, y)[x];
                o[0] = uint8_t((t & 0x1F) << 3);
                o[1] = uint8_t(((t >> 5) & 0x3F) << 2);
                o[2] = uint8_t((t >> 11) << 3);
            } else if (d.format == FMT_X8R8G8B8 || d.format == FMT_A8R8G8B8) {
                const uint32_t t = Row<uint32_t>(lr, y)[x];
                o[0] = uint8_t(t);
                o[1] = uint8_t(t >> 8);
                o[2] = uint8_t(t >> 16);
            }
        }
    sys->UnlockRect();
    sys->Release();
    return 1;
}

// Sums the mip levels after rounding both sides up to powers of two; `bpp` is in bits. For 100 by
// 60 with 2 levels at 16 bits, 128 * 64 * 2 + 64 * 32 * 2 = 20480.
int64_t CalcTextureBytes(int width, int height, int levels, int bpp) {
    auto pow2 = [](int64_t v) -> int64_t {
        if (v <= 1) return 1;
        if (v > (int64_t(1) << 30)) return v;
        int64_t p = 1;
        while (p < v) p <<= 1;
        return p;
    };
    if (levels < 1) return 0;
    int64_t w = pow2(width), h = pow2(height), total = 0;
    for (int i = 0; i < levels; ++i) {
        total += w * h * bpp / 8;
        // A side stops at 1 while the other keeps halving.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

// Averages each 2 by 2 block and writes the smaller picture, tightly packed, over the start of
// `plane`. The caller must halve its own width and height. An odd last row or column is dropped,
// and a picture with a side below 2 is left as it is and reported as success.
int HalveImage(TexEntry*, uint8_t* plane, int width, int height, const int* weights) {
    if (!plane || width < 2 || height < 2) return plane ? 1 : 0;
    const int ow = width / 2, oh = height / 2;
    std::vector<uint8_t> out(size_t(ow) * oh * 3);
    const int wsum = weights ? weights[0] + weights[1] + weights[2] + weights[3] : 4;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) { return int(plane[(size_t(yy) * width + xx) * 3 + c]); };
                const int v[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
                int r;
                // The plain average rounds down, the weighted one to nearest: 1, 1, 1, 0 gives 0
                // here but 1 with four equal weights.
                if (!weights) r = (v[0] + v[1] + v[2] + v[3]) / 4;
                else
                    r = wsum ? int(double(v[0] * weights[0] + v[1] * weights[1] + v[2] * weights[2] +
                                          v[3] * weights[3]) / wsum + 0.5)
                             : 0;
                // Weights may be negative, so the result can leave the byte range and is clamped.
                out[(size_t(y) * ow + x) * 3 + c] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
            }
    std::memcpy(plane, out.data(), out.size());
    return 1;
}

// Widens rows in place, so `image` must already have room for `rows` rows of newWidth. `bpp` is in
// bits.
void PaddingPixel(uint8_t* image, int width, int rows, int bpp, int newWidth) {
    if (!image || width >= newWidth || rows <= 0) return;
    const size_t rowBytes = size_t(width) * bpp / 8, newRow = size_t(newWidth) * bpp / 8;
    std::vector<uint8_t> copy(image, image + rowBytes * rows);
    // Rows are read from the copy, so writing a wider row cannot destroy one not yet moved. With
    // width 3, newWidth 4 and 24 bits, row 1 moves from byte 9 to byte 12; the padding bytes keep
    // whatever was there.
    for (int y = rows - 1; y >= 0; --y) std::memmove(image + newRow * y, copy.data() + rowBytes * y, rowBytes);
}
