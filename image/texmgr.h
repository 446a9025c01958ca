#pragma once
// The texture manager: every texture of the game in 1,024 slots addressed by
// index (-1 = no texture), shared by name with reference counts, grouped by
// keep levels for bulk release, re-made after a lost device, and the
// forwarders for binding, uploads, pixel access and flat drawing.
//
// One manager exists (TexMgr()); main thread only, except what the render
// thread reaches through the VRAM caches.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/prim2d.h"
#include "gfx/prim3d.h"
#include "gfx/texentry.h"
#include "gfx/texslots.h"
#include "gfx/vramcache.h"
#include "image/palette.h"
#include "image/texhandover.h"

class C3DKV2;
class CSafeFile;

// The bytes of an embedded texture, as far as the chunk that carries it goes.
class TexStream {
public:
    virtual ~TexStream() = default;
    virtual size_t Read(void* destination, size_t bytes) = 0;
    virtual size_t Remaining() const = 0;
};

// Pixels exchanged by ReadPixels / WritePixels, in the texture's own format.
struct PixelRecord {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t bitsPerPixel = 0;
    int32_t layoutFlag = 0;  // 2048 linear, 1024 16x8-byte tiles, 4096 32x32 tiles, 8192, 16384
    int32_t formatFlag = 0;  // 1 indexed, 8 4:4:4:4, 2 5:5:5:1, 4 5:6:5, 16 32-bit
};

// Blends one texel of a 480 x 272 surface (pitch in bytes) towards a colour:
// each channel becomes t x new + (1 - t) x old, truncated, with the 8-bit
// red, green and blue cut to the texel's bits. The 32-bit texel (bytes blue,
// green, red, alpha) keeps its alpha, the 5-5-5-1 texel its bit 15. 1, or 0
// for a position outside the surface.
int BlendPixel32(void* buffer, int x, int y, int pitch, int red, int green, int blue, float t);
int BlendPixel1555(void* buffer, int x, int y, int pitch, int red, int green, int blue, float t);
int BlendPixel565(void* buffer, int x, int y, int pitch, int red, int green, int blue, float t);

// Slice panels (three-slice bars, nine- and twelve-piece frames).
struct SliceRecord {
    int32_t kind = 0;         // 0 three-slice, 1 nine-piece, 2 twelve-piece
    int32_t orientation = 0;  // three-slice: 0 horizontal, 1 vertical
    float x[4] = {}, y[5] = {};
    float u[4] = {}, v[5] = {};
};
void InitThreeSliceH(SliceRecord* r, float x0, float x1, float x2, float x3, float y0, float y1, float u0, float v0,
                     float u3, float v1);
void InitThreeSliceV(SliceRecord* r, float x0, float x1, float y0, float y1, float y2, float y3, float u0, float v0,
                     float u1, float v3);
void SetSpriteCell(SliceRecord* r, float x0, float x1, float x2, float x3, float y0, float y1, float y2, float y3,
                   float u0, float v0, float u3, float v3);
void InitTwelvePieceFrame(SliceRecord* r, float x0, float x1, float x2, float x3, float y0, float y1, float y2,
                          float y3, float y4, float u0, float v0, float u3, float v2, float v4);
// Scroll bar: a track with two end pieces along the bar and a thumb (with
// ends) between the first and the last visible position; an arrow piece at
// either end when there is more beyond it. Texture pieces are u, v, width,
// height in 0..1 of the texture, laid along x (horizontal bars) or y.
struct ScrollBarRecord {
    int32_t vertical = 0;
    float x = 0, y = 0, length = 0, thickness = 0, endSize = 0;
    float first = 0, last = 0, total = 0;
    float trackEnd[4] = {}, track[4] = {}, thumbEnd[4] = {}, thumb[4] = {}, arrow[4] = {};
};
void InitScrollBarTrack(ScrollBarRecord* r, int vertical, float x, float y, float length, float thickness,
                        float endSize);
void InitScrollBarPieces(ScrollBarRecord* r, const float trackEnd[4], const float track[4], const float thumbEnd[4],
                         const float thumb[4], const float arrow[4]);
void InitScrollBarRange(ScrollBarRecord* r, float first, float last, float total);
// A piece to draw: screen rectangle and texture rectangle (u1 < u0 mirrors).
struct PieceRect {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};
std::vector<PieceRect> ScrollBarPieces(const ScrollBarRecord& r);
// Slider: a bar with two knobs placed by value between a minimum and a maximum.
struct SliderRecord {
    float x = 0, y = 0, length = 0, height = 0, knobWidth = 0, knobHeight = 0;
    float bar[4] = {}, knob[4] = {};
};
// Where a value sits between min and max (0..1); 0.5 when the range is below 0.001.
float PlaceSliderKnobs(float value, float minimum, float maximum);
std::vector<PieceRect> SliderPieces(const SliderRecord& r, float value0, float value1, float minimum, float maximum);
// A 480 x 272 picture in a 512 x 256 texture: rows 0..255 in the left 480
// columns, the bottom 16 rows as 32-texel-wide blocks down the right-hand 32
// columns; drawn at twice its size.
std::vector<PieceRect> ScreenImagePieces(float x, float y);
// Either list open for recording; the index of the list being recorded (-1 none).
bool IsFrameRecording();
int GetRecordingList();

// The slots the kernel's drawing reaches (TextureSlots) are this manager's:
// it registers itself when made.
class CTexMgr : public TextureTarget, public TextureSlots {
public:
    static constexpr int kSlots = 1024;
    // Fixed name fields (GetName) hold the first 9 characters and a zero.
    static constexpr int kNameSize = 10;

    CTexMgr();
    ~CTexMgr() override;
    CTexMgr(const CTexMgr&) = delete;
    CTexMgr& operator=(const CTexMgr&) = delete;

    // ---- life cycle ----
    // Kernel may be null (no device: textures keep sizes and names only).
    // Installs the render thread's texture fetch and the device-loss hooks.
    int Init(C3DKV2* kernel);
    int ReleaseAll();
    int ReleaseDeviceTextures();
    int RecreateDeviceTextures();
    int DropVramCopies();

    // ---- slots ----
    int ReleaseTexture(int slot, int force = 0) final;
    int ReleaseTextureByName(const char* path);
    virtual int ReleaseByKeepLevel(int level);
    // Purge: free slots lose their keep level first, then ReleaseByKeepLevel.
    int Purge(int level);
    int KeepAllLoaded(int level);
    int RaiseKeepLevel(int slot, int level);
    int LowerKeepLevel(int slot, int level);
    int SetProtectMark(int slot, int mark, int set);
    // Whole names, compared case-insensitively.
    int FindByName(const char* name) const final;
    int RenameSlot(int slot, const char* name);
    // The first 9 characters of the name into out (kNameSize bytes).
    int GetName(int slot, char* out) const;
    static void ExtractBaseName(char* out, const char* path);
    int GetWidth(int slot) const;
    int GetHeight(int slot) const;
    int BindStage0(int slot) final;
    int BindStage1(int slot) final;
    bool NotUsedThisFrame(int slot) const;
    bool IsIdle(int slot) const;
    int GetTiledFlag(int slot) const;
    int CopyToRGB888(int slot, uint8_t* out);
    int BeginRenderTarget(int slot);
    int UploadRows16(int slot, int firstRow, int width, int endRow, int stride, const void* source);
    int UploadIndexed8(int slot, int x0, int y0, int x1, int y1, int stride, const uint8_t* source,
                       const uint16_t* palette16);
    int UploadRGB24(int slot, int y0, int y1, int rowBytes, const uint8_t* source);
    int NoOpTextureCall(int slot);
    int DumpTextureList(const char* path);

    // Releases that met a free slot: a holder kept the index after a bulk
    // release took its texture. Harmless only while the slot stays free (a
    // load in between would be freed by it), so each is counted and named on
    // standard error.
    uint32_t StaleReleases() const { return staleReleases_.load(std::memory_order_relaxed); }

    int RefCount(int slot) const { return Valid(slot) ? refs_[slot] : 0; }
    int KeepLevel(int slot) const { return Valid(slot) ? keep_[slot] : 0; }
    int ProtectMark(int slot) const { return Valid(slot) ? protect_[slot] : 0; }
    bool IsUsed(int slot) const { return Valid(slot) && !names_[slot].empty(); }
    TexEntry* Entry(int slot) final { return Valid(slot) ? &slots_[slot] : nullptr; }
    const TexEntry* Entry(int slot) const { return Valid(slot) ? &slots_[slot] : nullptr; }
    C3DKV2* Kernel() const final { return kernel_; }
    VramTexturePool& TexturePool() { return vramTextures_; }
    VramBufferPool& BufferPool() final { return vramBuffers_; }
    PaletteTable& Palettes() { return palettes_; }
    int halveFlag = 0;

    // ---- loading and creation ----
    // An ITP image from a stream (shares a loaded name; reload refills).
    // consumed: bytes read (0 when only shared). Slot or -1.
    int LoadFromStream(const char* name, int reload, TexStream& stream, size_t* consumed, int unused1 = 0,
                       int unused2 = 0);
    // The same from an open file; loaded is set to 1 when the image was read.
    int LoadFromFile(const char* name, int reload, CSafeFile& file, int* loaded);
    int LoadByName(const char* path, int kind = 0, int reload = 0, int r1 = 0, int r2 = 0);
    // LoadByName with root 1 set to the path's own folder and the file part lower-cased.
    int LoadTexture(const char* path, int kind = 0, int reload = 0, int r1 = 0, int r2 = 0);
    int CreateTexture(const char* name, int width, int height, const uint8_t* colour, const uint8_t* alpha,
                      int kind) final;
    // TextureTarget (the image readers' hand-over).
    int CreateTexture32(const char* name, uint32_t width, uint32_t height, const uint8_t* rgb, const uint8_t* alpha,
                        int kind, const DecodedImage* image) override;
    int CreatePaletteTexture(const char* name, uint32_t width, uint32_t height, const uint8_t* indices,
                             const uint8_t* palette, int tiled) override;
    int UploadPaletteFrame(int slot, const uint8_t* indices, uint32_t width, uint32_t height, uint32_t stride,
                           const uint8_t* palette, int count) override;

    // ---- pixel access ----
    int ReadPixels(int slot, PixelRecord* record);
    int WritePixels(int slot, PixelRecord* record);
    uint8_t* LockPixels(int slot);
    int UnlockPixels(int slot, uint8_t* pixels);
    int GetPalette(int slot, uint8_t* colours, int* count) const;
    int ApplyPalette(int slot, const uint8_t* colours, int count);
    int ApplyPaletteByName(const char* name, const uint8_t* colours, int count);
    int HasTranslucency(int slot) final;

    // ---- flat drawing (frame-checked entry points and helpers) ----
    int DrawPrims2D(const Vertex2D* vertices, int count, int reserved, int kind);
    int DrawPackedPrims2D(const PackedVertex2D* vertices, int count, int reserved, int kind);
    int DrawTexturedPrims2D(int slot, const TexVertex2D* vertices, int count, int reserved, int kind);
    int DrawPackedTexturedPrims2D(int slot, const PackedTexVertex2D* vertices, int count, int reserved, int kind);
    int DrawColoredPrim12(PackedVertex2D* vertices, int count, int reserved, int kind, uint32_t colour);
    int DrawColoredPrim16(Vertex2D* vertices, int count, int reserved, int kind, uint32_t colour);
    int DrawColoredPrim20(int slot, PackedTexVertex2D* vertices, int count, int reserved, int kind, uint32_t colour);
    int DrawColoredPrim24(int slot, TexVertex2D* vertices, int count, int reserved, int kind, uint32_t colour);
    // Untextured rectangle: colour 0xRRGGBB (its alpha unused), alpha 0..1,
    // depth 0..1, angle in radians about the centre.
    int FillRect(float x0, float y0, float x1, float y1, uint32_t colour, float depth, float alpha, float angle = 0);
    int FillRectInt(int x0, int y0, int x1, int y1, uint32_t colour, float depth, float alpha, float angle = 0);
    // Textured rectangle, u and v from 0 to 1.
    int DrawRect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float depth,
                 float alpha, float angle = 0, uint32_t colour = 0xFFFFFF);
    int DrawGlyphQuad(int slot, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                      float depth, float alpha, uint32_t colour);
    // A horizontal band in pieces of 64 units (u, v in texels).
    int DrawStripH(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                   float depth, float alpha, uint32_t colour);
    int DrawSpriteCell(int slot, const SliceRecord& record, int reserved, float alpha, uint32_t colour);
    // Fills a rectangle with copies of a tile (u, v, tile size in texels).
    int DrawTiledRect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float tileW, float tileH,
                      float depth, float alpha, uint32_t colour);
    int RecordStubCommand();
    // Helpers the game itself does not call.
    int DrawScrollBarParts(int slot, const ScrollBarRecord& record, float depth, float alpha, uint32_t colour);
    int DrawSliderParts(int slot, const SliderRecord& record, float value0, float value1, float minimum,
                        float maximum, float depth, float alpha, uint32_t colour);
    int DrawScreenImage(int slot, float x, float y, float depth, float alpha);
    // DrawSpriteQuad with one ARGB colour per corner (top-left, top-right,
    // bottom-left, bottom-right) and a fixed 480 x 272 reference.
    int DrawSpriteQuad4(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                        float depth, float alpha, float angle, const uint32_t colours[4]);
    // 3D primitives with the slot's texture (frame-checked).
    int DrawPrims(int slot, const Matrix4* world, const Matrix4* view, const Matrix4* projection,
                  const MeshVertex3D* vertices, int count, int kind, const Vector4* colour, const Vector4* colour2);
    // A textured quad through the 3D path (u, v from 0 to 1; colours ARGB). 0, -1 for a negative slot.
    int DrawSpriteQuad(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                       float depth, float alpha, float angle, uint32_t colour, uint32_t colour2);
    int DrawSprite(int slot, int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, float depth,
                   float alpha, float angle, uint32_t colour, uint32_t colour2) {
        return DrawSpriteQuad(slot, float(x0), float(y0), float(x1), float(y1), u0, v0, u1, v1, depth, alpha, angle,
                              colour, colour2);
    }

    // The checks of the checked entry points: 1 when drawing may go on.
    int CheckFrame(bool textured, int slot, const char* slotMessage = "TexID hen");

private:
    static bool Valid(int slot) { return slot >= 0 && slot < kSlots; }
    int FreeSlot() const;
    int FreeSlotOrAlert() const;
    int ClaimSlot(const char* base, int reload, bool* shared);
    void StoreName(int slot, const char* name);
    void FreeSlotContents(int slot);
    int FinishCreate32(int slot, const char* name, uint32_t width, uint32_t height, const uint8_t* rgb,
                       const uint8_t* alpha, int kind, const DecodedImage* image);

    int SpriteQuad3D(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                     float depth, float alpha, float angle, float hx, float hy, const uint32_t* corners,
                     uint32_t colour, uint32_t colour2);

    // Slot a load fills (set while a reader runs), -1 = take a free one.
    int loadSlot_ = -1;

    C3DKV2* kernel_ = nullptr;
    VramTexturePool vramTextures_;
    VramBufferPool vramBuffers_;
    PaletteTable palettes_;
    TexEntry slots_[kSlots];
    std::string names_[kSlots];  // empty: a free slot
    int32_t refs_[kSlots] = {};
    std::atomic<uint32_t> staleReleases_{0};
    uint8_t keep_[kSlots] = {};
    uint8_t protect_[kSlots] = {};
};

// The one manager of the process.
CTexMgr& TexMgr();

// Work kept with the manager's that its Init empties (the models' name
// registries): their owner registers it when it makes them. Returns the hook
// it replaces.
using TexMgrInitHook = void (*)();
TexMgrInitHook SetTexMgrInitHook(TexMgrInitHook hook);
