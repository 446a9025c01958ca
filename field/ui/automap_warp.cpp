// The warp-stone table: its binary and text readers and the unlock bits.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/lz.h"
#include "core/safefile.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/ui/automap.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

// Flag 401 carries the bits of stones 0 to 30 and flag 402 carries on from stone 31.
// UnlockWarpStones is where the two are split.
constexpr int kFlagUnlockLow = 401, kFlagUnlockHigh = 402;
constexpr int kTextFields = 9, kTextFieldSize = 256;

// A fixed text field of the record, always ending within its bytes.
template <size_t N>
void CopyField(char (&dst)[N], const uint8_t* src) {
    // The copy takes N bytes whatever the text's length, so the source must have N readable bytes.
    // A field filled to its last byte loses that byte to the terminator.
    std::memcpy(dst, src, N);
    dst[N - 1] = 0;
}

template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
    // The precision stops the read after N - 1 characters, so a longer text is cut and still
    // terminated. A null source gives an empty text.
    std::snprintf(dst, N, "%.*s", static_cast<int>(N - 1), src ? src : "");
}

// An empty result means that MakeRootPath gave no path, and LoadWarpData tests for it before
// opening a file. Returning a string copies the path out of the local buffer.
std::string DataPath(const char* relative) {
    char out[512];
    const char* p = Game().MakeRootPath(relative, out, sizeof out);
    return p ? std::string(p) : std::string();
}

// The caller must supply 148 readable bytes, as the last float starts at offset 144. The floats
// are stored as bit patterns, so bit_cast is needed where a plain conversion would turn the
// pattern into a number.
AutoMap::WarpStone DecodeStone(const uint8_t* p) {
    AutoMap::WarpStone w;
    w.mapX = static_cast<int16_t>(ReadU16LE(p));
    w.mapY = static_cast<int16_t>(ReadU16LE(p + 2));
    w.unlocked = static_cast<int16_t>(ReadU16LE(p + 4));
    w.kind = static_cast<int16_t>(ReadU16LE(p + 6));
    CopyField(w.name, p + 8);
    CopyField(w.path, p + 72);
    w.x = std::bit_cast<float>(ReadU32LE(p + 136));
    w.y = std::bit_cast<float>(ReadU32LE(p + 140));
    w.z = std::bit_cast<float>(ReadU32LE(p + 144));
    return w;
}

}  // namespace

// Returns the number of stones stored, 0 for an empty table or -1 for refused data. Nothing is
// written to the output until the whole block has unpacked, so a refusal leaves the caller's
// entries as they were.
int AutoMap::ReadWarpBinary(const uint8_t* data, size_t size, WarpStone out[kWarpStones]) {
    if (!data || size < 4) return -1;
    const uint32_t count = ReadU32LE(data);
    if (count == 0) return 0;
    // The block unpacks into a buffer of its own size, which the stream
    // must declare: a count above the table's 45 never writes past it.
    if (count > kLzMaxUnpacked / kWarpRecordBytes) {
        plat::Alert("warpdata: bad record count");
        return -1;
    }
    // The division in the test above bounds this product by kLzMaxUnpacked, so the test has to
    // stay ahead of the multiplication.
    const uint32_t bytes = count * kWarpRecordBytes;
    // The size test must come first, because size - 8 is unsigned and would wrap on a shorter
    // input. The stream starts at byte 8, while the block read below starts four bytes earlier.
    if (size < 12 || LzStreamUnpackedSize(data + 8, size - 8) != bytes) {
        plat::Alert("warpdata: block does not hold the records");
        return -1;
    }
    std::vector<uint8_t> records(bytes);
    if (LzReadBlock(data + 4, size - 4, records.data(), bytes) != bytes) {
        plat::Alert("warpdata: block does not hold the records");
        return -1;
    }
    // The table holds 45; the rest are no damage of the file (no alert).
    if (count > static_cast<uint32_t>(kWarpStones))
        std::fprintf(stderr, "text/warpdata.tbb: %u records, the 45 first kept\n", count);
    // With 50 records in the file and room for 45, all 50 are unpacked but only 45 are decoded and
    // reported.
    const int kept = static_cast<int>(std::min<uint32_t>(count, kWarpStones));
    for (int i = 0; i < kept; ++i) out[i] = DecodeStone(records.data() + size_t(i) * kWarpRecordBytes);
    return kept;
}

// Returns the number of rows accepted, not of distinct stones: two rows with the same index count
// twice, and the later one stays in the table.
int AutoMap::ReadWarpText(int32_t source, WarpStone out[kWarpStones]) {
    ScrOperatorBase& ops = ScrText();
    char storage[kTextFields][kTextFieldSize];
    char* fields[kTextFields];
    for (int k = 0; k < kTextFields; ++k) fields[k] = storage[k];
    int filled = 0;
    // Lines count from 0: the first holds the column names.
    for (int line = 1;; ++line) {
        if (!ops.SeekLine(source, line)) break;
        for (auto& f : storage) f[0] = 0;
        int n = ops.ReadLine(source, nullptr, line, 0, 1, kTextFieldSize, fields, kTextFields);
        if (n < 0) n = kTextFields;  // more fields than asked for
        // Blank and short lines are passed over without counting. The loop ends only when SeekLine
        // finds no further line.
        if (n < kTextFields) continue;
        const int index = ops.GetInt(source, storage[0], nullptr);
        // The first column is the place in the table, not the line number, so rows may come in any
        // order and an index that no row names keeps its entry.
        if (index < 0 || index >= kWarpStones) continue;
        WarpStone& w = out[index];
        // The text has no unlock column, so the reset keeps an old value from surviving in a
        // reused entry.
        w = WarpStone{};
        CopyText(w.name, storage[1]);
        const float wx = static_cast<float>(ops.GetInt(source, storage[2], nullptr));
        const float wy = static_cast<float>(ops.GetInt(source, storage[3], nullptr));
        float mx = 0.0f, my = 0.0f;
        // The text gives the map position in world units, where the binary record holds finished
        // map coordinates. The casts below drop the fraction, so 12.9 becomes 12.
        WorldToMinimap(wx, wy, &mx, &my, 1);
        w.mapX = static_cast<int16_t>(mx);
        w.mapY = static_cast<int16_t>(my);
        CopyText(w.path, storage[4]);
        w.x = ops.GetFloat(source, storage[5], nullptr);
        w.y = ops.GetFloat(source, storage[6], nullptr);
        w.z = ops.GetFloat(source, storage[7], nullptr);
        w.kind = static_cast<int16_t>(ops.GetInt(source, storage[8], nullptr));
        ++filled;
    }
    return filled;
}

int AutoMap::ReadWarpTextFromMemory(const char* text, size_t size, WarpStone out[kWarpStones]) {
    ScrOperatorBase& ops = ScrText();
    int set = -1;
    ops.FindPunctSet("NORMAL", &set);
    const int32_t id = ops.LoadSourceFromMemory("text/warpdata.tbl", text, size, set);
    const int n = id > 0 ? ReadWarpText(id, out) : 0;
    // The source was loaded with this punctuation set, so it is released before the set. Only an
    // id above 0 counts as loaded.
    if (id > 0) ops.Release(id, 0);
    if (set >= 0) ops.ReleasePunctSet(set);
    return n;
}

void AutoMap::UnlockWarpStones(GameMain& gm, WarpStone stones[kWarpStones]) {
    const uint32_t low = static_cast<uint32_t>(gm.GetFlag(kFlagUnlockLow));
    const uint32_t high = static_cast<uint32_t>(gm.GetFlag(kFlagUnlockHigh));
    // Stone 30 is bit 30 of the low flag, stone 31 is bit 0 of the high flag and stone 44 is bit
    // 13 of it.
    for (int i = 0; i < kWarpStones; ++i)
        stones[i].unlocked = i <= 30 ? (low >> i) & 1u : (high >> (i - 31)) & 1u;
}

// The text table is read only when the binary file cannot be. The unlock step comes last because
// both readers overwrite whole entries, including the unlocked field.
void AutoMap::LoadWarpData(GameMain& gm, WarpStone out[kWarpStones]) {
    // The readers touch only the stones they have data for, so the rest must start out as
    // defaults.
    for (int i = 0; i < kWarpStones; ++i) out[i] = WarpStone{};
    const std::string binary = DataPath("text/warpdata.tbb");
    std::vector<uint8_t> bytes;
    if (!binary.empty() && ReadWholeFile(binary.c_str(), &bytes)) {
        ReadWarpBinary(bytes.data(), bytes.size(), out);
    } else {
        ScrOperatorBase& ops = ScrText();
        int set = -1;
        ops.FindPunctSet("NORMAL", &set);
        const std::string text = DataPath("text/warpdata.tbl");
        const int32_t id = text.empty() ? -1 : ops.LoadSource(text.c_str(), set);
        if (id > 0) {
            ReadWarpText(id, out);
            ops.Release(id, 0);
        }
        if (set >= 0) ops.ReleasePunctSet(set);
    }
    UnlockWarpStones(gm, out);
}
