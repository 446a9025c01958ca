// The restore's image check and reader on images patched at any offset: an
// image the check accepts reads into the field with every slot, state and
// equipped id in range and every text terminated; the camera's record reads
// without a map scene.
#include <cstdint>
#include <cstring>
#include <vector>

#include "field/gamemain.h"
#include "field/partydata.h"
#include "field/restore.h"
#include "field/saveimage.h"
#include "fixtures/restore_seeds.h"
#include "fixtures/save_writer.h"
#include "libmisc/libcpu.h"

namespace {
constexpr size_t kMaxPatch = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = CoreSystemInit();
    (void)ready;
    static const std::vector<uint8_t> good = fixtures::WriteFieldSaveImage(fixtures::SaveImagePlan{});
    static GameMain* gm = new GameMain();
    // Patches beyond a few kilobytes only overwrite what shorter ones reach;
    // the image is patched in one buffer kept from run to run (a fresh
    // 382 KB allocation each run cost more than the reading).
    if (size > kMaxPatch) return 0;
    static std::vector<uint8_t> image;
    image.assign(good.begin(), good.end());
    fixtures::PatchImage(image, data, size);
    if (CheckRestoreImage(image.data(), image.size())) return 0;
    RestoreKept kept;
    ReadRestoreImage(*gm, image.data(), kept);
    for (int s = 0; s < GameMain::kActiveSlots; ++s)
        if (gm->activeSlots[s] < -1 || gm->activeSlots[s] > 9) __builtin_trap();
    for (int c = 0; c < GameMain::kPartySlots; ++c) {
        if (gm->partyState[c] < kPartyAbsent || gm->partyState[c] > kPartyOut) __builtin_trap();
        for (int16_t id : gm->charData[c].equipped)
            if (id < -1 || id > 2015) __builtin_trap();
    }
    const char* map = gm->fieldState.pendingMapFile;
    if (strnlen(map, sizeof gm->fieldState.pendingMapFile) == sizeof gm->fieldState.pendingMapFile || map[0] == '/')
        __builtin_trap();
    // No ".." part anywhere in the path (a name that merely begins with ".." is a file name).
    for (const char* p = map; *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') __builtin_trap();
        p = *end ? end + 1 : end;
    }
    if (strnlen(gm->mapChange.guest.mapName, sizeof gm->mapChange.guest.mapName) == sizeof gm->mapChange.guest.mapName)
        __builtin_trap();
    const WeaponKillTask& task = gm->inventory.killTask;
    if (strnlen(task.label, sizeof task.label) == sizeof task.label) __builtin_trap();
    // The camera's record: its node names are read within their fields, and
    // without a map no name finds a node.
    gm->camera->RestoreSaveRecord(kept.camera);
    if (gm->camera->cur.cameraNode || gm->camera->cur.targetNode) __builtin_trap();
    return 0;
}
