#pragma once
// The text drawer of the game: the bitmap font's metrics file and its cache of
// 72 line pages (lines rasterised once from the TrueType glyph cells; a frame
// that needs more grows extra pages until its lists are done with them), the
// print operations (plain, shadowed, outlined, tiny and rune text) and the
// message renderer with its inline mark-up.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/font_sink.h"

class FontCfm2;

// "system/pspfont.dat": three 64-byte header blocks, the width table and the
// extra table used as the page textures' planes.
struct PspFontFile {
    uint32_t headerA[16] = {}, headerB[16] = {}, headerC[16] = {};
    std::vector<uint32_t> widths;
    std::vector<uint8_t> extra;  // padded with zeros to a full page plane (32 x 1,024)

    // False for a file too short for the counts it declares.
    bool Parse(const uint8_t* data, size_t size);
};

class CFontMgr_V {
public:
    static constexpr int kPages = 72;
    static constexpr int kPageRows = 1024;
    using IconCallback = std::function<void(int code, int x, int y, float alpha, int size, int, int)>;

    CFontMgr_V();
    virtual ~CFontMgr_V();
    CFontMgr_V(const CFontMgr_V&) = delete;
    CFontMgr_V& operator=(const CFontMgr_V&) = delete;

    // Sets up the bitmap font from the metrics file, the sheet ids and the
    // TrueType glyph cells ("user.ft" beside the executable, else the system font).
    static std::string UserFontPath();
    // Starts finding and opening the TrueType font on a thread of its own;
    // the Init that follows takes it.
    static void StartOpeningFont();
    int Init(FontDrawSink* sink, const char* fontPath, int smallId, int faceId, int runeId, int buttonId,
             FontCfm2* messageFont);
    int Load(FontDrawSink* sink, const char* path);
    // Gives grown pages back through the sink, which must still exist.
    int Release();
    bool IsLoaded() const { return !widthTable_.empty(); }

    // Print operations: clip is (0, 0, 256, 256) from the message renderer;
    // f0 unused, alpha 0..1, scale (1.0 = a 16-unit font), factor horizontal.
    virtual int Print(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour, float f0,
                      float alpha, float scale, float factor, int slant);
    virtual int PrintShadow(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour, float f0,
                            float alpha, float scale, float factor, int slant);
    virtual int PrintOutlined(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour,
                              float f0, float alpha, float scale, float factor, int slant, bool whiteEdge);
    virtual float GetTextWidth(const char* text, float scaleY, int* outWidth, int* outHeight, float scaleX);
    float GetTextWidthOrZero(const char* text, float scale, int* outWidth, int* outHeight, float factor);
    virtual int DrawRuneText(int mode, float x, float y, const char* text, uint32_t colour, float alpha, float scale,
                             float factor, int slant);
    virtual int GetRuneTextWidth(const char* text, float scale, float factor);
    int DrawTinyText(int x, int y, const char* text, uint32_t colour, int unused, float alpha);
    // Button glyph g (0..15) of the button sheet as a quad of size s at (x, y).
    virtual void DrawButtonGlyph(int glyph, float x, float y, float size, float alpha);
    virtual void CallIcon(int code, int x, int y, float alpha, int size);

    // The bitmap font's line drawer: returns the width drawn.
    int DrawText(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour, float depth,
                 float alpha, float scaleY, float scaleX, int slant);

    uint8_t SetFixedPitch(uint8_t advance) { return fixedWidth_ = advance; }
    uint8_t FixedPitch() const { return fixedWidth_; }
    void SetIconCallback(IconCallback cb) { icon_ = std::move(cb); }
    uint32_t* ButtonGlyphTable() { return buttonGlyph_; }
    FontCfm2* MessageFont() const { return messageFont_; }

    // Line cache state, for tests and tools. Pages from kPages on are the
    // extra pages of frames that drew more new lines than the cache holds.
    int PageOf(const char* text) const;
    int PageCount() const { return int(pages_.size()); }
    int PageRows(int page) const { return pages_[size_t(page)].rows; }
    int PageSlot(int page) const { return pages_[size_t(page)].slot; }
    uint32_t Rasterised() const { return rasterised_; }
    const uint16_t* LineBuffer() const { return lineBuffer_.data(); }

    int32_t ascentOffset = 0, lineOffset = 0;

private:
    int DrawLine(float x, float y, const char* text, size_t len, uint32_t colour, float depth, float alpha,
                 float scaleY, float scaleX, int slant);
    struct Page {
        int slot = -1;
        int rows = 0;
        uint32_t age = 0;    // draws since this page was last drawn
        uint32_t frame = 0;  // frame serial + 1 of the last draw, 0 never
        int number = 0;      // n of its texture name "font(n)"
        std::string text;    // the line it holds; empty = free
    };
    uint32_t FrameTag() const { return sink_ ? sink_->FrameSerial() + 1 : 0; }
    bool Busy(const Page& p, uint32_t frame) const;
    int ChoosePage();
    int GrowPage();
    // Extra pages go once no list draws from them and the frame before the
    // current one did not draw them either; all of them when forced.
    void ReleaseExtraPages(bool all);
    void Rasterise(int page, const char* text, size_t len);

    uint8_t fixedWidth_ = 0;
    FontDrawSink* sink_ = nullptr;
    int16_t smallId_ = -1, runeId_ = -1, faceId_ = -1, buttonId_ = -1;
    uint32_t buttonGlyph_[16] = {};
    IconCallback icon_;
    FontCfm2* messageFont_ = nullptr;

    PspFontFile file_;
    std::vector<uint32_t> widthTable_;
    std::vector<uint16_t> lineBuffer_;
    std::vector<Page> pages_;
    uint32_t sweptFrame_ = 0;
    uint32_t rasterised_ = 0;
};

// Mark-up messages. DrawMessage returns 0 for a null text or a negative
// limit, else 1; MeasureMessage returns the width.
int DrawMessage(CFontMgr_V& font, int x, int y, const char* text, int size, float alpha, float factor, int limit,
                int rubyRoom, uint32_t colour, int plain);
int MeasureMessage(CFontMgr_V& font, const char* text, int size, float factor, int* width, int* lines,
                   int* lineHeight);
// The colour table of the C code.
uint32_t MessageColour(int n);
