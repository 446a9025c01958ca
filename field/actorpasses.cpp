// The least stepper of the field's placed objects: the three worker passes
// of a logic step on "ArgCalcULT".
#include "field/actorpasses.h"

#include <algorithm>
#include <unordered_map>

#include "actor/arrangebase.h"
#include "actor/crosschange.h"
#include "actor/charmgr.h"
#include "actor/debris.h"
#include "actor/surroundings.h"
#include "app/game.h"
#include "field/gamemain.h"

namespace {

constexpr int kMaxOwnerDepth = 8;

bool Parked(CArrangeBase* o) { return o->GetPos()->x < -50000.0f; }

// Cuts the pool into families (an object with everything attached to it),
// owners first, and spreads the families over up to six lists.
void BuildLists(GameMain& gm, ActorPassLists& out) {
    struct Item {
        CArrangeBase* object;
        int32_t poolIndex;
        int32_t family;
        int32_t depth;
    };
    std::vector<Item> items;
    std::unordered_map<const CArrangeBase*, int32_t> families;
    const int count = ArrangePool::Count();
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o) continue;
        const CArrangeBase* root = o;
        int depth = 0;
        for (CCharMgr* c = ToCharMgr(o); c && c->ownerChar && depth < kMaxOwnerDepth; c = c->ownerChar) {
            root = c->ownerChar;
            ++depth;
        }
        auto [it, added] = families.try_emplace(root, static_cast<int32_t>(families.size()));
        items.push_back({o, i, it->second, depth});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.family != b.family ? a.family < b.family : a.depth < b.depth;
    });
    for (auto& l : out.lists) l.clear();
    const int lists = std::min<int>(ActorPassLists::kLists, std::max<int>(1, static_cast<int>(families.size())));
    out.listCount = families.empty() ? 0 : lists;
    // Whole families to the shortest list.
    size_t i = 0;
    while (i < items.size()) {
        size_t end = i;
        while (end < items.size() && items[end].family == items[i].family) ++end;
        int shortest = 0;
        for (int l = 1; l < lists; ++l)
            if (out.lists[l].size() < out.lists[shortest].size()) shortest = l;
        for (size_t k = i; k < end; ++k) out.lists[shortest].push_back({items[k].object, items[k].poolIndex});
        i = end;
    }
    for (int l = 0; l < ActorPassLists::kLists; ++l) out.jobs[l] = {&gm, l, 0};
}

int32_t DisplacementJob(void* argument) {
    const ActorPassJob& job = *static_cast<ActorPassJob*>(argument);
    for (const ActorPassEntry& e : job.gameMain->passLists.lists[job.list]) {
        CCharMgr* c = ToCharMgr(e.object);
        if (!c || Parked(c)) continue;
        {
            SpinGuard g(c->dispLock);
            c->externalVec.x += c->externalPending.x;
            c->externalVec.y += c->externalPending.y;
            c->externalVec.z += c->externalPending.z;
            c->externalPending = Vector4();
        }
        c->ApplyQueuedShoves();
    }
    return 0;
}

int32_t UpdateJob(void* argument) {
    const ActorPassJob& job = *static_cast<ActorPassJob*>(argument);
    for (const ActorPassEntry& e : job.gameMain->passLists.lists[job.list]) {
        CArrangeBase* o = e.object;
        if (Parked(o)) continue;
        const int fieldObject = (o->kind & 0x78) ? 1 : 0;
        if (fieldObject)
            if (CCharMgr* c = ToCharMgr(o)) {
                // The visibility handshake: 0x2 before every update, 0x4 once 0x2 was seen.
                if (c->aiState & 0x2) c->aiState |= 0x4;
                c->aiState |= 0x2;
            }
        if ((o->kind & 0xF0000) && !(o->kind & 0xFF))
            if (auto* item = dynamic_cast<CDebris2D*>(o)) item->CheckPickup();
        o->Update(0, job.word, fieldObject);
    }
    return 0;
}

int32_t PreCalcJob(void* argument) {
    const ActorPassJob& job = *static_cast<ActorPassJob*>(argument);
    const CGame* game = ArrangeGame();
    const uint32_t frame = game ? game->stepCounter : 0;
    for (const ActorPassEntry& e : job.gameMain->passLists.lists[job.list]) {
        CArrangeBase* o = e.object;
        if (Parked(o)) continue;
        o->PreCalc(((frame + static_cast<uint32_t>(e.poolIndex)) & 3) == 0 ? 1 : 0);
        if (CCharMgr* c = ToCharMgr(o)) {
            ArrangePassLock lock(*c);
            c->UpdateHeadLook();
        }
        o->UpdateTouchRegion();
    }
    return 0;
}

int SubmitLists(GameMain& gm, const char* name, ULTJobFunc fn, int32_t word) {
    BuildLists(gm, gm.passLists);
    for (int l = 0; l < gm.passLists.listCount; ++l) {
        gm.passLists.jobs[l].word = word;
        if (gm.passLists.lists[l].empty()) continue;
        if (gm.argCalcUlt.Submit(name, fn, &gm.passLists.jobs[l]) < 0) return 0;
    }
    return 1;
}

}  // namespace

int GameMain::SubmitArgBaseVecCalc() { return SubmitLists(*this, "ArgBaseVecCalc", DisplacementJob, 0); }
int GameMain::SubmitArgBaseCalc(int32_t word, int32_t) { return SubmitLists(*this, "ArgBaseCalc", UpdateJob, word); }
int GameMain::SubmitArgBasePreCalc() { return SubmitLists(*this, "ArgBasePreCalc", PreCalcJob, 0); }

int StartActorPasses(GameMain& gm, int workers) {
    return gm.argCalcUlt.Create("ArgCalcULT", 1024, workers == 1 ? 1 : 3, 131072, 1) == 0 ? 0 : -1;
}

int StepFieldActors(GameMain& gm, int32_t passWord) {
    if (gm.argCalcUlt.Capacity() == 0 && StartActorPasses(gm, 3) != 0) return 0;
    gm.SubmitArgBaseVecCalc();
    gm.argCalcUlt.Wait(-1, nullptr);
    PrepareDebrisStep();
    gm.SubmitArgBaseCalc(passWord, 0);
    gm.argCalcUlt.Wait(-1, nullptr);
    // Roars, blasts, lightning, pick-ups and the scripts' changes to other
    // characters reach other objects and the inventory: only now, with no
    // worker stepping one.
    ApplyQueuedAreaShocks();
    ApplyQueuedCharChanges();
    ApplyQueuedSurroundings();
    ApplyQueuedPickups();
    gm.SubmitArgBasePreCalc();
    gm.argCalcUlt.Wait(-1, nullptr);
    gm.ResolveEffectHit();
    return 1;
}
