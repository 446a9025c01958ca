#include "tools/fieldrun_levers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/toolargs.h"
#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/objects/boxp.h"
#include "field/objects/lever.h"
#include "field/objects/memorypt.h"
#include "field/objects/warppt.h"

namespace fieldrun_levers {

const char* const kDirections[4] = {"-y", "+y", "-x", "+x"};

void PrintPartyHp(CGame& game, const char* head) {
    GameMain* gm = game.gameMain;
    std::printf("  %s:", head);
    for (int s = 0; gm && s < GameMain::kActiveSlots; ++s) {
        const int c = gm->activeSlots[s];
        CCharMgr* a = c >= 0 && c < GameMain::kPartySlots ? gm->GetPartyActor(c) : nullptr;
        if (a) std::printf(" %s %.0f/%.0f", a->placeName, a->hp.load(), a->maxHp);
    }
    std::printf("\n");
}

float LeaderDistance(CGame& game, CCharMgr& c) {
    if (!game.leader) return -1.0f;
    const Vector4 p = c.Position(), q = game.leader->Position();
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
}

}  // namespace fieldrun_levers

MechanismWatch::Seen& MechanismWatch::Find(const void* object, int32_t a, int32_t b) {
    for (Seen& s : seen_)
        if (s.object == object) return s;
    seen_.push_back({object, a, b});
    return seen_.back();
}

void MechanismWatch::Frame(CGame& game) {
    GameMain* gm = game.gameMain;
    if (!gm) return;
    // A new map's objects may reuse the old ones' memory.
    if (gm->mapChange.changes != mapChanges_) seen_.clear();
    mapChanges_ = gm->mapChange.changes;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c) continue;
        if (auto* lever = dynamic_cast<CLever*>(c)) {
            Seen& s = Find(c, lever->LeverState(), 0);
            if (s.a != lever->LeverState())
                std::printf("  lever %s: %s, HP %.0f/%.0f\n", c->placeName, lever->LeverState() ? "on" : "off", c->hp.load(),
                            c->maxHp);
            s.a = lever->LeverState();
        } else if (auto* box = dynamic_cast<CBoxP*>(c)) {
            Seen& s = Find(c, box->pushState, 0);
            const Vector4 p = c->Position();
            if (s.a == 0 && box->pushState == 1)
                std::printf("  push box %s: slides toward %s\n", c->placeName,
                            fieldrun_levers::kDirections[box->direction & 3]);
            else if (s.a == 1 && box->pushState == 0)
                std::printf("  push box %s: rests at (%.2f, %.2f, %.2f)\n", c->placeName, p.x, p.y, p.z);
            s.a = box->pushState;
        } else if (auto* warp = dynamic_cast<CWarpPt*>(c)) {
            const int known = warp->warpNumber >= 0 && gm->TestBit(warp->warpNumber) ? 1 : 0;
            Seen& s = Find(c, warp->healCooldown, known);
            if (warp->healCooldown > s.a) {
                char head[96];
                std::snprintf(head, sizeof head, "warp point %s: heals the party (cooldown %d)", c->placeName,
                              warp->healCooldown);
                fieldrun_levers::PrintPartyHp(game, head);
            }
            if (known && !s.b)
                std::printf("  warp point %s: number %d in the discovered set\n", c->placeName, warp->warpNumber);
            s.a = warp->healCooldown;
            s.b = known;
        } else if (auto* memory = dynamic_cast<CMemoryPt*>(c)) {
            Seen& s = Find(c, memory->discovered, memory->pictureTimer);
            if (memory->discovered && !s.a)
                std::printf("  memory point %s: lit, the leader %.2f away\n", c->placeName,
                            fieldrun_levers::LeaderDistance(game, *c));
            // A new entry into the radius shows a picture for 10 steps.
            const ZapLayer& flash = gm->screenFx.zap.layer2;
            if (memory->pictureTimer == 10 && s.b != 10) {
                int shown = -1;
                for (int k = 0; k < memory->pictureCount; ++k)
                    if (memory->pictures[k] == flash.flashImage) shown = k;
                std::printf("  memory point %s: flashes picture %d of %d, the leader %.2f away (zap strength %.2f)\n",
                            c->placeName, shown, memory->pictureCount, fieldrun_levers::LeaderDistance(game, *c),
                            flash.strength);
            }
            s.a = memory->discovered;
            s.b = memory->pictureTimer;
        }
    }
}

bool ParsePartyHurts(const std::string& text, std::vector<PartyHurt>* out) {
    return EachListItem(text, [out](const std::string& one) {
        PartyHurt h;
        char tail = 0;
        // "F:all": every member falls.
        if (std::sscanf(one.c_str(), "%d:all%c", &h.frame, &tail) == 1 && h.frame >= 0 &&
            one.size() > 4 && one.compare(one.size() - 4, 4, ":all") == 0) {
            h.amount = HUGE_VALF;
            out->push_back(h);
            return true;
        }
        if (std::sscanf(one.c_str(), "%d:%f%c", &h.frame, &h.amount, &tail) != 2 || h.frame < 0 ||
            !std::isfinite(h.amount) || h.amount <= 0.0f)
            return false;
        out->push_back(h);
        return true;
    });
}

void FillPartyHp(CGame& game) {
    GameMain* gm = game.gameMain;
    if (!gm) return;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        const int c = gm->activeSlots[s];
        if (CCharMgr* a = c >= 0 && c < GameMain::kPartySlots ? gm->GetPartyActor(c) : nullptr)
            if (a->hp >= 1.0f) a->hp = a->maxHp;
    }
}

void HurtParty(CGame& game, float amount) {
    GameMain* gm = game.gameMain;
    if (!gm) return;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        const int c = gm->activeSlots[s];
        if (CCharMgr* a = c >= 0 && c < GameMain::kPartySlots ? gm->GetPartyActor(c) : nullptr) {
            if (std::isinf(amount)) a->hpBonus = 0.0f;
            a->hp = std::isinf(amount) ? 0.0f : std::fmax(1.0f, a->hp - amount);
        }
    }
    fieldrun_levers::PrintPartyHp(game, "party hurt");
}
