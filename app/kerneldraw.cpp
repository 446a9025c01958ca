/*
 * Keeps a table of textures addressed by integer ids and turns quads, rectangles and dot-matrix
 * text into entries of the kernel's render command list. A picture is decoded to 32-bit ARGB,
 * copied into a texture and given a table slot, whose index is the id that the drawing calls take.
 * Ids are reference counted, and the last release is normally queued rather than done at once,
 * because recorded commands hold raw texture pointers. The font sink sits on top: it converts
 * glyph pages to ARGB, stores them as ordinary table textures and draws through the same quad
 * path.
 */
#include "app/kerneldraw.h"

#include <cstring>

#include "app/atode.h"
#include "app/dotfont.h"
#include "core/safefile.h"
#include "gfx/kernel.h"
#include "image/imagestream.h"
#include "image/itp.h"

using namespace plat::gpu;

namespace {

// Not owned: SetShellDraw only stores the pointer, so whoever sets it must clear it before the
// object dies.
ShellDraw* g_draw = nullptr;

// Field order and size must agree with kFvfTmpVtex, since the draw commands pass sizeof(TmpVtex)
// as the stride. The position is already in screen space, hence rhw, which the draws set to 1.
struct TmpVtex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

}  // namespace

ShellDraw* GetShellDraw() { return g_draw; }
void SetShellDraw(ShellDraw* draw) { g_draw = draw; }

// Fills the outputs only on success; a missing, empty, short or undecodable file, or a picture
// with a zero side, leaves them untouched. Texels come out row by row without padding, so texel
// (x, y) is at y * width + x.
bool ReadItpPicture(const char* path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* texels) {
    CSafeFile file;
    if (!file.Open(path, "rb")) return false;
    const int size = file.GetSize();
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    const bool read = size > 0 && file.Read(bytes.data(), 1, size) == size;
    file.Close();
    if (!read) return false;
    ImageStream stream(bytes.data(), bytes.size());
    DecodedImage image;
    if (!DecodeItp(stream, ItpReadOptions{}, &image) || !image.width || !image.height) return false;
    *width = image.width;
    *height = image.height;
    texels->resize(size_t(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) (*texels)[size_t(y) * image.width + x] = image.ArgbAt(x, y);
    return true;
}

KernelShellDraw::~KernelShellDraw() { ReleaseAll(); }

// Expects tightly packed texels and returns the new id with one reference, or -1. Names are not
// checked for duplicates here; sharing happens in LoadTexture.
int KernelShellDraw::CreateTexture(const char* name, uint32_t width, uint32_t height, const uint32_t* texels) {
    Device* device = kernel_.Device();
    if (!device) return -1;
    plat::gpu::Texture* texture = nullptr;
    if (Failed(device->CreateTexture(width, height, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture)) || !texture)
        return -1;
    LockedRect lr;
    if (!Failed(texture->LockRect(0, &lr, nullptr, 0))) {
        // Copied row by row because the texture's pitch may be larger than width * 4.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * static_cast<size_t>(lr.pitch),
                        texels + size_t(y) * width, width * 4u);
        texture->UnlockRect(0);
    }
    // An id is an index, so entries are never moved; the lowest empty slot is reused instead. With
    // ids 0 to 2 in use and 1 destroyed, the next texture gets 1, so an id must not be kept after
    // its release.
    for (size_t i = 0; i < textures_.size(); ++i)
        if (!textures_[i].texture) {
            textures_[i] = {name, texture, 1};
            return static_cast<int>(i);
        }
    textures_.push_back({name, texture, 1});
    return static_cast<int>(textures_.size() - 1);
}

// A path already in the table gains a reference without the file being read again, so every
// successful load needs its own ReleaseTexture. The match is on the exact string: two spellings of
// one path give two textures.
int KernelShellDraw::LoadTexture(const char* path) {
    for (size_t i = 0; i < textures_.size(); ++i)
        if (textures_[i].texture && textures_[i].name == path) {
            ++textures_[i].refs;
            return static_cast<int>(i);
        }
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> texels;
    if (!ReadItpPicture(path, &w, &h, &texels)) return -1;
    return CreateTexture(path, w, h, texels.data());
}

void KernelShellDraw::ReleaseTexture(int id) {
    if (id < 0 || static_cast<size_t>(id) >= textures_.size() || !textures_[id].texture) return;
    if (--textures_[id].refs > 0) return;
    // The render thread may still replay a list that binds it.
    auto* slot = static_cast<int32_t*>(AtodeTempAlloc(4, 1));
    // The queued request carries a pointer, so the id is put in memory that outlives this call.
    // Without that memory or the queue, the texture is destroyed at once.
    if (slot && GlobalAtode()) {
        *slot = id;
        SetAtode(kAtodeReleaseTexture, reinterpret_cast<uintptr_t>(slot), 1);
    } else {
        DestroyTexture(id);
    }
}

// Ignores the reference count. Clearing the entry makes a second call for the same id harmless and
// offers the slot to CreateTexture.
void KernelShellDraw::DestroyTexture(int id) {
    if (id < 0 || static_cast<size_t>(id) >= textures_.size() || !textures_[id].texture) return;
    textures_[id].texture->Release();
    textures_[id] = {};
}

plat::gpu::Texture* KernelShellDraw::Texture(int id) const {
    return id >= 0 && static_cast<size_t>(id) < textures_.size() ? textures_[id].texture : nullptr;
}

// Releases at once, whatever the counts, and invalidates every id; no recorded command may still
// need these textures.
void KernelShellDraw::ReleaseAll() {
    for (Entry& e : textures_)
        if (e.texture) e.texture->Release();
    textures_.clear();
}

void KernelShellDraw::Clear(uint32_t rgb) { kernel_.SetDrawState(21, static_cast<int>(rgb & 0xFFFFFF)); }

// Matches a whole trailing part of the stored path: "icon.itp" finds "ui/icon.itp" but not
// "bigicon.itp". The lowest matching id wins, and no reference is added.
int KernelShellDraw::FindByName(const char* name) const {
    if (!name || !*name) return -1;
    const size_t n = std::strlen(name);
    for (size_t i = 0; i < textures_.size(); ++i) {
        const std::string& e = textures_[i].name;
        // The size test comes first so that the unsigned subtraction cannot wrap.
        if (textures_[i].texture && e.size() >= n && e.compare(e.size() - n, n, name) == 0 &&
            (e.size() == n || e[e.size() - n - 1] == '/'))
            return static_cast<int>(i);
    }
    return -1;
}

// Overwrites the top rows and leaves those below as they were. The caller must keep width and rows
// within the texture, as nothing here checks them.
void KernelShellDraw::UploadRows(int id, const uint32_t* texels, int width, int rows) {
    plat::gpu::Texture* t = Texture(id);
    LockedRect lr;
    if (!t || Failed(t->LockRect(0, &lr, nullptr, 0))) return;
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch), texels + size_t(y) * size_t(width),
                    size_t(width) * 4u);
    t->UnlockRect(0);
}

// Corners arrive going round the quad: top-left, top-right, bottom-right, bottom-left. Unlike
// DrawRect, an id without a texture draws nothing, even -1.
void KernelShellDraw::DrawQuad(int texture, const float x[4], const float y[4], const float u[4], const float v[4],
                               uint32_t argb) {
    plat::gpu::Texture* tex = Texture(texture);
    if (!kernel_.RenderDev() || !tex) return;
    // The command list keeps only a pointer to the vertices, so they live in frame memory and not
    // on the stack.
    auto* vx = static_cast<TmpVtex*>(kernel_.FrameAlloc(4 * sizeof(TmpVtex)));
    if (!vx) return;
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    static const int kOrder[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const int c = kOrder[i];
        vx[i] = {x[c] * g_scaleX, y[c] * g_scaleY, 0.5f, 1, argb, 0, u[c], v[c]};
    }
    kernel_.SetDrawState(0, 0);
    kernel_.SetDrawState(7, 0);
    kernel_.SetDrawState(6, 1);
    kernel_.SetDrawState(3, 1);
    // Texture times vertex colour, for colour and alpha alike: argb tints the picture and its top
    // byte fades it.
    kernel_.SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    kernel_.SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    kernel_.SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    kernel_.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    kernel_.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    kernel_.SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    RenderCommandList& L = kernel_.renderCommandList;
    L.Push(CMD_BIND_TEXTURE, 0, CmdPtr(tex));
    L.Push(CMD_SET_FVF, kFvfTmpVtex);
    L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(vx), sizeof(TmpVtex));
    kernel_.UnbindTexture0();
}

// Merges two 8-bit planes into grey ARGB: colour 0x80 with alpha 0xFF gives 0xFF808080. A null
// plane counts as zeros, so a page without an alpha plane is fully transparent.
int KernelFontSink::CreatePage(const char* name, int width, int height, const uint8_t* colourPlane,
                               const uint8_t* alphaPlane) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return -1;
    scratch_.assign(size_t(width) * size_t(height), 0);
    for (size_t i = 0; i < scratch_.size(); ++i) {
        const uint32_t c = colourPlane ? colourPlane[i] : 0, a = alphaPlane ? alphaPlane[i] : 0;
        scratch_[i] = a << 24 | c << 16 | c << 8 | c;
    }
    const int slot = draw_.CreateTexture(name, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                         scratch_.data());
    // UploadRows16 is given only the slot, so the width is remembered here.
    if (slot >= 0) pageSizes_.push_back({slot, width});
    return slot;
}

void KernelFontSink::UploadRows16(int slot, const uint16_t* texels, int rows, int pitch) {
    int width = 0;
    // The search runs to the end, so the newest entry wins when a slot has been reused for a later
    // page.
    for (const auto& p : pageSizes_)
        if (p.first == slot) width = p.second;
    // The pitch is in bytes, at two bytes a texel.
    if (width <= 0 || !texels || rows <= 0 || pitch < width * 2) return;
    scratch_.resize(size_t(width) * size_t(rows));
    // Widens 4 bits to 8 so that 0 stays 0 and 15 becomes 255; texel 0xF80A turns into 0xFF8800AA.
    auto e = [](uint32_t n) { return n * 17; };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const uint16_t t = texels[size_t(y) * size_t(pitch / 2) + size_t(x)];
            scratch_[size_t(y) * size_t(width) + size_t(x)] =
                e(t >> 12 & 15) << 24 | e(t >> 8 & 15) << 16 | e(t >> 4 & 15) << 8 | e(t & 15);
        }
    draw_.UploadRows(slot, scratch_.data(), width, rows);
}

void KernelFontSink::DrawQuad(int slot, const FontQuad& q, uint32_t rgb, int alpha, float) {
    // Clamped before the shift, as a value such as 300 would otherwise lose its high bits and come
    // out as 44.
    const uint32_t a = static_cast<uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    draw_.DrawQuad(slot, q.x, q.y, q.u, q.v, (a << 24) | (rgb & 0xFFFFFFu));
}

uint32_t KernelFontSink::FrameSerial() const { return kernel_.frameSerial; }

// A negative id asks for a plain filled rectangle, while an id of 0 or more without a texture
// draws nothing. Corners are scaled by g_scaleX and g_scaleY.
void KernelShellDraw::DrawRect(int texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                               float v1, uint32_t rgb, float alpha) {
    if (!kernel_.RenderDev()) return;
    RenderCommandList& L = kernel_.renderCommandList;
    plat::gpu::Texture* tex = Texture(texture);
    // A missing picture draws nothing, as a failed texture would.
    if (texture >= 0 && !tex) return;
    auto* v = static_cast<TmpVtex*>(kernel_.FrameAlloc(4 * sizeof(TmpVtex)));
    if (!v) return;
    const float sx = g_scaleX, sy = g_scaleY;
    // Limits alpha to 0 to 1 and rounds to the nearest step: 0.5 gives 128.
    const uint32_t a = static_cast<uint32_t>((alpha < 0 ? 0 : alpha > 1 ? 1 : alpha) * 255.0f + 0.5f);
    const uint32_t c = (a << 24) | (rgb & 0xFFFFFFu);
    v[0] = {x0 * sx, y0 * sy, 0.5f, 1, c, 0, u0, v0};
    v[1] = {x1 * sx, y0 * sy, 0.5f, 1, c, 0, u1, v0};
    v[2] = {x0 * sx, y1 * sy, 0.5f, 1, c, 0, u0, v1};
    v[3] = {x1 * sx, y1 * sy, 0.5f, 1, c, 0, u1, v1};
    kernel_.SetDrawState(0, 0);
    kernel_.SetDrawState(7, 0);
    kernel_.SetDrawState(6, 1);
    if (tex) {
        kernel_.SetDrawState(3, 1);
        kernel_.SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
        kernel_.SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
        kernel_.SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
        kernel_.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
        kernel_.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
        kernel_.SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
        L.Push(CMD_BIND_TEXTURE, 0, CmdPtr(tex));
    } else {
        // With no texture the vertex colour is used alone, and u and v have no effect.
        kernel_.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        kernel_.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
        kernel_.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
        kernel_.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
        kernel_.UnbindTextures();
    }
    L.Push(CMD_SET_FVF, kFvfTmpVtex);
    L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(v), sizeof(TmpVtex));
    if (tex) kernel_.UnbindTexture0();
}

// Glyphs are 5 by 7 dots on a 6-dot advance, which leaves one blank column. A character without a
// glyph still takes its space, and null text draws nothing.
void KernelShellDraw::DrawText(float x, float y, const char* text, uint32_t rgb, float scale) {
    for (const char* p = text; p && *p; ++p, x += 6 * scale) {
        const uint8_t* rows = DotGlyphRows(*p);
        if (!rows) continue;
        // Bit 4 is the leftmost column. A row of 0x11 at x 10 and scale 2 fills 10 to 12 and 18 to
        // 20, and the next character starts at 22. Each lit dot is a separate DrawRect with its
        // own four vertices, so long texts are costly.
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                if (rows[r] & (0x10 >> col))
                    DrawRect(-1, x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale, 0, 0, 0,
                             0, rgb, 1.0f);
    }
}
