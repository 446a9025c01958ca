// The monster's life in the field: the AI reset, the first update, the hour
// window, target choice, the out-of-view return, the defeat rewards, the
// corpse, the respawn, and the boss camera set-up. Runs in the monster's own
// update on the field's pass workers; what reaches the party or the field's
// lists is queued to run after the pass.
#include "actor/monster/monster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/fieldeffects.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/growth.h"
#include "field/playrecords.h"
#include "platform/random.h"

namespace {

constexpr float kParkedBelowX = -20000.0f;
constexpr float kPopParkX = -999999.0f;
// Death clock stages.
constexpr float kRewardsEnd = 5.0f;
constexpr float kResurrectFrom = 3850.0f;
constexpr float kFadeInFrom = 4050.0f;
constexpr float kFadeInTo = 4070.0f;
constexpr float kCorpseLimit = 1200.0f;
constexpr float kNoRespawnHold = 100.0f;
constexpr uint32_t kNoRespawn = 0x200;
constexpr int kUsedDropsWord = 6;  // dropTable: the corpse hits taken against ITEM_MIN

uint32_t FrameNow() {
    const CGame* game = ArrangeGame();
    return game ? game->stepCounter : 0;
}

bool BossFightRuns() {
    const CGame* game = ArrangeGame();
    return game && game->currentBoss != nullptr;
}

CCharMgr* PartySlot(int slot) {
    const CGame* game = ArrangeGame();
    if (!game || slot < 0 || slot >= static_cast<int>(std::size(game->tables.party))) return nullptr;
    return game->tables.party[slot].actor;
}

// Set or cleared under the hit list's lock, as every change of entry flags.
void SetHitBits(CCharMgr* c, uint32_t bits, bool on) {
    HitListReadGuard lock;
    on ? SetHitEntryFlags(c, bits) : ClearHitEntryFlags(c, bits);
}

}  // namespace

// Every AI group starts at its members' initial values, which are what
// ResetAI sets: a spawn from a template is mostly this constructor, so it
// does not write the groups twice.
CMonster::CMonster() {}

int CMonster::Init() {
    CCharMgr::Init();
    ResetAI();
    return 1;
}

void CMonster::ResetAI() {
    currentCue = nullptr;
    currentCueIndex = -1;
    activeDeathAttack = nullptr;
    coinHits = 0;
    static_cast<MonsterAIBlock&>(*this) = MonsterAIBlock{};
    // The movement record, all but the destination, the word after it and home.
    const Vector4 keepGoal = moveGoal, keepAim = aimVector, keepHome = homePos;
    static_cast<CharBehaviourBlock&>(*this) = CharBehaviourBlock{};
    moveGoal = keepGoal, aimVector = keepAim, homePos = keepHome;
}

// A reused spawn-group member keeps its target: the AI reset alone.
void CMonster::ResetAIState() { ResetAI(); }

bool CMonster::InAppearanceWindow(float hour) const {
    float rel = hour - acStartTime;
    if (rel < 0.0f) rel += 24.0f;
    float span = acEndTime - acStartTime;
    if (span < 0.0f) span += 24.0f;
    return rel < span;
}

void CMonster::ResetTint() { tintState[3].Reset(1); }

void CMonster::FillDefeatDrops() {
    // The row's three items, each once at its rate taken as a percent
    // chance; ITEM_MIN and ITEM_MAX are the corpse's hits.
    const int32_t pairs[3][2] = {{dropTable[0], dropTable[1]}, {dropTable[4], dropTable[5]}, {dropTable[8], dropTable[9]}};
    for (DefeatDrop& d : defeatDrops) d = DefeatDrop{};
    for (int i = 0; i < 3; ++i) {
        if (pairs[i][0] <= 0 || pairs[i][1] <= 0) continue;
        defeatDrops[i] = {static_cast<int16_t>(pairs[i][0]), static_cast<int16_t>(std::min(pairs[i][1], 100)), 1, 1};
    }
}

// == Update: the first update and the hour window ==

int CMonster::Update(int argument, int phase, int fieldObject) {
    {
        ArrangePassLock lock(*this);
        if (!firstUpdateDone) {
            baseTurnFactor = turnFactor;
            defaultMoveOrder = static_cast<int8_t>(sabWord2 & 0xFF);
            savedShadowSize = shadowSize;
            firstUpdateDone = 1;
        }
        if (aiState < 4 && GetStatus(2) >= 1.0f && (stateFlags & 0xE)) aiState = 4;
        HourWindow();
    }
    const int result = CCharMgr::Update(argument, phase, fieldObject);
    // The spawn groups' view bytes: placed while present on the map, and
    // taking hits once the party has seen it come in (its fade level up).
    ArrangePassLock lock(*this);
    onScreen = inTimeWindow && Position().x >= kParkedBelowX ? 1 : 0;
    if (popMember) hitEnabled = activeCount > 0 ? 1 : 0;
    return result;
}

bool CMonster::ProjectsOnScreen() {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera) return false;
    Vector4 p;
    {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        gm->camera->ProjectPoint(p, Position());
    }
    return std::fabs(p.x) < 1.2f && std::fabs(p.y) < 1.2f && p.z >= -0.1f && p.z <= 1.1f;
}

void CMonster::HourWindow() {
    GameMain* gm = ArrangeGameMain();
    const float hour = gm ? gm->GetClockHour() : 12.0f;
    if (InAppearanceWindow(hour)) {
        if (inTimeWindow || activeCount) {
            inTimeWindow = 1;
            return;
        }
        // Once every 32 steps, at a phase of its own.
        const uint32_t touchWord = static_cast<uint32_t>(arrangeId + kTouchRegionBase);
        if (((FrameNow() ^ touchWord) & 31) == 0) ComeIn();
        return;
    }
    if (activeCount == 0) {
        inTimeWindow = 0;
    } else if (acEndDisappear) {
        if (aniDisappear2 == -1 || GetAnime(-1) == aniDisappear2)
            inTimeWindow = 0;
        else if (aniDisappear >= 0 && GetAnime(-1) != aniDisappear)
            RequestAnime(aniDisappear, -1, 1);
    } else if (!ProjectsOnScreen()) {
        inTimeWindow = 0;
    }
}

// In through the fade-in stage of the death clock: HP 0 until it ends.
void CMonster::ComeIn() {
    ResetToWait();
    ResetTint();
    SetAnimeByName("ANI_RESURRECT", -1, 1);
    RunOrders(timeStep, timeStep, -1);
    if (aiState)
        SetPosVec(homePos);
    else
        homePos = Position();
    hp = 0.0f;
    defeatTimer = timeStep + kFadeInFrom;
    ResetTint();
    activeCount = 1;
    inTimeWindow = 1;
}

// == Action ==

int CMonster::Action() {
    // A hit counter that nothing refreshed for 90 steps.
    if (FrameNow() - lastHitTime > 90) hitsTaken = 0;
    return CCharMgr::Action();
}

// == Target choice and the out-of-view return ==

CCharMgr* CMonster::PartyBy(int rule) {
    CCharMgr* best = nullptr;
    float bestHp = rule == 2 ? 999999.0f : 0.0f;
    for (int slot = 0; slot < GameMain::kPartySlots; ++slot) {
        CCharMgr* a = PartySlot(slot);
        if (!a) continue;
        if (rule == 2 ? a->hp < bestHp : a->hp > bestHp) best = a, bestHp = a->hp;
    }
    return best;
}

int CMonster::SelectTarget(int32_t) {
    GameMain* gm = ArrangeGameMain();
    CCharMgr*& t = lockTarget;
    if (t && t->SharedPosition().x < kParkedBelowX) t = nullptr;  // moved by its own worker
    if (targetHold > 0) {
        --targetHold;
        return 0;
    }
    if (t && (t->IsMonster() || t->GetStatus(2) < 1.0f)) t = nullptr;
    static constexpr int kSlotOfMode[13] = {-1, -1, -1, -1, 0, 1, 2, 3, 6, 4, 5, -1, 8};
    const int mode = static_cast<int8_t>((sabWord1 >> 8) & 0xFF);
    switch (mode) {
    case 0:
        if (!attackFlag && comboCount == 0 && aiTick % 90 == 0 && gm) t = gm->FindNearestActor(this, 10.0f, 1, 0, 1, 0);
        break;
    case 1: t = gm ? gm->GetLeader() : nullptr; break;
    case 2:
    case 3: t = PartyBy(mode); break;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: t = PartySlot(kSlotOfMode[mode]); break;
    default: break;  // 11 and any other: no change
    }
    if (!t && gm) t = gm->GetLeader();
    return 0;
}

int CMonster::UpdateReturnTimer(int32_t) {
    if (BossFightRuns()) return 0;
    if (aiTick % 30 == 0 && outOfViewCount >= 1 && outOfViewCount <= 119) ++outOfViewCount;
    return 0;
}

int CMonster::InitOnce(int32_t isBoss) {
    if (initDone) return 1;
    initDone = 1;
    if (isBoss) {
        if (CGame* game = ArrangeGame()) game->currentBoss = this;
        aiState = 5;
    }
    comboCount = comboCursor = 0;
    for (ComboEntry& e : comboQueue) e = ComboEntry{};
    ResetToWait();
    OnInit();
    return 0;
}

int CMonster::Think() {
    SelectTarget(0);
    if (!BossFightRuns()) {
        UpdateReturnTimer(0);
        if (outOfViewCount) {
            SetPosVec(homePos);
            return 1;
        }
    }
    return Act() ? 1 : 0;
}

int CMonster::ResetDamageStats(int32_t part) {
    if (part >= 0)
        ResetPartDamageStats(part);
    else if (part == -1)
        static_cast<CCalc&>(*this) = CCalc{};
    return 0;
}

// == Defeat ==

void CMonster::GrantRewards() {
    GameMain* gm = ArrangeGameMain();
    defeatTimer = kRewardsEnd;
    if (!KeepsCorpse())
        SetHitBits(this, ATA_ON, false);
    else
        deathTime = 1.0f;
    // A range whose maximum is below its minimum gives the minimum (the
    // plain draw would divide by zero or go negative); every range still
    // takes its draw, so the draws after it keep their place.
    auto draw = [](int32_t lo, int32_t hi) {
        const int32_t r = static_cast<int32_t>(plat::Rand());
        return hi < lo ? lo : lo + r % (hi - lo + 1);
    };
    dropsLeft = draw(CorpseHitsMin(), CorpseHitsMax());
    // What a harvest of the body may give: the row's items, their rates in
    // per mille.
    harvest.normalItem = dropTable[0] > 0 ? dropTable[0] : -1;
    harvest.normalChance = std::clamp(dropTable[1] * 10, 0, 1000);
    harvest.rareItem = dropTable[4] > 0 ? dropTable[4] : -1;
    harvest.rareChance = std::clamp(dropTable[5] * 10, 0, 1000);
    const Vector4 at = Position();
    for (const DefeatDrop& d : defeatDrops) {
        if (!(d.chance > plat::Rand() % 100)) continue;
        const int count = draw(d.minimum, d.maximum);
        for (int i = 0; i < count && gm; ++i) gm->RequestSpawn(d.item, at, 0x10000, 1.0f);
    }
    const int g = RoundToInt(gold);
    if (g > 0 && gm) {
        const int h = std::max(g / 10, 10);
        int amount = std::max(plat::Rand() % (2 * h) + g * 95 / 100 - h, 2);
        amount = RoundToInt(GetModeGoldScale() * static_cast<float>(amount));
        if (const CharCombatRecord* rec = CombatRecordOf(lastHpSource); rec && rec->coinBonus)
            amount += amount * rec->coinBonus / 100;
        gm->DropGold(amount, 1, at, 1.0f);
    }
    if (gm) gm->PlaySE3DAt(170, at);
    // The party's experience and the weapon's kill task belong to the main
    // thread: the party members step on other workers.
    const CharStatusBlock status = *GetStatusBlock();
    const int type = typeCode;
    CCharMgr* killer = lastHpSource;
    ChangeAfterPass(nullptr, [status, type, killer] {
        GameMain* field = ArrangeGameMain();
        if (!field) return;
        CharStatusBlock copy = status;
        field->LevelUp(&copy, 1, -1);
        field->CountKillTask(type, killer);
    });
    GameFlagAdd(kKillCounterFlag, 1);
    PlayRecords::CheckDefeatTrophy();
}

int CMonster::OnDefeat(int argument) {
    const int r = CCharMgr::OnDefeat(argument);
    ResetAI();
    ResetToWait();
    float& T = defeatTimer;
    if (T > 0.0f && T < kRewardsEnd) GrantRewards();
    const bool noRespawn = (condFlags & kNoRespawn) != 0;

    // The corpse: hit or harvested for items until its clock runs out (a
    // harvest ends it at once, as a shake that took its last item does).
    if (harvest.corpseTimer >= 9999.0f && deathTime != 0.0f) deathTime = harvest.corpseTimer;
    if (deathTime != 0.0f) {
        auto endCorpse = [&] {
            deathTime = 0.0f;
            T = kRewardsEnd;
            deathHold = 1.0f;
            SetHitBits(this, ATA_ON, false);
        };
        if (noRespawn && GetAnime(-1) == aniDead) {
            endCorpse();
        } else if (T < kFadeInFrom) {
            deathTime += timeStep;
            if (deathTime > kCorpseLimit) {
                endCorpse();
            } else if (deathTime > 20.0f) {
                deathHold = 1.0f;
                const Vector4& c = tintState[3].current;
                tintState[3].Start(c.x, c.y, c.z, 0.4f, 0.4f, 0.4f, 20.0f, 20.0f, 20.0f);
            }
        }
    }

    // A spawn-group member leaves through its group: parked once faded, it
    // waits there to be placed again (coming in at its hour it fades in as
    // any monster).
    if (popMember && T < kFadeInFrom) {
        if (T > kNoRespawnHold) T = kNoRespawnHold;
        if (T >= 20.0f && deathHold <= 0.0f && deathTime == 0.0f && Position().x > kPopParkX) {
            SetPos(kPopParkX, 0.0f, 0.0f);
            onScreen = 0;
        }
    } else if (noRespawn) {
        if (T > kNoRespawnHold) T = kNoRespawnHold;
    } else if (T > kResurrectFrom && T < kFadeInFrom) {
        ResetToWait();
        ResetTint();
        SetAnimeByName("ANI_RESURRECT", -1, 1);
        RunOrders(timeStep, timeStep, -1);
        SetPosVec(homePos);
        T = timeStep + kFadeInFrom;
        ResetTint();
        pushVec = Vector4();
    } else if (T > kFadeInFrom && T <= kFadeInTo) {
        deathHold = (T - kFadeInFrom) / 20.0f;
        SetPosVec(homePos);
        pushVec = Vector4();
    } else if (T > kFadeInTo) {
        T = -timeStep;
        hp = GetStatus(1);
        ResetTint();
        SetHitBits(this, ATA_ON, true);
        SetPosVec(homePos);
        coinHits = 0;
        ResetAllSubAtari();
        dropTable[kUsedDropsWord] = 0;
    }

    harvest.corpseTimer = deathTime;
    harvest.count = static_cast<int8_t>(std::clamp(dropsLeft, 0, 127));

    // The clock.
    const CGame* game = ArrangeGame();
    const bool eventHolds = game && (game->fieldFlags & 0x1);
    if (r && (deathHold > 0.0f || !eventHolds)) {
        if (T < 0.0f) {
            T = std::fabs(T + timeStep) < 0.01f ? 0.0f : std::min(T + timeStep, 0.0f);
        } else {
            T += timeStep;
        }
    }
    if (noRespawn && !popMember && GetAnime(-1) == aniDead && deathHold <= 0.0f) return r;
    return 0;
}

// == The target sight of a charging death attack ==

void CMonster::RefreshDeathAttackSight(const Vector4& at) {
    // Keyed per monster; the sight list belongs to the main thread.
    char name[64];
    std::snprintf(name, sizeof name, "beathatk%p", static_cast<void*>(this));
    const std::string key(name);
    ChangeAfterPass(nullptr, [key, at] { SetTargetSight(key.c_str(), &at, 1.0f, 4, 0); });
}

// == Boss camera ==

void CMonster::SetBossCamera(float distance, float perspective, float pitch, float height, float yaw, int32_t limitsOn,
                             int32_t clampOn, float clampValue, int32_t blendFrames, const Vector4* followed,
                             int32_t presetStyle, float cameraA, float cameraB, int32_t, int32_t bossWord,
                             int32_t presetA, int32_t presetB, int32_t limitMode, float limit0, float limit1,
                             float limit2, float limit3) {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera) return;
    // The block's 32 words by their places in the camera's record: 0-4 the
    // view, 5 the clamp value, 6 the limits enable word (facing from the
    // followed point), 7 the clamp enable word (keeping it in view), 8 the
    // blend frames, 9 the boss's word, 23 the limit mode (yaw limits on),
    // 24-27 the yaw range and the near range with its exponent, 31 the
    // followed point.
    PresetCameraParams p;
    p.distance = distance;
    p.perspective = perspective;
    p.pitch = pitch;
    p.lookHeight = height;
    p.yaw = yaw;
    p.maxBlend = clampValue;
    p.faceFromOther = limitsOn;
    p.keepOtherInView = clampOn;
    p.easeFrames = blendFrames;
    p.keepTargetInView = bossWord;
    p.yawLimitsOn = limitMode & 0xFF;
    p.yawMin = limit0;
    p.yawMax = limit1;
    p.nearRange = limit2;
    p.nearExponent = limit3;
    p.otherPoint = followed;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    gm->camera->bossCameraValues[0] = std::max(cameraA, 1.0f);
    gm->camera->bossCameraValues[1] = cameraB;
    gm->camera->SavePreset(presetStyle, presetA, presetB);
    gm->camera->SetBossCameraParams(p);
}

// == Default hooks ==

int CMonster::OnDeathAttack1() { return 0; }
int CMonster::OnDeathAttack2() { return 0; }
int CMonster::OnDeathAttack3() { return 0; }
int CMonster::OnDeathAttack4() { return 0; }
int CMonster::OnDeathAttack5() { return 0; }
int CMonster::OnDeathAttack6() { return 0; }
int CMonster::OnDeathAttack7() { return 0; }
int CMonster::OnDeathAttack8() { return 0; }
void CMonster::OnComboFinished() {}
void CMonster::OnComboStep() {}
void CMonster::OnInit() {}
void CMonster::PlanCombo() {}
int CMonster::Act() { return 1; }
