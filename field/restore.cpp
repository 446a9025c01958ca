// Restore of the field from a save image: the dispatch of the restore
// request at the end of a frame, the image check made before anything is
// torn down, and the rebuild itself.
#include "field/restore.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "effect/ripple.h"
#include "field/buttonglyph.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/fieldlater.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/restore_pending.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"

namespace {

constexpr int kFlagRestore = 405, kFlagMemoryMenuWay = 521, kFlagRetried = 541, kFlagMemoryMode = 446,
              kFlagFightTimer = 447, kFlagFightTimer2 = 448, kFlagTimerSwitch = 530, kFlagTimeSwitch2 = 544,
              kFlagTimeValue2 = 545, kFlagKeeper = 409, kFlagRetryCount = 4973, kFlagMemoryDone = 4988;
constexpr int kMapLocalFlags = 308;
constexpr int32_t kRetryCountMax = 999, kBestTimeNone = 99999999;
constexpr int kImageVersion = 2304;
constexpr float kCameraNear = 1.0f, kCameraFar = 600.0f;

void Flush() { CalcAtode(0, 1); }

// A map file name as the image must hold it: a relative path under "map/"
// with no ".." part (either slash, any case).
bool SafeMapPath(const char* name, size_t size) {
    const size_t n = strnlen(name, size);
    if (n == size || n < 5) return false;
    if (std::strncmp(name, "map", 3) != 0 && std::strncmp(name, "MAP", 3) != 0 && std::strncmp(name, "Map", 3) != 0)
        return false;
    if (name[3] != '/' && name[3] != '\\') return false;
    for (size_t start = 0; start <= n;) {
        size_t end = start;
        while (end < n && name[end] != '/' && name[end] != '\\') ++end;
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = end + 1;
    }
    return std::strchr(name, ':') == nullptr;
}

}  // namespace

int RestoreTypeOf(int32_t request) {
    if (request == kRestoreRetry) return kRestoreCheckpoint;
    if (request == kRestoreMemoryMenu) return kRestoreMemory;
    return kRestoreLoaded;
}

const uint8_t* RestoreImageOf(const GameMain& gm, int type, size_t* size) {
    const uint8_t* image = nullptr;
    size_t n = 0;
    if (type == kRestoreCheckpoint) {
        if (gm.images) image = gm.images->checkpoint, n = sizeof gm.images->checkpoint;
    } else if (type == kRestoreMemory) {
        if (gm.images) image = gm.images->memory, n = sizeof gm.images->memory;
    } else if (gm.owner && gm.owner->saveImage) {
        image = gm.owner->saveImage;
        n = kSaveImageSize;
    }
    if (size) *size = image ? n : 0;
    return image;
}

const char* CheckRestoreImage(const uint8_t* image, size_t size) {
    using namespace RestoreLayout;
    if (!image) return "no image";
    if (size < kImageSize) return "short image";
    if (GetI32(image + kVersionOffset) != kImageVersion) return "version";
    for (int i = 0; i < 7; ++i) {
        const int32_t slot = GetI32(image + kSlotsOffset + 4 * i);
        if (slot < -1 || slot > 9) return "slot word";
    }
    for (int i = 0; i < 10; ++i) {
        const int32_t state = GetI32(image + kPartyStateOffset + 4 * i);
        if (state < 0 || state > 5) return "party state";
        for (int e = 0; e < 4; ++e) {
            const int16_t id = GetI16(image + kPartyRecordsOffset + RestoreLayout::kPartyRecordSize * i + kRecordEquipOffset + 2 * e);
            if (id < -1 || id > 2015) return "equipped item";
        }
    }
    if (!SafeMapPath(reinterpret_cast<const char*>(image + kMapFileOffset), kMapFileSize)) return "map file name";
    if (strnlen(reinterpret_cast<const char*>(image + kGuestMapOffset), kGuestMapSize) == kGuestMapSize)
        return "guest map name";
    return nullptr;
}

// == Dispatch of the restore request (end of frame) ==
void GameMain::RestoreSaveImage(int request) {
    CGame* game = owner;
    const int type = RestoreTypeOf(request);
    if (game) game->loadRestore = 0;
    // A damaged image is refused before anything is torn down.
    size_t size = 0;
    if (const char* why = CheckRestoreImage(RestoreImageOf(*this, type, &size), size)) {
        char text[96];
        std::snprintf(text, sizeof text, "RestoreFromImage : bad save image (%s)", why);
        plat::Alert(text);
        SetFlag(kFlagRestore, 0);
        if (type == kRestoreLoaded && game) {
            CoreFree(game->saveImage);
            game->saveImage = nullptr;
        }
        if (gameOverPhase == 7 && game) {
            // Back to the game-over menu, as after a cancelled load.
            gameOverPhase = 6;
            OpenGameOverMenu(*game, GetFlag(1));
        } else if (!mapScene) {
            // A field started for this load has nothing to show: to the title.
            exitRequest = 1;
        }
        return;
    }
    // 1.
    WaitDrawIdle();
    Flush();
    // 2.
    std::vector<int32_t> kept(5000, 0);
    if (type != kRestoreLoaded)
        for (int f = 0; f < 5000; ++f) kept[f] = GetFlag(f);
    // 3.
    RestoreFromImage(type);
    // 4. Memory mode records.
    if (kept[kFlagMemoryMode] == 0) return;
    if (type == kRestoreCheckpoint) {
        if (kept[kFlagTimeSwitch2]) {
            SetFlag(kFlagRetryCount, std::min(GetFlag(kFlagRetryCount) + 1, kRetryCountMax));
            SetFlag(kFlagTimeValue2, kept[kFlagTimeValue2]);
        }
    } else if (type == kRestoreMemory) {
        for (int f : {kFlagMemoryMode, kFlagFightTimer, kFlagFightTimer2, kFlagTimeSwitch2, kFlagTimeValue2})
            SetFlag(f, 0);
        for (int f = 4950; f <= 4971; ++f) SetFlag(f, kept[f]);
        SetFlag(4974, kept[4974]);
        SetFlag(kFlagMemoryDone, 1);
        if (kept[kFlagTimeSwitch2]) {
            int32_t best = GetFlag(kFlagRetryCount);
            const int32_t now = kept[kFlagRetryCount];
            if (best == 0 || (best < kBestTimeNone && now < best)) best = now;
            SetFlag(kFlagRetryCount, best == 0 ? kBestTimeNone : best);
        }
    }
}

