// The field interface's operations on the field mode object: the action
// prompts, the ambient colour and the yes/no box.
#include "field/ui/prompts.h"
#include "field/ui/yesno.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/objects/objtbox.h"
#include "model/obj.h"
#include "sound/sequeue.h"

namespace prompts_detail {

// Two bits in one mask: UpdateActionPrompts tests it with != 0, so either bit 0x400 or bit 0x001
// suspends the choice of prompts. StepAction clears only kActionFlag when an action ends, so with
// 0x001 still set the selection stays suspended.
constexpr uint32_t kActionRunning = 0x401;
constexpr uint32_t kActionFlag = 0x400;
// Custom prompts store type + 2, so the event attack is custom type 1, and a custom type 0 becomes
// kind 2.
constexpr int kKindPress = 0, kKindUnlock = 1, kKindEventAttack = 3;
constexpr int kPromptSound = 27;
constexpr float kPromptHalfTurn = 3.14159265f;
// "#%dP：开锁", "#%dP：%s", "#%dP：击杀" (the text engine's code page), with
// the action glyph: a fixed picture, which the key configuration does not move.
constexpr const char* kUnlockText = "#%dP\xA3\xBA\xBF\xAA\xCB\xF8";
constexpr const char* kActText = "#%dP\xA3\xBA%s";
constexpr const char* kKillText = "#%dP\xA3\xBA\xBB\xF7\xC9\xB1";

// Cuts text that is too long at size - 1 characters, ends it with a zero and turns null into an
// empty string. The text goes in as an argument, so percent signs in it are not read as formats.
void CopyField(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

Vector4 PositionOf(const PromptRecord& r) { return r.node ? r.node->m_world.CopyTranslation() : r.position; }

bool Accepts(const PromptRecord& r, const CCharMgr& leader) { return r.filter == -1 || r.filter == leader.typeCode; }

// The label of the event an owner runs: a volume's talk label, else its event label.
const char* EventOf(const CArrangeBase* o) { return o->talkLabel[0] ? o->talkLabel : o->eventLabel; }

// The touch of this step: 0 none, 1 a tap or a release, 2 a drag or a press in progress.
int TouchMode(float* x, float* y) {
    // The order decides when several states hold at once: a tap comes before a drag, a drag before
    // a hold. State 3 of either counts as a release and gives 1. The coordinates are written only
    // when the result is not 0.
    const TouchInput* t = ArrangeTouch();
    if (!t) return 0;
    if (t->IsTapped()) {
        t->GetTouchPos(x, y);
        return 1;
    }
    if (const int d = t->GetDragState(); d >= 1 && d <= 3) {
        t->GetDragPos(x, y);
        return d == 3 ? 1 : 2;
    }
    if (const int h = t->GetHoldState(); h >= 1 && h <= 3) {
        t->GetTouchPos(x, y);
        return h == 3 ? 1 : 2;
    }
    return 0;
}

}  // namespace prompts_detail

using namespace prompts_detail;

// A refresh renews only the life, plus the filter for custom prompts. Position, name, text and
// radius stay as first registered until the slot runs out and is filled again.
int PromptTable::Register(const PromptRecord& r, bool custom) {
    std::lock_guard<std::mutex> guard(lock);
    // The whole table is searched for a match before a free slot is taken, otherwise one owner and
    // key could hold two slots.
    for (int i = 0; i < kSlots; ++i)
        if (life[i] >= 1 && records[i].owner == r.owner && records[i].key == r.key) {
            life[i] = kRefreshLife;
            if (custom) records[i].filter = r.filter;
            return 1;
        }
    for (int i = kSlots - 1; i >= 0; --i)
        if (life[i] < 1) {
            records[i] = r;
            // UpdateActionPrompts ages a slot before it looks at it, so a life of 6 is seen as 5,
            // 4, 3, 2, 1 and lasts five updates. A refreshed life of 5 lasts four.
            life[i] = kNewLife;
            return 1;
        }
    return 0;
}

void PromptTable::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    std::fill(std::begin(life), std::end(life), 0);
    std::memset(static_cast<void*>(records), 0, sizeof records);
    // With both action counters at zero, an action still running goes straight to StepAction's
    // animation check and ends without running its event.
    touchConfirmed = actionWait = actionStep = 0;
    leaderBlockTime = 0.0f;
    effect = nullptr;
    lastTarget = nullptr;
    targetText = nullptr;
}

// Takes the table's lock, which is not recursive, so a caller that already holds it would
// deadlock.
int PromptTable::Listed() {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (int l : life) n += l >= 1;
    return n;
}

namespace prompts_detail {

PromptRecord PromptOf(int kind, int filter, const Vector4& position, const char* name, const char* label,
                      CArrangeBase* owner, CCharMgr* key) {
    // The zeroed record leaves node null and radius 0, so these prompts keep their registered
    // position and are never limited by distance.
    PromptRecord r{};
    CopyField(r.label, sizeof r.label, label);
    CopyField(r.name, sizeof r.name, name);
    r.position = position;
    r.filter = filter;
    r.kind = kind;
    r.owner = owner;
    r.key = key;
    return r;
}

}  // namespace prompts_detail

int GameMain::AddObjectPrompt(int filter, const Vector4& position, const char* name, const char* label,
                              CArrangeBase* owner, CCharMgr* key) {
    return prompts.Register(prompts_detail::PromptOf(kKindPress, filter, position, name, label, owner, key), false);
}

// Registers the unlock kind: the chosen prompt shows the fixed unlock text instead of its name,
// and StepAction resets the chest's content before the event.
void GameMain::AddTalkPrompt(int filter, const Vector4& position, const char* name, const char* label,
                             CArrangeBase* owner, CCharMgr* key) {
    prompts.Register(prompts_detail::PromptOf(kKindUnlock, filter, position, name, label, owner, key), false);
}

int GameMain::AddCustomPrompt(int filter, const Vector4& position, const char* name, const char* label,
                              CArrangeBase* owner, const char* text, CObj* node, int type, float radius,
                              CCharMgr* key) {
    PromptRecord r{};
    CopyField(r.label, sizeof r.label, label);
    CopyField(r.name, sizeof r.name, name);
    CopyField(r.text, sizeof r.text, text);
    r.node = node;
    r.position = position;
    r.filter = filter;
    // Type 0 becomes 2, which runs no event, type 1 becomes 3, the event attack, and higher types
    // run the owner's event like a press-action.
    r.kind = type + 2;
    r.radius = radius;
    r.owner = owner;
    r.key = key;
    return prompts.Register(r, true);
}

namespace prompts_detail {

// Both members are slot numbers, with -1 for none. The winner found in pass 1 is used in pass 2,
// while attack is collected separately in each pass.
struct Selection {
    int winner = -1;
    int attack = -1;  // the nearest event attack
    float attackDistance = 0.0f;
};

void Offer(Selection& s, int slot, float distance) {
    // The stored distance counts only while attack is set, so writing -1 to attack is enough to
    // start over. On equal distances the earlier slot stays.
    if (s.attack < 0 || distance < s.attackDistance) {
        s.attack = slot;
        s.attackDistance = distance;
    }
}

// Small (1.0, icon 13), large for the chosen prompt (2.0, icon 11), or the
// passed-over one (1.75, icon 12); asked for anew each step.
void Sight(const PromptRecord& r, float scale) {
    const int icon = scale >= 2.0f ? 11 : scale > 1.0f ? 12 : 13;
    const Vector4 at = PositionOf(r);
    SetTargetSight(r.label, &at, scale, icon, 1);
}

void Publish(GameMain& gm, const PromptRecord& r, const char* text) {
    PushTextNotice(3, text);
    // Sounds only when the target differs from the previous frame's, so a prompt that stays chosen
    // is heard once. This relies on lastTarget being updated after publishing.
    if (r.owner != gm.prompts.lastTarget) gm.PlaySE3DAt(kPromptSound, PositionOf(r));
    GimmickRequest& g = gm.gimmick;
    g.target = r.owner;
    g.kind = r.kind;
    g.ownerType = r.filter;
    // Points at the node's own matrix, not a copy, so StepAction follows a node that moves during
    // the action.
    g.placement = r.node ? &r.node->m_world : nullptr;
    CopyField(g.label, sizeof g.label, r.owner ? EventOf(r.owner) : "");
}

// The running action's steps: the party turns to the target, the action's
// timing, the effects and the target's event, chest or kill.
void StepAction(CGame& game, GameMain& gm, CCharMgr& leader) {
    GimmickRequest& g = gm.gimmick;
    PromptTable& p = gm.prompts;
    CArrangeBase* target = g.target;
    if (!target) return;
    const Vector4 at = g.placement ? g.placement->CopyTranslation() : *target->GetPos();
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* m = gm.activeSlots[s] >= 0 ? gm.GetPartyActor(gm.activeSlots[s]) : nullptr;
        if (!m || m == &leader) continue;
        const Vector4 mp = m->Position();
        m->facing = AngleOf(at.x - mp.x, at.y - mp.y) + kPromptHalfTurn;
    }
    // A block still counting when an action runs is dropped, so it does not hold back prompts
    // afterwards.
    if (p.leaderBlockTime > 0.0f) p.leaderBlockTime = 0.0f;
    const Vector4 lp = leader.Position();
    const float distance = lp.Distance3(at);
    // Moving on to 101 makes this setup run once. It returns at once, so the countdown begins on
    // the next step.
    if (p.actionStep == 100) {
        p.actionStep = 101;
        if (leader.typeCode == 3) {
            // The wait grows with the distance: 12 units at 1.5 per step give 8 steps. The minimum
            // of 1 matters, because a wait of 0 would take the finished branch below and skip the
            // target's event.
            p.actionWait = std::max(1, static_cast<int>(std::lround(distance / 1.5f)));
        } else if (leader.typeCode == 5) {
            p.actionWait = std::max(1, static_cast<int>(std::lround(distance / 0.55f)));
            Vector4 d(0.0f, -0.5f, 1.0f, 0.0f);
            d.RotateZ(leader.facing);
            p.effect = gm.SpawnEffect(115145, lp.Add(d), Vector4(0.0f, 0.0f, leader.facing, 0.0f), nullptr, &leader,
                                      nullptr, 0);
        } else {
            p.actionWait = 1;
        }
        return;
    }
    // Step 50 spawns its effect once and returns, so actionWait is not counted down on that step.
    if (p.actionStep == 50) {
        p.actionStep = 51;
        gm.SpawnEffect(116865, *target->GetPos(), Vector4(), nullptr, nullptr, nullptr, 0);
        return;
    }
    // The wait has run out and the target's part is done. The action stays open until the leader
    // leaves ANI_GIMMICK, and only then are the flag and the request released.
    if (p.actionWait < 1) {
        if (!leader.IsAnimeName(-1, "ANI_GIMMICK")) {
            game.fieldFlags &= ~kActionFlag;
            g.running = 0;
            g.target = nullptr;
        }
        return;
    }
    // What follows runs once, on the step where the wait reaches 0. A wait of 3 returns at 2 and
    // at 1 and acts at 0; the next step takes the branch above.
    if (--p.actionWait > 0) return;
    if (leader.typeCode == 3) gm.SpawnEffect(110130, at, Vector4(), nullptr, nullptr, nullptr, 0);
    if (leader.typeCode == 5) {
        // Stops by the same id that step 100 spawned for this character, before the effect at the
        // target replaces it.
        if (game.efx) game.efx->StopById(115145, 0, 0);
        p.effect = nullptr;
        gm.SpawnEffect(115150, at, Vector4(), nullptr, nullptr, nullptr, 0);
    }
    switch (g.kind) {
        case kKindUnlock: {
            CCharMgr* chest = ToCharMgr(target);
            if (chest) CObjTBox::ResetPressContent(chest);
            game.RunEventByLabel(EventOf(target), &leader);
            break;
        }
        // No event for this kind; the action still closes through the animation check on later
        // steps.
        case 2: break;
        case kKindEventAttack:
            // The owner's event label is not run for this kind: its effects stop, it plays
            // ANI_DEAD, and the death effect appears only when its id is not negative.
            if (CCharMgr* c = ToCharMgr(target)) {
                if (game.efx) game.efx->StopByOwner(c, 0, 0);
                c->SetAnimeByName("ANI_DEAD", -1, 1);
                if (c->deadEffect >= 0)
                    gm.SpawnEffect(c->deadEffect, c->Position(), Vector4(), nullptr, nullptr, nullptr, 0);
            }
            break;
        default: game.RunEventByLabel(EventOf(target), nullptr); break;
    }
}

}  // namespace prompts_detail

void GameMain::UpdateActionPrompts() {
    CGame* game = owner ? owner : CurrentGame();
    CCharMgr* leader = GetLeader();
    // Without a game or a leader the slots do not age either, so registered prompts keep their
    // remaining life.
    if (!game || !leader) return;
    PromptTable& p = prompts;
    float tx = 0.0f, ty = 0.0f;
    const int touch = TouchMode(&tx, &ty);
    p.touchConfirmed = 0;
    const bool running = (game->fieldFlags & kActionRunning) != 0;
    const Vector4 lp = leader->Position();
    Selection s;
    {
        // Held over both passes so that workers cannot change records being read. Nothing inside
        // may call Register, Listed or Clear. The lock is released before StepAction, which runs
        // events.
        std::lock_guard<std::mutex> guard(p.lock);
        // Pass 1: age the slots and score the prompts the leader may take.
        float best = touch == 0 ? 999999.0f : 1024.0f;
        for (int i = 0; i < PromptTable::kSlots; ++i) {
            // Ageing goes on during a running action, so prompts that are no longer refreshed
            // still expire.
            if (p.life[i] > 0) --p.life[i];
            if (p.life[i] < 1 || running) continue;
            const PromptRecord& r = p.records[i];
            const Vector4 at = PositionOf(r);
            const Vector4 rel = at.Sub(lp);
            // In alternateMode, or with another character's filter, a prompt cannot win and only
            // gets a small sight.
            if (!alternateMode && Accepts(r, *leader)) {
                // Being too far only keeps the prompt out of the scoring; pass 2 can still mark it
                // as passed over.
                if (r.radius > 0.1f && rel.Length2() >= r.radius) continue;
                if (touch == 0) {
                    Vector4 f(0.0f, -1.0f, 0.0f, 0.0f);
                    f.RotateZ(-leader->facing);
                    Vector4 n(rel.x, rel.y, 0.0f, 0.0f);
                    const float len = n.Length2();
                    if (len > 0.0f) n = n.Scale(1.0f / len);
                    // The factor is 1 when the prompt lies along f, 2 to the side and 3 opposite.
                    // At distance 10 along f the score is 1.0, which beats 1.08 at distance 6 on
                    // the opposite side.
                    const float score = (2.0f - (f.x * n.x + f.y * n.y)) * rel.LengthSq3() * 0.01f;
                    if (score < best) best = score, s.winner = i;
                } else if (camera) {
                    Vector4 c;
                    TransformCoord(c, Vector4(at.x, at.y, at.z, 1.0f), camera->viewProj);
                    // Testing w first rejects points behind the camera and keeps the divisions
                    // away from zero.
                    if (c.w >= 1.0f && c.z / c.w >= -0.35f && c.z / c.w <= 1.0f) {
                        // Maps the projected point to the 480 x 272 touch area with y turned
                        // downwards: 0, 0 becomes 240, 136.
                        const float sx = (c.x / c.w * 0.5f + 0.5f) * 480.0f, sy = (0.5f - c.y / c.w * 0.5f) * 272.0f;
                        const float d = (sx - tx) * (sx - tx) + (sy - ty) * (sy - ty);
                        // The distance is squared, so the starting 1024 means within 32 units of
                        // the touch: an offset of 20, 20 gives 800 and passes, 30, 20 gives 1300
                        // and fails.
                        if (d < best) {
                            best = d, s.winner = i;
                            // Only a tap or a release confirms; a drag or a held press just moves
                            // the selection.
                            if (touch == 1) p.touchConfirmed = 1;
                        }
                    }
                }
            } else if (r.kind == kKindEventAttack) {
                if (r.owner) Offer(s, i, r.owner->GetPos()->Distance3(lp));
            } else {
                Sight(r, 1.0f);
            }
        }
        if (s.attack >= 0) Sight(p.records[s.attack], 1.0f);
        // Pass 2: choose, publish and offer the event attack.
        if (!running) {
            GimmickRequest& g = gimmick;
            // The request is rebuilt on each update without a running action. During one it must
            // stay, since StepAction reads its target and kind.
            g.target = nullptr;
            g.kind = 0;
            g.ownerType = -1;
            // Drops the attacks gathered in pass 1, which this leader could not take; the loop
            // below collects those he can.
            s.attack = -1;
            bool attackBlocked = false;
            const int glyph = ActionButtonGlyph(1);
            const bool selectable = !alternateMode && p.leaderBlockTime <= 0.0f;
            for (int i = 0; i < PromptTable::kSlots; ++i) {
                if (p.life[i] < 1) continue;
                const PromptRecord& r = p.records[i];
                if (!Accepts(r, *leader) || r.key != leader) continue;
                // Other kinds than the event attack are also refused while the leader's
                // HasKindInRange test holds.
                const bool chosen = selectable && s.winner == i &&
                                    (r.kind == kKindEventAttack || !leader->HasKindInRange(8.0f, 4, 1));
                if (r.kind == kKindEventAttack) {
                    // Attacks are only gathered here and settled after the loop, because a prompt
                    // in a later slot may still block them.
                    if (!attackBlocked) Offer(s, i, r.owner ? r.owner->GetPos()->Distance3(lp) : 0.0f);
                    continue;
                }
                if (chosen) {
                    char text[96];
                    if (r.kind == kKindUnlock)
                        std::snprintf(text, sizeof text, kUnlockText, glyph);
                    else
                        std::snprintf(text, sizeof text, kActText, glyph, r.name);
                    Sight(r, 2.0f);
                    Publish(*this, r, text);
                } else {
                    Sight(r, 1.75f);
                    // The flag stops later attacks and the -1 discards earlier ones, so the
                    // outcome does not depend on slot order.
                    attackBlocked = true;
                    s.attack = -1;
                }
            }
            if (s.attack >= 0) {
                const PromptRecord& r = p.records[s.attack];
                // The winner comes from the score or the touch, the attack from plain distance.
                // Both must name the same slot, otherwise the nearest attack is shown as passed
                // over.
                if (selectable && s.winner == s.attack) {
                    char text[96];
                    std::snprintf(text, sizeof text, kKillText, glyph);
                    Sight(r, 2.0f);
                    // Points into the table's record, so the text is good only until that slot is
                    // filled again or cleared.
                    p.targetText = r.text;
                    Publish(*this, r, text);
                } else {
                    Sight(r, 1.75f);
                }
            }
            // Set after Publish has compared it. It becomes null when nothing was chosen, so
            // choosing the same target later sounds again.
            p.lastTarget = g.target;
        }
    }
    if (running && gimmick.running) StepAction(*game, *this, *leader);
}

void GameMain::UpdateAmbientColor() {
    const uint8_t* t = objectAmbient;  // B, G, R, A; alpha eases toward 1
    // Each call moves a twentieth of the way: from 0 towards a byte of 255 it gives 0.05, then
    // 0.0975. The rate is per call and, unlike the weather overlay, does not follow timeScale.
    ambientFactor.x = ambientFactor.x * 0.95f + t[2] / 255.0f * 0.05f;
    ambientFactor.y = ambientFactor.y * 0.95f + t[1] / 255.0f * 0.05f;
    ambientFactor.z = ambientFactor.z * 0.95f + t[0] / 255.0f * 0.05f;
    ambientFactor.w = ambientFactor.w * 0.95f + 0.05f;
    weatherOverlay.Update(timeScale);
}

int GameMain::OpenYesNo(const char* message, const char* yesText, const char* noText, int defaultResult,
                        int dimLevel, int mode, int waitFrames, int fadeFrames, int decideSound, int cancelSilent) {
    // The braces fill the request by position, so this order must match the order of its fields.
    return RunYesNoBox(*this, {message, yesText, noText, defaultResult, dimLevel, mode, waitFrames, fadeFrames,
                               decideSound, cancelSilent});
}
