// Warp points: rest spots that heal the party and register themselves as
// warp destinations.
#include "field/objects/warppt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "field/attacks.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/ui/automap.h"
#include "libmisc/libcpu.h"
#include "sound/sequeue.h"

namespace warppoints {

// Activate counts this down. Outside the box, or while the field is held, it runs to 0. Inside it
// stops at 1 while nobody is hurt, and the first step that finds someone hurt then takes the last
// one and heals.
constexpr int kHealCooldown = 60;
constexpr int kHealEffect = 100200;
constexpr int kRestSound = 7;

bool FieldHeld() {
    const CGame* game = ArrangeGame();
    return game && (game->fieldFlags & 0x1);
}

}  // namespace warppoints

// The box is only relative to the origin here. The first Update makes it absolute, and firstStep
// keeps an unforced Activate out until then. warpNumber is left as it is.
int CWarpPt::Init() {
    CCharMgr::Reset();
    started = 0;
    updated = 0;
    markerAdded = 0;
    firstStep = 1;
    healCooldown = 0;
    boxMin = Vector4(-2.5f, -2.5f, -2.5f);
    boxMax = Vector4(2.5f, 2.5f, 2.5f);
    return 1;
}

void CWarpPt::SetWarpNumber(CCharMgr* point, int number) {
    if (auto* w = dynamic_cast<CWarpPt*>(point)) w->warpNumber = number;
}

int CWarpPt::Update(int argument, int phase, int fieldObject) {
    updated = 1;
    const int result = CObjCharMgr::Update(argument, phase, fieldObject);
    ArrangePassLock lock(*this);
    // Dropped onto the ground once. The bits are set whether or not the ray hit, so a point
    // without ground below keeps its height and does not search again.
    if (!(condFlags & 0x3)) {
        GameMain& gm = CurrentGameMain();
        const Vector4 p = Position();
        const uint32_t cats = ((condFlags & 0x1000) || (GetLayerFlags() & 0x800000)) ? 1117 : 1119;
        Vector4 hit;
        if (gm.HitCheck(Vector4(p.x, p.y, p.z + 0.5f), Vector4(0.0f, 0.0f, -10000.0f), &hit, nullptr, cats, nullptr))
            SetPos(p.x, p.y, hit.z);
        condFlags |= 0x3u;
    }
    // Runs after the drop, so that the box is centred on the final height. A point at x 10 covers
    // 7.5 to 12.5, both ends included. The sign of warpNumber is tested first because -1 must not
    // index the bit set.
    if (firstStep) {
        firstStep = 0;
        const Vector4 p = Position();
        boxMin = Vector4(p.x - 2.5f, p.y - 2.5f, p.z - 2.5f);
        boxMax = Vector4(p.x + 2.5f, p.y + 2.5f, p.z + 2.5f);
        GameMain& gm = CurrentGameMain();
        SetAnimeByName(warpNumber >= 0 && gm.TestBit(warpNumber) ? "ANI_STOP" : "ANI_FIRST", -1, 1);
    }
    return result;
}

int CWarpPt::Action() {
    Activate(0);
    return CObjCharMgr::Action();
}

bool CWarpPt::LeaderInside() const {
    const CGame* game = ArrangeGame();
    const CCharMgr* leader = game ? game->leader : nullptr;
    if (!leader) return false;
    const Vector4 p = const_cast<CCharMgr*>(leader)->SharedPosition();  // the leader moves on its own worker
    return p.x >= boxMin.x && p.x <= boxMax.x && p.y >= boxMin.y && p.y <= boxMax.y && p.z >= boxMin.z &&
           p.z <= boxMax.z;
}

void CWarpPt::Activate(int force) {
    // Leaving the box does not reset the cooldown, it goes on falling to 0. A leader who returns
    // after that is healed at once, hurt or not.
    if (!force && (firstStep || warppoints::FieldHeld() || !LeaderInside())) {
        if (healCooldown > 0) --healCooldown;
        return;
    }
    GameMain& gm = CurrentGameMain();
    // A hurt party waits half as long, because this step and the one below both count: 60 falls by
    // 2 a step.
    if (healCooldown > 0 && PartyHurt(gm)) --healCooldown;
    if (!force && healCooldown > 0) {
        if (healCooldown > 1) --healCooldown;
        return;
    }
    HealParty(gm);
    // The bit is set once, so the start animation plays only at the first visit, while healing and
    // flag 437 happen every time.
    if (warpNumber >= 0 && !gm.TestBit(warpNumber)) {
        gm.SetBit(warpNumber);
        SetAnimeByName("ANI_START", -1, 1);
    }
    gm.SetFlag(437, 1);
    if (!warppoints::FieldHeld()) {
        CGame* game = ArrangeGame();
        if (IsMainThread() && game && game->sound.playSe)
            game->sound.playSe(warppoints::kRestSound, 100);
        else
            PlaySE3DAt(warppoints::kRestSound, Position(), 100);
    }
}

// Looks at every party slot, not just the active ones: the actor's HP if there is one, else the
// stored HP.
bool CWarpPt::PartyHurt(GameMain& gm) {
    for (int i = 0; i < GameMain::kPartySlots; ++i) {
        if (CCharMgr* a = gm.GetPartyActor(i)) {
            if (a->hp < a->maxHp) return true;
        } else if (gm.storedStatus[i].hp < gm.storedStatus[i].maxHp) {
            return true;
        }
    }
    return false;
}

void CWarpPt::HealParty(GameMain& gm) {
    healCooldown = warppoints::kHealCooldown;
    for (int i = 0; i < GameMain::kPartySlots; ++i) {
        CCharMgr* a = gm.GetPartyActor(i);
        if (!a) {
            // Off the field: full HP and its record's ailments gone.
            gm.storedStatus[i].hp = gm.GetPartyStatus(i, 1);
            std::fill(std::begin(gm.charData[i].conditionTimers), std::end(gm.charData[i].conditionTimers), 0.0f);
            continue;
        }
        // The actor may be stepping on another worker, so it is changed under its lock.
        ArrangeChangeLock lock(*a);
        a->ChangeHP(9999.0f, 0, nullptr);
        a->ResetToWait();
        a->countdownWord = 0;  // the overhead countdown
        // State 5 goes to the parking place, and the x test below then gives it no heal effect.
        if (gm.partyState[i] == 5) a->SetPos(-100000.0f, 0.0f, 0.0f);
        if (a->Position().x >= -50000.0f && !warppoints::FieldHeld()) {
            AttackDesc d;
            d.attacker = a;
            d.effectId = warppoints::kHealEffect;
            d.targetMask = static_cast<uint8_t>((a->kind & 0x3) ? 12 : 3);
            gm.AddAttack(&d, nullptr);
        }
    }
    // Copies the healed actors into the stored status. Members without an actor are skipped there,
    // so the values written above stay.
    gm.StorePartyStatus();
}

int CWarpPt::IsMarkerPending() { return markerAdded ? 0 : 1; }

void CWarpPt::AddMapMarker() { AddFieldObjectMarker(this, 12, warpNumber, markerAdded); }

void ActivateWarpPointNear(const Vector4& p, float range) {
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || !c->IsWarpPt()) continue;
        const Vector4 q = c->Position();
        // A cube test that excludes its faces. The first match in pool order is taken, not the
        // nearest, and the search ends there.
        if (std::fabs(q.x - p.x) >= range || std::fabs(q.y - p.y) >= range || std::fabs(q.z - p.z) >= range) continue;
        if (auto* w = dynamic_cast<CWarpPt*>(c)) {
            ArrangeChangeLock lock(*w);
            w->Activate(1);
        }
        return;
    }
}

