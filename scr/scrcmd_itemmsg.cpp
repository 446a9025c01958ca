// Item-obtained messages with their jingle, balloons, effect and emotion
// stops, labelled sounds and voices, the weapon kill task, background
// texture reads and event-effect packs. The message, the pack commands and
// the texture reads touch the windows, the effect lists and the read pool of
// the main thread; the sound commands may run anywhere (the front end has
// its own lock).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/async.h"
#include "core/filecache.h"
#include "core/module.h"
#include "core/path.h"
#include "effect/efxmgr.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/ui/emotions.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"
#include "image/texmgr.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// GBK texts: "获得了。", and the message forms (colour 3 money, 2 highlight).
constexpr const char kGotSuffix[] = "\xbb\xf1\xb5\xc3\xc1\xcb\xa1\xa3";
// ScrItemMessageText fills these four formats by position: amount and suffix; name and count;
// icon, name, count and suffix; icon, name and suffix. An edited text must keep the order and
// types of its placeholders. The memory text has no place for a suffix, so one given by a script
// does not appear there.
constexpr const char kMoneyText[] = "#3C\xa1\xba%d \xbd\xf0\xa1\xbb#0C%s";
constexpr const char kMemoryText[] = "#0C\xbb\xf1\xb5\xc3\xc1\xcb#2C\xa1\xba%s\xa1\xbb#0C \xa1\xc1 #2C%d \xb5\xe3\xa1\xa3";
constexpr const char kItemsText[] = "#2C\xa1\xba#%dI%s\xa1\xc1%d\xa1\xbb#0C%s";
constexpr const char kItemText[] = "#2C\xa1\xba#%dI%s\xa1\xbb#0C%s";

constexpr int kMemoryPoints = 10000;
constexpr int kJingle = 37;
constexpr int kJinglePolls = 500;
constexpr int kJingleWait = 140;
constexpr int kPackSlot = 7;

// Null without a game. Callers also test each function pointer before use, so a sound entry that
// is not set is passed over and the command still finishes.
GameSound* Sound() {
    CGame* game = CurrentGame();
    return game ? &game->sound : nullptr;
}

CEfxMgr* ScrEfx() {
    CGame* game = CurrentGame();
    return game ? game->efx : nullptr;
}

// The name without the extension a script may have given.
void CutExtension(char (&out)[64], const char* name) {
    std::snprintf(out, sizeof out, "%s", name);
    // Only the last dot counts, so "a.b.iep" becomes "a.b". Names longer than 63 characters are
    // cut before the dot is searched for.
    if (char* dot = std::strrchr(out, '.')) *dot = '\0';
}

// The jingle: preloaded and waited for (at most 500 polls of 2 ms), then played.
void PlayJingle(GameSound& s) {
    if (s.loadSe) s.loadSe(kJingle, 0);
    if (s.isLoadedSe)
        for (int i = 0; i < kJinglePolls; ++i) {
            const int loaded = s.isLoadedSe(kJingle);
            // Either state ends the polling. If neither comes, the loop gives up after roughly a
            // second, during which the calling thread is blocked, and the jingle is requested
            // anyway.
            if (loaded == 1 || loaded == 2) break;
            plat::SleepMs(2);
        }
    if (s.playSe) s.playSe(kJingle, 100);
}

// The message text of an item and count (GBK), as the talk window shows it.
void ScrItemMessageText(char* out, size_t capacity, GameMain* gm, int item, int count, const char* suffix) {
    // The name stays null for a negative item, a missing GameMain or an id without a row. The
    // chain of formats then falls through to the suffix alone, as it also does for a known
    // ordinary item with a count of 0.
    const char* name = nullptr;
    int icon = 0;
    if (item == kMemoryPoints) {
        name = "Memory Point";
    } else if (item >= 0 && gm) {
        if (const auto* row = static_cast<const ItemData*>(gm->GetItemData(item))) {
            name = row->name;
            icon = row->icon;
        }
    }
    static const int kMoneyFactors[] = {1, 5, 10, 50, 100, 500, 1000, 5000};
    // The range must match the eight factors in the table. Item 664 with a count of 3 takes the
    // factor 100 and shows 300. This test comes before the name tests, so money is shown as an
    // amount even if the item has a row with a name.
    if (item >= 660 && item <= 667)
        std::snprintf(out, capacity, kMoneyText, count * kMoneyFactors[item - 660], suffix);
    else if (item == kMemoryPoints)
        std::snprintf(out, capacity, kMemoryText, name, count);
    else if (name && count > 1)
        std::snprintf(out, capacity, kItemsText, icon, name, count, suffix);
    else if (name && count == 1)
        std::snprintf(out, capacity, kItemText, icon, name, suffix);
    else
        std::snprintf(out, capacity, "%s", suffix);
}

// Sound 0 is the jingle with the music ducked and a delay on the window, 1 and 2 play a short
// sound, and other values stay silent. The text appears in all cases, provided ScrUiField returns
// a GameMain.
void ItemMessage(int item, int count, int sound, const char* suffix, int noWait, int keepDuck) {
    GameMain* gm = ScrUiField("GetItemMessage");
    if (!gm) return;
    int wait = 0;
    if (GameSound* s = Sound()) {
        if (sound == 1 && s->playSe) s->playSe(36, 100);
        if (sound == 2 && s->playSe) s->playSe(10, 100);
        if (sound == 0) PlayJingle(*s);
    }
    if (sound == 0) {
        if (gm->bgmDuck != -1 && gm->bgmDuck != 2) gm->bgmDuck = 1;
        wait = kJingleWait;
    }
    char text[FieldMessageWindows::kTextBytes];
    ScrItemMessageText(text, sizeof text, gm, item, count, suffix);
    FieldMessageWindows& talk = gm->messageWindows[0];
    talk.ShowMessage("", text, nullptr, nullptr, 0);
    // Written after the message is shown and also when wait is 0, so sounds other than the jingle
    // store a delay of 0. A non-zero noWait leaves the window's own value in place.
    if (noWait == 0) talk.inputDelay = static_cast<int16_t>(wait);
    if (keepDuck != 0) talk.keepDuck = 1;
}

}  // namespace

SCR_HANDLER(GetItemMessage) {
    (void)func, (void)self;
    ItemMessage(Int(args[0]), Int(args[1]), 0, kGotSuffix, 0, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(GetItemMessageEx) {
    (void)func, (void)self;
    ItemMessage(Int(args[0]), Int(args[1]), Int(args[2]), kGotSuffix, 0, 0);
    return Finish(done, state, next);
}

// The full form: the script supplies the closing text and both switches. The two shorter commands
// pass the fixed suffix and zeros, so their delay follows from the sound alone.
SCR_HANDLER(GetItemMessageExPlus) {
    (void)func, (void)self;
    ItemMessage(Int(args[0]), Int(args[1]), Int(args[2]), args[3].text, Int(args[4]), Int(args[5]));
    return Finish(done, state, next);
}

SCR_HANDLER(BtlPopup) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) FieldUi().AttachBalloon(0, chr, args[1].text, nullptr, nullptr, 90);
    return Finish(done, state, next);
}

// (id, owner name, fade): -2 the owner's effects, -1 every instance, else one id.
SCR_HANDLER(StopEffect) {
    (void)func;
    CEfxMgr* efx = ScrEfx();
    const int id = Int(args[0]), fade = Int(args[2]);
    if (!efx) return Finish(done, state, next);
    if (id == -2) {
        // No owner found stops nothing (a null owner would match the ownerless).
        if (CCharMgr* owner = Chr(args[1], self)) efx->StopByOwner(owner, fade, 0);
    } else if (id == -1) {
        // Clears everything at once; the fade argument has no effect for -1.
        efx->ClearInstances();
    } else {
        efx->StopById(id, fade, 0);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(StopEmotion) {
    (void)func;
    // The two keywords are compared before the character lookup, so they are not taken for names.
    // "ALL" needs no GameMain and is therefore handled ahead of that test.
    if (TextIs(args[0], "ALL")) {
        EmotionMgr::Stop(0);
        return Finish(done, state, next);
    }
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return Finish(done, state, next);
    if (TextIs(args[0], "PARTYALL")) {
        for (int slot = 0; slot < GameMain::kActiveSlots; ++slot)
            if (CCharMgr* a = gm->GetPartyActor(gm->activeSlots[slot])) gm->emotions.StopIcons(a);
    } else if (CCharMgr* chr = Chr(args[0], self)) {
        gm->emotions.StopIcons(chr);
    }
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Sound by label

SCR_HANDLER(PlayBGMB) {
    (void)func, (void)self;
    if (GameSound* s = Sound(); s && s->playBgm) s->playBgm(Int(args[0]), 0, 1, Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(PlaySELabel) {
    (void)func, (void)self;
    if (GameSound* s = Sound(); s && s->playSeFull)
        s->playSeFull(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), 0);
    return Finish(done, state, next);
}

SCR_HANDLER(PlaySE3DLabel) {
    (void)func, (void)self;
    if (GameSound* s = Sound(); s && s->playSe3DFull)
        s->playSe3DFull(Int(args[0]), Float(args[1]), Float(args[2]), Float(args[3]), Int(args[4]), Int(args[5]),
                        Int(args[6]), 0);
    return Finish(done, state, next);
}

SCR_HANDLER(StopSELabel) {
    (void)func, (void)self;
    if (GameSound* s = Sound(); s && s->stopSeLabel) s->stopSeLabel(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(FadeSELabel) {
    (void)func, (void)self;
    // A last argument of 0 or less is raised to 1, and FadeBGM does the same with its own.
    if (GameSound* s = Sound(); s && s->fadeSeLabel)
        s->fadeSeLabel(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), std::max(Int(args[4]), 1));
    return Finish(done, state, next);
}

// The scripted fade holds the music's volume against the item messages' duck.
SCR_HANDLER(FadeBGM) {
    (void)func, (void)self;
    if (GameMain* gm = FindCurrentGameMain()) gm->bgmDuck = 3;
    if (GameSound* s = Sound(); s && s->fadeBgm) s->fadeBgm(Int(args[0]), std::max(Int(args[1]), 1));
    return Finish(done, state, next);
}

SCR_HANDLER(PlayVoice) {
    (void)func, (void)self;
    // Voices share the entry points of the sound effects; the final 1 marks them, where
    // PlaySELabel passes 0.
    if (GameSound* s = Sound(); s && s->playSeFull) s->playSeFull(Int(args[0]), Int(args[1]), 0, 0, 1);
    return Finish(done, state, next);
}

SCR_HANDLER(PlayVoice3D) {
    (void)func, (void)self;
    if (GameSound* s = Sound(); s && s->playSe3DFull)
        s->playSe3DFull(Int(args[0]), Float(args[1]), Float(args[2]), Float(args[3]), Int(args[4]), 0, 0, 1);
    return Finish(done, state, next);
}

SCR_HANDLER(StopVoice) {
    (void)func, (void)self;
    if (GameSound* s = Sound(); s && s->stopSeWith) s->stopSeWith(Int(args[0]), 1, 1);
    return Finish(done, state, next);
}

SCR_HANDLER(SetWeaponKillScript) {
    (void)func, (void)self;
    // There is one kill task, so a new call replaces the weapon, monster type, count and label of
    // the previous one, even if that one was not finished.
    if (GameMain* gm = FindCurrentGameMain()) {
        WeaponKillTask& t = gm->inventory.killTask;
        t.weapon = Int(args[0]);
        t.monsterType = Int(args[1]);
        t.remaining = Int(args[2]);
        // Clears the whole field first, so no tail of a longer earlier label remains behind the
        // new terminator. A label that is too long is cut to fit.
        std::memset(t.label, 0, sizeof t.label);
        std::snprintf(t.label, sizeof t.label, "%s", args[3].text);
    }
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Background texture reads

namespace {

// Shortens a path to a title of at most 11 characters. LoadTexAsync and LoadTexWait both look up
// textures through it, so a long name is cut the same way on both sides and still matches.
void TextureTitle(char (&title)[12], const char* path) {
    char full[kPathMax];
    GetFileTitle(full, path, sizeof full);
    std::snprintf(title, sizeof title, "%.11s", full);
}

}  // namespace

SCR_HANDLER(LoadTexAsync) {
    (void)func, (void)self;
    if (!ScrUiField("LoadTexAsync")) return Finish(done, state, next);
    char title[12], path[600];
    TextureTitle(title, args[0].text);
    const char* full = Game().MakeRootPath(args[0].text, path, sizeof path);
    if (!full) return Finish(done, state, next);
    // A title the manager already knows goes straight to LoadTexture, with no background request.
    // Only an unknown one has its size looked up and a read queued.
    if (TexMgr().FindByName(title) >= 0) {
        TexMgr().LoadTexture(full);
    } else {
        const uint32_t size = GetFileSizeByName(full);
        // A full pool has raised its alert: no read starts.
        if (AsyncRequest* r = CAsyncMgr::AddRequest()) {
            // The buffer must exist before Start, as the read needs somewhere to put its data.
            r->AllocBuffer(size);
            r->Start(full, 1);
        }
    }
    return Finish(done, state, next);
}

SCR_HANDLER(LoadTexWait) {
    (void)func, (void)self;
    char title[12];
    TextureTitle(title, args[0].text);
    // The wait ends when the texture is there or when no request with its title is left in the
    // pool. A read that went away without producing a texture therefore does not hold the script
    // for good.
    if (TexMgr().FindByName(title) >= 0) return Finish(done, state, next);
    for (int i = 0; i < CAsyncMgr::Count(); ++i)
        if (const AsyncRequest* r = CAsyncMgr::At(i); r && strncasecmp(r->title, title, sizeof title) == 0)
            return next;
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Event-effect packs: "efx/NAME.iep", mounted while "NAME.ite" loads from it.
// A slot keeps the first 15 characters of the name, as the effect groups do,
// so that a release finds what a load stored whatever the name's length.

SCR_HANDLER(LoadEffect) {
    (void)func, (void)self;
    GameMain* gm = ScrUiField("LoadEffect");
    CGame* game = CurrentGame();
    if (!gm || !game) return Finish(done, state, next);
    char name[64];
    CutExtension(name, args[0].text);
    char* slot = nullptr;
    // An empty first character marks a free slot, which is also how ReleaseEffect gives one back.
    for (auto& s : gm->mapChange.eventGroups)
        if (!s[0]) {
            slot = s;
            break;
        }
    if (!slot) {
        plat::Alert("イベントエフェクト読み込み数オーバー\n");
        return Finish(done, state, next);
    }
    // The slot is taken before any file is opened, and it stays taken until ReleaseEffect is
    // called with the same name.
    std::snprintf(slot, sizeof gm->mapChange.eventGroups[0], "%.15s", name);
    char root[600], path[700];
    if (!Game().MakeRootPath("efx", root, sizeof root)) return Finish(done, state, next);
    std::snprintf(path, sizeof path, "%s/%s.iep", root, name);
    CCLmModule* pack = OpenCCLmFile(path, 1, nullptr, 0);
    // A pack that cannot be mounted is deleted and set to null, so the cleanup at the end neither
    // unmounts nor deletes it again. The load below is still tried without it.
    if (pack && !SetCCLm(pack, kPackSlot)) {
        DeleteCCLm(pack);
        pack = nullptr;
    }
    std::snprintf(path, sizeof path, "%s/%s.ite", root, name);
    if (game->efx && game->efx->LoadEfxFile(path) > 0) {
        // The changed roots apply only while the models load; the call with false must follow
        // before anything else looks up files.
        SetEffectRoots(game, true);
        game->efx->LoadEffectModels(1, 0);
        SetEffectRoots(game, false);
    }
    if (pack) {
        // Unmounted only after the loads that read from it, and before deletion, so the slot does
        // not keep a pointer to a freed pack.
        SetCCLm(nullptr, kPackSlot);
        DeleteCCLm(pack);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ReleaseEffect) {
    (void)func, (void)self;
    GameMain* gm = ScrUiField("ReleaseEffect");
    CEfxMgr* efx = ScrEfx();
    if (!gm) return Finish(done, state, next);
    char name[64];
    CutExtension(name, args[0].text);
    // Lifted before the unloading and set again after the loop, so the two calls must stay paired
    // around it.
    if (efx) efx->UnkeepTextures(1);
    char key[16];
    std::snprintf(key, sizeof key, "%.15s", name);
    for (auto& s : gm->mapChange.eventGroups)
        if (s[0] && std::strcmp(s, key) == 0) {
            // The loop does not stop at the first match: LoadEffect stores a name again on each
            // call, and one release frees all its slots. The group is unloaded by the uncut name,
            // while the slots are compared by the shortened key.
            if (efx) efx->UnloadGroup(name);
            s[0] = '\0';
        }
    if (efx) efx->KeepTextures(1);
    return Finish(done, state, next);
}
