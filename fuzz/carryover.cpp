// The carry-over of a cleared game on damaged images. The input patches a
// sound image: byte 0 bit 0 hands over one byte too few, then patches of
// {u32 offset, u8 length, bytes} land anywhere in the 382,016 bytes, so short
// inputs reach the deep rows (markers, counts, generated rows). Checked: the
// answer follows the version word and the size alone; a refused image
// changes nothing; a taken one leaves the flags outside the carried ranges,
// the dropped marker kinds and the work rows as the rules say.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/saveimage.h"
#include "fixtures/save_writer.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

using namespace SaveLayout;

namespace {

const char kName[] = "authored";

struct Field {
    CGame game;
    GameMain gm;
    FieldState shell;
    std::unique_ptr<FieldImages> images = std::make_unique<FieldImages>();
    std::vector<uint8_t> base;

    Field() {
        SetCurrentGame(&game);
        gm.owner = &game;
        game.field = &shell;
        gm.images = images.get();
        gm.markerLock.Init("rwlockMapMarker");
        fixtures::SaveImagePlan plan;
        plan.patternSeed = 3;
        base = fixtures::WriteFieldSaveImage(plan);
    }
    void Reset() {
        game.tables.items.assign(kItemRowCount, ItemData{});
        for (int id = 0; id < kItemRowCount; ++id) {
            ClearItemRow(game.tables.items[id]);
            game.tables.items[id].id = id < kGeneratedItemFirst ? id : -1;
            game.tables.items[id].kind = static_cast<uint8_t>(id % 150);
            if (id < kGeneratedItemFirst) game.tables.items[id].name = kName;
        }
        game.tables.items[kWorkItemFirst].id = 7;
        for (int f = 0; f < kGameFlagCount; ++f) GameFlagWrite(f, -5);
        gm.fieldState.gold = 17;
    }
};

bool DroppedKind(int32_t k) { return k == 1 || k == 4 || (k >= 8 && k <= 11) || (k >= 13 && k <= 42); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetAlertHandler([](const std::string&) { return true; });
    CoreSystemInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Field f;
    if (size < 1 || size > 4096) return 0;
    // One buffer kept from run to run: a fresh 382 KB image each run cost
    // more than the carry-over itself.
    static std::vector<uint8_t> img;
    img.assign(f.base.begin(), f.base.end());
    const bool shortImage = data[0] & 1;
    for (size_t p = 1; p + 5 <= size;) {
        const uint32_t at = (uint32_t(data[p]) | uint32_t(data[p + 1]) << 8 | uint32_t(data[p + 2]) << 16 |
                             uint32_t(data[p + 3]) << 24) % kImageSize;
        size_t n = data[p + 4];
        p += 5;
        n = std::min({n, size - p, size_t(kImageSize - at)});
        std::memcpy(img.data() + at, data + p, n);
        p += n;
    }
    f.Reset();
    const int taken = ApplyCarryOver(f.gm, img.data(), shortImage ? kImageSize - 1 : kImageSize);
    const bool sound = !shortImage && GetI32(img.data(), kOfsVersion) == kVersion;
    if (taken != (sound ? 1 : 0)) std::abort();
    if (!taken) {
        if (f.gm.fieldState.gold != 17 || GameFlagRead(548) != -5 || GameFlagRead(456) != -5) std::abort();
        return 0;
    }
    for (int flag : {0, 405, 455, 514, 527, 529, 1299, 1338, 1849, 1876, 4949, 4989})
        if (GameFlagRead(flag) != -5) std::abort();
    if (GameFlagRead(548) != 1 || GameFlagRead(553) != 1) std::abort();
    for (uint32_t m = 0; m < kMarkers; ++m) {
        const uint8_t* got = f.gm.interfaceBlocks.markers + m * kMarkerSize;
        const int32_t kind = GetI16(img.data(), kOfsMarkers + m * kMarkerSize);  // a marker's kind is 16-bit
        static const uint8_t zero[kMarkerSize] = {};
        const uint8_t* want = DroppedKind(kind) ? zero : img.data() + kOfsMarkers + m * kMarkerSize;
        if (std::memcmp(got, want, kMarkerSize) != 0) std::abort();
    }
    for (int id = kWorkItemFirst; id < kItemRowCount; ++id)
        if (f.game.tables.items[id].id != -1) std::abort();
    // A generated row takes its base row's texts, and only a base that exists.
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id) {
        const ItemData& r = f.game.tables.items[id];
        if (r.name != (r.id >= 0 && r.id < kGeneratedItemFirst ? kName : nullptr)) std::abort();
    }
    return 0;
}
