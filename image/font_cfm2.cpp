/*
 * Draws and measures text from a CFM2 bitmap font, and converts between Shift-JIS and UTF-8. Text
 * is first classed by its bytes, then turned into glyph codes ended by kGlyphEnd, which both
 * encodings share. Cfm2Font finds glyph records in the file it owns and paints runs of codes into
 * a pixel page. FontCfm2 cuts a line into chunks, keeps each painted chunk in a cell with its own
 * texture, and sends one quad per chunk to the sink. The two dictionaries are shared by all fonts;
 * without the UTF-8 one, characters that need it become the replacement glyph.
 */
#include "image/font_cfm2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/bytes.h"
#include "core/console.h"
#include "core/safefile.h"
#include "platform/alert.h"

namespace {

Utf8ToSjisDic g_utf8ToSjis;
SjisToUtf8Dic g_sjisToUtf8;

bool IsCont(uint8_t b) { return b >= 0x80 && b <= 0xBF; }
// 0x40..0xFC without 0x7F makes 188 trail values, the row length used by SjisLinearIndex.
bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Reads a font file and hands it to load; a file that is there but empty
// or refused by load is said (a missing one is not).
template <class LoadFn>
bool LoadFontFile(const char* path, LoadFn load) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    if (!bytes.empty() && load(std::move(bytes))) return true;
    plat::AlertFile("damaged font file\n", path);
    return false;
}

// Appends one glyph code; false when only the terminator's room is left.
bool Put(uint16_t* out, int capacity, int& n, uint16_t code) {
    if (n + 1 >= capacity) return false;
    out[n++] = code;
    return true;
}

// Single-byte glyph codes fill 0..157: ASCII from 0x20 gives 0..94, half-width kana from 0xA1
// gives 95..157. Double-byte characters follow from 158, which is why 158 divides narrow from wide
// glyphs further down.
int SjisByteCode(uint8_t b) {
    if (b >= 0x20 && b <= 0x7E) return b - 32;
    if (b >= 0xA1 && b <= 0xDF) return b - 66;
    return kGlyphReplacement;
}

}  // namespace

bool SjisToUtf8Dic::Load(const uint8_t* data, size_t size) {
    entries_.clear();
    if (!data || size < 8) return false;
    // The first four bytes are passed over unread, and a broken last entry is dropped: 11 bytes of
    // data leave one entry.
    entries_.assign(data + 4, data + 4 + (size - 4) / 4 * 4);
    return true;
}

uint32_t SjisToUtf8Dic::BadEntryCount() const {
    uint32_t bad = 0;
    for (size_t at = 0; at + 4 <= entries_.size(); at += 4) {
        const uint8_t* e = entries_.data() + at;
        if (e[0] == 0) continue;
        // The first byte tells the length. An entry passes when its continuation bytes fit and, if
        // shorter than four bytes, a zero follows; entries that start with zero count as empty,
        // not bad.
        const size_t n = e[0] < 0x80 ? 1 : (e[0] & 0xE0) == 0xC0 ? 2 : (e[0] & 0xF0) == 0xE0 ? 3 : (e[0] & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = n != 0;
        for (size_t i = 1; ok && i < n; ++i) ok = (e[i] & 0xC0) == 0x80;
        if (ok && n < 4) ok = e[n] == 0;
        bad += ok ? 0 : 1;
    }
    return bad;
}

std::string_view SjisToUtf8Dic::Entry(uint32_t index) const {
    if (size_t(index) * 4 + 4 > entries_.size()) return {};
    const char* e = reinterpret_cast<const char*>(entries_.data()) + size_t(index) * 4;
    // A four-byte character fills the entry and has no terminator, so the length must be bounded.
    return std::string_view(e, strnlen(e, 4));
}

bool Utf8ToSjisDic::Load(const uint8_t* data, size_t size) {
    entries_.clear();
    count_ = 0;
    if (!data || size < 4) return false;
    const uint32_t count = ReadU32LE(data);
    // The count must match the entries that are really there.
    if (count == 0 || uint64_t(count) * 8 > size - 4) return false;
    entries_.assign(data + 4, data + 4 + size_t(count) * 8);
    count_ = count;
    return true;
}

std::string_view Utf8ToSjisDic::Find(uint32_t key) const {
    // First entry whose key is not below the wanted one.
    uint32_t lo = 0, hi = count_;
    // The halving relies on keys stored in ascending order, which Load does not check. Keys hold
    // the UTF-8 bytes from the top down, so E3 81 82 is looked up as 0xE3818200.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ReadU32LE(&entries_[size_t(mid) * 8]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= count_ || ReadU32LE(&entries_[size_t(lo) * 8]) != key) return {};
    const char* s = reinterpret_cast<const char*>(&entries_[size_t(lo) * 8 + 4]);
    return std::string_view(s, strnlen(s, 4));
}

const Utf8ToSjisDic* GetUTF8toSJISDic() { return g_utf8ToSjis.Loaded() ? &g_utf8ToSjis : nullptr; }
const SjisToUtf8Dic* GetSJIStoUTF8Dic() { return g_sjisToUtf8.Loaded() ? &g_sjisToUtf8 : nullptr; }

namespace {

// The console's dialogs convert through the loaded dictionary.
bool ConvertForConsole(char* out, const char* utf8, int outSize) {
    // The dictionary is fetched on each call, so loading or releasing it later takes effect
    // without registering the converter again.
    const Utf8ToSjisDic* dic = GetUTF8toSJISDic();
    if (!dic) return false;
    ConvertUTF8toSJIS(out, utf8, outSize, dic, nullptr);
    return true;
}

}  // namespace

bool LoadUTF8toSJISDic(const char* path) {
    // Registered even if the file then fails to load; the converter returns false as long as there
    // is no dictionary.
    SetConsoleTextConverter(&ConvertForConsole);
    return LoadFontFile(path, [](std::vector<uint8_t> b) { return g_utf8ToSjis.Load(b.data(), b.size()); });
}

bool LoadSJIStoUTF8Dic(const char* path) {
    return LoadFontFile(path, [path](std::vector<uint8_t> b) {
        if (!g_sjisToUtf8.Load(b.data(), b.size())) return false;
        // Every double-byte character (46 lead bytes x 188 trails) has its
        // entry: a shorter table was cut. What is there is kept.
        if (g_sjisToUtf8.EntryCount() < 46u * 188u)
            plat::AlertFile("font file cut short\n", path);
        else if (const uint32_t bad = g_sjisToUtf8.BadEntryCount(); bad > 0)
            std::fprintf(stderr, "%s: %u entries that are no UTF-8 character, used as they are\n", path, bad);
        // A short or partly bad table still counts as loaded. Entry gives an empty view for an
        // index past its end.
        return true;
    });
}

void ReleaseTextDics() {
    // Takes the dictionaries away from every font, not just one, as they are shared.
    g_utf8ToSjis = Utf8ToSjisDic{};
    g_sjisToUtf8 = SjisToUtf8Dic{};
}

bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEE); }

int SjisLinearIndex(uint8_t lead, uint8_t trail) {
    if (!IsSjisLead(lead) || !IsSjisTrail(trail)) return -1;
    // The second lead range continues the first: 0x9F gives row 30 and 0xE0 row 31. The trail
    // loses one more above 0x7F to close that gap. The pair 0x82 0xA0 gives 188 * 1 + 95 = 283, so
    // glyph code 441.
    const int li = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
    const int ti = trail <= 0x7E ? trail - 0x40 : trail - 0x41;
    return 188 * li + ti;
}

int SjisToGlyphCodes(const char* text, uint16_t* out, int capacity) {
    int n = 0;
    if (capacity <= 0) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text ? text : "");
    for (size_t i = 0; s[i];) {
        const uint8_t b = s[i];
        if (IsSjisLead(b)) {
            if (!s[i + 1]) break;  // a lead byte at the end ends the text
            const int index = SjisLinearIndex(b, s[i + 1]);
            // With an unfit trail only the lead byte is used up, as a replacement glyph, and the
            // next byte is read again on its own.
            if (index >= 0) {
                if (!Put(out, capacity, n, uint16_t(158 + index))) break;
                i += 2;
                continue;
            }
        }
        if (!Put(out, capacity, n, uint16_t(SjisByteCode(b)))) break;
        ++i;
    }
    // Put keeps one place free, so the terminator fits even when the text was cut.
    out[n] = kGlyphEnd;
    return n;
}

int Utf8ToGlyphCodes(const char* text, uint16_t* out, int capacity, const Utf8ToSjisDic* dic) {
    int n = 0;
    if (capacity <= 0) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text ? text : "");
    const size_t len = std::strlen(reinterpret_cast<const char*>(s));
    for (size_t i = 0; i < len;) {
        const uint8_t b = s[i];
        uint16_t code = kGlyphReplacement;
        size_t take = 1;
        if (b < 0x80) {
            if (b >= 0x20 && b <= 0x7E) code = uint16_t(b - 32);
        } else if (b >= 0xF0) {
            // A long sequence shows as one replacement glyph, not one for each byte; a stray
            // continuation byte gives one of its own.
            take = 1;
            while (i + take < len && IsCont(s[i + take])) ++take;
        } else if (b >= 0xC0) {
            const size_t need = b >= 0xE0 ? 3 : 2;
            if (i + need > len) break;  // cut by the end of the text
            take = need;
            uint32_t key = uint32_t(b) << 24 | uint32_t(s[i + 1]) << 16;
            if (need == 3) key |= uint32_t(s[i + 2]) << 8;
            // Half-width kana need no dictionary and land on the codes SjisByteCode gives: EF BD
            // A1 becomes 0xA1 - 66 = 95, and EF BE 80 becomes 0x80 - 2 = 126, the same as byte
            // 0xC0.
            if (key >= 0xEFBDA100u && key <= 0xEFBDBF00u)
                code = uint16_t(s[i + 2] - 66);
            else if (key >= 0xEFBE8000u && key <= 0xEFBE9F00u)
                code = uint16_t(s[i + 2] - 2);
            else if (dic) {
                const std::string_view sj = dic->Find(key);
                if (sj.size() == 2) {
                    const int index = SjisLinearIndex(uint8_t(sj[0]), uint8_t(sj[1]));
                    if (index >= 0) code = uint16_t(158 + index);
                } else if (sj.size() == 1) {
                    code = uint16_t(SjisByteCode(uint8_t(sj[0])));
                }
            }
        }
        if (!Put(out, capacity, n, code)) break;
        i += take;
    }
    out[n] = kGlyphEnd;
    return n;
}

// Works character by character and stops before the first that does not fit, so the output never
// ends in half a pair. With outSize 4 and three-byte characters that map to pairs, one fits: the
// result is 2 and consumed is 3. The caller can go on from consumed. An outSize of 0 or less
// writes nothing to out.
int ConvertUTF8toSJIS(char* out, const char* text, int outSize, const Utf8ToSjisDic* dic, int* consumed) {
    int w = 0;
    size_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text ? text : "");
    const size_t len = std::strlen(reinterpret_cast<const char*>(s));
    auto emit = [&](const char* bytes, int count) {
        if (w + count > outSize - 1) return false;  // a character that does not fit ends it
        if (count > 0) std::memcpy(out + w, bytes, size_t(count));
        w += count;
        return true;
    };
    // The Shift-JIS middle dot stands in for characters without a counterpart.
    static const char kDot[2] = {char(0x81), char(0x45)};
    while (i < len && outSize > 1) {
        const uint8_t b = s[i];
        size_t take = 1;
        bool ok;
        if (b < 0x80) {
            ok = emit(reinterpret_cast<const char*>(&s[i]), 1);
        } else if (b < 0xC0 || b >= 0xF0) {
            // A stray continuation byte, or a sequence of four or more bytes.
            if (b >= 0xF0)
                while (i + take < len && IsCont(s[i + take])) ++take;
            ok = emit(kDot, 2);
        } else {
            const size_t need = b >= 0xE0 ? 3 : 2;
            if (i + need > len) break;
            take = need;
            uint32_t key = uint32_t(b) << 24 | uint32_t(s[i + 1]) << 16;
            if (need == 3) key |= uint32_t(s[i + 2]) << 8;
            if (key >= 0xEFBDA100u && key <= 0xEFBDBF00u) {
                const char c = char(s[i + 2]);
                ok = emit(&c, 1);
            } else if (key >= 0xEFBE8000u && key <= 0xEFBE9F00u) {
                // The second half of the half-width kana moves up by 0x40: EF BE 80 becomes the
                // single byte 0xC0.
                const char c = char(s[i + 2] + 0x40);
                ok = emit(&c, 1);
            } else {
                const std::string_view sj = dic ? dic->Find(key) : std::string_view{};
                ok = sj.empty() ? emit(kDot, 2) : emit(sj.data(), int(sj.size()));
            }
        }
        if (!ok) break;
        i += take;
    }
    if (outSize >= 1) out[w] = 0;
    if (consumed) *consumed = int(i);
    return w;
}

int ConvertSJIStoUTF8(char* out, const char* text, int outSize, const SjisToUtf8Dic* dic, int* consumed) {
    int w = 0;
    size_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text ? text : "");
    auto emit = [&](const char* bytes, int count) {
        if (w + count > outSize - 1) return false;
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (count > 0) std::memcpy(out + w, bytes, size_t(count));
        w += count;
        return true;
    };
    while (s[i] && outSize > 1) {
        const uint8_t b = s[i];
        bool ok;
        size_t take = 1;
        const int index = IsSjisLead(b) && s[i + 1] ? SjisLinearIndex(b, s[i + 1]) : -1;
        // A lone lead byte at the end is not counted in consumed, so a caller feeding pieces can
        // put it before the next one.
        if (IsSjisLead(b) && !s[i + 1]) break;
        if (index >= 0) {
            take = 2;
            const std::string_view u = dic ? dic->Entry(uint32_t(index)) : std::string_view{};
            // A pair without an entry, or with no dictionary, writes nothing but is still
            // consumed.
            ok = emit(u.data(), int(u.size()));
        } else if (b >= 0xA1 && b <= 0xBF) {
            const char u[3] = {char(0xEF), char(0xBD), char(b)};
            ok = emit(u, 3);
        } else if (b >= 0xC0 && b <= 0xDF) {
            const char u[3] = {char(0xEF), char(0xBE), char(b - 0x40)};
            ok = emit(u, 3);
        } else {
            // Other bytes are copied unchanged, also a lead byte whose trail does not fit.
            ok = emit(reinterpret_cast<const char*>(&s[i]), 1);
        }
        if (!ok) break;
        i += take;
    }
    if (outSize >= 1) out[w] = 0;
    if (consumed) *consumed = int(i);
    return w;
}

namespace {

struct ParseResult {
    size_t end;  // position reached
    bool reachedEnd;
    int kana;
};

// Steps over multi-byte sequences from i and stops at the first ASCII or malformed byte.
// reachedEnd is set only if everything up to the end of the text fits, and kana counts characters
// starting with E3 81..83, the hiragana and katakana rows, as evidence for DetectTextEncoding.
ParseResult ParseUtf8Run(const uint8_t* s, size_t n, size_t i) {
    ParseResult r{i, false, 0};
    while (r.end < n) {
        const uint8_t b = s[r.end];
        const size_t len = (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF7) ? 4 : 0;
        if (len == 0) return r;
        if (r.end + len > n) {  // cut short by the end: counts as reaching it
            bool conts = true;
            for (size_t k = r.end + 1; k < n; ++k) conts = conts && IsCont(s[k]);
            if (conts) r.reachedEnd = true;
            return r;
        }
        for (size_t k = 1; k < len; ++k)
            if (!IsCont(s[r.end + k])) return r;
        if (b == 0xE3 && s[r.end + 1] >= 0x81 && s[r.end + 1] <= 0x83) ++r.kana;
        r.end += len;
    }
    r.reachedEnd = true;
    return r;
}

// The Shift-JIS counterpart of ParseUtf8Run: walks byte pairs only, so ASCII and half-width kana
// end the run. A lead byte alone at the end counts as reaching it.
ParseResult ParseSjisRun(const uint8_t* s, size_t n, size_t i) {
    ParseResult r{i, false, 0};
    while (r.end < n) {
        const uint8_t b = s[r.end];
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF))) return r;
        if (r.end + 1 >= n) {
            r.reachedEnd = true;
            return r;
        }
        const uint8_t t = s[r.end + 1];
        if (!IsSjisTrail(t)) return r;
        const uint32_t code = uint32_t(b) << 8 | t;
        if (code >= 0x829F && code <= 0x8394) ++r.kana;
        r.end += 2;
    }
    r.reachedEnd = true;
    return r;
}

}  // namespace

// Returns 3 for UTF-8, 2 for Shift-JIS, 1 for plain ASCII and 0 when nothing printable was found.
// The first byte that settles the matter ends the scan. It is a guess on short text: two
// half-width kana such as 0xC0 0xB1 also form a UTF-8 pair and give 3.
int DetectTextEncoding(const char* text) {
    if (!text) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    const size_t n = std::strlen(text);
    bool printable = false, halfKana = false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = s[i];
        if (b >= 0xC0 && b <= 0xDF && i + 1 < n && IsCont(s[i + 1])) return 3;
        if (b >= 0xF0 && b <= 0xF7) return 3;
        if (b >= 0x81 && b <= 0x9F && i + 1 < n && IsSjisTrail(s[i + 1])) return 2;
        if (b >= 0xE0 && b <= 0xEF) {
            // Bytes 0xE0..0xEF can begin a character in both encodings, so both readings are tried
            // from here. One that alone reaches the end wins; otherwise the kana decide, a tie
            // going to UTF-8. E3 81 82 reaches the end both ways, with one kana as UTF-8 and none
            // as Shift-JIS, so the answer is 3.
            const ParseResult u = ParseUtf8Run(s, n, i);
            const ParseResult j = ParseSjisRun(s, n, i);
            const bool uMoved = u.end > i || u.reachedEnd, jMoved = j.end > i || j.reachedEnd;
            if (!uMoved && !jMoved) continue;
            if (u.reachedEnd && !j.reachedEnd) return 3;
            if (j.reachedEnd && !u.reachedEnd) return 2;
            return u.kana >= j.kana ? 3 : 2;
        }
        // Only remembered, since a later byte may still settle the encoding.
        if (b >= 0xA1 && b <= 0xDF && (i + 1 >= n || s[i + 1] < 0x80 || s[i + 1] >= 0xC0)) halfKana = true;
        if (b >= 0x20 && b <= 0x7E) printable = true;
    }
    if (halfKana) return 2;
    return printable ? 1 : 0;
}

// Takes over the file's bytes; an empty vector just clears the font, which is how Release uses it.
// Byte 0 is the cell size, refused when zero because Measure divides by it; bytes 2 and 3 are the
// glyph count, and a table of four-byte offsets starts at 16. Glyph records are checked later, by
// Glyph.
bool Cfm2Font::Load(std::vector<uint8_t> file) {
    file_.clear();
    cellSize_ = glyphCount_ = 0;
    if (file.size() < 16) return false;
    const int count = ReadU16LE(&file[2]);
    if (16 + size_t(count) * 4 > file.size() || file[0] == 0) return false;
    cellSize_ = file[0];
    glyphCount_ = count;
    file_ = std::move(file);
    return true;
}

bool Cfm2Font::Glyph(uint16_t code, Cfm2Glyph* out) const {
    *out = Cfm2Glyph{};
    if (code >= glyphCount_) return false;
    const uint32_t offset = ReadU32LE(&file_[16 + size_t(code) * 4]);
    if (uint64_t(offset) + 5 > file_.size()) return false;
    const uint8_t* r = &file_[offset];
    // Coverage is four bits a pixel with no padding between rows: 5 x 3 pixels take (15 + 1) / 2 =
    // 8 bytes. The glyph points into file_, so it is valid only until the next Load.
    const size_t bytes = (size_t(r[0]) * r[1] + 1) / 2;
    if (offset + 5 + bytes > file_.size()) return false;  // a record cut by the end has no glyph
    *out = Cfm2Glyph{r[0], r[1], r[4], int8_t(r[2]), int8_t(r[3]), r + 5};
    return true;
}

int Cfm2Font::GlyphSpan(uint16_t code) const {
    Cfm2Glyph g;
    if (!Glyph(code, &g)) return 0;
    if (fixedSize) return std::max<int>(g.width, fixedSize) / (code < 158 ? 2 : 1);
    return g.advance + g.bearing;
}

// Adds up in font pixels, then scales. A negative bearing of the first glyph stays out of width
// and is added only in result. With cell size 48, size 24, scale 1, advances 20 and 20 and
// bearings -2 and 1, the sum is 41: width 20, bearing -1, result 19. Codes without a glyph add
// nothing.
Cfm2Measure Cfm2Font::Measure(const uint16_t* codes, float size, float scale) const {
    Cfm2Measure m;
    if (!Loaded() || !codes) return m;
    int sum = 0, firstBearing = 0;
    for (int i = 0; codes[i] != kGlyphEnd; ++i) {
        Cfm2Glyph g;
        if (!Glyph(codes[i], &g)) continue;
        if (fixedSize) {
            sum += codes[i] < 158 ? std::max<int>(g.width, fixedSize / 2) : std::max<int>(g.width, fixedSize);
        } else {
            sum += g.advance;
            if (i == 0 && g.bearing < 0)
                firstBearing = g.bearing;  // reported apart
            else
                sum += g.bearing;
        }
    }
    const float gs = size * scale / float(cellSize_);
    m.width = int(float(sum) * gs);
    m.height = int(size);
    m.bearing = int(gs * float(firstBearing));
    m.result = int(float(sum) * gs + gs * float(firstBearing));
    return m;
}

int Cfm2Font::ChunkLength(const uint16_t* codes) const {
    // Chunks must fit a page 512 pixels wide, with half a cell to spare. At cell size 48 the limit
    // is 488: ten glyphs of span 48 make 480, and the eleventh opens the next chunk. The first
    // glyph is taken whatever its width, so a chunk is not empty.
    const int limit = 512 - cellSize_ / 2;
    int sum = 0, n = 0;
    while (n < kCfm2MaxCodes && codes[n] != kGlyphEnd) {
        sum += GlyphSpan(codes[n]);
        if (sum >= limit && n > 0) break;  // this glyph starts the next chunk
        ++n;
    }
    return n;
}

int Cfm2Font::RenderText(const uint16_t* codes, TexturePixels& px, int* height, int* lineBearing) const {
    if (height) *height = cellSize_;
    if (lineBearing) *lineBearing = 0;
    if (!Loaded() || !px.data) return 0;
    const Cfm2Measure m = Measure(codes, float(cellSize_), 1.0f);
    // Pages are reused, so old text must go first, but only where the new text and its margin lie.
    // The margin matters: DrawCodes shows one column beyond the returned width.
    const int clearRows = std::min(px.height, cellSize_ + 1), clearCols = std::clamp(m.width + cellSize_ / 2, 0, px.width);
    for (int y = 0; y < clearRows; ++y) std::memset(px.data + size_t(y) * size_t(px.pitch), 0, size_t(clearCols) * size_t(px.bytesPerPixel));
    int pen = 0;
    for (int i = 0; codes[i] != kGlyphEnd; ++i) {
        Cfm2Glyph g;
        if (!Glyph(codes[i], &g)) continue;
        const int code = codes[i];
        int x = pen, step = g.advance;
        if (fixedSize) {
            // Narrow glyphs sit inside the fixed width: some at its left or right edge, most centred.
            const int cellW = code < 158 ? fixedSize / 2 : fixedSize;
            // These codes are punctuation that hugs one side. Code 199 is 158 + 41, the pair 0x81
            // 0x69, an opening bracket, and goes right; its closing partner 200 goes left.
            const bool left = (code >= 159 && code <= 162) || (code >= 195 && code <= 216 && code % 2 == 0) ||
                              code == 168 || code == 169 || (code >= 232 && code <= 234) || code == 737;
            const bool right = (code >= 195 && code <= 216 && code % 2 == 1) || code == 736;
            // In a 16-pixel cell a glyph 10 wide starts at 0, 6 or 3 for left, right or centred.
            if (g.width < cellW) x += left ? 0 : right ? cellW - g.width : (cellW - g.width) / 2;
            step = std::max<int>(g.width, cellW);
        } else {
            x += g.bearing;
            // Painting cannot start left of the page, so the glyph goes to column 0 and the offset
            // is handed back; DrawCodes moves the whole quad by it instead.
            if (x < 0) {
                if (lineBearing) *lineBearing = x;
                x = 0;
            }
            pen = x;
        }
        // Checked before any pixel is written, since the loops below clip rows but not columns.
        if (x + g.width > px.width) break;  // would pass the last column
        for (int r = 0; r < g.rows; ++r) {
            const int y = g.top + r;
            if (y < 0 || y >= px.height) continue;
            uint8_t* row = px.data + size_t(y) * size_t(px.pitch);
            for (int c = 0; c < g.width; ++c) {
                const size_t k = size_t(r) * g.width + size_t(c);
                // The low half of each byte is the earlier pixel.
                const int n = (g.coverage[k / 2] >> ((k % 2) * 4)) & 15;
                if (!n) continue;
                uint8_t* t = row + size_t(x + c) * size_t(px.bytesPerPixel);
                if (px.bytesPerPixel == 2) {
                    const uint16_t old = ReadU16LE(t);
                    // White texels with coverage in the top four bits. Overlapping glyphs add up
                    // and stop at 15, so 9 + 8 stays 15 and does not spill out of the field.
                    const int a = std::min(15, (old >> 12) + n);
                    WriteU16LE(t, uint16_t(a << 12 | 0x0FFF));
                } else {
                    uint8_t* a = px.bytesPerPixel == 4 ? t + 3 : t;
                    // Widens four bits to eight. On a blank pixel both forms give 17 * n, so 5
                    // becomes 0x55 and 15 becomes 255; over earlier ink they add and stop at 255.
                    const int v = (k % 2) ? std::min(255, (*a + 16 * n) | n) : std::min(255, (*a + n) | (16 * n));
                    *a = uint8_t(v);
                    if (px.bytesPerPixel == 4) t[0] = t[1] = t[2] = 0xFF;
                }
            }
        }
        pen += step;
    }
    return std::min(pen, px.width);
}

#include "image/font_sink.h"

namespace {
int g_cfm2Instances = 0;

void CellName(char (&name)[16], int instance, int cell) {
    // Page names are built from the font instance and the cell: instance 1, cell 31 gives
    // "*f00101f". Load caps cells at 4096, so three hex digits are enough for the cell.
    std::snprintf(name, sizeof name, "*f%03x%03x", instance & 0xFFF, cell);
}
}  // namespace

FontCfm2::FontCfm2() = default;
// Leaves the dictionaries in place for other fonts. The sink is still called here, so it must
// outlive the font unless Release came first.
FontCfm2::~FontCfm2() { Release(false); }

bool FontCfm2::Load(FontDrawSink* sink, int cells, const char* fontPath, const char* sjisToUtf8Path,
                    const char* utf8ToSjisPath) {
    // Has to run before sink_ and instance_ change: the old pages go back to the old sink under
    // their old names.
    Release(false);
    sink_ = sink;
    cells = std::clamp(cells, 1, 4096);
    instance_ = g_cfm2Instances++;
    const bool fontLoaded = LoadFontFile(fontPath, [this, fontPath](std::vector<uint8_t> b) {
        if (!font_.Load(std::move(b))) return false;
        // Glyph records cut by the end of the file have no glyph; said once.
        Cfm2Glyph g;
        for (int code = 0; code < font_.GlyphCount(); ++code)
            if (!font_.Glyph(uint16_t(code), &g)) {
                plat::AlertFile("font file cut short\n", fontPath);
                break;
            }
        return true;
    });
    // Both dictionaries are read, whether or not the first one loads.
    const bool sjisToUtf8 = LoadSJIStoUTF8Dic(sjisToUtf8Path);
    const bool utf8ToSjis = LoadUTF8toSJISDic(utf8ToSjisPath);
    const bool dics = sjisToUtf8 && utf8ToSjis;
    // 0 means proportional spacing; any other value is the width in pixels of a wide glyph's cell.
    font_.fixedSize = fontLoaded ? 0 : 16;
    if (fontLoaded) {
        // Page height is the power of two from 16 to 256 that holds the cell size, for example 64
        // for a cell size of 40.
        int h = 16;
        while (h < font_.CellSize() && h < 256) h *= 2;
        cells_.resize(size_t(cells));
        for (int k = 0; k < cells; ++k) {
            char name[16];
            CellName(name, instance_, k);
            Cell& c = cells_[size_t(k)];
            c.texHeight = h;
            c.texels.assign(size_t(512) * size_t(h) * 2, 0);
            c.texture = sink_ ? sink_->CreatePage(name, 512, h, nullptr, nullptr) : -1;
        }
    }
    // Also true when only the dictionaries loaded, so success does not mean that text can be
    // drawn; the drawing calls then return 0.
    return fontLoaded || dics;
}

void FontCfm2::Release(bool alsoDictionaries) {
    // The cell textures go with the cells: each load makes its own under a new name.
    for (size_t k = 0; k < cells_.size(); ++k) {
        if (!sink_ || cells_[k].texture < 0) continue;
        char name[16];
        CellName(name, instance_, int(k));
        sink_->ReleasePage(cells_[k].texture, name);
    }
    cells_.clear();
    font_.Load({});
    if (alsoDictionaries) ReleaseTextDics();
}

void FontCfm2::SetSizePercent(int percent) {
    if (!font_.Loaded()) {
        font_.fixedSize = 16;
        return;
    }
    percent = std::max(percent, 0);
    font_.fixedSize = percent * font_.CellSize() / 100;
    // A small percentage could round down to 0, which would switch to proportional spacing: 1
    // percent of 48 becomes 1. Cached cells need no clearing, as each remembers the size it was
    // painted with.
    if (percent > 0) font_.fixedSize = std::max(font_.fixedSize, 1);
}

void FontCfm2::InvalidateCache() {
    // drawnFrame is kept on purpose, so a cell already drawn in this frame is not painted over
    // before the next one.
    for (Cell& c : cells_) c.codes[0] = kGlyphEnd, c.stamp = 0;
}

int FontCfm2::CountReusableCells() const {
    const uint32_t frame = sink_ ? sink_->FrameSerial() + 1 : 0;
    int n = 0;
    // Counts the cells DrawCodes may still paint over in this frame.
    for (const Cell& c : cells_) n += c.drawnFrame != frame;
    return n;
}

uint32_t FontCfm2::NextStamp() {
    if (++stamp_ == 0) ++stamp_;  // 0 marks a cell never used
    return stamp_;
}

std::vector<uint16_t> FontCfm2::Codes(const char* text, int encoding) const {
    const size_t len = text ? std::strlen(text) : 0;
    // Each glyph code uses up at least one byte of text, so this length plus the terminator always
    // suffices.
    std::vector<uint16_t> codes(len + 1);
    // Plain ASCII gives the same glyph codes either way, so results 0 and 1 of DetectTextEncoding
    // can take the Shift-JIS path.
    if (encoding == 3)
        Utf8ToGlyphCodes(text, codes.data(), int(codes.size()), GetUTF8toSJISDic());
    else
        SjisToGlyphCodes(text, codes.data(), int(codes.size()));
    return codes;
}

int FontCfm2::MeasureText(const char* text, float size, int* outWidth, int* outHeight, int* outBearing,
                          float scale) const {
    // Without a font or text the output values are left as they were.
    if (!font_.Loaded() || !text) return 0;
    const auto codes = Codes(text, DetectTextEncoding(text));
    const Cfm2Measure m = font_.Measure(codes.data(), size, scale);
    if (outWidth) *outWidth = m.width;
    if (outHeight) *outHeight = m.height;
    if (outBearing) *outBearing = m.bearing;
    return m.result;
}

int FontCfm2::DrawText(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                       float scale, int slant) {
    if (!font_.Loaded() || !text) return 0;
    const auto codes = Codes(text, DetectTextEncoding(text));
    return DrawCodes(x, y, codes.data(), colour, depth, alpha, size, scale, slant);
}

int FontCfm2::DrawTextSjis(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                           float scale, int slant) {
    if (!font_.Loaded() || !text) return 0;
    return DrawCodes(x, y, Codes(text, 2).data(), colour, depth, alpha, size, scale, slant);
}

int FontCfm2::DrawTextUtf8(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                           float scale, int slant) {
    if (!font_.Loaded() || !text) return 0;
    return DrawCodes(x, y, Codes(text, 3).data(), colour, depth, alpha, size, scale, slant);
}

// Handles the line chunk by chunk: find a cell already holding the same codes at the same fixed
// size, or paint the least recently used one and upload it, then draw its quad and move the pen.
// Callers check that the font is loaded, as the cell size is a divisor here. The return value is
// the distance moved, cut to whole pixels.
int FontCfm2::DrawCodes(float x, float y, const uint16_t* codes, uint32_t colour, float depth, float alpha,
                        float size, float scale, int slant) {
    const uint32_t frame = sink_ ? sink_->FrameSerial() + 1 : 0;
    const float g = size * scale / float(font_.CellSize());
    float pen = x;
    size_t at = 0;
    while (codes[at] != kGlyphEnd) {
        const int n = std::max(font_.ChunkLength(codes + at), 1);
        uint16_t chunk[64];
        std::copy(codes + at, codes + at + n, chunk);
        chunk[n] = kGlyphEnd;
        at += size_t(n);
        auto same = [&](const Cell& c) {
            // The terminator is compared too, so a chunk does not match a longer cached one that
            // merely begins the same.
            return c.size == font_.fixedSize && std::equal(chunk, chunk + n + 1, c.codes);
        };
        Cell* cell = nullptr;
        for (Cell& c : cells_)
            if (c.stamp && same(c)) cell = &c;
        if (cell) {
            cell->stamp = NextStamp();
        } else {
            // The least recently used cell, but never one the frame still needs.
            const uint32_t stamp = NextStamp();
            for (Cell& c : cells_)
                if (c.drawnFrame != frame && (!cell || stamp - c.stamp > stamp - cell->stamp)) cell = &c;
            if (!cell) continue;  // every cell is drawn in this frame: the chunk waits
            TexturePixels px{512, cell->texHeight, 2, 1024, cell->texels.data()};
            int height = 0, bearing = 0;
            cell->width = font_.RenderText(chunk, px, &height, &bearing);
            cell->height = height;
            cell->bearing = bearing;
            cell->size = font_.fixedSize;
            cell->stamp = stamp;
            std::copy(chunk, chunk + n + 1, cell->codes);
            ++renders_;
            if (sink_ && cell->texture >= 0)
                sink_->UploadRows16(cell->texture, reinterpret_cast<const uint16_t*>(cell->texels.data()), cell->texHeight, 1024);
        }
        cell->drawnFrame = frame;
        const float x0 = pen + g * float(cell->bearing);
        // One blank column past the text is included, so width 100 at g = 0.5 draws 50.5 wide
        // while the pen moves only 50. Slant shifts just the two top corners sideways.
        const float w = float(cell->width + 1) * g, s = float(slant);
        const float u1 = float(cell->width + 1) / 512.0f, v1 = float(cell->height) / float(cell->texHeight);
        if (sink_ && cell->texture >= 0)
            sink_->DrawQuad(cell->texture, FontQuad{{x0 + s, x0 + s + w, x0 + w, x0}, {y, y, y + size, y + size},
                                                    {0, u1, u1, 0}, {0, 0, v1, v1}},
                            colour & 0xFFFFFF, int(std::clamp(alpha, 0.0f, 1.0f) * 255), std::clamp(depth, 0.0f, 1.0f));
        pen = x0 + float(cell->width) * g;
    }
    return int(pen - x);
}
