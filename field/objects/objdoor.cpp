// Doors: opened by the leader running into them (or investigating a manual
// one) and by scripts. The leader's body collision reaches a door from its
// own pass worker while the door steps on another, so every operation
// changes the door under the door's spin lock.
#include "field/objects/objdoor.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gametables.h"

namespace objdoor {

// "#4C上了锁。"
constexpr const char kLocked[] = "#4C\xc9\xcf\xc1\xcb\xcb\xf8\xa1\xa3";
// "使用了#2C「%s」#4C。"
constexpr const char kUsedKey[] = "\xca\xb9\xd3\xc3\xc1\xcb#2C\xa1\xb8%s\xa1\xb9#4C\xa1\xa3";

// Only x is compared with this value, and with <=, so a memory counts as unset whatever its y and
// z hold.
constexpr float kNoPosition = -100000.0f;

// An empty label, or one that starts with a minus, means the door has no event to run.
bool HasLabel(const CCharMgr& c) { return c.eventLabel[0] && c.eventLabel[0] != '-'; }

void RunLabel(CCharMgr& door) {
    CGame* game = ArrangeGame();
    if (game && HasLabel(door)) game->RunEventByLabel(door.eventLabel, &door);
}

CCharMgr* Leader() {
    CGame* game = ArrangeGame();
    return game ? game->leader : nullptr;
}

void Show(const char* text) {
    if (CGame* game = ArrangeGame()) game->fieldFlags |= 0x8;
    ArrangeGameMain()->messageWindows[1].ShowMessage("", text);
}

}  // namespace objdoor

namespace {
// Atomic because different doors can be worked on by different threads at once, and Toggle counts
// before it takes the door's lock.
std::atomic<int> g_doorsToggled{0}, g_doorsOpened{0};
}  // namespace

int DoorsToggled() { return g_doorsToggled.load(); }
int DoorsOpened() { return g_doorsOpened.load(); }

// Bits are set first and cleared second, so a bit in both masks ends up clear. Closing with (0, 1)
// turns word 3 into 2: still recorded, no longer open. A door without a flag word skips this.
void CObjDoor::SetFlagBits(int32_t set, int32_t clear) {
    if (flagIndex < 0) return;
    GameMain& gm = *ArrangeGameMain();
    gm.SetFlag(flagIndex, (gm.GetFlag(flagIndex) | set) & ~clear);
}

// After a refused try this keeps a touch door quiet while the leader stays within 2 units of the
// remembered spot on x and y; height is ignored.
bool CObjDoor::LeaderNearMemory() {
    if (leaderMemory.x <= objdoor::kNoPosition) return false;
    CCharMgr* leader = objdoor::Leader();
    if (!leader) return false;
    const Vector4 l = leader->SharedPosition();  // asked from the door's step too
    return std::fabs(l.x - leaderMemory.x) <= 2.0f && std::fabs(l.y - leaderMemory.y) <= 2.0f;
}

void CObjDoor::RememberLeader() {
    if (CCharMgr* leader = objdoor::Leader()) leaderMemory = leader->SharedPosition();
}

// The key is only counted, not taken from the inventory, so one key keeps working.
bool CObjDoor::KeyAllows(int force) {
    return keyItem < 0 || force || ArrangeGameMain()->GetItemCount(keyItem) > 0;
}

void CObjDoor::Setup(CCharMgr* door, int manual, int key, int flag, int open, int sound) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return;
    ArrangeChangeLock lock(*d);
    d->openingMode = static_cast<int16_t>(manual);
    d->keyItem = key;
    d->flagIndex = flag;
    d->sound = static_cast<int16_t>(sound);
    d->state = open ? 2 : 0;
    // Without a flag word the pose is left to Action, which handles states 0 and 2 on its next
    // step.
    if (flag < 0) return;
    const int32_t word = ArrangeGameMain()->GetFlag(flag);
    // A recorded word overrides the arrangement: 3 gives open, 2 gives closed. With bit 1 clear
    // the open argument decides.
    if (word & 2) d->state = (word & 1) ? 2 : 0;
    if (d->state == 2) {
        d->SetFlagBits(3, 0);
        d->SetAnimeByName("ANI_STOP2", -1, 1);
    } else {
        // Bit 1 stays as it was, so a door that was never recorded follows its arrangement again
        // at the next set-up.
        d->SetFlagBits(0, 1);
        d->SetAnimeByName("ANI_STOP1", -1, 1);
    }
}

int CObjDoor::Init() {
    const int r = CCharMgr::Init();
    leaderMemory = Vector4(objdoor::kNoPosition, 0.0f, 0.0f, 0.0f);
    return r;
}

void UseKeyOnDoor(CCharMgr* door, int force) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return;
    ArrangeChangeLock lock(*d);
    if (d->lock) return;
    if (!force && !d->openingMode && d->LeaderNearMemory()) return;
    GameMain& gm = *ArrangeGameMain();
    if (d->KeyAllows(force)) {
        // The key message depends on bit 1 being clear, so a door with a flag word shows it only
        // until its first opening is recorded; one without shows it at each unforced opening by
        // key.
        const bool firstUse = d->flagIndex < 0 || !(gm.GetFlag(d->flagIndex) & 2);
        if (!force && d->keyItem >= 0 && firstUse) {
            const ItemData* row = gm.GetItemRow(d->keyItem);
            char text[160];
            std::snprintf(text, sizeof text, objdoor::kUsedKey, row && row->name ? row->name : "");
            objdoor::Show(text);
        }
        // State 4 leaves the animation and sound to the next Action, while Open goes straight to
        // state 3 and plays neither.
        d->state = 4;
        d->SetFlagBits(3, 0);
        ++g_doorsOpened;
    } else {
        objdoor::Show(objdoor::kLocked);
        gm.PlaySE3DAt(35, d->Position());
        d->RememberLeader();
    }
    if (!force) objdoor::RunLabel(*d);
}

void CObjDoor::Open(CCharMgr* door, int force) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return;
    ArrangeChangeLock lock(*d);
    if (d->lock) return;
    if (!force && !d->openingMode && d->LeaderNearMemory()) return;
    if (d->KeyAllows(force)) {
        d->state = 3;
        d->SetAnimeByName("ANI_STOP2", -1, 1);
        d->SetFlagBits(3, 0);
        ++g_doorsOpened;
        if (force) return;
    } else {
        d->RememberLeader();
    }
    objdoor::RunLabel(*d);
}

// The current state is not tested here; Toggle and Action check it before they call.
void CObjDoor::Close(CCharMgr* door, int silent) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return;
    ArrangeChangeLock lock(*d);
    if (d->lock) return;
    d->state = 6;
    d->SetFlagBits(0, 1);
    if (!silent) objdoor::RunLabel(*d);
}

void CObjDoor::CloseAtOnce(CCharMgr* door, int silent) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return;
    ArrangeChangeLock lock(*d);
    if (d->lock) return;
    d->state = 1;
    d->SetAnimeByName("ANI_STOP1", -1, 1);
    d->SetFlagBits(0, 1);
    if (!silent) objdoor::RunLabel(*d);
}

// State 1 begins together with "ANI_CLOSE", so the animation name tells a closed door from one
// still closing.
int CObjDoor::IsClosed(CCharMgr* door) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return 0;
    ArrangeChangeLock lock(*d);
    return d->state == 0 || (d->state == 1 && d->IsAnimeName(0, "ANI_STOP1")) ? 1 : 0;
}

void CObjDoor::Toggle(CCharMgr* door) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    if (!d) return;
    ++g_doorsToggled;
    // UseKeyOnDoor and Close take this lock again, so it has to admit the same thread twice.
    ArrangeChangeLock lock(*d);
    if (d->state == 1 && d->IsAnimeName(0, "ANI_STOP1"))
        UseKeyOnDoor(d, 0);
    else if (d->state == 3 && d->IsAnimeName(0, "ANI_STOP2"))
        Close(d, 0);
}

int CObjDoor::Action() {
    ArrangeChangeLock lock(*this);
    GameMain& gm = *ArrangeGameMain();
    switch (state) {
    case 0:
        SetAnimeByName("ANI_STOP1", -1, 1);
        state = 1;
        break;
    case 2:
        SetAnimeByName("ANI_STOP2", -1, 1);
        state = 3;
        break;
    case 4:
    case 6:
        SetAnimeByName(state == 4 ? "ANI_OPEN" : "ANI_CLOSE", -1, 1);
        state = state == 4 ? 3 : 1;
        if (sound >= 0) gm.PlaySE3DAt(sound, Position());
        break;
    default: break;
    }
    CCharMgr* leader = objdoor::Leader();
    if (!leader || openingMode) return 1;
    const Vector4 l = leader->SharedPosition(), p = Position();  // the leader moves on its worker
    const bool near = std::fabs(l.x - p.x) <= 10.0f && std::fabs(l.y - p.y) <= 10.0f && std::fabs(l.z - p.z) <= 10.0f;
    if (state == 3 && !near && IsAnimeName(0, "ANI_STOP2")) Close(this, 0);
    // Once the leader has moved more than 2 units away on x or y, the refusal is forgotten and the
    // next touch gets an answer again.
    if (!LeaderNearMemory()) leaderMemory.x = objdoor::kNoPosition;
    return 1;
}
