// Treasure chests: the chest keeps what it holds and whether it was opened in
// its game flag word, so the state outlives the map.
#include "field/objects/objtbox.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/global.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/objects/objcharmgr.h"
#include "field/playrecords.h"
#include "field/ui/automap.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "sound/seplayer.h"

namespace objtbox {

// Messages in the game's code page.
// "空无一物"
constexpr const char kEmpty[] = "\xbf\xd5\xce\xde\xd2\xbb\xce\xef";
// "距离太远了。"
constexpr const char kTooFar[] = "\xbe\xe0\xc0\xeb\xcc\xab\xd4\xb6\xc1\xcb\xa1\xa3";
// "#4C上了锁。"
constexpr const char kLocked[] = "#4C\xc9\xcf\xc1\xcb\xcb\xf8\xa1\xa3";
// "获得了#3C『" amount " 金』#0C。"
constexpr const char kGold[] = "\xbb\xf1\xb5\xc3\xc1\xcb#3C\xa1\xba%d \xbd\xf0\xa1\xbb#0C\xa1\xa3";
// "获得了#2C『#%dI%s×%d』#0C。"
constexpr const char kGotMany[] = "\xbb\xf1\xb5\xc3\xc1\xcb#2C\xa1\xba#%dI%s\xa1\xc1%d\xa1\xbb#0C\xa1\xa3";
// "获得了#2C『#%dI%s』#0C。"
constexpr const char kGotOne[] = "\xbb\xf1\xb5\xc3\xc1\xcb#2C\xa1\xba#%dI%s\xa1\xbb#0C\xa1\xa3";
// "获得了#2C『#%dI%s+%d』#0C。"
constexpr const char kGotGenerated[] = "\xbb\xf1\xb5\xc3\xc1\xcb#2C\xa1\xba#%dI%s+%d\xa1\xbb#0C\xa1\xa3";
// "#2C『#%dI%s×%d』#0C装在其中，\n但持有数已达上限，\n只取得了#2C『#%dI%s×%d』#0C。"
constexpr const char kPartial[] =
    "#2C\xa1\xba#%dI%s\xa1\xc1%d\xa1\xbb#0C\xd7\xb0\xd4\xda\xc6\xe4\xd6\xd0\xa3\xac\n\xb5\xab\xb3\xd6\xd3\xd0\xca\xfd"
    "\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\n\xd6\xbb\xc8\xa1\xb5\xc3\xc1\xcb#2C\xa1\xba#%dI%s\xa1\xc1%d\xa1\xbb#0C"
    "\xa1\xa3";
// "#2C『#%dI%s×%d』#0C装在其中，\n但持有数已达上限，所以无法取得。"
constexpr const char kNoRoom[] =
    "#2C\xa1\xba#%dI%s\xa1\xc1%d\xa1\xbb#0C\xd7\xb0\xd4\xda\xc6\xe4\xd6\xd0\xa3\xac\n\xb5\xab\xb3\xd6\xd3\xd0\xca\xfd"
    "\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xc8\xa1\xb5\xc3\xa1\xa3";
// "#2C『#%dI%s+%d』#0C装在其中，\n但持有数已达上限，所以无法取得。"
constexpr const char kNoRoomGenerated[] =
    "#2C\xa1\xba#%dI%s+%d\xa1\xbb#0C\xd7\xb0\xd4\xda\xc6\xe4\xd6\xd0\xa3\xac\n\xb5\xab\xb3\xd6\xd3\xd0\xca\xfd\xd2\xd1"
    "\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xc8\xa1\xb5\xc3\xa1\xa3";

constexpr int32_t kTaken = 1 << 20, kTried = 1 << 21, kWritten = 1 << 30;
constexpr int kGoldFirst = 660, kGoldLast = 667;
// Indexed by item id minus 660: item 663 with count 3 is worth 3 x 50 = 150 gold.
constexpr int kGoldFactor[8] = {1, 5, 10, 50, 100, 500, 1000, 5000};
// Counted in Action steps, and only started when something had to stay in the chest.
constexpr int kAutoClose = 45;

// Item and count must already lie in 0..1023, as nothing is masked here. Item 5, count 3, not
// taken but tried gives 0x40200C05.
int32_t Word(int item, int count, int taken, int tried) {
    return item | (count << 10) | (taken ? kTaken : 0) | (tried ? kTried : 0) | kWritten;
}

bool HasLabel(const CCharMgr& c) { return c.eventLabel[0] && c.eventLabel[0] != '-'; }

// The large chests' jingle: loaded first, waited for at most 500 x 2 ms.
void PlayJingle(CGame* game) {
    // Without a sound player the jingle goes through the game's playSe callback, with no loading
    // or waiting.
    SEPlayer* se = game && game->global ? game->global->se.get() : nullptr;
    if (!se) {
        if (game && game->sound.playSe) game->sound.playSe(37, 100);
        return;
    }
    se->LoadSE(37, 0);
    for (int i = 0; i < 500; ++i) {
        const int loaded = se->IsLoadedSE(37);
        if (loaded == 1 || loaded == 2) break;
        plat::SleepMs(2);
    }
    // Played even when the wait ran out, so a slow load cannot stop the chest from opening.
    se->PlaySE(37, 100, 0, 0, 0);
}

// Each bonus point of a generated item goes to one of the row's eight bytes.
int BonusByte() {
    // Two draws: the first picks a group of bytes, the second one byte in it. The chances are
    // about 25% for byte 0, 8.75% for 1, 16.25% for 2, 10% for 3, 15% for 4, 10% for 5, 6% for 6
    // and 9% for 7.
    const int w = plat::Rand() % 1000;
    if (w < 500) {
        const int u = plat::Rand() % 1000;
        return u < 300 ? 4 : u < 500 ? 3 : 0;
    }
    if (w < 750) return plat::Rand() % 1000 < 350 ? 1 : 2;
    if (w < 900) return plat::Rand() % 1000 < 400 ? 6 : 7;
    return 5;
}

}  // namespace objtbox

// Without a flag index the word lives in the object itself, so that chest's contents are forgotten
// when the object goes.
int32_t CObjTBox::ReadWord() const {
    return flagIndex >= 0 ? ArrangeGameMain()->GetFlag(flagIndex) : ownWord;
}

void CObjTBox::WriteWord(int32_t word) {
    if (flagIndex >= 0)
        ArrangeGameMain()->SetFlag(flagIndex, word);
    else
        ownWord = word;
}

int CObjTBox::Init() {
    const int r = CCharMgr::Init();
    markerAdded = 0;
    closeCountdown = 0;
    return r;
}

void CObjTBox::Setup(CCharMgr* box, int item, int count, int flag, int size, int content) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return;
    b->flagIndex = static_cast<int16_t>(flag);
    b->chestSize = static_cast<uint8_t>(size);
    b->content = content;
    int32_t word = b->ReadWord();
    // This test has to come before the word is built, because Word and the shift below do not
    // limit their input.
    if (item < 0 || item > 1023 || count < 0 || count > 1023) {
        // Out of the word's ten-bit fields: they would spill into its state bits.
        char text[96];
        std::snprintf(text, sizeof text, "TBOX %s: item %d x %d", b->placeName, item, count);
        plat::Alert(text);
        // Stored as taken with count 0, so the bad chest stands open and gives nothing.
        word = objtbox::Word(0, 0, 1, 0);
        b->WriteWord(word);
    } else if (!(word & objtbox::kWritten) || (word & 0x3FF) != item) {
        // The 0x100000 moves up to bit 30 with the shift and becomes the written mark: item 5,
        // count 3 gives 0x40000C05. The word is rebuilt only when it was never written or names
        // another item; a different count alone leaves it, since the player may already have taken
        // part. A count of 0 is marked taken at once.
        word = ((count | 0x100000) << 10) | (count < 1 ? objtbox::kTaken : 0) | item;
        b->WriteWord(word);
    }
    b->state = (word & objtbox::kTaken) ? 2 : 0;
    // A chest without a model or without this node works the same, just without the node's clips.
    b->treNode = b->modelRoot ? b->modelRoot->FindNode("Null_tre") : nullptr;
    if (b->state == 2 && b->treNode) b->treNode->QueueAnimClip("off", b->CurrentFrame(), 0);
}

// Drops the fraction and turns negative frames into 0: 12.7 gives 12.
int CObjTBox::CurrentFrame() const { return layers[0].frame > 0.0f ? static_cast<int>(layers[0].frame) : 0; }

// State 3 counts as empty even while the word still holds a rest that did not fit. Anything that
// is not a chest reports 1.
int CObjTBox::IsEmpty(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return 1;
    ArrangeChangeLock lock(*b);
    return b->state == 3 || ((b->ReadWord() >> 10) & 0x3FF) == 0 ? 1 : 0;
}

int CObjTBox::GetContent(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return -1;
    ArrangeChangeLock lock(*b);
    // IsEmpty takes the chest's lock again under the one held here, so the lock has to admit the
    // same thread twice.
    if (b->content == -2 && (b->state == 3 || IsEmpty(b))) return -1;
    return b->content;
}

void CObjTBox::ResetPressContent(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return;
    ArrangeChangeLock lock(*b);
    // Only the press lock is lifted; a chest that needs a key item keeps its content code.
    if (b->content == -2) b->content = -1;
}

void CObjTBox::AddMapMarker() {
    if (!IsEmpty(this)) {
        AddFieldObjectMarker(this, 1, -1, markerAdded);
        return;
    }
    // Set before the minimap test, so a chest off the minimap is not tried again until a state
    // change clears it.
    markerAdded = 1;
    const Vector4 p = Position();
    float mx = 0.0f, my = 0.0f;
    if (!WorldToMinimap(p.x, p.y, &mx, &my, 1)) return;
    const MapScene* scene = ArrangeGameMain()->mapScene;
    const int fixed = scene && scene->worldMapArea != 0 && scene->worldMapArea != -1 ? 1 : 0;
    AutoMap::RemoveMarker(1, fixed, -1, static_cast<int>(mx), static_cast<int>(my));
}

// Even states are requests that one step turns into the settled states 1 and 3. Each change clears
// markerAdded so that the map marker is looked at again.
int CObjTBox::Action() {
    switch (state) {
    case 0:
        SetAnimeByName("ANI_STOP1", -1, 1);
        state = 1;
        markerAdded = 0;
        break;
    case 2:
        SetAnimeByName("ANI_STOP2", -1, 1);
        state = 3;
        markerAdded = 0;
        break;
    case 4: {
        SetAnimeByName("ANI_OPEN", -1, 1);
        state = 3;
        markerAdded = 0;
        if (treNode) {
            treNode->QueueAnimClip("on", CurrentFrame(), 0);
            treNode->QueueAnimClip("off", CurrentFrame(), 1);
        }
        GameMain& gm = *ArrangeGameMain();
        if (content >= 0 || content == -2) gm.PlaySE3DAt(39, Position());
        // Sizes 0, 1 and 2 play sounds 32, 33 and 34; a larger size falls back to 32. Closing uses
        // the same choice.
        gm.PlaySE3DAt(32 + (chestSize > 2 ? 0 : chestSize), Position());
        break;
    }
    case 6:
        SetAnimeByName("ANI_CLOSE", -1, 1);
        state = 1;
        markerAdded = 0;
        ArrangeGameMain()->PlaySE3DAt(32 + (chestSize > 2 ? 0 : chestSize), Position());
        break;
    default: break;
    }
    if (closeCountdown > 0) {
        const CGame* game = ArrangeGame();
        // Held at 1 while the message is still up.
        if (closeCountdown > 1 || !(game && (game->fieldFlags & 0x8))) --closeCountdown;
        // The switch above has already run, so the closing animation starts on the next step. The
        // chest then returns to state 1 and can be opened again for the rest.
        if (closeCountdown == 0) state = 6;
    }
    return 1;
}

namespace {
std::atomic<int> g_chestsOpened{0};
}  // namespace

int TreasureChestsOpened() { return g_chestsOpened.load(); }

// The state and distance are tested first, then the lock, then the contents. Every path except the
// silent return ends in the shared message code at the bottom, which is why the branches only fill
// text.
void OpenTreasureChest(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return;
    ++g_chestsOpened;
    // The leader's talk step asks from its pass worker while the chest steps on another.
    ArrangeChangeLock lock(*b);
    GameMain& gm = *ArrangeGameMain();
    CGame* game = ArrangeGame();
    b->markerAdded = 0;
    const int32_t word = b->ReadWord();
    const int item = word & 0x3FF, count = (word >> 10) & 0x3FF;
    char text[512];
    text[0] = 0;
    int display = 0;
    const Vector4 at = b->Position();

    // Checked before the distance, so an open chest reports itself empty from anywhere.
    if (b->state == 3) {
        std::snprintf(text, sizeof text, "%s", objtbox::kEmpty);
    } else if (b->state != 1) {
        // The chest is waiting for a step to handle state 0, 2, 4 or 6, so the request is dropped
        // without a message.
        return;
    } else if (game && game->leader && game->leader->Position().DistanceSq3(at) >= 25.0f) {
        std::snprintf(text, sizeof text, "%s", objtbox::kTooFar);
    } else {
        // Set ahead of the lock test; the locked branch has to put it back to 1, or the next step
        // would open the chest.
        b->state = 4;
        // A key item is only looked for in the inventory, not used up. A content of -2 stays
        // locked until ResetPressContent turns it into -1.
        const bool locked = (b->content >= 0 && gm.GetItemCount(b->content) == 0) || b->content == -2;
        if (locked) {
            std::snprintf(text, sizeof text, "%s", objtbox::kLocked);
            b->state = 1;
            // Item and count are written back unchanged; only the tried mark is new.
            b->WriteWord(objtbox::Word(item, count, 0, 1));
            gm.PlaySE3DAt(35, at);
        } else if (count < 1) {
            b->WriteWord(objtbox::Word(item, count, 1, 1));
            std::snprintf(text, sizeof text, "%s", objtbox::kEmpty);
        } else {
            if (b->chestSize == 0) {
                gm.PlaySE3DAt(36, at);
            } else {
                objtbox::PlayJingle(game);
                // The values -1 and 2 are left as they are; any other becomes 1 for the jingle.
                if (gm.bgmDuck != -1 && gm.bgmDuck != 2) gm.bgmDuck = 1;
                display = 140;
            }
            if (item >= objtbox::kGoldFirst && item <= objtbox::kGoldLast) {
                // At most 1023 x 5000 = 5,115,000, which fits an int.
                const int amount = count * objtbox::kGoldFactor[item - objtbox::kGoldFirst];
                std::snprintf(text, sizeof text, objtbox::kGold, amount);
                gm.fieldState.gold += static_cast<uint32_t>(amount);
                b->WriteWord(objtbox::Word(item, 0, 1, 1));
            } else {
                // TakeItem writes the word itself, because only it knows how much stays behind.
                b->TakeItem(item, count, text, sizeof text);
            }
            // Runs for gold and for items, even when no item fitted, but not for an empty or
            // locked chest.
            if (objtbox::HasLabel(*b) && game) game->RunEventByLabel(b->eventLabel, b);
        }
    }
    // Action reads this bit to hold a chest open while its message is up.
    if (game) game->fieldFlags |= 0x8;
    FieldTracef("chest", "%s: %s", b->placeName, text);
    gm.messageWindows[1].ShowMessage("", text);
    gm.messageWindows[1].inputDelay = static_cast<int16_t>(display);
    PlayRecords::CheckTrophy3();
}

void CObjTBox::TakeItem(int item, int count, char* text, size_t size) {
    GameMain& gm = *ArrangeGameMain();
    const ItemData* row = gm.GetItemRow(item);
    const int icon = row ? row->icon : 0;
    const char* name = row && row->name ? row->name : "";
    // A count of 1003 means one item with 3 bonus points, so only one free place is needed.
    const bool generated = count > 1000;
    const int want = generated ? 1 : count;
    const int limit = gm.GetItemMaxCount(item), owned = gm.GetItemCount(item);
    // With a limit of 99, 97 owned and 5 in the chest, got is 2 and the rest is 3.
    int got = owned + want <= limit ? want : limit - owned;
    // Owning more than the limit would make the difference negative.
    if (got < 0) got = 0;
    int rest = 0, taken = 1;
    if (got == want) {
        if (generated)
            std::snprintf(text, size, objtbox::kGotGenerated, icon, name, count - 1000);
        else if (want >= 2)
            std::snprintf(text, size, objtbox::kGotMany, icon, name, want);
        else
            std::snprintf(text, size, objtbox::kGotOne, icon, name);
    } else if (got > 0) {
        std::snprintf(text, size, objtbox::kPartial, icon, name, want, icon, name, got);
        // A generated item never gets here, as a single piece either fits or does not.
        rest = want - got;
        taken = 0;
        closeCountdown = objtbox::kAutoClose;
    } else {
        if (generated)
            std::snprintf(text, size, objtbox::kNoRoomGenerated, icon, name, count - 1000);
        else
            std::snprintf(text, size, objtbox::kNoRoom, icon, name, want);
        // The full count goes back, so a generated item keeps its bonus points for the next try.
        rest = count;
        taken = 0;
        closeCountdown = objtbox::kAutoClose;
    }
    if (got > 0 && generated && row) {
        // The points go into a copy, which leaves the shared item table unchanged. Without a table
        // row the item is added as a plain one below.
        ItemData copy = *row;
        for (int i = 0; i < count - 1000; ++i) ++copy.materials[objtbox::BonusByte()];
        gm.AddGeneratedItem(copy, 0);
    } else {
        for (int i = 0; i < got; ++i) gm.AddItem(item);
    }
    // Written last with the rest: with taken at 0, Setup places the chest closed again and it can
    // be emptied later.
    WriteWord(objtbox::Word(item, rest, taken, 1));
}

