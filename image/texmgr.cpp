/*
 * Keeps the textures in a fixed table of slots, where a non-empty name marks a slot as taken and
 * parallel arrays hold its reference count, keep level and protect mark. The constructor registers
 * the table; Init then attaches the kernel and installs the callbacks through which drawing and
 * device resets reach it. Single and bulk releases go through ReleaseTexture, which frees the
 * contents and then clears the name; ReleaseAll empties the slots directly. The bind, upload and
 * copy methods check the index and forward to the slot's entry.
 */
#include "image/texmgr.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/path.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/texload.h"
#include "platform/alert.h"

using namespace plat::gpu;

namespace {
std::atomic<TexMgrInitHook> g_initHook{nullptr};
}  // namespace

CTexMgr& TexMgr() {
    static CTexMgr manager;
    return manager;
}

// The release half of the exchange pairs with the acquire load in Init, so whatever the owner set
// up before registering is visible when the hook runs.
TexMgrInitHook SetTexMgrInitHook(TexMgrInitHook hook) { return g_initHook.exchange(hook, std::memory_order_acq_rel); }

CTexMgr::CTexMgr() {
    if (!g_vramTexturePool) g_vramTexturePool = &vramTextures_;
    SetTextureSlots(this);
}

// Each global is cleared only if it still points here, so another manager's registration survives.
// kernel_ is compared with g_kernel before it is followed, because the kernel may already be gone.
CTexMgr::~CTexMgr() {
    if (GetTextureSlots() == this) SetTextureSlots(nullptr);
    if (g_vramTexturePool == &vramTextures_) g_vramTexturePool = nullptr;
    if (kernel_ && kernel_ == g_kernel && kernel_->textureManager == this) kernel_->textureManager = nullptr;
}

int CTexMgr::Init(C3DKV2* kernel) {
    kernel_ = kernel;
    g_vramTexturePool = &vramTextures_;
    vramTextures_.Init(kernel);
    vramBuffers_.Init(kernel);
    vramTextures_.SetBudget(VramTexturePool::kDefaultBudget);
    vramBuffers_.SetBudget(VramTexturePool::kDefaultBudget);
    vramBuffers_.EnableDeviceCopies(kernel && kernel->Device());
    if (const TexMgrInitHook hook = g_initHook.load(std::memory_order_acquire)) hook();
    palettes_.Init();
    // Only the bookkeeping is emptied here; FreeSlotContents is not called. Textures held from an
    // earlier Init have to go through ReleaseAll before this runs again.
    for (std::string& n : names_) n.clear();
    std::memset(refs_, 0, sizeof refs_);
    std::memset(keep_, 0, sizeof keep_);
    std::memset(protect_, 0, sizeof protect_);
    halveFlag = 0;
    if (!kernel) return 1;
    kernel->textureManager = this;
    RenderHooks& rh = kernel->renderCommandList.Hooks();
    // The callbacks capture this, so the manager has to outlive their use. A slot of -1 sent as a
    // 64-bit word comes back as -1 through int64_t.
    rh.acquireTexture = [this](uint64_t w1, uint64_t w2, uint64_t w3, uint64_t w4, uint64_t w5) {
        return vramTextures_.Acquire(int(int64_t(w1)), CmdAs<Texture>(w2), int(w3), int(w4), int(w5));
    };
    rh.acquireBuffers = [this](uint64_t slot, PendingUse*, VertexBuffer** vb, IndexBuffer** ib) {
        *vb = nullptr;
        *ib = nullptr;
        vramBuffers_.Acquire(int(int64_t(slot)), vb, ib);
    };
    KernelHooks& kh = kernel->Hooks();
    kh.releaseDeviceTextures = [this] { ReleaseDeviceTextures(); };
    kh.recreateDeviceTextures = [this] { RecreateDeviceTextures(); };
    kh.releaseVramPools = [this] { DropVramCopies(); };
    kh.slotSurface = [this](int32_t slot) -> Surface* {
        if (!Valid(slot) || !slots_[slot].surface) return nullptr;
        // The added reference belongs to the caller, who has to release it.
        slots_[slot].surface->AddRef();
        return slots_[slot].surface;
    };
    kh.createTexture = [this](const char* name, int w, int h, const uint16_t* pixels, int kind) {
        return CreateTexture(name, w, h, reinterpret_cast<const uint8_t*>(pixels), nullptr, kind);
    };
    // Copies only a texture of exactly the size asked for: the capture code
    // reads whole pictures, never a part of one.
    kh.readTexture16 = [this](int slot, uint16_t* out, int w, int h) {
        TexEntry* e = Entry(slot);
        if (!e || !e->texture || !out || w <= 0 || h <= 0) return 0;
        SurfaceDesc d;
        if (Failed(e->texture->GetLevelDesc(0, &d)) || d.width != uint32_t(w) || d.height != uint32_t(h)) return 0;
        LockedRect lr;
        if (Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_READONLY))) return 0;
        // A locked row can be longer than w * 2 bytes, so rows are copied one by one into the
        // tightly packed out.
        for (int y = 0; y < h; ++y)
            std::memcpy(out + size_t(y) * w, static_cast<uint8_t*>(lr.bits) + size_t(lr.pitch) * y, size_t(w) * 2);
        e->texture->UnlockRect(0);
        return 1;
    };
    kh.releaseTexture = [this](int slot) { ReleaseTexture(slot, 1); };
    // The kernel's plain white texture (asked for twice by the set-up: shared by name).
    if (kernel->Device()) {
        std::vector<uint8_t> white(32 * 32 * 3, 0xFF);
        kernel->whiteTexture = CreateTexture("white", 32, 32, white.data(), nullptr, 0);
        CreateTexture("white", 32, 32, white.data(), nullptr, 0);
    }
    return 1;
}

// Frees each named slot whatever its reference count or protect mark, and without the alert
// ReleaseTexture gives. The marks themselves stay as they are.
int CTexMgr::ReleaseAll() {
    for (int i = 0; i < kSlots; ++i) {
        if (names_[i].empty()) continue;
        FreeSlotContents(i);
        names_[i].clear();
        refs_[i] = 0;
        keep_[i] = 0;
    }
    CollectDeferredTextureReleases();
    palettes_.Clear();
    vramTextures_.ReleaseAll();
    vramBuffers_.Destroy();
    return 1;
}

// Name, count and keep level are left to the caller; until the name is cleared the slot still
// counts as taken.
void CTexMgr::FreeSlotContents(int slot) {
    TexEntry& e = slots_[slot];
    if (e.paletteIndex >= 0) palettes_.Release(e.paletteIndex, 0);
    e.FreeBuffers();
}

namespace {
// Images in system memory keep their pixels through a reset: kind 0 and the
// images decoded from block-compressed data (re-making those by kind would
// turn them into empty render targets).
bool SurvivesReset(int kind) { return kind == 0 || (kind >= 10 && kind <= 12); }
}  // namespace

int CTexMgr::ReleaseDeviceTextures() {
    // A reset needs every device object gone, those kept for the lists too.
    CollectDeferredTextureReleases();
    for (int i = 0; i < kSlots; ++i)
        if (!names_[i].empty() && !SurvivesReset(slots_[i].kind)) slots_[i].Release();
    ReleaseTargetDepthSurfaces();
    return 1;
}

// Uses the same kind test as ReleaseDeviceTextures, so what was released there is what gets
// re-made here. A change to the test has to reach both.
int CTexMgr::RecreateDeviceTextures() {
    for (int i = 0; i < kSlots; ++i)
        if (!names_[i].empty() && !SurvivesReset(slots_[i].kind)) slots_[i].Recreate();
    RecreateTargetDepthSurfaces();
    return 1;
}

int CTexMgr::DropVramCopies() {
    CollectDeferredTextureReleases();
    vramTextures_.ReleaseDeviceTextures();
    vramBuffers_.ReleaseAll();
    return 1;
}

// ---------------------------------------------------------------- slots

int CTexMgr::FreeSlot() const {
    // The lowest free index wins, so a slot just released may soon hold another texture; an index
    // kept after the release would then reach that one.
    for (int i = 0; i < kSlots; ++i)
        if (names_[i].empty()) return i;
    return -1;
}

int CTexMgr::FreeSlotOrAlert() const {
    const int s = FreeSlot();
    if (s < 0) plat::Alert("Tex aki nasi");
    return s;
}

void CTexMgr::StoreName(int slot, const char* name) { names_[slot] = name ? name : ""; }

// Returns the references left, 0 once the slot is freed, or -1 if it was not in use. With two
// references the first call returns 1 and the second frees; force frees at once. A protect mark
// raises an alert but does not stop the release.
int CTexMgr::ReleaseTexture(int slot, int force) {
    if (!IsUsed(slot)) {
        if (Valid(slot)) {
            staleReleases_.fetch_add(1, std::memory_order_relaxed);
            std::fprintf(stderr, "texture slot %d released while free\n", slot);
        }
        return -1;
    }
    --refs_[slot];
    if (!force && refs_[slot] > 0) return refs_[slot];
    if (protect_[slot]) {
        char text[320];
        std::snprintf(text, sizeof text, "tex_ProtectErr22!! %d : %s\n", slot, names_[slot].c_str());
        plat::Alert(text);
    }
    refs_[slot] = 0;
    FreeSlotContents(slot);
    names_[slot].clear();
    keep_[slot] = 0;
    return 0;
}

int CTexMgr::ReleaseTextureByName(const char* path) {
    if (!path || !*path) return -1;
    char base[260];
    ExtractBaseName(base, path);
    const int slot = FindByName(base);
    if (slot < 0) return -1;
    return ReleaseTexture(slot, 0);
}

int CTexMgr::ReleaseByKeepLevel(int level) {
    for (int i = 0; i < kSlots; ++i) {
        if (names_[i].empty()) continue;
        const int k = slots_[i].kind;
        if (k != 0 && (k < 10 || k > 12)) continue;
        // keep_ stores level + 1, with 0 for no level. For level 1, stored 1 and 2 stay, while 0
        // and 3 are released whatever their count. Level -1 ignores keep levels and spares only
        // slots with a protect mark; at other levels a mark brings the alert but no protection.
        if (level == -1 ? protect_[i] == 0 : (keep_[i] == 0 || keep_[i] > level + 1)) ReleaseTexture(i, 1);
    }
    return 0;
}

int CTexMgr::Purge(int level) {
    // RaiseKeepLevel also accepts free slots, so a level may sit on one; without this step the
    // next texture placed there could inherit it.
    for (int i = 0; i < kSlots; ++i)
        if (names_[i].empty()) keep_[i] = 0;
    return ReleaseByKeepLevel(level);
}

// Slots that already have a level keep it. level + 1 has to fit a byte, so level may be at most
// 254.
int CTexMgr::KeepAllLoaded(int level) {
    for (int i = 0; i < kSlots; ++i)
        if (!names_[i].empty() && keep_[i] == 0) keep_[i] = uint8_t(level + 1);
    return 0;
}

int CTexMgr::RaiseKeepLevel(int slot, int level) {
    if (!Valid(slot)) return 0;
    // Lower levels outlast more bulk releases, so a level is only ever replaced by a lower one:
    // stored 3 (level 2) with level 0 becomes 1, while stored 1 with level 2 stays.
    if (keep_[slot] == 0 || keep_[slot] > level) keep_[slot] = uint8_t(level + 1);
    return 0;
}

int CTexMgr::LowerKeepLevel(int slot, int level) {
    if (!Valid(slot)) return 0;
    // Drops the level altogether if it is at or above the one given: with level 1, stored 2 goes
    // to 0 and stored 1 stays.
    if (keep_[slot] > level) keep_[slot] = 0;
    return 0;
}

int CTexMgr::SetProtectMark(int slot, int mark, int set) {
    if (!Valid(slot)) return 0;
    // Setting clashes with a different mark already there, clearing with any mark but the one
    // named, 0 included. The alert is the only consequence: the new value is written and 1
    // returned all the same.
    const bool mismatch = set ? (protect_[slot] != 0 && protect_[slot] != mark) : protect_[slot] != mark;
    if (mismatch) {
        char text[320];
        std::snprintf(text, sizeof text, "tex_ProtectErr!! %d : %s\n", slot, names_[slot].c_str());
        plat::Alert(text);
    }
    protect_[slot] = set ? uint8_t(mark) : 0;
    return 1;
}

int CTexMgr::FindByName(const char* name) const {
    if (!name || !*name) return -1;
    // Whole names: "character01" and "character02" are two textures, and a
    // long name finds its own slot again.
    for (int i = 0; i < kSlots; ++i)
        if (!names_[i].empty() && strcasecmp(names_[i].c_str(), name) == 0) return i;
    return -1;
}

int CTexMgr::RenameSlot(int slot, const char* name) {
    if (!IsUsed(slot) || !name || !*name) return 0;
    const int other = FindByName(name);
    // Two slots with one name would leave the higher one out of FindByName's reach. The slot's own
    // name passes, so its letter case can be changed. The result is 0 whether or not the name
    // changed.
    if (other >= 0 && other != slot) return 0;
    StoreName(slot, name);
    return 0;
}

int CTexMgr::GetName(int slot, char* out) const {
    if (!out) return 0;
    if (!Valid(slot)) {
        out[0] = 0;
        return 0;
    }
    CopyText(out, names_[slot].c_str(), kNameSize);
    return 1;
}

// out must hold 260 bytes, the capacity passed on here; a null path gives an empty text.
void CTexMgr::ExtractBaseName(char* out, const char* path) {
    ::ExtractBaseName(out, 260, path ? path : "");
}

int CTexMgr::GetWidth(int slot) const { return Valid(slot) ? slots_[slot].width : -1; }
int CTexMgr::GetHeight(int slot) const { return Valid(slot) ? slots_[slot].height : -1; }

int CTexMgr::BindStage0(int slot) {
    if (slot < 0) {
        if (kernel_) kernel_->UnbindTexture0();
        return -1;
    }
    // A free or too large index binds nothing, leaves the earlier binding in place and is still
    // returned as given.
    if (IsUsed(slot)) slots_[slot].BindStage0();
    return slot;
}

int CTexMgr::BindStage1(int slot) {
    if (slot < 0) {
        if (kernel_) kernel_->UnbindTexture1();
        return -1;
    }
    if (IsUsed(slot)) slots_[slot].BindStage1();
    return slot;
}

bool CTexMgr::NotUsedThisFrame(int slot) const {
    return IsUsed(slot) && (!kernel_ || slots_[slot].lastBoundFrame != kernel_->frameSerial);
}

bool CTexMgr::IsIdle(int slot) const {
    if (!IsUsed(slot)) return false;
    if (!kernel_) return true;
    const TexEntry& e = slots_[slot];
    // Both must hold: no recorded command refers to the texture, and no use of it is still
    // pending. A free slot is reported as not idle above.
    return !kernel_->renderCommandList.IsTextureReferenced(CmdPtr(e.texture)) && e.pendingUses.load() == 0;
}

int CTexMgr::GetTiledFlag(int slot) const { return slot >= 0 && slot < kSlots ? slots_[slot].sourceLayout : -1; }

int CTexMgr::CopyToRGB888(int slot, uint8_t* out) {
    if (slot < 0) {
        plat::Alert("TexID hen");
        return 0;
    }
    return Valid(slot) ? slots_[slot].CopyToRGB888(out) : 0;
}

int CTexMgr::BeginRenderTarget(int slot) {
    if (!Valid(slot)) return -1;
    // Passes the size the texture was created with, not the width and height GetWidth and
    // GetHeight report.
    return slots_[slot].BeginRenderTarget(slots_[slot].createWidth, slots_[slot].createHeight);
}

// Like the two uploads below, checks only the index, not whether the slot is taken; -1 means a bad
// index or comes from the entry itself.
int CTexMgr::UploadRows16(int slot, int firstRow, int width, int endRow, int stride, const void* source) {
    return Valid(slot) ? slots_[slot].UploadRows16(firstRow, width, endRow, stride, source) : -1;
}
int CTexMgr::UploadIndexed8(int slot, int x0, int y0, int x1, int y1, int stride, const uint8_t* source,
                            const uint16_t* palette16) {
    return Valid(slot) ? slots_[slot].UploadIndexed8(x0, y0, x1, y1, stride, source, palette16) : -1;
}
int CTexMgr::UploadRGB24(int slot, int y0, int y1, int rowBytes, const uint8_t* source) {
    return Valid(slot) ? slots_[slot].UploadRGB24(y0, y1, rowBytes, source) : -1;
}

int CTexMgr::NoOpTextureCall(int slot) {
    if (slot < 0) {
        plat::Alert("bnna");
        return 0;
    }
    return NoOpTextureStub();
}

int CTexMgr::DumpTextureList(const char* path) {
    FILE* f = path ? std::fopen(path, "wt") : nullptr;
    if (!f) return 0;
    int64_t total = 0;
    for (int i = 0; i < kSlots; ++i) {
        std::fprintf(f, "%04d:", i);
        if (!names_[i].empty()) {
            const TexEntry& e = slots_[i];
            if (names_[i].size() > 8) {
                char text[320];
                std::snprintf(text, sizeof text, "tex name over 8 [%s]\n", names_[i].c_str());
                plat::Alert(text);
            }
            std::fprintf(f, "%-8s %03dx%03d  ID=%4d  ", names_[i].c_str(), e.createWidth, e.createHeight,
                         e.vramSlot);
            const bool indexed = e.bitsPerPixel == 8;
            // An 8-bit texture counts one byte a texel without its palette: 256 x 128 is 32768
            // bytes, listed as 32.0 KB.
            const int64_t bytes = indexed ? int64_t(e.width) * e.height : e.ByteSize();
            total += bytes;
            char kb[32];
            std::snprintf(kb, sizeof kb, "%3.1f", double(bytes) / 1024.0);
            if (indexed) std::fprintf(f, "%5s KB   8bit", kb);
            else std::fprintf(f, "%5s KB  %2dbit", kb, e.bitsPerPixel);
        }
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "Total PSP Tex Memory %d Byte \n", int(total));
    std::fclose(f);
    return 1;
}
