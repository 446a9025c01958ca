// Prints a field save image row by row: a bare image (382,016 bytes), a
// checkpoint half (409,600) or a slot buffer (819,200, its current half or
// with --checkpoint its checkpoint copy; a slot file's 8-byte trailer is
// allowed). Opaque blocks are summed up, not decoded.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "field/gametables.h"
#include "field/items.h"
#include "field/saveimage.h"
#include "tools/toolargs.h"

using namespace SaveLayout;

namespace {

// Serves both --help and bad command lines: the caller picks stdout or stderr and sets the exit
// code itself.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: saveinfo [--checkpoint] FILE\n"
                 "  Prints the field save image in FILE field by field.\n"
                 "  FILE holds one image (382,016 bytes), a checkpoint half (409,600) or a\n"
                 "  slot buffer (819,200, optionally with its 8-byte trailer).\n"
                 "  --checkpoint  print the checkpoint copy of a slot buffer\n");
}

// A text field printed up to its terminator, or whole and marked when it has none.
void PrintText(const char* label, const uint8_t* at, uint32_t size) {
    // strnlen stops at size, so a field that fills its whole space is not read on into the next
    // one. A result equal to size means no zero byte was found, and the precision in %.*s keeps
    // printf inside the same bound.
    const size_t n = strnlen(reinterpret_cast<const char*>(at), size);
    std::printf("%-22s \"%.*s\"%s\n", label, static_cast<int>(n), reinterpret_cast<const char*>(at),
                n == size ? " (unterminated)" : "");
}

// Adds one for each byte that differs from zero, since the comparison yields 0 or 1. Callers use
// it as a fill count for large blocks and as an "is anything here" test for a marker.
uint32_t NonZero(const uint8_t* at, uint32_t size) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < size; ++i) n += at[i] != 0;
    return n;
}

// Reads at fixed offsets and gets no length, so img must point to a whole image. main makes sure
// of that by accepting only known file sizes before it calls here.
void PrintImage(const uint8_t* img) {
    // A different version only adds a note. The rest is still read with the same offsets, so the
    // values below such a note may not mean what their labels say.
    const int32_t version = GetI32(img, kOfsVersion);
    std::printf("%-22s %d%s\n", "version", version, version == kVersion ? "" : " (not 2304)");
    for (uint32_t c = 0; c < kCharacters; ++c) {
        StatusBlock s;
        StatusBonusBlock b;
        PartyRecord r;
        GetStatus(img, StatusAt(c), s);
        GetBonus(img, BonusAt(c), b);
        GetRecord(img, RecordAt(c), r);
        // The state word lies outside the status, bonus and record blocks, in an array of 32-bit
        // words with one per character: character 2 is read at kOfsPartyState + 8.
        std::printf("character %u: state %d, level %d (+%d), HP %g/%g, str %g, def %g, exp %g\n", c,
                    GetI32(img, kOfsPartyState + 4 * c), s.level, b.levelBonus, s.hp, s.maxHp, s.str, s.def, s.exp);
        std::printf("  record: attribute %d, equipped %d %d %d %d, shortcuts", r.attackAttr, r.equipped[0],
                    r.equipped[1], r.equipped[2], r.equipped[3]);
        for (int16_t k : r.shortcuts) std::printf(" %d", k);
        std::printf(", skills");
        // A negative key marks an empty skill slot and is skipped; key 0 is a real entry and gets
        // printed.
        for (const SkillSlotRecord& k : r.skillSlots)
            if (k.key >= 0) std::printf(" %d/L%d", k.key, k.level);
        std::printf(", hide gauges %d\n", r.hideGauges);
    }
    std::printf("%-22s", "slot words");
    // Eight consecutive 32-bit words holding three groups: indexes 0 to 3 are the active slots, 4
    // to 6 the saved ones and 7 the spare.
    for (uint32_t i = 0; i < 8; ++i) std::printf(" %d", GetI32(img, kOfsSlots + 4 * i));
    std::printf("  (active 0..3, saved 0..2, spare)\n");
    // Each position is four floats, hence the stride of 16 bytes: slot 2 starts at +32 and its
    // last float is at +44.
    for (uint32_t i = 0; i < 4; ++i)
        std::printf("slot %u position         %g %g %g %g\n", i, GetF32(img, kOfsSlotPos + 16 * i),
                    GetF32(img, kOfsSlotPos + 16 * i + 4), GetF32(img, kOfsSlotPos + 16 * i + 8),
                    GetF32(img, kOfsSlotPos + 16 * i + 12));
    std::printf("%-22s %g %g %g %g\n", "guest position", GetF32(img, kOfsGuestPos), GetF32(img, kOfsGuestPos + 4),
                GetF32(img, kOfsGuestPos + 8), GetF32(img, kOfsGuestPos + 12));
    PrintText("guest map", img + kOfsGuestMap, kSizeGuestMap);
    PrintText("map file", img + kOfsMapFile, kSizeMapFile);
    std::printf("%-22s %u\n", "gold", GetU32(img, kOfsGold));
    std::printf("%-22s %d\n", "sp gauge", GetI32(img, kOfsSpGauge));
    std::printf("%-22s %u frames\n", "play time", GetU32(img, kOfsPlayTime));
    std::printf("%-22s %d, flag %d\n", "transformation", GetI32(img, kOfsTransformCode),
                GetI16(img, kOfsTransformFlag));
    std::printf("%-22s %d\n", "party ability", GetI16(img, kOfsAbility));
    std::printf("%-22s", "game flags set");
    // Only flags that are not zero are listed, as number=value, so a flag absent from the line
    // holds 0.
    for (uint32_t f = 0; f < kGameFlags; ++f)
        if (int32_t v = GetI32(img, FlagAt(f))) std::printf(" %u=%d", f, v);
    std::printf("\n%-22s", "items owned");
    // Counts are signed 16-bit values and only 0 is left out, so a negative count would show up
    // here too.
    for (uint32_t id = 0; id < kItemIds; ++id)
        if (int16_t n = GetI16(img, ItemCountAt(id))) std::printf(" %u:%d", id, n);
    std::printf("\n%-22s", "generated items");
    // The loop runs over item ids and not row numbers, because GeneratedRowAt takes the id. A row
    // whose stored id is negative is unused; otherwise the line shows the generated id, then the
    // id kept in its row.
    for (uint32_t id = kGeneratedFirst; id < kGeneratedFirst + kGeneratedRows; ++id) {
        // Cleared anew on each pass, so nothing from the previous row can show up in this one.
        ItemData row{};
        ReadItemRecord(img + GeneratedRowAt(id), row);
        if (row.id >= 0) std::printf(" %u<-%d(cost %d)", id, row.id, row.cost);
    }
    std::printf("\n%-22s", "settings");
    for (uint32_t i = 0; i < kSizeSettings; ++i) std::printf(" %02x", img[kOfsSettings + i]);
    std::printf("\n%-22s bgm %u, se %u, voice %u\n", "volumes", img[kOfsBgmVolume], img[kOfsSeVolume],
                img[kOfsVoiceVolume]);
    // The lambda is called on the spot, so the count is ready as an argument of this printf.
    std::printf("%-22s %u of 1000\n", "items obtained", [&] {
        uint32_t n = 0;
        // Each item has two bits, four items to a byte, lowest pair first, and only the lower bit
        // of a pair is counted. Item 5 is in byte 1 at shift 2; all 1000 items take 250 bytes.
        for (uint32_t i = 0; i < 1000; ++i) n += (img[kOfsObtained + i / 4] >> (2 * (i % 4))) & 1;
        return n;
    }());
    uint32_t markers = 0;
    // A marker counts as used when at least one byte of its record is set; an all-zero record
    // counts as free.
    for (uint32_t m = 0; m < kMarkers; ++m) markers += NonZero(img + kOfsMarkers + m * kMarkerSize, kMarkerSize) != 0;
    std::printf("%-22s %u of %u in use\n", "map markers", markers, kMarkers);
    std::printf("%-22s %g %g %d %g\n", "explored header", GetF32(img, kOfsExploredHeader),
                GetF32(img, kOfsExploredHeader + 4), GetI32(img, kOfsExploredHeader + 8), GetF32(img, kOfsExploredValue));
    std::printf("%-22s %u of %u bytes set\n", "explored bitmap", NonZero(img + kOfsExplored, kSizeExplored),
                kSizeExplored);
    // These blocks get only a size and a fill count. To report another one, add a Row with its
    // label, offset and size.
    for (const Row& r : {Row{"camera", kOfsCamera, kSizeCamera}, Row{"monster records 1", kOfsMonsterRec1, kSizeMonsterRec1},
                         Row{"monster records 2", kOfsMonsterRec2, kSizeMonsterRec2}, Row{"explore trail", kOfsTrail, kSizeTrail},
                         Row{"map screen words", kOfsMapScreenWords, kSizeMapScreenWords},
                         Row{"portal", kOfsPortal, kSizePortal}, Row{"map screen floats", kOfsMapScreenFloats, kSizeMapScreenFloats}})
        std::printf("%-22s %u bytes, %u non-zero\n", r.name, r.size, NonZero(img + r.offset, r.size));
    std::printf("%-22s", "found places");
    // Three bytes per entry, so entry 4 starts at +12. Entries with all three bytes zero are left
    // out, and the printed index tells which ones remain.
    for (uint32_t m = 0; m < kSizeFoundPlaces / 3; ++m) {
        const uint8_t* p = img + kOfsFoundPlaces + 3 * m;
        if (p[0] || p[1] || p[2]) std::printf(" %u:%u,%u,%u", m, p[0], p[1], p[2]);
    }
    WeaponKillTask task;
    GetKillTask(img, task);
    std::printf("\n%-22s weapon %d, monster %d, %d left, \"%s\"\n", "kill task", task.weapon, task.monsterType,
                task.remaining, task.label);
}

}  // namespace

int main(int argc, char** argv) {
    bool checkpoint = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--checkpoint") {
            checkpoint = true;
        } else if (a[0] != '-' && path.empty()) {
            // Only the first plain argument becomes the path; a second one falls through to the
            // error branch below.
            path = a;
        } else {
            BadArgument("saveinfo", a);
            Usage(stderr);
            return 2;
        }
    }
    if (path.empty()) {
        Usage(stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ReadInputFile("saveinfo", path, &bytes)) return 1;
    const size_t n = bytes.size();
    // The 8 extra bytes are the slot file's trailer, so both 819,200 and 819,208 count as a
    // buffer. The trailer itself is neither checked nor printed.
    const bool buffer = n == kBufferSize || n == kBufferSize + 8;
    // Size is the only test of the format. It also guarantees that PrintImage has a full image to
    // read, so a new accepted size must be at least kImageSize.
    if (n != kImageSize && n != kHalfSize && !buffer) {
        std::fprintf(stderr, "saveinfo: %s: %zu bytes is not a save image (%u, %u or %u)\n", path.c_str(), n,
                     kImageSize, kHalfSize, kBufferSize);
        return 1;
    }
    // This has to wait until the file is read, as only its size tells whether there is a second
    // half.
    if (checkpoint && !buffer) {
        std::fprintf(stderr, "saveinfo: --checkpoint needs a slot buffer of %u bytes\n", kBufferSize);
        return 2;
    }
    // The current half starts at 0 and the checkpoint copy one half further on, at 409,600. The
    // image sits at the start of its half, so the same printing code serves both.
    PrintImage(bytes.data() + (checkpoint ? kHalfSize : 0));
    return 0;
}
