// The texture manager's side of the image readers' hand-over: slot search,
// sharing by name, loading by name and from streams, and the creators.
#include "image/texhandover.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/safefile.h"
#include "core/path.h"
#include "gfx/kernel.h"
#include "image/imagedata.h"
#include "image/imagestream.h"
#include "image/itp.h"
#include "image/texload.h"
#include "image/texmgr.h"
#include "platform/alert.h"

// Turns pixel data from decoders or callers into filled texture slots that carry a name and a
// reference count. A load by name, stream or file first goes through ClaimSlot, which either
// shares the slot already holding that name or supplies one to fill. The loader then publishes
// that slot in loadSlot_, so that CreateTexture32 fills it instead of searching by name. loadSlot_
// must be back at -1 once the load ends, or the next CreateTexture32 would overwrite that slot.
// Palette images also keep their indices and colours, which lets UploadPaletteFrame change the
// picture later.
uint32_t DecodedImage::ArgbAt(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return 0;
    // Both planes hold three bytes per texel, so one offset serves both: with width 4, texel (1,
    // 2) starts at (2 * 4 + 1) * 3 = 27, with blue at 27, green at 28 and red at 29.
    const size_t i = (size_t(y) * width + x) * 3;
    if (i + 2 >= rgb.size()) return 0;
    const uint32_t a = alpha.empty() ? 0xFFu : alpha[i];
    return (a << 24) | (uint32_t(rgb[i + 2]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i];
}

namespace {

// The copy comes from malloc because the slot's copies are released with free. Null means no
// input, zero length or no memory.
uint8_t* Dup(const uint8_t* p, size_t n) {
    if (!p || !n) return nullptr;
    auto* d = static_cast<uint8_t*>(std::malloc(n));
    if (d) std::memcpy(d, p, n);
    return d;
}

// Runs the kernel's loading callback around a load (the loading screen).
void RunLoadingCallback(C3DKV2* k) {
    if (k && k->loadingCallback) k->loadingCallback();
}

}  // namespace

int CTexMgr::FinishCreate32(int slot, const char* name, uint32_t w, uint32_t h, const uint8_t* rgb,
                            const uint8_t* alpha, int kind, const DecodedImage* image) {
    TexEntry& e = slots_[slot];
    if (!e.Create32(int(w), int(h), rgb, alpha, kind)) {
        e.FreeBuffers();
        return -1;
    }
    // Name and count are written only after Create32 succeeded, so a failed creation returns -1
    // without giving the slot a new name.
    StoreName(slot, name);
    refs_[slot] = 1;
    if (!image) {
        e.bitsPerPixel = 32;
        e.format.ResetForRead();
        e.format.baseFormat = 5;
        e.format.pixelBitFormat = 5;
        e.format.compression = 0;
        e.format.pixelFormat = 0;
        // HasTranslucency runs while useAlpha is -1, and its answer then replaces that value.
        e.format.useAlpha = -1;
        e.format.useAlpha = HasTranslucency(slot);
        return slot;
    }
    e.format = image->format;
    e.bitsPerPixel = image->bitsPerPixel;
    e.sourceLayout = uint8_t(image->sourceLayout);
    e.extraMips = 0;
    e.mipValue = 0;
    if (image->indexed) {
        // A count outside 1 to 256 is taken as a full palette, which still fits the 1024-byte
        // array: 16 copies 64 bytes, while 0 or 300 copies 1024.
        const int count = image->paletteCount > 0 && image->paletteCount <= 256 ? image->paletteCount : 256;
        std::free(e.paletteCopy);
        e.paletteCopy = Dup(image->palette.data(), size_t(count) * 4);
        e.paletteCount = count;
        std::free(e.indexCopy);
        if (image->indices.size() >= size_t(w) * h) e.indexCopy = Dup(image->indices.data(), size_t(w) * h);
        e.paletteIndex = image->paletteIndex;
    }
    return slot;
}

int CTexMgr::CreateTexture32(const char* name, uint32_t width, uint32_t height, const uint8_t* rgb,
                             const uint8_t* alpha, int kind, const DecodedImage* image) {
    CollectDeferredTextureReleases();
    // A slot published by a loader is filled directly. Its name was already looked up in
    // ClaimSlot, so the name check and the sharing below apply only when loadSlot_ is negative.
    int slot = loadSlot_;
    if (slot < 0) {
        if (!name || !*name) return -1;
        const int existing = FindByName(name);
        if (existing >= 0) {
            ++refs_[existing];
            return existing;
        }
        slot = FreeSlotOrAlert();
        if (slot < 0) return -1;
    }
    return FinishCreate32(slot, name, width, height, rgb, alpha, kind, image);
}

int CTexMgr::CreateTexture(const char* name, int width, int height, const uint8_t* colour, const uint8_t* alpha,
                           int kind) {
    if (kind >= 10 && kind <= 12) return -1;
    if (!name || !*name) return -1;
    CollectDeferredTextureReleases();
    const int existing = FindByName(name);
    // An existing name gives back its slot with the reference count unchanged, whereas
    // CreateTexture32 adds a reference.
    if (existing >= 0) return existing;
    const int slot = FreeSlot();
    if (slot < 0) return -1;
    // Declared outside the block below because colour may point into it until Create has run.
    std::vector<uint8_t> white;
    // Only kind 0 gets a white plane in place of missing colour. The 4096 limit caps that plane at
    // 4096 * 4096 * 3 = 50331648 bytes; in other cases Create receives the null pointer.
    if (!colour && kind == 0 && width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        white.assign(size_t(width) * height * 3, 0xFF);
        colour = white.data();
    }
    TexEntry& e = slots_[slot];
    if (!e.Create(width, height, colour, alpha, kind)) {
        e.FreeBuffers();
        return -1;
    }
    StoreName(slot, name);
    refs_[slot] = 1;
    PixelFormat& f = e.format;
    switch (kind) {
        case 0: f.baseFormat = 4; f.pixelBitFormat = alpha ? 1 : 3; break;
        case 1:
        case 2:
        case 6: f.baseFormat = 5; f.pixelBitFormat = 5; break;
        case 3:
        case 4:
        case 5:
        case 7: f.baseFormat = 4; f.pixelBitFormat = 3; break;
        case 9: f.baseFormat = 4; f.pixelBitFormat = 1; break;
        default: break;
    }
    f.pixelFormat = 0;
    // Follows from the switch above: kind 2 sets baseFormat 5 and gives 32 bits, kind 0 sets 4 and
    // gives 16.
    e.bitsPerPixel = f.baseFormat == 5 ? 32 : 16;
    return slot;
}

int CTexMgr::CreatePaletteTexture(const char* name, uint32_t width, uint32_t height, const uint8_t* indices,
                                  const uint8_t* palette, int tiled) {
    // A name already in use is refused here, not shared.
    if (!name || !*name || FindByName(name) >= 0 || !indices || !palette) return -1;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return -1;
    const int slot = FreeSlotOrAlert();
    if (slot < 0) return -1;
    std::vector<uint8_t> rgb, alpha;
    // The indices are expanded to colour planes before the entry is touched, so a failed expansion
    // leaves the slot's contents as they were.
    if (!ExpandPaletteTexture(indices, palette, width, height, tiled, &rgb, &alpha)) return -1;
    TexEntry& e = slots_[slot];
    e.paletteIndex = -1;
    e.paletteCount = 0;
    if (!e.Create(int(width), int(height), rgb.data(), alpha.empty() ? nullptr : alpha.data(), 0)) {
        e.FreeBuffers();
        return -1;
    }
    StoreName(slot, name);
    std::free(e.paletteCopy);
    e.paletteCopy = Dup(palette, 1024);
    e.paletteCount = 256;
    std::free(e.indexCopy);
    e.indexCopy = static_cast<uint8_t*>(std::malloc(size_t(width) * height));
    if (e.indexCopy) {
        // The kept indices are linear in both cases, because UploadPaletteFrame addresses row y at
        // y * createWidth. If the allocation failed, the texture is still returned, but
        // UploadPaletteFrame answers 0 for it.
        if (tiled) ConvertTiled16x8ToLinear(indices, e.indexCopy, width, height, 8);
        else std::memcpy(e.indexCopy, indices, size_t(width) * height);
    }
    e.bitsPerPixel = 8;
    e.format.baseFormat = 0;
    e.format.pixelBitFormat = 0;
    e.format.pixelFormat = tiled ? 1 : 0;
    e.sourceLayout = uint8_t(tiled ? 1 : 0);
    refs_[slot] = 1;
    return slot;
}

int CTexMgr::UploadPaletteFrame(int slot, const uint8_t* indices, uint32_t width, uint32_t height, uint32_t stride,
                                const uint8_t* palette, int count) {
    TexEntry* e = Entry(slot);
    if (!e || !IsUsed(slot) || !e->indexCopy || !indices || !palette) return 0;
    // Lock and unlock the pixels (the index copy), then re-colour.
    uint8_t* pixels = LockPixels(slot);
    if (!pixels) return 0;
    // The frame is clipped to the size the texture was created with: a 64 x 32 frame on a 32 x 32
    // texture copies 32 rows of 32 bytes, still stepping through the source by stride. A smaller
    // frame leaves the remaining indices unchanged.
    const uint32_t rows = height < uint32_t(e->createHeight) ? height : uint32_t(e->createHeight);
    const uint32_t cols = width < uint32_t(e->createWidth) ? width : uint32_t(e->createWidth);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(pixels + size_t(y) * e->createWidth, indices + size_t(y) * stride, cols);
    UnlockPixels(slot, pixels);
    return ApplyPalette(slot, palette, count);
}

// The slot a load by name fills: a loaded image of that name is shared (its
// reference count grows) unless reload asks for it to be read again.
int CTexMgr::ClaimSlot(const char* base, int reload, bool* shared) {
    int slot = FindByName(base);
    if (slot >= 0 && !reload) {
        // Sharing is the only path that sets shared, so callers must start it at false; they then
        // return the slot without reading anything.
        ++refs_[slot];
        *shared = true;
        return slot;
    }
    // A reload empties the slot but keeps its number, so the new image is loaded under the same
    // index.
    if (slot >= 0) FreeSlotContents(slot);
    else slot = FreeSlotOrAlert();
    // Drops the palette link of the previous image, since FinishCreate32 sets paletteIndex only
    // for indexed images.
    if (slot >= 0) slots_[slot].paletteIndex = -1;
    return slot;
}

int CTexMgr::LoadByName(const char* path, int kind, int reload, int, int) {
    if (!path || !*path) return -1;
    char base[260];
    ExtractBaseName(base, path);
    bool shared = false;
    const int slot = ClaimSlot(base, reload, &shared);
    if (slot < 0 || shared) return slot;
    RunLoadingCallback(kernel_);
    RunLoadingCallback(kernel_);
    TextureLoadOptions options;
    // Root 1 without its trailing separator ("." when there is none).
    char root[260] = ".";
    if (kernel_) {
        CopyText(root, kernel_->MakePathRoot1(""), sizeof root);
        // Trailing separators are cut but one character always stays: "data/" becomes "data", and
        // "/" remains "/".
        size_t n = std::strlen(root);
        while (n > 1 && (root[n - 1] == '/' || root[n - 1] == '\\')) root[--n] = 0;
        if (n == 0) std::strcpy(root, ".");
    }
    options.root1 = root;
    options.halve = halveFlag != 0;
    options.kind = kind;
    options.palettes = &palettes_;
    loadSlot_ = slot;
    const int result = LoadTextureFile(path, *this, options);
    loadSlot_ = -1;
    // The count starts again at 1 after a reload too, whatever it was before.
    if (result >= 0) refs_[result] = 1;
    return result;
}

int CTexMgr::LoadTexture(const char* path, int kind, int reload, int r1, int r2) {
    if (!path) return -1;
    char copy[260];
    CopyText(copy, path, sizeof copy);
    char* name = copy;
    for (char* p = copy; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Only the file name is lowered, the folder keeps its case: "Data/Tex/Wall.ITP" becomes
    // "Data/Tex/wall.itp".
    for (char* p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    if (!kernel_ || name == copy) return LoadByName(copy, kind, reload, r1, r2);
    // Root 1 points at the file's own folder during the load, so the old root is copied first and
    // put back afterwards, whether or not the load succeeded.
    std::string saved = kernel_->MakePathRoot1("");
    while (!saved.empty() && (saved.back() == '/' || saved.back() == '\\')) saved.pop_back();
    // The extra 1 drops the separator. For "/wall.itp" the folder comes out empty, and "/" is used
    // in its place.
    const std::string folder(copy, size_t(name - copy - 1));
    kernel_->roots.SetRoot1(folder.empty() ? "/" : folder.c_str());
    const int result = LoadByName(copy, kind, reload, r1, r2);
    kernel_->roots.SetRoot1(saved.c_str());
    return result;
}

int CTexMgr::LoadFromStream(const char* name, int reload, TexStream& stream, size_t* consumed, int, int) {
    // Cleared first, so a bad name, a shared image or a lack of slots reports no bytes used.
    if (consumed) *consumed = 0;
    if (!name || !*name) return -1;
    char base[260];
    ExtractBaseName(base, name);
    bool shared = false;
    const int slot = ClaimSlot(base, reload, &shared);
    if (slot < 0 || shared) return slot;
    std::vector<uint8_t> bytes(stream.Remaining());
    // Everything left in the stream is requested, and the buffer shrinks to what actually arrived.
    // The caller therefore needs consumed to learn where the image ended within those bytes.
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    ImageStream image(bytes.data(), bytes.size());
    DecodedImage decoded;
    ItpReadOptions options;
    options.palettes = {&palettes_, kernel_ ? kernel_->MakePathRoot1("") : "."};
    options.halve = halveFlag != 0;
    const int ok = DecodeItp(image, options, &decoded);
    // Set before the decode result is checked, so a failed decode also reports its position,
    // capped at the buffer size.
    if (consumed) *consumed = image.Tell() < image.Size() ? image.Tell() : image.Size();
    if (!ok) return -1;
    loadSlot_ = slot;
    const int result = CreateTexture32(base, decoded.width, decoded.height, decoded.rgb.data(),
                                       decoded.alpha.empty() ? nullptr : decoded.alpha.data(), decoded.kind, &decoded);
    loadSlot_ = -1;
    // Must follow CreateTexture32, which reads the planes through the pointers passed above.
    GiveBackPlanes(&decoded);
    return result;
}

int CTexMgr::LoadFromFile(const char* name, int reload, CSafeFile& file, int* loaded) {
    if (!name || !*name) return -1;
    char base[260];
    ExtractBaseName(base, name);
    bool shared = false;
    const int slot = ClaimSlot(base, reload, &shared);
    if (slot < 0 || shared) return slot;
    // Reports that a read was attempted, not that it succeeded; for a shared image the flag is
    // left untouched.
    if (loaded) *loaded = 1;
    ItpReadOptions options;
    options.palettes = {&palettes_, kernel_ ? kernel_->MakePathRoot1("") : "."};
    options.halve = halveFlag != 0;
    loadSlot_ = slot;
    const int result = ReadItp(base, file, *this, options);
    loadSlot_ = -1;
    return result;
}
