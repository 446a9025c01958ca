// Field object, event area and harvesting commands: doors, levers, memory
// points, trigger volumes by name, event marks, group-object destruction, the
// button-mash gauge, time-shift zones, scripted damage and the two harvests.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/math_vector.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/groupobjects.h"
#include "field/objects/eventchrmgr.h"
#include "field/objects/hagitoriobj.h"
#include "field/objects/lever.h"
#include "field/objects/memorypt.h"
#include "field/objects/objdoor.h"
#include "field/partydata.h"
#include "field/ui/worldpopups.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/scrcmd_util.h"

namespace scrcmd_fieldobj {

using scrcmd::kPi;

constexpr int32_t kKindMonster = 0x4;
constexpr int32_t kKindObject = 0x8;
constexpr int32_t kKindEventArea = 0x7F00;
constexpr int32_t kTypeHarvestPoint = 0x108;
constexpr float kFarSq = 99999.0f;  // a squared ground distance
constexpr int kHarvestSound = 10;
constexpr uint32_t kStopDamage = 0x1;

// Every placed object of the kind mask placed under that name, in placement order.
template <class F>
void ForEachNamed(const char* name, int32_t kindMask, F f) {
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (o && (o->kind & kindMask) && std::strcmp(o->placeName, name) == 0) f(o);
    }
}

float GroundDistSq(const Vector4& a, const Vector4& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// The nearest object on the ground plane that passes the test; on equal
// distances the earlier one stays, and nothing at 99999 or beyond is taken.
template <class Pred>
CCharMgr* NearestOnGround(const Vector4& from, Pred accept) {
    CCharMgr* best = nullptr;
    float bestSq = kFarSq;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || !accept(c)) continue;
        const float d = GroundDistSq(from, c->Position());
        if (d < bestSq) {
            best = c;
            bestSq = d;
        }
    }
    return best;
}

// The label rising from the leader naming the item (rare: the "RARE!" style),
// when the item table knows it.
void ShowHarvestBalloon(GameMain& gm, int item, bool rare) {
    const auto* row = static_cast<const ItemData*>(gm.GetItemData(item));
    CCharMgr* leader = gm.GetLeader();
    if (!row || !leader) return;
    char text[96];
    std::snprintf(text, sizeof text, "#%dI%s", row->icon, row->name ? row->name : "");
    WorldPopups::AttachBalloon(4, leader, text, rare ? "1" : nullptr, nullptr, 15);
}

// Turns the harvester toward the point, at most ten turn steps at once.
void TurnToward(CCharMgr* chr, const Vector4& at) {
    const Vector4 p = chr->Position();
    float diff = AngleOf(at.x - p.x, at.y - p.y) + kPi - chr->targetFacing;
    constexpr float kTurn = 2.0f * kPi;
    while (diff > kPi) diff -= kTurn;
    while (diff < -kPi) diff += kTurn;
    const float limit = 10.0f * chr->rSpd;
    if (std::fabs(diff) > limit) diff = diff < 0.0f ? -limit : limit;
    chr->targetFacing += diff;
}

// The harvester's rare-item bonus: a party member's equipment value, else 0.
int HarvestBonus(GameMain& gm, CCharMgr* chr) {
    const int member = gm.GetPartyIndexOfActor(chr);
    if (!IsPartyCharacter(member)) return 0;
    return gm.charData[member].params.Get(kParamRareItem);
}

// The door a character argument names, when it is one.
CObjDoor* DoorOf(CCharMgr* chr) { return chr && chr->IsDoor() ? dynamic_cast<CObjDoor*>(chr) : nullptr; }

// The door's lock word changes under its lock, as its own step reads it.
void SetDoorLock(CObjDoor& door, int value) {
    ArrangeChangeLock hold(door);
    door.lock = static_cast<int16_t>(value);
}

}  // namespace scrcmd_fieldobj

// The rare rate of a harvest point after the harvester's bonus; rates above
// 100 are reported and taken as 100, a rate of 0 gets no bonus.
int ScrHarvestRareRate(int rate, int bonus) {
    if (rate <= 0) return rate;
    if (rate > 100) {
        plat::Alert("剥ぎ取りポイントのレア確率数値が変だ。１００％超えてる。\n");
        rate = 100;
    }
    const int up = (rate * bonus) / 50, room = ((100 - rate) * bonus) / 100;
    return rate + (up < room ? up : room);
}

namespace sfo = scrcmd_fieldobj;

SCR_HANDLER(Hagitori) {
    (void)func, (void)args;
    GameMain& gm = CurrentGameMain();
    CCharMgr* harvester = self ? self : gm.GetLeader();
    if (!harvester) return scrcmd::Finish(done, state, next);
    CCharMgr* body = sfo::NearestOnGround(harvester->Position(), [](CCharMgr* c) {
        return (c->kind & sfo::kKindMonster) && c->hp < 1.0f && c->harvest.corpseTimer != 0.0f;
    });
    if (!body || body->harvest.count < 1) return scrcmd::Finish(done, state, next);

    sfo::TurnToward(harvester, body->Position());
    harvester->SetAnimeByName("ANI_HAGIHAGI", -1, 1);
    int item = -1;
    bool rare = false;
    if (plat::Rand() % 1000 < body->harvest.rareChance) {
        item = body->harvest.rareItem;
        rare = true;
    } else if (plat::Rand() % 1000 < body->harvest.normalChance) {
        item = body->harvest.normalItem;
    }
    if (item >= 0) {
        gm.AddItem(item);
        sfo::ShowHarvestBalloon(gm, item, rare);
        gm.PlaySE3DAt(sfo::kHarvestSound, body->Position());
    }
    body->harvest.count = 0;
    body->harvest.corpseTimer = 9999.0f;
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(Hagitori2) {
    (void)func, (void)args;
    GameMain& gm = CurrentGameMain();
    CCharMgr* harvester = self ? self : gm.GetLeader();
    if (!harvester) return scrcmd::Finish(done, state, next);
    CCharMgr* found = sfo::NearestOnGround(harvester->Position(), [](CCharMgr* c) {
        return (c->kind & sfo::kKindObject) && c->hp >= 1.0f && c->typeCode == sfo::kTypeHarvestPoint;
    });
    auto* point = dynamic_cast<CHagitoriObj_BreakVer*>(found);
    if (!point) return scrcmd::Finish(done, state, next);

    int item = point->normalItem;
    const int rate = ScrHarvestRareRate(point->rareRate, sfo::HarvestBonus(gm, harvester));
    const bool rare = plat::Rand() % 100 < rate;
    if (rare) item = point->rareItem;
    // The uses live in the low byte of the point's flag word when it has one.
    const bool inFlag = point->flagIndex >= 0;
    const int32_t word = inFlag ? gm.GetFlag(point->flagIndex) : 0;
    const int uses = inFlag ? (word & 0xFF) : point->uses;
    if (uses == 0) return scrcmd::Finish(done, state, next);
    if (inFlag)
        gm.SetFlag(point->flagIndex, (word & ~0xFF) | (uses - 1));
    else
        point->uses = static_cast<uint8_t>(uses - 1);
    sfo::ShowHarvestBalloon(gm, item, rare);
    gm.AddItem(item);
    gm.PlaySE3DAt(sfo::kHarvestSound, point->Position());
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(EventAreaEnable) {
    (void)func, (void)self;
    const int32_t disabled = scrcmd::Int(args[1]) == 0 ? 1 : 0;
    sfo::ForEachNamed(args[0].text, sfo::kKindEventArea, [disabled](CArrangeBase* o) {
        static_cast<CEventChrMgr*>(o)->disabled.store(disabled, std::memory_order_relaxed);
    });
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(DestroyObj) {
    (void)func, (void)self;
    const Vector4 at(scrcmd::Float(args[0]), scrcmd::Float(args[1]), scrcmd::Float(args[2]));
    // Every group, not only the breakable ones, by a sphere.
    DestroyGroupObjectUnits(at, scrcmd::Float(args[3]), scrcmd::Int(args[4]), 0, 0);
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(SetEventParam) {
    (void)func, (void)self;
    float p[6];
    for (int k = 0; k < 6; ++k) p[k] = scrcmd::Float(args[1 + k]);
    sfo::ForEachNamed(args[0].text, sfo::kKindEventArea, [&p](CArrangeBase* o) {
        static_cast<CEventChrMgr*>(o)->SetShape(p[0], p[1], p[2], p[3], p[4], p[5], 0.0f, 0.0f, 0.0f);
    });
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(SetEventNPC) {
    (void)func;
    CCharMgr* chr = scrcmd::Chr(args[0], self);
    if (!chr) return scrcmd::Finish(done, state, next);
    const int show = scrcmd::Int(args[1]);
    if (show == -1) {
        for (CharMarkRecord& m : chr->markRecords) m = CharMarkRecord{0, 0, 0};
        return scrcmd::Finish(done, state, next);
    }
    for (CharMarkRecord& m : chr->markRecords) {
        if (m.showFlag != 0) continue;
        m = CharMarkRecord{show == 0 ? -1 : show, scrcmd::Int(args[2]), scrcmd::Int(args[3])};
        break;
    }
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(EventAttack) {
    (void)func, (void)self;
    CurrentGameMain().eventAttackGauge.Start(scrcmd::Int(args[1]), scrcmd::Int(args[0]), scrcmd::Int(args[2]),
                                             scrcmd::Int(args[3]), scrcmd::Int(args[4]));
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(EventDamage) {
    (void)func;
    CCharMgr* chr = scrcmd::Chr(args[0], self);
    if (!chr) return scrcmd::Finish(done, state, next);
    const Vector4 at = chr->Position();
    // Script damage lands even while the stop flag holds the field's hits.
    CGame* game = CurrentGame();
    const uint32_t held =
        (game ? game->fieldFlags.load(std::memory_order_relaxed) : GameFieldFlags().load(std::memory_order_relaxed)) & sfo::kStopDamage;
    if (game) game->fieldFlags &= ~sfo::kStopDamage;
    GameFieldFlags().fetch_and(~sfo::kStopDamage, std::memory_order_relaxed);
    chr->ApplyDamage(at, at, scrcmd::Float(args[1]), -1, 0);
    if (held) {
        if (game) game->fieldFlags |= held;
        GameFieldFlags().fetch_or(held, std::memory_order_relaxed);
    }
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(EvTimeShift) {
    (void)func, (void)self;
    SetTimeShiftZoneActive(scrcmd::Int(args[0]), scrcmd::Int(args[1]));
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(SetLeverState) {
    (void)func, (void)self;
    CLever::SetStateByName(args[0].text, scrcmd::Int(args[1]));
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(SetLeverNotChange) {
    (void)func, (void)self;
    CLever::SetNotChangeByName(args[0].text, scrcmd::Int(args[1]));
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(DiscoverMemory) {
    (void)func;
    CCharMgr* chr = scrcmd::Chr(args[0], self);
    if (chr && chr->IsMemoryPt())
        if (auto* point = dynamic_cast<CMemoryPt*>(chr)) point->SetDiscovered();
    return scrcmd::Finish(done, state, next);
}

// The script's door operations run forced (no key, message or label) with
// the lock lifted; the lock then takes the script's value.
SCR_HANDLER(DoorOpen) {
    (void)func;
    if (CObjDoor* door = sfo::DoorOf(scrcmd::Chr(args[0], self))) {
        sfo::SetDoorLock(*door, 0);
        if (scrcmd::Int(args[1]))
            CObjDoor::Open(door, 1);
        else
            UseKeyOnDoor(door, 1);
        sfo::SetDoorLock(*door, scrcmd::Int(args[2]));
    }
    return scrcmd::Finish(done, state, next);
}

SCR_HANDLER(DoorClose) {
    (void)func;
    if (CObjDoor* door = sfo::DoorOf(scrcmd::Chr(args[0], self))) {
        sfo::SetDoorLock(*door, 0);
        if (scrcmd::Int(args[1]))
            CObjDoor::CloseAtOnce(door, 1);
        else
            CObjDoor::Close(door, 1);
        sfo::SetDoorLock(*door, scrcmd::Int(args[2]));
    }
    return scrcmd::Finish(done, state, next);
}
