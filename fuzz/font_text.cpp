// Text from data through the probe, the glyph-code and code-page conversions
// and the mark-up reader (drawing and measuring into a font without pages).
#include <cstdint>
#include <string>
#include <vector>

#include "image/font_cfm2.h"
#include "image/font_mgr.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static plat::AlertSink* sink = new plat::AlertSink(true);  // unknown codes alert; keep going
    sink->Clear();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();
    DetectTextEncoding(t);
    std::vector<uint16_t> codes(80);
    SjisToGlyphCodes(t, codes.data(), int(codes.size()));
    Utf8ToGlyphCodes(t, codes.data(), int(codes.size()), nullptr);
    char out[64];
    ConvertUTF8toSJIS(out, t, sizeof out, nullptr, nullptr);
    ConvertSJIStoUTF8(out, t, sizeof out, nullptr, nullptr);
    CFontMgr_V font;
    DrawMessage(font, 0, 0, t, 16, 1.0f, 1.0f, int(size), int(size & 1), 0xFFFFFFFFu, 0);
    MeasureMessage(font, t, 16, 1.0f, nullptr, nullptr, nullptr);
    return 0;
}
