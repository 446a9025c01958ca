// The game object's save services: slot ids, the start of load, save and
// delete requests, the description and thumbnail handed to the save utility,
// play time and the per-frame poll that frees the save buffers.
#include "app/gamesave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/game.h"
#include "app/global.h"
#include "app/saveicon.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "libmisc/libcpu.h"
#include "menu/saveutil.h"

std::vector<int32_t> SaveSlotIds(int bank) {
    std::vector<int32_t> ids;
    ids.reserve(100);
    const int32_t base = bank ? 101 : 0;
    for (int32_t i = 1; i <= 99; ++i) ids.push_back(base + i);
    ids.push_back(base + 101);  // the 100th slot skips one id
    return ids;
}

SaveUtilLink::SaveUtilLink() {
    setSlotList = [](const int32_t* ids, int count) { SaveUtil_SetSlotList(ids, count); };
    setRoot = [](const char* root) { SaveUtil_SetRoot(root); };
    startLoad = [](void* buffer, int length) { return SaveUtil_StartLoad(0, buffer, length, 0, 1, 2, -1); };
    startSave = [](void* data, int length) { return SaveUtil_StartSave(0, data, length, 0, 1, 2, -1, 0); };
    startDelete = [] { return SaveUtil_StartDelete(); };
    update = [](int ticks) { return SaveUtil_Update(ticks); };
    mode = [] { return SaveUtil_Mode(); };
    setTexts = [](const char* title, const char* line, const char* detail) { SaveUtil_SetTexts(title, line, detail); };
    setIcon = [](const uint8_t* png, int size) { SaveUtil_SetIcon(png, size); };
}

namespace {

constexpr int kFlagLoadRunning = 403;  // a load is in progress

// Saves live below the data root.
const char* SaveRoot(CGame& game) { return game.global ? game.global->kernel.MakePath("") : "."; }

}  // namespace

uint8_t*& CGame::SaveIconSlot() { return global ? global->saveIcon : iconWithoutGlobal; }

void CGame::BuildSaveSlotIds(int bothBanks) {
    std::vector<int32_t> ids = SaveSlotIds(bothBanks ? 0 : (gameCleared ? 1 : 0));
    if (bothBanks) {
        const std::vector<int32_t> second = SaveSlotIds(1);
        ids.insert(ids.end(), second.begin(), second.end());
    }
    auto* block = static_cast<int32_t*>(CoreMalloc(static_cast<uint32_t>(ids.size() * sizeof(int32_t)), "svSltIds"));
    if (!block) return;
    std::memcpy(block, ids.data(), ids.size() * sizeof(int32_t));
    if (saveUtil.setSlotList) saveUtil.setSlotList(block, static_cast<int>(ids.size()));
    CoreFree(block);
}

int CGame::BeginLoadGame(int bothBanks) {
    BuildSaveSlotIds(bothBanks);
    CoreFree(saveImage);
    saveImageMarked = false;
    saveImage = static_cast<uint8_t*>(CoreMallocBack(kSaveImageSize));
    if (saveImage) std::memset(saveImage, 0, kSaveImageSize);
    if (saveUtil.setRoot) saveUtil.setRoot(SaveRoot(*this));
    if (!saveImage || !saveUtil.startLoad) return 0;
    const int started = saveUtil.startLoad(saveImage, static_cast<int>(kSaveImageSize));
    // The game over waits on this flag for the slot screen; without it the
    // screen's cancel left the field waiting for a restore that never came.
    if (started) GameFlagWrite(kFlagLoadRunning, 1);
    return started;
}

int CGame::BeginSaveGame(uint8_t* image, int size) {
    BuildSaveSlotIds(0);
    MakeSaveDescription();
    if (saveUtil.setRoot) saveUtil.setRoot(SaveRoot(*this));
    if (!image || size <= 0 || !saveUtil.startSave) return 0;
    return saveUtil.startSave(image, size);
}

int CGame::BeginDeleteSave() {
    // The slot screen lists the current bank even when nothing was loaded or saved before.
    BuildSaveSlotIds(0);
    if (saveUtil.setRoot) saveUtil.setRoot(SaveRoot(*this));
    const int r = saveUtil.startDelete ? saveUtil.startDelete() : 0;
    if (gameMain) {
        // In use without a block; a block still held is released, not dropped.
        CoreFree(saveImage);
        saveImage = nullptr;
        saveImageMarked = true;
    }
    return r;
}

std::string CGame::SaveDescriptionText() const {
    const int modeIndex = GetModeIndex();
    char line[512];
    std::string text;
    // The corner brackets and the cleared tag in the game's code page.
    if (gameCleared)
        std::snprintf(line, sizeof line, "\xA1\xB8\xCD\xA8\xB9\xD8\xB4\xE6\xB5\xB5\xA1\xB9 %s\n",
                      DifficultyName(modeIndex));
    else
        std::snprintf(line, sizeof line, "\xA1\xB8%s\xA1\xB9 %s\n", field ? field->mapName.c_str() : "",
                      DifficultyName(modeIndex));
    text += line;
    int h = 0, m = 0, s = 0;
    if (field) PlayRecords::SplitPlayTime(*field, &h, &m, &s);
    std::snprintf(line, sizeof line, "Play Time %3d:%02d:%02d\n", h, m, s);
    text += line;
    if (field)
        for (int i = 0; i < 6; ++i) {
            const FieldState::PartyEntry& e = field->party[i];
            if (!e.inParty || !e.hasCharacter) continue;
            std::string entry = "\xA1\xA1" + e.name;  // a full-width space first
            if (entry.size() < 16) entry.append(16 - entry.size(), ' ');
            std::snprintf(line, sizeof line, "LV %d\n", e.level);
            text += entry + line;
        }
    return text;
}

void CGame::MakeSaveDescription() {
    // The party lines come from the running field.
    if (field)
        if (GameMain* gm = FindCurrentGameMain()) gm->FillSaveParty(*field);
    const std::string text = SaveDescriptionText();
    if (!saveDescription) saveDescription = static_cast<uint8_t*>(CoreMallocBack(kSaveDescriptionSize));
    if (saveDescription) {
        char* d = reinterpret_cast<char*>(saveDescription);
        std::memset(d, 0, kSaveDescriptionSize);
        AnsiToUtf8(d, kSaveDescriptionSize / 2, text.c_str());
        AnsiToUtf8(d + kSaveDescriptionSize / 2, 128, kGameTitle);
        // The first line is the save's title line, the rest its detail.
        char* detail = d + std::strlen(d);
        if (char* nl = std::strchr(d, '\n')) {
            *nl = 0;
            detail = nl + 1;
        }
        if (saveUtil.setTexts) saveUtil.setTexts(d + kSaveDescriptionSize / 2, d, detail);
    }
    uint8_t*& icon = SaveIconSlot();
    CoreFree(icon);
    icon = nullptr;
    saveIconSize = 0;
    if (saveUtil.setIcon) saveUtil.setIcon(nullptr, 0);
    if (gameCleared) return;  // saves of a cleared game have no picture
    icon = static_cast<uint8_t*>(CoreMalloc(kSaveIconSize, "icon0"));
    if (!icon) return;
    const int n = MakeSaveIcon(icon, kSaveIconSize);
    if (n <= 0) return;
    saveIconSize = n;
    if (saveUtil.setIcon) saveUtil.setIcon(icon, n);
}

int CGame::MakeSaveIcon(uint8_t* buffer, int size) {
    C3DKV2* k = kernel && kernel->Device() ? kernel : nullptr;
    SaveCapture capture;
    if (global) {
        capture.pixels = global->captureBuffer;
        capture.width = global->captureWidth;
        capture.height = global->captureHeight;
    }
    const std::string logo = global ? global->MakeRootPath("system/logo.itp") : std::string();
    return EncodeSaveIcon(k, capture, logo.empty() ? nullptr : logo.c_str(), buffer, size);
}

void CGame::FreeSaveBuffers() {
    saveImageMarked = false;
    uint8_t*& icon = SaveIconSlot();
    const bool handedOver = saveDescription || icon;
    CoreFree(saveDescription);
    saveDescription = nullptr;
    // A loaded image stays until the restore has used it.
    if (!loadRestore) {
        CoreFree(saveImage);
        saveImage = nullptr;
    }
    CoreFree(icon);
    icon = nullptr;
    saveIconSize = 0;
    // The utility must not keep pointers into the freed blocks.
    if (handedOver) {
        if (saveUtil.setTexts) saveUtil.setTexts("", "", "");
        if (saveUtil.setIcon) saveUtil.setIcon(nullptr, 0);
    }
}

void CGame::TickPlayTime(int steps) {
    if (steps < 0) steps = 0;
    if (field) {
        const auto add = [steps](uint32_t v) {
            return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(v) + uint64_t(steps), kPlayTimeMax));
        };
        field->playTime = add(field->playTime);
        const int c = field->leader;
        if (c >= 1 && c <= 6) {
            // The leader's time is a play record, kept in the game flags.
            const int flag = PlayRecords::kFlagLeaderTime + c - 1;
            GameFlagWrite(flag, static_cast<int32_t>(add(static_cast<uint32_t>(GameFlagRead(flag)))));
            using Check = void (*)(FieldState&);
            static const Check kChecks[6] = {PlayRecords::CheckLeaderTimeTrophy1, PlayRecords::CheckLeaderTimeTrophy2,
                                             PlayRecords::CheckLeaderTimeTrophy3, PlayRecords::CheckLeaderTimeTrophy4,
                                             PlayRecords::CheckLeaderTimeTrophy5, PlayRecords::CheckLeaderTimeTrophy6};
            kChecks[c - 1](*field);
        }
        PlayRecords::CheckMapTrophy(*field);
    }
    // The utility counts 60 Hz ticks.
    const int m = saveUtil.mode ? saveUtil.mode() : 0;
    const int ticks = steps > 0x3FFFFFFF ? 0x7FFFFFFF : 2 * steps;
    const int r = saveUtil.update ? saveUtil.update(ticks) : 0;
    if (r > 1 && m == 1) loadRestore = 1;  // loaded and verified: the field restores it
    if (saveUtil.mode && saveUtil.mode() != 0) {
        saveBusy = 1;
        return;
    }
    saveBusy = 0;
    if (GameFlagRead(kFlagLoadRunning)) GameFlagWrite(kFlagLoadRunning, 0);
    FreeSaveBuffers();
    // A save that could not be written must not pass as a cancel.
    if (m == 2 && r == kSaveResultWriteFailed && gameMain)
        gameMain->OpenYesNo(kSaveFailedNotice, nullptr, nullptr, 0, 5, 1, 0, 10, 0, 0);
}
