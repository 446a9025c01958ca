// The swimming boss: its two forms, the grab at its eye, the current, the
// minions of the first form and the gimmick of the second.
//
// The party members it holds, throws and pulls step on other workers: their
// positions and motions change through ChangeCharacter (at once outside a
// pass, else after it) and the pulls through their queued displacement.
#include "actor/monster/bossb001.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/crosschange.h"
#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "field/objects/subatari.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "field/objects/subatari.h"
#include "field/registry.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {
// Runs one boss in two forms, told apart by character variable 33, which SecondForm() reads afresh
// on each call. The first form circles kSwimCentre, follows the leader's depth, pushes the party
// with a current and hands over to a map event at half HP. The second form sits at one of two
// anchors and picks weighted options in PlanCombo(). Act() then reacts to stages of the playing
// clip, filling held[] on a grab and emptying it on a throw. Update() keeps held members at the
// eye, eases the boss to its anchor in a swoon and steers the camera.
constexpr float kPiB001 = 3.1415927f;
constexpr float kTwoPiB001 = 6.2831855f;
constexpr float kDegB001 = 57.29578f;

// Clips that were not found have the id -1; the test keeps them from matching when no clip plays.
bool PlaysB001(CCharMgr* c, int32_t id) { return id >= 0 && c->GetAnime(-1) == id; }

// The range includes minus half a turn but not plus half a turn, so an input of exactly kPiB001
// comes back negative. Swoon() and the camera rely on this to turn the short way.
float WrapB001(float a) {
    while (a >= kPiB001) a -= kTwoPiB001;
    while (a < -kPiB001) a += kTwoPiB001;
    return a;
}

// Height is left out and the result is squared, so callers compare with squares: 144 means 12
// units.
float FlatSqB001(const Vector4& a, const Vector4& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// (0, -1, 0) turned by -yaw: the way a body of that yaw faces.
Vector4 AheadB001(float yaw) {
    Vector4 d(0.0f, -1.0f, 0.0f);
    d.RotateZ(-yaw);
    return d;
}

// The bearing of p around the swim centre: the turn that points (0, -1, 0)
// from the centre at p, as the current and the minions' revival measure it.
float BearingAroundB001(const Vector4& p) {
    return kPiB001 - AngleOf(p.x - CMonsB001::kSwimCentre.x, p.y - CMonsB001::kSwimCentre.y);
}

struct BossB001Option {
    int32_t weight, action, cooldown;
};
// The index, not the action number, is what bossTimers, lastOption and OptionWeights() use. Index
// 2, for instance, is action 3 with weight 400 and cooldown 600.
constexpr BossB001Option kB001Options[CMonsB001::kOptions] = {{100, 25, 1200}, {100, 26, 0},  {400, 3, 600},
                                                          {400, 4, 300},   {100, 5, 900},  {200, 6, 1200},
                                                          {100, 7, 1800},  {300, 8, 3600}};
}  // namespace

// The first form swims round kSwimCentre. kAnchorGoal is the point both anchors look towards; the
// direction from an anchor to it is the second form's forward direction.
const Vector4 CMonsB001::kSwimCentre(-350.93f, 530.03f, -58.93f);
const Vector4 CMonsB001::kAnchorGoal(-335.43f, 615.66f, -38.97f);

// Entries stay null for an empty slot, a member number outside the table or a missing game, so
// callers test each one. The index is the slot, which lets held[k] be compared with the member in
// slot k.
void CMonsB001::PartyBySlot(CCharMgr* out[4]) {
    std::fill(out, out + 4, nullptr);
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!gm || !game) return;
    for (int k = 0; k < 4; ++k) {
        const int32_t member = gm->activeSlots[k];
        if (member >= 0 && member < static_cast<int32_t>(std::size(game->tables.party)))
            out[k] = game->tables.party[member].actor;
    }
}

bool CMonsB001::SecondForm() {
    ScrValue v;
    GetChrVar(v, 33);
    return (v.IsFloat() ? RoundToInt(v.f) : v.i) != 0;
}

void CMonsB001::SetVar34(int32_t value) {
    ScrValue v;
    v.SetInt(value);
    SetChrVar(v, 34);
}

// Without the eye node the boss's own position stands in, so grabbing and holding still have a
// point to work from.
Vector4 CMonsB001::EyePos() { return eyeNode ? eyeNode->m_world.CopyTranslation() : Position(); }

// == Life cycle ==

void CMonsB001::RewriteParts() {
    // The set's sub-hit definitions are shared by every boss of the set:
    // the second form sets its parts up from copies.
    ObjSetLibrary* lib = ObjSets();
    // Kinds 47 to 50 map to table entries 0 to 3 and other kinds are passed over. Kind 49 becomes
    // k = 2: 500 HP, defense 0 and flag 0x8 cleared. The first two kinds get a huge defense
    // instead.
    for (int i = 0; lib && partList && i < partCount; ++i) {
        const SSubAtariSet* e = nullptr;
        lib->GetSubAtari(objSetId, i, &e);
        CSubAtari* part = partList[i];
        if (!e || !part || e->kind < 47 || e->kind > 50) continue;
        SSubAtariSet copy = *e;
        static constexpr int32_t kHp[4] = {30, 30, 500, 50};
        static constexpr float kGuard[4] = {999999.0f, 999999.0f, 0.0f, 0.0f};
        const int k = e->kind - 47;
        copy.hp = kHp[k];
        copy.hpMode = 1;
        if (e->kind >= 49) copy.flags &= ~0x8;
        InitSubAtari(part, &copy, 0);
        part->defense = kGuard[k];
    }
    // Setting the parts up again may come after OnInit() has closed the gimmick, so the feeler
    // part is switched off once more. Its index must already have been found by
    // FindSecondFormParts().
    if (feelerPartIndex >= 0) SetPartHitEnabled(feelerPartIndex, 0);
}

// Stores the indices that SetGimmick() and the damage clips use later. If a kind occurs twice the
// later part wins.
void CMonsB001::FindSecondFormParts() {
    ObjSetLibrary* lib = ObjSets();
    for (int i = 0; lib && partList && i < partCount; ++i) {
        const SSubAtariSet* e = nullptr;
        lib->GetSubAtari(objSetId, i, &e);
        if (!e || !partList[i]) continue;
        if (e->kind == 47) eyePartIndex = i;
        if (e->kind == 49) bodyPartIndex = i;
        if (e->kind == 50) feelerPartIndex = i;
    }
}

void CMonsB001::OnInit() {
    thinkDelay = thinkDelayReload = 90;
    defaultMoveOrder = 2;
    const ObjSetLibrary* lib = ObjSets();
    auto find = [&](const char* n) { return lib ? lib->FindAnime(objSetId, n) : -1; };
    dashAnime = find("ANI_SWIM_DASH");
    atk1Anime = find("ANI_ATK1"), atk2Anime = find("ANI_ATK2"), atk4Anime = find("ANI_ATK4");
    atk4bAnime = find("ANI_ATK4B"), atk8Anime = find("ANI_ATK8"), atk8_3Anime = find("ANI_ATK8_3");
    const char* uni[4] = {"ANI_UNI1", "ANI_UNI2", "ANI_UNI3", "ANI_UNI4"};
    for (int i = 0; i < 4; ++i) uniAnimes[i] = find(uni[i]);
    scaleXY = scaleZ = 1.0f;
    ailmentImmune = 0xFFFFFFFFu;
    auto node = [&](const char* n) { return modelRoot ? modelRoot->FindNode(n) : nullptr; };
    layer2Node = node("b001:Layer2");
    feelerNode = node("Bone_feeler05");
    feelerRootNode = node("Bone_feeler_root");
    eyeNode = node("Bone_eye");
    anchors[0] = Vector4(-329.71f, 618.79f, -39.18f);
    anchors[1] = Vector4(-341.15f, 612.53f, -39.18f);
    // No option has run yet, so OptionWeights() has none to bar as a repeat.
    lastOption = -1;
    leftFirstForm = 0;
    // Holds back option 7, the change of anchor, from the start: a timer above zero sets its
    // weight to zero.
    bossTimers[7] = 3600;
    // The form is settled here once for the setup: the second starts at full HP with its parts
    // rewritten, the first notes formHP and looks up only the body and feeler parts.
    if (SecondForm()) {
        TraceBoss("second form");
        hp = maxHp;
        SetVar34(1);
        for (int k = 0; k < 8; ++k) SetAtaListValue(-1, k, 1.0f);
        FindSecondFormParts();
        // The parts are placed objects that other characters' steps look
        // over on their workers (their kind, their HP): rewritten once the
        // pass is over.
        ChangeAfterPass(this, [this] {
            RewriteParts();
            SetPartNoRecoil(-1, 1);
        });
        // Changed directly, unlike the parts above, because these are the boss's own flags.
        stateFlags &= ~0x4022u;
        stateFlags |= 0x1000u;
        SetGimmick(false);
    } else {
        // Update() measures half HP against this stored value when it decides that the first form
        // leaves.
        formHP = maxHp;
        SetVar34(0);
        for (int k = 0; k < 8; ++k) SetAtaListValue(-1, k, -100000.0f);
        ObjSetLibrary* l = ObjSets();
        for (int i = 0; l && i < partCount; ++i) {
            const SSubAtariSet* e = nullptr;
            l->GetSubAtari(objSetId, i, &e);
            if (e && e->kind == 49) bodyPartIndex = i;
            if (e && e->kind == 50) feelerPartIndex = i;
        }
    }
    if (CGame* game = ArrangeGame()) {
        game->currentBoss = this;
        game->bossGaugeLayers = 1;
    }
}

int CMonsB001::Action() {
    // Development key: right Ctrl + P halves the HP.
    if (devkeys::Down(devkeys::kRightCtrl) && devkeys::Pressed(devkeys::kP)) hp = maxHp * 0.5f - 1.0f;
    // Left at half HP: the map event brings the second form.
    if (!initDone && !SecondForm() && hp < maxHp * 0.5f) {
        // Update() has cleared initDone by then. The queue is emptied and the base action skipped,
        // so no further attack starts before the second form.
        ClearCombo();
        ResetToWait();
        return 0;
    }
    return CBossSAI::Action();
}

int CMonsB001::IsExtraMoveAnime() {
    const int32_t a = GetAnime(-1);
    return a >= 0 && (a == dashAnime || a == atk1Anime || a == atk8Anime || a == atk8_3Anime);
}

// held[] keeps plain pointers, so a character going away must be taken out before HoldMembers() or
// a throw uses it again. The base class then drops its own references.
void CMonsB001::ForgetRefsTo(CArrangeBase* object) {
    for (CCharMgr*& h : held)
        if (h == object) h = nullptr;
    CCharMgr::ForgetRefsTo(object);
}

// Held members are let go only once the death clip is playing; calls before that just pass on to
// DefeatHitsOff().
int CMonsB001::OnDefeat(int argument) {
    if (aniDead >= 0 && GetAnime(-1) == aniDead) {
        for (CCharMgr*& h : held) {
            if (!h) continue;
            // The pointer is copied because the change may run later, after the slot behind h has
            // been cleared.
            CCharMgr* m = h;
            ChangeCharacter(*m, [m] {
                if (auto* p = dynamic_cast<CPlayer*>(m)) p->ReleaseFromCarrier();
                m->SetAnimeByName("ANI_WAIT", -1, 1);
                m->scaleXY = m->scaleZ = 1.0f;
            });
            h = nullptr;
        }
        holding = 0;
        if (gimmickOpen) SetGimmick(false);
    }
    // The current boss and the camera are not let go here.
    return DefeatHitsOff(argument);
}

// == Gimmick and damage clips ==

void CMonsB001::PlayPartDamageClip(CObj* node, int32_t part, const char* a, const char* b) {
    // An unfound part has a negative index and is turned away here. Flag 0x2 asks for the clip and
    // is cleared afterwards, so one hit plays one clip; the two names are picked with even odds.
    if (part < 0 || part >= partCount) return;
    CSubAtari* p = GetPart(part);
    if (!p || !(p->GetLayerFlags() & 0x2)) return;
    CBossSAI_C::QueueNodeClip(node, (plat::Rand() & 1) ? a : b, 0);
    p->ClearLayerFlags(-1, 0x2);
}

// Swaps which parts can be hit: open enables the feeler part and disables body and eye, closed
// does the reverse. The map node that plays the clip depends on anchorSide, and a missing map or
// node skips only the animation.
void CMonsB001::SetGimmick(bool open) {
    GameMain* gm = ArrangeGameMain();
    CObj* map = gm && gm->mapScene && gm->mapScene->modelCount > 0 ? gm->mapScene->models[0] : nullptr;
    CObj* node = map ? map->FindNode(anchorSide == 1 ? "bossatari2_null" : "bossatari1_null") : nullptr;
    if (feelerPartIndex >= 0) SetPartHitEnabled(feelerPartIndex, open ? 1 : 0);
    if (bodyPartIndex >= 0) SetPartHitEnabled(bodyPartIndex, open ? 0 : 1);
    if (eyePartIndex >= 0) SetPartHitEnabled(eyePartIndex, open ? 0 : 1);
    if (node) {
        const CGame* game = ArrangeGame();
        node->QueueAnimClip(open ? "open" : "close", static_cast<int>(game ? game->stepCounter : 0), 0);
    }
    gimmickOpen = open ? 1 : 0;
}

// == Act ==

int CMonsB001::Act() {
    // Development keys (gated): P halves the HP, O stuns.
    if (devkeys::Pressed(devkeys::kP)) hp = maxHp * 0.5f - 1.0f;
    if (devkeys::Pressed(devkeys::kO)) AddStunSaturating(this, 999999999);
    int32_t& pv = layers[0].processValue;
    // After more than 150 calls in this clip a roll decides: 300 of 1000 values play ANI_UNI1C,
    // the other 700 start the throw with act 2.
    if (PlaysB001(this, uniAnimes[0])) {
        if (++uni1Timer > 150) {
            uni1Timer = 0;
            if (plat::Rand() % 1000 > 699) {
                SetAnimeByName("ANI_UNI1C", -1, 1);
            } else {
                SetAnimeByName("ANI_ATK2", -1, 1);
                ExecAct(2, 0, 0, 0, 0, 0, 0);
            }
            attackFlag = 2;
        }
    }
    // The clip signals its moment with 100; writing 101 makes the grab happen once per signal. The
    // blocks below use the same handshake with other numbers.
    if (PlaysB001(this, uniAnimes[1]) && pv == 100) {
        pv = 101;
        CCharMgr* party[4];
        PartyBySlot(party);
        const Vector4 eye = EyePos();
        for (int k = 0; k < 4; ++k) {
            CCharMgr* m = party[k];
            // Members in empty slots, with status 2 below 1, with time left on GetMutekiTime() or
            // with flag 0x8 are left alone.
            if (!m || m->GetStatus(2) < 1.0f || m->GetMutekiTime() != 0 || (m->stateFlags & 0x8)) continue;
            const Vector4 p = m->SharedPosition();
            const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
            // Reach is 4 units from the eye, height included. Several members can be caught in the
            // same step.
            if (dx * dx + dy * dy + dz * dz > 16.0f) continue;
            if (!holding) TraceBoss("grab %d", ++grabs);
            // The slot is filled at once, while the member itself is changed through
            // ChangeCharacter(), since it may be stepping on another worker.
            held[k] = m;
            holding = 1;
            ChangeCharacter(*m, [m, this] {
                if (auto* pl = dynamic_cast<CPlayer*>(m)) pl->SeizeBy(this, 1000000.0f);
                m->ResetMoveVec(1);
            });
        }
    }
    if (PlaysB001(this, atk2Anime) && pv == 100) {
        pv = 101;
        const Vector4 d = AheadB001(aimActive ? aimFacing : facing);
        const Vector4 eye = EyePos();
        // Half a turn from the boss's facing, so the thrown members look back at it.
        const float turned = facing + kPiB001;
        for (CCharMgr*& h : held) {
            if (!h) continue;
            CCharMgr* m = h;
            // Everything is captured by value because the change may run after this call. The
            // member is moved first, since the damage uses its new position; that damage is a
            // tenth of its status 1.
            ChangeCharacter(*m, [m, d, eye, turned] {
                m->SetPosVec(Vector4(eye.x + 2.0f * d.x, eye.y + 2.0f * d.y, eye.z + 2.0f * d.z));
                if (auto* pl = dynamic_cast<CPlayer*>(m)) pl->ReleaseFromCarrier();
                m->onGround = 0;
                m->facing = m->aimFacing = turned;
                const Vector4 at = m->Position();
                m->ApplyDamage(at, at, m->GetStatus(1) * 0.1f, 2, 0);
                m->forceVec = Vector4(m->forceVec.x + d.x, m->forceVec.y + d.y, m->forceVec.z + d.z);
            });
            h = nullptr;
        }
        holding = 0;
    }
    // The mask keeps the index at 0 or 1 whatever anchorSide holds.
    const Vector4& anchor = anchors[anchorSide & 1];
    if ((PlaysB001(this, atk4Anime) || PlaysB001(this, atk4bAnime)) && pv == 2) {
        aimMode = 3;
        aimTimer = 99999;
        Vector4 dir(kAnchorGoal.x - anchor.x, kAnchorGoal.y - anchor.y, 0.0f);
        const float n = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        if (n > 0.0f) SetMoveVec(dir.x / n, dir.y / n, 0.0f);
        pv = 3;
    }
    // Stage 2 sets grabState, which turns the second form's camera towards the leader; stage 4
    // switches the anchor side. Each stage is moved on by one so that it acts once, and leaving
    // the clips drops grabState.
    if (PlaysB001(this, atk8Anime) || PlaysB001(this, atk8_3Anime)) {
        if (pv == 2) {
            grabState = 1;
            pv = 3;
        } else if (pv == 4) {
            anchorSide ^= 1;
            pv = 5;
        }
    } else {
        grabState = 0;
    }
    return 1;
}

// == Plans ==

void CMonsB001::OptionWeights(int32_t w[kOptions]) {
    // Later steps override earlier ones: range first, then timers, then the hold, then the last
    // option. Timers must follow the range step, which writes fresh weights and would otherwise
    // bring a cooling option back.
    for (int i = 0; i < kOptions; ++i) w[i] = kB001Options[i].weight;
    const Vector4& anchor = anchors[anchorSide & 1];
    const Vector4& me = Position();
    Vector4 a(kAnchorGoal.x - anchor.x, kAnchorGoal.y - anchor.y, 0.0f);
    Vector4 t(leaderOffset.x, leaderOffset.y, 0.0f);
    const float na = std::sqrt(a.x * a.x + a.y * a.y), nt = std::sqrt(t.x * t.x + t.y * t.y);
    // Cosine between the anchor's forward direction and the leader's direction; a zero-length
    // vector gives 0, which counts as not in front.
    const float u = na > 0.0f && nt > 0.0f ? (a.x * t.x + a.y * t.y) / (na * nt) : 0.0f;
    const float s = leaderDistSq2;
    (void)me;
    // Beyond 16 units or well off to the side, options 2, 3 and 5 are out and option 0 is halved.
    // Within 10 units and in front, those three are doubled.
    if (s > 256.0f || u < 0.2f) {
        w[2] = w[3] = w[5] = 0;
        w[0] = 50;
    } else if (s < 100.0f) {
        w[2] = w[3] = 800;
        w[5] = 400;
    }
    for (int i = 0; i < kOptions; ++i)
        if (bossTimers[i] > 0) w[i] = 0;
    if (holding) {
        CCharMgr* party[4];
        PartyBySlot(party);
        // Empty slots and members with status 2 below 1 do not stand in the way of a full hold.
        // With everyone held only option 1 keeps a weight; with some still free, options 0, 2, 6
        // and 7 are dropped.
        bool allHeld = true;
        for (int k = 0; k < 4; ++k)
            if (party[k] && party[k]->GetStatus(2) >= 1.0f && held[k] != party[k]) allHeld = false;
        if (!allHeld) {
            w[0] = w[2] = w[6] = w[7] = 0;
        } else {
            for (int i = 0; i < kOptions; ++i) w[i] = 0;
            w[1] = 100;
        }
    } else {
        w[1] = 0;
    }
    // Bars the same option twice running. Done last, it can leave all weights at zero, which
    // PlanCombo() handles.
    if (lastOption >= 0 && lastOption < kOptions) w[lastOption] = 0;
}

void CMonsB001::PlanCombo() {
    const int32_t r = plat::Rand() % 1000;
    if (!SecondForm()) {
        aimMode = 0;
        aimTimer = 999999;
        defaultMoveOrder = 7;
        aiTimer = 5;
        const Vector4& me = Position();
        CCharMgr* leader = ArrangeGameMain() ? ArrangeGameMain()->GetLeader() : nullptr;
        if (!leader) return;
        const Vector4 l = leader->SharedPosition();
        // How far ahead of the boss the leader is along the swimming direction, brought into 0 to
        // one full turn by the loops below.
        float angle = BearingAroundB001(me) - BearingAroundB001(l);
        while (angle < 0.0f) angle += kTwoPiB001;
        while (angle >= kTwoPiB001) angle -= kTwoPiB001;
        // Within 0.75 radians, with the timer at zero, one plan in ten bites. More than a sixth of
        // a turn ahead, one in two dashes. Otherwise aiTimer stays at 5.
        if (angle < 0.75f && bossTimers[0] == 0 && r < 100) {
            ExecAct(1, 0, 0, 0, 0, 0, 0);
            bossTimers[0] = 150;
            aiTimer = 999999;
            TraceBoss("bite %d", ++bites);
        } else if (angle > 1.0472f && r < 500) {
            SetAnimeByName("ANI_SWIM_DASH", -1, 1);
            aiTimer = 999999;
            TraceBoss("dash %d", ++dashes);
        }
        return;
    }
    facing = targetFacing = aimFacing;
    aiTimer = 5;
    aimMode = 0;
    aimTimer = 999999;
    // Back to the usual value; the anchor change below is the one action that sets 2.
    SetVar34(1);
    defaultMoveOrder = 2;
    walkOnly = 0;
    int32_t w[kOptions];
    OptionWeights(w);
    int32_t sum = 0;
    for (int32_t x : w) sum += x;
    // A sum of zero gives -1, which the first running total already exceeds, so option 0 runs.
    // With weights 100, 0, 800, 800, 100, 400, 100, 300 and a pick of 1000, the totals 100, 100,
    // 900, 1700 stop at option 3, which is action 4.
    const int32_t pick = sum >= 1 ? plat::Rand() % sum : -1;
    int option = 0;
    for (int32_t run = 0; option < kOptions; ++option)
        if ((run += w[option]) > pick) break;
    if (option >= kOptions) option = 0;
    // Recorded before the anchor check, so an option given up for the way back still starts its
    // cooldown and is barred from the next plan.
    lastOption = option;
    bossTimers[option] = kB001Options[option].cooldown;

    const Vector4& anchor = anchors[anchorSide & 1];
    const Vector4& me = Position();
    // One unit of flat distance is tolerated before the boss has to return.
    if (FlatSqB001(me, anchor) > 1.0f) {
        // Back to the anchor first; no option runs.
        moveOrder = 7;
        aiTimer = 99999;
        moveGoal = anchor;
        aimMode = 3;
        aimTimer = 99999;
        const Vector4 ahead = AheadB001(aimFacing);
        // A non-negative dot product means the anchor lies ahead, so the boss walks there facing
        // it. Otherwise facing is turned by half a turn while the aim keeps its direction.
        if (ahead.x * (anchor.x - me.x) + ahead.y * (anchor.y - me.y) + ahead.z * (anchor.z - me.z) >= 0.0f) {
            walkOnly = 1;
            facing = targetFacing = aimFacing;
        } else {
            walkOnly = 0;
            facing = targetFacing = aimFacing + kPiB001;
        }
        Vector4 dir(kAnchorGoal.x - anchor.x, kAnchorGoal.y - anchor.y, 0.0f);
        const float n = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        if (n > 0.0f) SetMoveVec(dir.x / n, dir.y / n, 0.0f);
        return;
    }
    const int32_t c = kB001Options[option].action;
    // Actions 3, 4, 7 and 8 need a clip, a turn or a queue of their own; the remaining ones in the
    // table go through the default case.
    switch (c) {
    case 3: {
        ExecAct(3, 0, 0, 0, 0, 0, 0);
        const int32_t q = plat::Rand() % 1000;
        // The sign of leaderBearing picks the clip pair, and q picks within it: 700 of 1000 values
        // take the C or D clip. The clip is set after ExecAct(), so this choice is the one that
        // plays.
        if (leaderBearing >= 0.0f)
            SetAnimeByName(q >= 300 ? "ANI_ATK3C" : "ANI_ATK3", -1, 1);
        else
            SetAnimeByName(q >= 300 ? "ANI_ATK3D" : "ANI_ATK3B", -1, 1);
        aimTimer = 99999, defaultMoveOrder = 3, aimMode = 2;
        break;
    }
    case 4:
        ExecAct(4, 0, 0, 0, 0, 0, 0);
        SetAnimeByName(leaderBearing >= 0.0f ? "ANI_ATK4" : "ANI_ATK4B", -1, 1);
        aimTimer = 99999, defaultMoveOrder = 3, aimMode = 2;
        break;
    case 7:
        facing = targetFacing = aimFacing + kPiB001;
        defaultMoveOrder = 1;
        moveOrder = 0;
        aimMode = 1;
        aimTimer = 999999;
        ClearCombo();
        PushCombo(54, 90, 9.0f, 180.0f, 0, 0, 0, 1);
        PushCombo(72, 0, 0, 0, 0, 0, 0, 1);
        PushCombo(7, 0, 0, 0, 0, 0, 0, 1);
        thinkDelayReload = 0;
        break;
    case 8: {
        moveOrder = 0;
        // Gives the anchor not in use: side 0 yields -1, masked to 1, and side 1 yields 0.
        const Vector4& other = anchors[(anchorSide - 1) & 1];
        moveGoal = other;
        const Vector4 v(anchor.x - kAnchorGoal.x, anchor.y - kAnchorGoal.y, anchor.z - kAnchorGoal.z);
        const float H = AngleOf(v.x, v.y) + kPiB001;
        Vector4 o(0.0f, -30.0f, 0.0f);
        o.RotateZ(kPiB001 - H);
        // q1 lies 30 units out from the other anchor in the direction the boss faces at rest, and
        // q2 half as far again, at 45. They are queued far point first, so the boss comes in
        // towards the anchor.
        const Vector4 q1(other.x + o.x, other.y + o.y, other.z + o.z);
        const Vector4 q2(q1.x + 0.5f * o.x, q1.y + 0.5f * o.y, q1.z + 0.5f * o.z);
        const float nv = std::sqrt(v.x * v.x + v.y * v.y);
        // A 35-unit vector from the current anchor towards kAnchorGoal, flattened; the zero case
        // avoids dividing by a zero length.
        const Vector4 w2 = nv > 0.0f ? Vector4(v.x / nv * -35.0f, v.y / nv * -35.0f, 0.0f) : Vector4();
        ClearCombo();
        PushCombo(47, 999, (H + kPiB001 / 2.0f) * kDegB001, 0, 0, 0, 0, 0);
        PushCombo(47, 999, H * kDegB001, 0, 0, 0, 0, 0);
        PushCombo(27, 0, 0, 0, 0, 0, 0, 1);
        PushCombo(54, 150, -34.0f, 0, 0, 0, 0, 1);
        PushCombo(43, static_cast<int16_t>(85 + plat::Rand() % 10), 0, 0, 0, 0, 0, 1);
        PushCombo(8, 0, 0, 0, 0, 0, 0, 1);
        PushCombo(55, 60, w2.x, w2.y, 0, 0, 0, 1);
        PushCombo(53, 150, q2.x, q2.y, 0, 0, 0, 1);
        PushCombo(53, 150, q1.x, q1.y, 0, 0, 0, 1);
        PushCombo(71, 0, 0, 0, 0, 0, 0, 1);
        PushCombo(28, 0, 0, 0, 0, 0, 0, 1);
        PushCombo(72, 0, 0, 0, 0, 0, 0, 0);
        thinkDelayReload = 0;
        // Stays 2 until the next second-form plan sets it back to 1.
        SetVar34(2);
        break;
    }
    default: ExecAct(static_cast<int8_t>(c), 0, 0, 0, 0, 0, 0); break;
    }
}

// == Update ==

void CMonsB001::SecondFormCamera(CCharMgr* leader) {
    // Needs a camera and a leader, otherwise the camera keeps its last settings.
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera || !leader) return;
    const Vector4 me = Position(), l = leader->SharedPosition();
    const float d = std::sqrt(FlatSqB001(me, l));
    std::lock_guard<std::mutex> lock(GameCameraLock());
    PresetCameraParams c;
    c.distance = 18.0f;
    c.perspective = 0.69813f;
    // Pitch is flat up to 10 units, rises evenly to 25 and is flat again. At 17.5 units it is
    // 0.02269 + 0.07854, about 0.101 radians.
    c.pitch = d < 10.0f ? 0.02269f : d < 25.0f ? 0.02269f + (d - 10.0f) * 0.15708f / 15.0f : 0.17977f;
    const float goal = grabState ? kPiB001 - AngleOf(l.x - me.x, l.y - me.y)
                                 : (anchorSide == 1 ? 2.0507630f : -1.09083f);
    const float yaw = gm->camera->GetYaw();
    // Covers 30 percent of the remaining angle per update. Wrapping the difference first makes the
    // camera turn the short way across the half-turn seam.
    c.yaw = yaw + 0.3f * WrapB001(goal - yaw);
    c.easeFrames = 3;
    // The focus moves from the leader towards the boss by half their distance, at most 5 units: 4
    // units at a distance of 8, 5 at a distance of 20. At zero distance it stays on the leader.
    const float k = d > 0.0f ? std::min(d / 2.0f, 5.0f) / d : 0.0f;
    cameraFocus = Vector4(l.x + (me.x - l.x) * k, l.y + (me.y - l.y) * k, l.z + 2.1f);
    c.otherPoint = &cameraFocus;
    gm->camera->SavePreset(2, 0, 0);
    gm->camera->SetBossCameraParams(c);
    if (!(leader->stateFlags & 0x4000000u)) gm->camera->belowSurface = 0;
}

void CMonsB001::FirstFormCamera(CCharMgr* leader) {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera || !leader) return;
    const Vector4 l = leader->SharedPosition();
    // The leader's depth as a fraction: 0 at -64.68 and 1 at -53.17. Pitch then runs from -0.096
    // to about 0.175 radians and lookHeight from 0.9 to 1.52.
    const float m = (l.z + 64.68f) / 11.51f;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    PresetCameraParams c;
    c.distance = 20.0f;
    c.perspective = 0.5236f;
    c.pitch = 0.27052f * m - 0.09599f;
    c.lookHeight = 0.62f * m + 0.9f;
    c.yaw = kPiB001 - AngleOf(l.x - kSwimCentre.x, l.y - kSwimCentre.y) - 1.72264f;
    c.easeFrames = 3;
    const float dx = l.x - kSwimCentre.x, dy = l.y - kSwimCentre.y;
    const float n = std::sqrt(dx * dx + dy * dy);
    const float k = n > 0.0f ? 18.1563f / n : 0.0f;
    // A point on the line from the centre through the leader, at half the leader's distance plus
    // 18.1563. A leader 20 units out puts it about 28.2 units out; one exactly at the centre puts
    // it on the centre.
    cameraFocus = Vector4((l.x + kSwimCentre.x) * 0.5f + dx * k, (l.y + kSwimCentre.y) * 0.5f + dy * k, l.z);
    c.otherPoint = &cameraFocus;
    gm->camera->SavePreset(2, 0, 0);
    gm->camera->SetBossCameraParams(c);
}

// Builds the holding flag anew from held[] on each call, so a slot cleared elsewhere ends the hold
// by itself.
void CMonsB001::HoldMembers() {
    holding = 0;
    const Vector4 eye = EyePos();
    for (int k = 0; k < 4; ++k) {
        CCharMgr* m = held[k];
        if (!m) continue;
        holding = 1;
        // Odd slots hang half a unit above the eye and even slots half a unit below.
        const Vector4 at(eye.x, eye.y, eye.z + ((k & 1) ? 0.5f : -0.5f));
        ChangeCharacter(*m, [m, at, this] {
            // HP is kept at 1 or more, so a member cannot run out of it while held. Position, clip
            // and carrier are set again on each call, undoing changes made in between.
            if (m->hp < 1.0f) m->hp = 1.0f;
            m->SetPosVec(at);
            if (!m->IsAnimeName(-1, "ANI_WAIT")) m->SetAnimeByName("ANI_WAIT", -1, 1);
            if (auto* p = dynamic_cast<CPlayer*>(m)) {
                p->carrier = this;
                p->carriedState = 1000000.0f;
            }
            m->scaleXY = m->scaleZ = 1.0f;
        });
    }
}

void CMonsB001::Swoon() {
    // With no stun time left, the gimmick is closed once and the boss is no longer drawn to its
    // anchor.
    if (stunTime <= 0.0f) {
        if (gimmickOpen) SetGimmick(false);
        return;
    }
    const Vector4& anchor = anchors[anchorSide & 1];
    const Vector4 p = Position();
    // Each call covers a tenth of the way: 10 units become 9, then 8.1. The yaw below closes in
    // the same way, along the shorter side.
    SetPos(0.9f * p.x + 0.1f * anchor.x, 0.9f * p.y + 0.1f * anchor.y, 0.9f * p.z + 0.1f * anchor.z);
    const float goal = AngleOf(kAnchorGoal.x - anchor.x, kAnchorGoal.y - anchor.y);
    const float yaw = aimFacing + 0.1f * WrapB001(goal - aimFacing);
    aimFacing = facing = targetFacing = yaw;
    if (IsAnimeName(-1, "ANI_SWOON_S")) {
        CCharMgr* party[4];
        PartyBySlot(party);
        const Vector4 me = Position();
        for (CCharMgr* m : party) {
            if (!m) continue;
            const Vector4 q = m->SharedPosition();
            const float s = FlatSqB001(q, me);
            // Only members within 12 flat units are pushed. One exactly at the boss's position has
            // no direction and would divide by zero.
            if (s >= 144.0f || s <= 0.0f) continue;
            // The push fades with distance: at 6 units it is 108 * 0.0005 = 0.054 per update, and
            // at 12 it reaches zero. The gimmick opens only after this opening clip has passed.
            const float n = std::sqrt(s), f = (144.0f - s) * 0.0005f;
            m->AddExternalDisplacement(Vector4((q.x - me.x) / n * f, (q.y - me.y) / n * f, 0.0f));
        }
    } else if (!gimmickOpen) {
        SetGimmick(true);
    }
}

void CMonsB001::FirstFormDepth(CCharMgr* leader) {
    const bool dash = PlaysB001(this, dashAnime), atk1 = PlaysB001(this, atk1Anime);
    // Other attacks keep their depth; the dash and ANI_ATK1 still follow the leader, the latter
    // with slower changes of speed.
    if (!attackFlag || dash || atk1) {
        const float rate = atk1 ? 0.01f : 0.025f;
        // The leader's height against a point 2.5 above the boss. Within half a unit the speed
        // dies away by a tenth per update; outside, it eases towards 0.3 up or down, starting at
        // 0.0075 with the usual rate.
        const float P = leader->SharedPosition().z - (Position().z + 2.5f);
        if (P > 0.5f)
            verticalSpeed = (1.0f - rate) * verticalSpeed + rate * 0.3f;
        else if (P < -0.5f)
            verticalSpeed = (1.0f - rate) * verticalSpeed - rate * 0.3f;
        else
            verticalSpeed *= 0.9f;
        Vector4 p = Position();
        p.z += verticalSpeed;
        // The swimming depth is kept between these limits, and touching one halves the speed.
        if (p.z < -65.39f || p.z > -53.17f) {
            p.z = std::clamp(p.z, -65.39f, -53.17f);
            verticalSpeed *= 0.5f;
        }
        SetPos(p.x, p.y, p.z);
    }
    // Computed from baseMaxSpeed each time, so the factor of 16 does not pile up and ends with the
    // dash.
    maxSpeed = dash ? baseMaxSpeed * 16.0f : baseMaxSpeed;
}

void CMonsB001::FirstFormMinions(CCharMgr* leader) {
    const CGame* game = ArrangeGame();
    // Runs on one step in 32, so the chance of 250 in 1000 below is drawn at that pace.
    if (!game || (game->stepCounter & 31) != 0) return;
    const Vector4 me = Position();
    const Vector4 l = leader->SharedPosition();
    const int32_t level = RoundToInt(GetStatus(0));
    // An eighth of a turn from the leader's bearing, to the opposite side from the offset that
    // Update() gives the boss's swimming goal.
    const float turn = (kPiB001 - AngleOf(l.x - kSwimCentre.x, l.y - kSwimCentre.y)) + 0.7854f;
    const bool revive = plat::Rand() % 1000 < 250;
    Vector4 at(0.0f, 15.0f + 8.0f * RandomFloat(), 0.0f);
    at.RotateZ(turn);
    at = Vector4(kSwimCentre.x + at.x, kSwimCentre.y + at.y, RandomFloat() * 7.0f - 61.0f);
    // The minions step on other workers: noted, parked and revived after the pass.
    ChangeAfterPass(nullptr, [revive, at, me, level] {
        // A revival needs at least one minion that is down or parked, and one call revives at most
        // one.
        bool noted = false;
        for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (!c || !(c->kind & 0x4) || c->typeCode != kMinionType) continue;
            // Parking puts a minion at x = -999999, so this limit recognises it on later rounds
            // and it is not parked again.
            const bool parked = c->Position().x < -20000.0f;
            if (!(c->hp < 1.0f || parked)) continue;
            noted = true;
            // A defeated minion is moved away only when its hold has run out or it is outside the
            // time window. homePos goes far off as well.
            if (!parked && (c->deathHold == 0.0f || !c->inTimeWindow)) {
                c->homePos = Vector4(-1000000.0f, 0.0f, 0.0f, 0.0f);
                c->SetPos(-999999.0f, 0.0f, 0.0f);
                c->PublishPosition();
            }
        }
        if (!noted || !revive) return;
        if (CCharMgr* m = ReviveActor(kMinionType, at, nullptr, 0)) {
            if (GameMain* gm = ArrangeGameMain()) gm->RefreshCharacterStats(m, level);
            m->moveGoal = me;
            m->SetAnimeByName("ANI_WAIT", -1, 1);
        }
    });
}

void CMonsB001::Current() {
    const Vector4 me = Position();
    // The boss's bearing round the centre. The current turns with it, so the push and the stretch
    // of water it covers travel along with the boss.
    const float B = kPiB001 - AngleOf(me.x - kSwimCentre.x, me.y - kSwimCentre.y);
    Vector4 push(0.0f, -0.15f, 0.0f);
    push.RotateZ(B - 1.916371762393851f);
    CCharMgr* party[4];
    PartyBySlot(party);
    for (CCharMgr* m : party) {
        if (!m) continue;
        const Vector4 p = m->SharedPosition();
        float q = WrapB001((kPiB001 - AngleOf(p.x - kSwimCentre.x, p.y - kSwimCentre.y)) - B);
        if (q == -kPiB001) q = kPiB001;
        const float r = std::sqrt(FlatSqB001(p, kSwimCentre));
        // Beyond 15 units the stretch shifts gradually, by 0.2 radians at most from 23 units on.
        // At 19 units the shift is 0.1.
        if (r > 15.0f) q -= 0.2f * std::min((r - 15.0f) / 8.0f, 1.0f);
        // Members from 0.41 radians on one side of the boss's bearing to 1.27 on the other are
        // pushed, each by the same vector; those outside are untouched.
        if (q >= -0.41154f && q <= 1.27409f) m->AddExternalDisplacement(push);
    }
}

int CMonsB001::Update(int argument, int phase, int fieldObject) {
    // Also the path taken once the first form has left, since it clears initDone: no camera,
    // current or minion work follows.
    if (!initDone) return CMonster::Update(argument, phase, fieldObject);
    {
        ArrangePassLock lock(*this);
        CGame* game = ArrangeGame();
        GameMain* gm = ArrangeGameMain();
        // While this field flag is set, stun and anchor side go back to their starting values and
        // the camera preset is released in place of the form's own work.
        if (game && (game->fieldFlags & 0x1)) {
            stunTime = 0.0f;
            stunValue = 0;
            anchorSide = 0;
            if (gm && gm->camera) {
                std::lock_guard<std::mutex> cam(GameCameraLock());
                gm->camera->ReleasePreset();
            }
        } else {
            PlayPartDamageClip(feelerNode, bodyPartIndex, "damage01", "damage02");
            PlayPartDamageClip(layer2Node, feelerPartIndex, "damage", "damage");
            CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
            if (SecondForm()) {
                SecondFormCamera(leader);
                // Runs ahead of Swoon(), which may move the boss, so members are placed from the
                // eye as it stood before that move.
                HoldMembers();
                Swoon();
            } else if (leader) {
                if (game && game->stepCounter % 6 == 0 && gm)
                    gm->SpawnEffect(2001015, feelerNode ? feelerNode->m_world.CopyTranslation() : Position(),
                                    Vector4(), feelerNode, this, nullptr, 0);
                FirstFormCamera(leader);
                const Vector4 me = Position();
                Vector4 goal(0.0f, -40.1563f, 0.0f);
                // A sixth of a turn ahead of its bearing: it swims round the centre.
                goal.RotateZ(BearingAroundB001(me) - 1.0472f);
                // The goal is 40 units from the centre and moves on with the boss's own bearing,
                // so it is never reached. Its height is the leader's.
                moveGoal = Vector4(kSwimCentre.x + goal.x, kSwimCentre.y + goal.y, leader->SharedPosition().z);
                FirstFormDepth(leader);
                FirstFormMinions(leader);
                Current();
                if (formHP > 0.0f && hp < formHP * 0.5f) {
                    // Half HP: the first form leaves through the map event.
                    initDone = 0;
                    // With initDone cleared above, the next Update() returns early, so this block
                    // asks for the event once. The return skips CMonster::Update() for this step.
                    leftFirstForm = 1;
                    // The label ring takes its own lock and refuses while an event runs.
                    if (game) game->RunEventByLabel("mp3312:ev_boss2ndstart", this);
                    return 0;
                }
            }
        }
    }
    return CMonster::Update(argument, phase, fieldObject);
}
