/*
 * Answers what the script engine asks about the running game while no other services object is
 * installed, and keeps the flag block and the field flags word. Game() hands out the installed
 * object or else g_default; the party and character queries then look up the current game or field
 * afresh and fall back to a fixed answer when there is none. The flags are file-level storage that
 * belongs to neither object, so changing the services leaves their values alone. Flag reads and
 * writes are relaxed atomics: they do not tear, but they put no order on other data.
 */
#include "field/gameservices.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "core/path.h"
#include "field/gamemain.h"
#include "libmisc/util.h"
#include "scr/scrvalue.h"

namespace {

GameServices g_default;
std::atomic<GameServices*> g_installed{nullptr};
int32_t g_flags[kGameFlagCount];
std::atomic<uint32_t> g_fieldFlags{0};

}  // namespace

GameServices::~GameServices() = default;

int GameServices::GetWorkValue(ScrValue& out, int) {
    out.SetInt(0);
    return 1;
}
// The running field's inventory; 0 outside the field.
int GameServices::GetItemCount(int id) {
    GameMain* gm = FindCurrentGameMain();
    return gm ? gm->GetItemCount(id) : 0;
}
int GameServices::GetItemTotalCount(int id, int flag) {
    GameMain* gm = FindCurrentGameMain();
    return gm ? gm->GetItemTotalCount(id, flag) : 0;
}
CCharMgr* GameServices::FindObjectByName(const char* name, CCharMgr* self) {
    return FindObjectByNameN(name, self, 0);
}
CCharMgr* GameServices::FindObjectByNameN(const char* name, CCharMgr* self, int n) {
    if (!name) return nullptr;
    // "this" gives self for n == 0 alone. A caller that counts n upward until nothing is found
    // would never stop if every n answered self.
    if (n == 0 && std::strcmp(name, "this") == 0) return self;
    const CGame* game = CurrentGame();
    return game ? ToCharMgr(game->FindObjectByName(name, self, n)) : nullptr;
}
// Character n stands in one of the four active slots.
int GameServices::IsPartyMemberActive(int n) {
    const GameMain* gm = FindCurrentGameMain();
    // A negative n has to be refused before the loop: an empty slot holds a negative number and
    // would match it.
    if (!gm || n < 0 || n > 9) return 0;
    for (int32_t slot : gm->activeSlots)
        if (slot == n) return 1;
    return 0;
}
// No guest, no guest object, or the guest within 20 units of the leader.
int GameServices::IsGuestOK() {
    GameMain* gm = FindCurrentGameMain();
    if (!gm || gm->activeSlots[3] < 0) return 1;
    CCharMgr* guest = gm->GetPartyActor(gm->activeSlots[3]);
    CCharMgr* leader = gm->GetLeader();
    if (!guest || !leader) return 1;
    const Vector4 g = guest->SharedPosition(), l = leader->SharedPosition();
    const float dx = g.x - l.x, dy = g.y - l.y, dz = g.z - l.z;
    // Compares squares, which saves the root; the limit itself is outside. An offset of (12, 16,
    // 0) gives 144 + 256 = 400 and answers 0.
    return dx * dx + dy * dy + dz * dz < 400.0f ? 1 : 0;
}
int GameServices::GetPlayerType() {
    const CGame* game = CurrentGame();
    return game && game->leader ? game->leader->typeCode : 0;
}
uint32_t GameServices::FrameCounter() {
    const CGame* game = CurrentGame();
    return game ? game->stepCounter : 0;
}
int GameServices::RunEventByLabel(const char*, CCharMgr*) { return 0; }
int GameServices::IsFadeActive() { return 0; }
int GameServices::IsSelectMenuActive() { return 0; }
// The field's open screen (1 the map screen), so that an event waits on it.
int GameServices::ScreenKind() {
    const GameMain* gm = FindCurrentGameMain();
    return gm ? gm->screenKind : 0;
}

const char* GameServices::MakeRootPath(const char* relative, char* out, size_t capacity) {
    if (!relative || !out || capacity == 0) return nullptr;
    char clamped[kPathMax];
    ClampRelativePath(relative, clamped, sizeof clamped);
    int n = FormatTextN(out, capacity, "%s/%s", dataRoot_, clamped);
    // A length equal to the capacity is refused too, since the terminating zero would no longer
    // fit.
    if (n < 0 || static_cast<size_t>(n) >= capacity) return nullptr;
    return out;
}

int GameServices::GetChrVar(CCharMgr* chr, ScrValue& out, int n) { return chr ? chr->GetChrVar(out, n) : 0; }
uint32_t GameServices::GetLayerFlags(CCharMgr* chr) { return chr ? chr->GetLayerFlags() : 0; }
// The forward speed the movement has reached.
float GameServices::GetMoveSpeed(CCharMgr* chr) { return chr ? chr->speed : 0.0f; }
// The layer an expression asks about is the one whose condition runs.
int GameServices::GetAnimeNo(CCharMgr* chr) { return chr ? chr->GetAnime(chr->orderLayer) : 0; }
// Anime entries carry no next or previous anime number: none (-1).
int GameServices::GetNextAnime(CCharMgr*) { return -1; }
int GameServices::GetPrevAnime(CCharMgr*) { return -1; }
int GameServices::IsKey(CCharMgr* chr) { return chr ? chr->IsKey(chr->orderLayer) : 0; }
int GameServices::IsMoving(CCharMgr* chr) { return chr ? chr->IsMoving() : 0; }
int GameServices::IsWalking(CCharMgr* chr) { return chr ? chr->IsWalking() : 0; }
int GameServices::IsLeader(CCharMgr* chr) {
    const CGame* game = CurrentGame();
    return chr && game && game->leader == chr ? 1 : 0;
}
// A party character wears the item in one of its four slots.
int GameServices::IsEquipped(CCharMgr* chr, int item) {
    if (!chr || chr->kind != 1) return 0;
    const PartyRecord* rec = nullptr;
    // A CPlayer with charData brings its own record and needs no field. Other characters of kind 1
    // are looked up through the field's party index, and without a record nothing counts as worn.
    if (const auto* p = dynamic_cast<const CPlayer*>(chr); p && p->charData) {
        rec = p->charData;
    } else if (GameMain* gm = FindCurrentGameMain()) {
        rec = gm->GetPartyRecord(gm->GetPartyIndexOfActor(chr));
    }
    if (!rec) return 0;
    for (int16_t worn : rec->equipped)
        if (worn == item) return 1;
    return 0;
}
// The last step's horizontal travel against a full-speed walk step
// (0.152 x the top speed) in percent; 0 for a character that cannot move.
int GameServices::GetSpdRatio(CCharMgr* chr) {
    if (!chr || chr->maxSpeed <= 0.0f) return 0;
    const Vector4& v = chr->stepVelocity;
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // With a top speed of 10 the full step is 1.52, so a step of 0.76 gives 50. The result is not
    // capped and passes 100 for a longer step.
    return RoundToInt(len * 100.0f / ((0.15f + 0.002f) * chr->maxSpeed));
}
void GameServices::RestoreBaseMoveSpeed(CCharMgr* chr) {
    if (!chr) return;
    ArrangeChangeLock lock(*chr);
    chr->maxSpeed = chr->baseMaxSpeed;
}

void GameServices::SetDataRoot(const char* root) { CopyText(dataRoot_, root ? root : ".", sizeof dataRoot_); }

GameServices& Game() {
    // The acquire pairs with the release in SetGameServices, so a thread that sees the new pointer
    // also sees the object as it was set up before the install.
    GameServices* s = g_installed.load(std::memory_order_acquire);
    return s ? *s : g_default;
}

void SetGameServices(GameServices* services) { g_installed.store(services, std::memory_order_release); }

int32_t GameFlagRead(int n) {
    if (n < 0 || n >= kGameFlagCount) return 0;
    return std::atomic_ref<int32_t>(g_flags[n]).load(std::memory_order_relaxed);
}

void GameFlagWrite(int n, int32_t value) {
    if (n < 0 || n >= kGameFlagCount) return;
    std::atomic_ref<int32_t>(g_flags[n]).store(value, std::memory_order_relaxed);
}

int32_t GameFlagAdd(int n, int32_t delta) {
    if (n < 0 || n >= kGameFlagCount) return 0;
    // Wraps as the plain word would.
    const auto old = static_cast<uint32_t>(std::atomic_ref<int32_t>(g_flags[n]).fetch_add(delta, std::memory_order_relaxed));
    return static_cast<int32_t>(old + static_cast<uint32_t>(delta));
}

void GameFlagsClear() {
    // Clears flag by flag, not in one step: a thread reading meanwhile can see some flags cleared
    // and others still set.
    for (int n = 0; n < kGameFlagCount; ++n) GameFlagWrite(n, 0);
}

std::atomic<uint32_t>& GameFieldFlags() { return g_fieldFlags; }
