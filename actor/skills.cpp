// Party skills and the charged attack: the SP test, the pad's skill start,
// skill use with its levelling and the companions' follow-up requests,
// mid-fight learning, the companions' affordable list, the charge glow and
// effects, and the player overrides that depend on a running skill.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "actor/player.h"
#include "app/game.h"
#include "app/padstate.h"
#include "effect/effectseams.h"
#include "field/attacks.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "field/ui/worldpopups.h"
#include "libmisc/util.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

constexpr float kPiSkills = 3.14159265f;
constexpr int kSpPoolMax = 10000;
constexpr int kPointsMax = 99999;
constexpr int kExtraItem = 197;  // selects the extra skill's alternative
constexpr uint32_t kPopupColour = 0xFF7FFF7F;

const SkillRecord* FindSkill(GameMain& gm, int key) { return static_cast<const SkillRecord*>(gm.FindSkill(key)); }

// The record's fields under the names skill use knows them by.
int LearningPoints(const SkillRecord& r) { return r.thresholds[1]; }
int Requirement(const SkillRecord& r) { return r.value; }
float PowerPerLevel(const SkillRecord& r) {
    float f;
    std::memcpy(&f, &r.unused0, sizeof f);
    return f;
}

// Cost in SP hundredths after the member's reduction.
int ReducedCost(const SkillRecord& r, int cut) {
    int cost = r.spCost * 100;
    if (cut >= 1) cost -= cost / 100 * cut / 100 * 100;
    return cost;
}

// Adds to the SP pool within 0..10,000 in one atomic step: the leader's job
// and the orb credits of other workers change it at the same time.
template <class Word>
int32_t AddToPool(Word& word, int32_t delta) {
    auto apply = [delta](auto& a) {
        int32_t old = a.load(std::memory_order_relaxed), next;
        do {
            const int64_t sum = static_cast<int64_t>(old) + delta;
            next = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, kSpPoolMax));
        } while (!a.compare_exchange_weak(old, next, std::memory_order_relaxed));
        return next;
    };
    if constexpr (std::is_same_v<Word, std::atomic<int32_t>>) {
        return apply(word);
    } else {
        std::atomic_ref<int32_t> ref(word);
        return apply(ref);
    }
}

template <class Word>
int32_t LoadWord(Word& word) {
    if constexpr (std::is_same_v<Word, std::atomic<int32_t>>)
        return word.load(std::memory_order_relaxed);
    else
        return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}

int32_t ReadPool(GameMain& gm) { return LoadWord(gm.spPool); }

CCharMgr* PartyMember(int index) {
    const CGame* game = CurrentGame();
    return game && index >= 0 && index < kPartyCount ? game->tables.party[index].actor : nullptr;
}

void SpawnOn(CPlayer& p, int effect) {
    CurrentGameMain().SpawnEffect(effect, p.Position(), Vector4(), nullptr, &p, &p.timeStep, 0);
}

// The level-up show of a slot: popup, notice, voice and sound.
void AnnounceLevel(CPlayer& p, int partyIndex, int slot, int level) {
    GameMain& gm = CurrentGameMain();
    AddTextPopup(level == 1 ? "Skill Get!!" : "Skill Level Up!", kPopupColour, 1.0f, &p, 2.0f);
    PushNotice(1, partyIndex, slot, level == 1 ? 1 : (level < 3 ? 2 : 3));
    if (level == 1) {
        gm.PlayPartyVoice(p.typeCode - 1, 5);
    } else {
        gm.PlayPartyVoice(p.typeCode - 1, 7);
        PlayRecords::CheckSkillMasterTrophy();
    }
    PlaySE3DAt(11, p.Position());
}

// A slot not learned yet is learned: its learning points and level 1, the
// popup, the voice and the keyed notice of a new skill.
void LearnSlot(CPlayer& p, SkillSlotRecord& slot, const SkillRecord& record, int partyIndex, int s) {
    slot.points = LearningPoints(record);
    slot.level = 1;
    AddTextPopup("Skill Get!!", kPopupColour, 1.0f, &p, 2.0f);
    CurrentGameMain().PlayPartyVoice(p.typeCode - 1, 5);
    PushNotice(1, partyIndex, s, 1);
}

}  // namespace

CharDataValues* CPlayer::SkillData() {
    if (charData) return charData;
    GameMain& gm = CurrentGameMain();
    const int i = gm.GetPartyIndexOfActor(this);
    return i >= 0 && i < GameMain::kPartySlots ? &gm.charData[i] : nullptr;
}

int CPlayer::HasSpForSkill(const SkillRecord* record, int) {
    if (!record) return 0;
    const CharDataValues* data = SkillData();
    const int cost = ReducedCost(*record, data ? data->params.Get(kParamSkillCostCut) : 0);
    const int available = IsLeader() ? ReadPool(CurrentGameMain()) : kSpPoolMax;
    return available >= cost ? 1 : 0;
}

int CPlayer::TrySkillInput() {
    CGame* game = CurrentGame();
    GameMain& gm = CurrentGameMain();
    if (!game) return 0;
    const ButtonMap& keys = game->buttonMap;
    const bool hasPad = keys.padState != nullptr;
    const bool skillHeld = hasPad && keys.IsHeld(kBtnSkill, 1);

    // 1. The extra request.
    gm.extraRequest = 0;
    if (!gm.actionLock && hasPad && keys.IsPressed(kBtnExtra, 1) == 1 &&
        !(keys.GetAssignedAction(4) == 1 && gm.gimmick.target))
        gm.extraRequest = 1;
    // 2. The skill palette.
    if (gm.actionLock || gm.extraRequest)
        gm.skillPaletteCounter = std::max(gm.skillPaletteCounter - 1, 0);
    else if (skillHeld)
        gm.skillPaletteCounter = std::min(gm.skillPaletteCounter + 1, 5);
    else
        gm.skillPaletteCounter = std::max(gm.skillPaletteCounter - 1, 0);
    // 3. A full gauge turns the request into a use.
    bool extraUse = false;
    if (gm.extraRequest && gm.GetFlag(435) >= 100000) {
        gm.extraRequest = 0;
        extraUse = true;
        if (hp < 1.0f) hp = 1.0f;
    }
    gm.stateWord &= ~0x4;
    // 4.
    if (gm.actionLock || (stateFlags & kSkillRunning) || (!skillHeld && !extraUse) || gm.GetFlag(409) ||
        conditionTimers[4] > 0.0f || boundTime() > 0.0f || boundTime2() > 0.0f)
        return 0;
    CharDataValues* data = SkillData();
    SkillSlotRecord* slot = nullptr;
    int key = 0, shortcut = -1;
    if (!skillHeld) {
        // 5. The extra skill empties the gauge.
        key = data ? data->extraSkill : 0;
        gm.SetFlag(435, std::max(gm.GetFlag(435) - 1000000, 0));
    } else {
        // 6. Skill with a face button, by its raw number.
        static constexpr int kFaceButtons[4] = {0, 3, 2, 1};
        for (int i = 0; i < 4 && shortcut < 0; ++i)
            if (keys.IsPressed(kFaceButtons[i], 0) == 1) shortcut = i;
        if (shortcut < 0) return 0;
        const int s = gm.GetActorSkillShortcut(this, shortcut);
        if (s < 0 || s >= CharDataValues::kSkillSlots || !data) return 0;
        slot = &data->skillSlots[s];
        key = gm.ResolveSkillForm(*slot);
    }
    // 7.
    if (key <= 0) return 0;
    gm.combatTimer1 = std::max(gm.combatTimer1, 150);
    if (!HasSpForSkill(FindSkill(gm, key), 0)) {
        if (game->sound.playSe) game->sound.playSe(24, 100);
        return 0;
    }
    // 8.
    UseSkill(key, slot);
    stateFlags |= kSkillRunning;
    layers[0].layerFlags |= kSkillRunning;
    if (shortcut >= 0) gm.SetButtonFeedback(shortcut, 10, 20.0f);
    return 1;
}

int CPlayer::UseSkill(int key, SkillSlotRecord* slot) {
    (void)slot;
    GameMain& gm = CurrentGameMain();
    const SkillRecord* record = FindSkill(gm, key);
    if (!record) return 0;
    CharDataValues* data = SkillData();
    const bool member = kind == 1;
    const bool leader = IsLeader();

    // 2. Points and levels of the member's slot.
    chargeAttackScale = 1.0f;
    if (member) {
        if (!HasSpForSkill(record, 0)) return 0;
        const int index = gm.GetPartyIndexOfActor(this);
        const int s = gm.FindPartySkillSlot(index, key);
        if (data && s >= 0 && s < CharDataValues::kSkillSlots) {
            SkillSlotRecord& own = data->skillSlots[s];
            own.points = std::min(own.points + 1 + data->skillPointBonus, kPointsMax);
            const int need = gm.GetPartySkillNextPoints(index, s);
            if (need >= 0 && own.points >= need) {  // one level per use
                ++own.level;
                AnnounceLevel(*this, index, s, own.level);
            }
            chargeAttackScale = PowerPerLevel(*record) * static_cast<float>(std::max(own.level - 1, 0)) + 1.0f;
        }
    }
    // 3. The leader pays; a negative cost refills.
    const int cost = ReducedCost(*record, data ? data->params.Get(kParamSkillCostCut) : 0);
    if (leader) {
        if (cost > 0) {
            AddToPool(gm.spPool, -cost);
        } else {
            AddToPool(gm.spPool, -cost);
            gm.spRefill.total += -cost;
            const CGame* game = CurrentGame();
            gm.spRefill.frame = game ? game->stepCounter : 0;
        }
    }
    // 4. Strengths for the hit resolution.
    const int c = record->spCost * 100;
    skillCharge = static_cast<int16_t>(c);
    skillGuard = static_cast<int16_t>(c);
    killBonusPool = c / 2;
    skillCooldown = static_cast<float>(c / 15 + 30);
    // 5. Companions follow up on the leader's monster.
    if (lockTarget && lockTarget->IsMonster()) {
        const int request = ((c != 0 ? c : 10000) + 500) / 1000 * 1000 + 500;
        const CGame* game = gm.owner ? gm.owner : CurrentGame();
        const int tactics = game ? game->partyTactics : 0;
        for (int32_t index : gm.activeSlots) {
            auto* other = dynamic_cast<CPlayer*>(PartyMember(index));
            if (!other || other == this || (other->stateFlags & kSkillRunning)) continue;
            const int mode = other->aiMode;
            if (mode != 0 && mode != 2 && mode != 11 && mode != 12) continue;
            if (tactics == 1 || (tactics == 3 && (mode == 11 || mode == 12))) continue;
            other->skillRequest.store(request, std::memory_order_relaxed);
        }
    }
    // 6. The leader faces its target or the stick.
    if (leader) {
        CGame* game = CurrentGame();
        const ButtonMap* keys = game && game->buttonMap.padState ? &game->buttonMap : nullptr;
        float x = keys ? static_cast<float>(keys->GetMoveX()) : 0.0f;
        float y = keys ? -static_cast<float>(keys->GetMoveY()) : 0.0f;
        if (std::fabs(x) + std::fabs(y) <= 32.0f) {
            if (lockTarget && lockTarget->IsMonster()) {
                const Vector4 t = lockTarget->SharedPosition();  // it moves on its own worker
                const Vector4 d(t.x - Position().x, t.y - Position().y, 0.0f, 0.0f);
                facing = targetFacing = AngleOf(d.x, d.y) + kPiSkills;
            }
        } else {
            // A skill a script or the menu asked for starts in the leader's
            // step on a pass worker, beside bosses and scripts that move the
            // camera on others.
            std::lock_guard<std::mutex> lock(GameCameraLock());
            GameCamera& cam = *gm.camera;
            if (!cam.KeepStickHeading(&x, &y)) {
                const float yaw = cam.GetYaw(), cs = std::cos(yaw), sn = std::sin(yaw);
                const float rx = x * cs - y * sn, ry = x * sn + y * cs;
                x = rx, y = ry;
            }
            facing = targetFacing = AngleOf(x, y) + kPiSkills;
        }
        gm.lastSkillUser = typeCode;
        gm.skillBannerTimer = std::max<uint8_t>(gm.skillBannerTimer, 30);
    }
    // 7. The class plays its skill and the leader names it.
    if (!member || !StartSkill(record)) return 0;
    const SkillRecord* shown = record;
    if (data && key == data->extraSkill &&
        (equipItems[2] == kExtraItem || equipItems[3] == kExtraItem)) {
        if (const SkillRecord* alt = FindSkill(gm, data->extraSkillAlt)) shown = alt;
    }
    char text[96];
    FormatTextN(text, sizeof text, "#%dI%.32s", shown->icon, shown->name);
    // The skill's name on the notification bar, for the leader.
    if (CCharMgr* lead = gm.GetLeader()) WorldPopups::AttachBalloon(1, lead, text, nullptr, nullptr, 60);
    return 1;
}

void CPlayer::LearnSkills(int strength, int bonus) {
    GameMain& gm = CurrentGameMain();
    ++learnCounter;
    if (gm.GetFlag(552) || (condFlags & 0x80000)) return;
    if (learnCounter % 32 != 0 && bonus == 0) return;
    learnCounter = 0;
    CharDataValues* data = SkillData();
    if (!data) return;
    const bool leader = IsLeader();
    for (int s = 0; s < CharDataValues::kSkillSlots; ++s) {
        SkillSlotRecord& slot = data->skillSlots[s];
        if (slot.level >= 1 || slot.key < 0) continue;
        const SkillRecord* record = FindSkill(gm, slot.key);
        if (!record || Requirement(*record) > strength) continue;
        const int k = strength - Requirement(*record) + 1 + bonus;
        const bool learned = plat::Rand() % 1000 < (leader ? 10 : 3) * k * k || (bonus != 0 && gm.GetFlag(551));
        if (!learned) continue;
        gm.SetFlag(551, 0);
        LearnSlot(*this, slot, *record, gm.GetPartyIndexOfActor(this), s);
        // The first use is paid for in advance; only the leader spends from
        // the pool, and the pool never passes its top.
        if (leader) AddToPool(gm.spPool, record->spCost * 100);
        specialKind = record->id;
        specialState = 3;
        UseSkill(gm.ResolveSkillForm(slot), &slot);
        tintState[0].Start(0.0f, 0.0f, 0.0f, 0.5f, 0.35f, 0.35f, 1.0f, 4.0f, 12.0f);
        {
            std::lock_guard<std::mutex> lock(GameCameraLock());  // other workers zoom it too
            gm.camera->StartZoomFOV(this, 45, 0.6f, 1.0f);
        }
        AddSlowMotion(0.01f, 35);
        ScreenBlur::Start(2, 0.5f, 10);
        AttackDesc d;
        d.attacker = this;
        d.effectId = 110400;
        d.targetMask = 12;
        d.extraBits = 0x80000;
        d.hpFraction = 1.0f;
        d.countA = static_cast<int16_t>(layers[0].hitStopTime);
        d.countB = static_cast<int16_t>(layers[0].hitSlowTime);
        // The member's animation speed follows the two times.
        d.extraFactor = timeStep;
        gm.AddAttack(&d, nullptr);
        gm.skillByte = 1;
        stateFlags |= kSkillRunning;
        layers[0].layerFlags |= kSkillRunning;
        return;  // one skill per call
    }
}

void CPlayer::LearnSkill(int skill) {
    GameMain& gm = CurrentGameMain();
    CharDataValues* data = SkillData();
    const int index = gm.GetPartyIndexOfActor(this);
    const int s = gm.FindPartySkillSlot(index, skill);
    if (!data || s < 0 || s >= CharDataValues::kSkillSlots) return;
    SkillSlotRecord& slot = data->skillSlots[s];
    const SkillRecord* record = FindSkill(gm, slot.key);
    if (!record) return;
    if (slot.level < 1) {
        LearnSlot(*this, slot, *record, index, s);
        PlayRecords::CheckSkillMasterTrophy();
        return;
    }
    // A learned skill rises one level with the points that level needs;
    // at the top level nothing changes.
    const int need = gm.GetPartySkillNextPoints(index, s);
    if (need < 0) return;
    slot.points = std::max(slot.points, need);
    ++slot.level;
    AnnounceLevel(*this, index, s, slot.level);
}

int CPlayer::ListAffordableSkills(int32_t* keys, int enabled, int available) {
    GameMain& gm = CurrentGameMain();
    GetStatus(1);  // HP no higher than its maximum
    CharDataValues* data = SkillData();
    if (!keys || !data || !enabled) return 0;
    int count = 0;
    const int candidates = std::clamp(gm.skillCandidateCount, 0, static_cast<int>(std::size(gm.skillCandidates)));
    for (int i = 0; i < candidates; ++i) {
        const SkillCandidate& c = gm.skillCandidates[i];
        if (available < c.cost * 100) continue;
        for (const SkillSlotRecord& slot : data->skillSlots) {
            if (slot.key == c.key && slot.lock == 0 && slot.level >= 1) {
                keys[count++] = c.key;
                break;
            }
        }
    }
    return count;
}

int CPlayer::StartSkill(const SkillRecord*) { return 0; }

void CPlayer::EndFinishedSkill(int) {
    if (specialState != 3 || attackFlag) return;
    specialKind = -1;
    specialState = 0;
    CurrentGameMain().skillByte = 0;
}

int CPlayer::IsKnockbackImmune() { return (condFlags & 0x801) || specialState != 0 ? 1 : 0; }

int CPlayer::GetAttackAttribute() {
    const uint8_t b = animScriptByte;
    if (b == 7) return 60;
    if (b & 1) return 24;
    if (b & 2) return 25;
    if (b & 4) return 26;
    GameMain& gm = CurrentGameMain();
    return gm.GetMemberAttackAttr(gm.GetPartyIndexOfActor(this));
}

void CPlayer::ResetMoveVec(int cancel) {
    slideVel = Vector4();
    if (cancel) {
        GameMain& gm = CurrentGameMain();
        gm.skillByte = 0;
        gm.skillShowWord = 0;
        skillInvincibility = 0.0f;
        specialState = 0;
        specialKind = -1;
    }
    CCharMgr::ResetMoveVec(cancel);
}

int CPlayer::RunOrders(float step0, float step1, int layer) {
    GameMain& gm = CurrentGameMain();
    const CGame* game = CurrentGame();
    const bool leader = IsLeader();
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    if (!leader || (fieldFlags & 0x401) || gm.GetFlag(409)) ResetCharge();
    float f = 0.0f;
    if (leader && gm.chargeLevel == 0 && gm.chargeCounter > 10) f = static_cast<float>(gm.chargeCounter - 10) / 14.0f;
    tintState[1].Start(0.0f, 0.0f, 0.0f, 0.45f * f, 0.45f * f, 0.9f * f, 0.0f, 1.0f, 5.0f);
    return CCharMgr::RunOrders(step0, step1, layer);
}

void CPlayer::ResetCharge() {
    if (!IsLeader()) return;
    GameMain& gm = CurrentGameMain();
    gm.chargeCounter = 0;
    gm.chargeLevel = 0;
}

void CPlayer::ChargeFullEffect() { SpawnOn(*this, 110330); }

void CPlayer::ChargeEffectEvery5() {
    if (CurrentGameMain().chargeCounter % 5 == 0) SpawnOn(*this, 110310);
}

void CPlayer::ChargeEffectEvery25() {
    GameMain& gm = CurrentGameMain();
    if (gm.chargeCounter % 25 != 0) return;
    gm.chargeCounter = 0;
    SpawnOn(*this, 110315);
}
