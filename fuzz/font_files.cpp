// The font file readers on arbitrary bytes: the first byte picks the reader
// (cfm2 font, metrics file, either dictionary); nothing may read outside.
#include <cstdint>
#include <vector>

#include "image/font_cfm2.h"
#include "image/font_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is read below, so an empty input has to leave here.
    if (size < 1 || size > (1u << 20)) return 0;
    const std::vector<uint8_t> in(data + 1, data + size);  // exact-size copy: overreads are caught
    switch (data[0] % 4) {
        case 0: {
            Cfm2Font font;
            if (!font.Load(in)) break;
            std::vector<uint16_t> codes;
            // At most 64 glyph indices are used as codes. kGlyphEnd closes the list, even for a
            // font with no glyphs, since the calls below get no length.
            for (int c = 0; c < font.GlyphCount() && c < 64; ++c) codes.push_back(uint16_t(c));
            codes.push_back(kGlyphEnd);
            font.Measure(codes.data(), 24, 1.0f);
            font.ChunkLength(codes.data());
            std::vector<uint8_t> pixels(512 * 64 * 2);
            // The row pitch of 1024 is 512 pixels of 2 bytes; 64 such rows fill the 65,536 byte
            // buffer exactly.
            TexturePixels t{512, 64, 2, 1024, pixels.data()};
            font.RenderText(codes.data(), t, nullptr, nullptr);
            break;
        }
        case 1: {
            PspFontFile f;
            f.Parse(in.data(), in.size());
            break;
        }
        case 2: {
            Utf8ToSjisDic d;
            if (d.Load(in.data(), in.size())) {
                uint16_t out[32];
                // The final "a" is a literal of its own because a hex escape takes every hex digit
                // that follows, and would swallow it.
                Utf8ToGlyphCodes("\xE3\x81\x82\xE4\xB8\xAD" "a", out, 32, &d);
                char sj[32];
                ConvertUTF8toSJIS(sj, "\xE3\x81\x82\xE4\xB8\xAD", 32, &d, nullptr);
            }
            break;
        }
        default: {
            SjisToUtf8Dic d;
            if (d.Load(in.data(), in.size())) {
                char u8[32];
                ConvertSJIStoUTF8(u8, "\x82\xA0\x88\x9F\xB1", 32, &d, nullptr);
            }
        }
    }
    return 0;
}
