// What the map around a party member does to it each step: the event boxes
// (damage floors, water, traps, updrafts, currents, winds, the lightning
// field and its shelters), wading, swimming, diving and drowning with their
// ripples and bubbles, and the fall out of the map.
//
// Runs on the workers under the member's own lock. What reaches beyond the
// member - lightning striking the other members, the ripple list, which is
// the main thread's - is queued and carried out by ApplyQueuedSurroundings
// after the update pass.
#include "actor/surroundings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "actor/player.h"
#include "app/game.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "effect/ripple.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "core/math_util.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

constexpr float kPiSurroundings = 3.14159265f;
constexpr int kLightningEffect = 9611000;
// Bits of condFlags that carry the water state from one step to the next. The first three follow
// the height against the water surface; kInWaterBox follows the event box of kind 6, so it can be
// set or clear independently of them.
constexpr uint32_t kSwimming = 0x80000, kInWater = 0x2000000, kUnderWater = 0x4000000, kInWaterBox = 0x8000000;

struct QueuedRipple {
    Vector4 point;
    int kind;
};
// Guards both g_ripples and g_strikeParty, which the workers write during the update pass and
// ApplyQueuedSurroundings empties afterwards.
std::mutex g_queueMutex;
std::vector<QueuedRipple> g_ripples;
bool g_strikeParty = false;

void QueueRipple(const Vector4& p, int kind) {
    std::lock_guard<std::mutex> g(g_queueMutex);
    g_ripples.push_back({p, kind});
}

// The number after the letter in a box's text, from position from on; the
// text is at most the record's field, terminated or not.
bool ParamNumber(const char* text, size_t size, char letter, bool fraction, float* out, size_t from = 0) {
    // Bounded by the field's size because the text may fill the field with no terminator. When the
    // letter is missing, out stays untouched, so callers set their default first. In "D25I60" the
    // letter D gives 25, as the conversion stops at the I; a letter with nothing after it gives 0
    // and still counts as found.
    const size_t n = strnlen(text, size);
    for (size_t i = from; i < n; ++i) {
        if (text[i] != letter) continue;
        char buf[40];
        const size_t len = std::min(n - i - 1, sizeof buf - 1);
        std::memcpy(buf, text + i + 1, len);
        buf[len] = 0;
        *out = fraction ? std::strtof(buf, nullptr) : static_cast<float>(std::strtol(buf, nullptr, 10));
        return true;
    }
    return false;
}

size_t FindLetter(const char* text, size_t size, char letter) {
    const size_t n = strnlen(text, size);
    for (size_t i = 0; i < n; ++i)
        if (text[i] == letter) return i;
    // A missing letter gives the text's length, not an error value, so callers can compare the
    // result with a position directly.
    return n;
}

// A named node of the map's models (the first model that has it).
CObj* FindMapNode(GameMain& gm, const char* nodeName) {
    if (!nodeName[0] || !gm.mapScene || !gm.mapScene->models) return nullptr;
    for (int i = 0; i < gm.mapScene->modelCount; ++i)
        if (CObj* m = gm.mapScene->models[i])
            if (CObj* n = m->FindNode(nodeName)) return n;
    return nullptr;
}

// Limits the horizontal length only: x and y shrink by the same ratio, which keeps the heading,
// and z is left alone.
void CapLength2Surroundings(Vector4& v, float most) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    if (l > most && l > 0.0f) {
        v.x *= most / l;
        v.y *= most / l;
    }
}

uint32_t FrameCounterSurroundings() {
    const CGame* game = ArrangeGame();
    return game ? game->stepCounter : 0;
}

// Hurts the member by a share of its maximum HP (floors and drowning): the
// death motion when it falls, a popup and fresh poison at the hazard's pace.
void HazardDamage(CCharMgr& c, float share, int popupKind) {
    GameMain& gm = CurrentGameMain();
    // Charged on each step the hazard applies, and never less than 1. With a maximum of 3000 HP, a
    // share of 0.5 and a factor of 1 the loss is 3000 x 0.5 / 30 = 50 per step.
    const float d = std::max(1.0f, c.GetStatus(1) * share / 30.0f * gm.hazardFactor);
    c.ChangeHP(-d, 1, nullptr);
    if (c.EffectiveHP() < 1.0f) {
        if (CGame* game = ArrangeGame(); game && game->efx) game->efx->StopByOwner(&c, 1, 0);
        // The hazard keeps hitting a fallen member, so the death motion is started only if it is
        // not already playing; otherwise it would restart on each step.
        if (!c.InDefeatAnime()) {
            c.SetAnimeByName("ANI_DEAD", -1, 1);
            if (c.kind & 1) c.ResetMoveVec(0);
        }
    }
    // The popup interval stretches as the factor shrinks: factor 1 gives every 10th frame, factor
    // 0.5 every 20th. A factor of 0 gives no popup and no poison, and avoids the division.
    const long pace = gm.hazardFactor > 0.0f ? std::lround(10.0f / gm.hazardFactor) : 0;
    if (pace > 0 && FrameCounterSurroundings() % static_cast<uint32_t>(pace) == 0) {
        // Shows ten steps' worth of damage, so a loss of 50 per step appears as 500.
        AddDamagePopup(popupKind, static_cast<int>(std::max(1L, std::lround(d * 10.0f))), 0.0f, 0.0f, 0.5f,
                       c.IsLeader() ? 1.143f : 0.7429f, &c);
        c.conditionTimers[0] = 1800.0f + static_cast<float>(plat::Rand() % 900);
    }
}

}  // namespace

void CCharMgr::UpdateSurroundings(int forced) {
    auto* player = dynamic_cast<CPlayer*>(this);
    if (!player) return;
    player->viewState = 0;
    GameMain& gm = CurrentGameMain();
    const CGame* game = ArrangeGame();
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    const bool leader = IsLeader();
    const bool active =
        GameFlagRead(406) == 0 && (!(fieldFlags & 0x1) || forced) && (!(kind & 1) || !(fieldFlags & 0x400));
    // An inactive member that is still visible goes on: its water flags, ripples and bubbles are
    // kept up, while damage, pushes and the breath rise are held back by the tests of active
    // below.
    if (!active && alpha < 0.5f) return;
    // Holds back floor damage, traps and drowning while a skill is being shown; pushes from
    // updrafts, winds and currents still apply.
    const bool suppressed = gm.skillShowWord != 0 || (leader && player->specialState != 0);
    const uint32_t frame = FrameCounterSurroundings();
    Vector4& pos = Position();

    // Event boxes.
    bool seen[15] = {};
    bool waterBox = false;
    int lightning = 0;  // -1 in the field, 1 sheltered, 2 both
    CObj* shelterNode = nullptr;
    // Raised by the radius, so that the probe sphere rests on the member's position instead of
    // reaching below it.
    const Vector4 probe(pos.x, pos.y, pos.z + collR);
    for (int i = gm.evBox.FindAt(probe, collR, -1, 0); i >= 0; i = gm.evBox.FindAt(probe, collR, -1, i + 1)) {
        // A copy: boxes that follow map nodes move while the passes run.
        EvBoxRecord copy;
        if (!gm.evBox.CopyBox(i, &copy)) continue;
        const EvBoxRecord* box = &copy;
        // Only the first box found of each kind counts, so overlapping boxes of one kind do not
        // add up. The range test also keeps the index inside seen.
        if (box->kind < 5 || box->kind > 14 || seen[box->kind]) continue;
        seen[box->kind] = true;
        const char* text = box->name2;
        const size_t size = sizeof box->name2;
        const Vector4 centre(box->pos[0], box->pos[1], box->pos[2]);
        switch (box->kind) {
        case 5:
            if (active && !suppressed && gm.mapNo != 738) HazardDamage(*this, 0.5f, 10);
            break;
        case 6:
            player->waterBoxTop = box->pos[2] + box->height;
            condFlags |= kInWaterBox;
            waterBox = true;
            break;
        case 7:
            if (leader && active && !suppressed && trapLock == 0) {
                float damage = 0.0f, m = 0.0f, lock = 0.0f;
                ParamNumber(text, size, 'D', false, &damage);
                const int mFlag = ParamNumber(text, size, 'M', false, &m) && m != 0.0f ? 0 : -1;
                ParamNumber(text, size, 'I', false, &lock);
                trapLock = static_cast<int32_t>(lock);
                if (damage > 0.0f) ApplyDamage(centre, pos, GetStatus(1) * 0.01f * damage, mFlag, 0);
            }
            break;
        case 8:
            if (active) {
                const int v = std::atoi(std::string(text, strnlen(text, size)).c_str());
                // Above 20 the lift 0.0049 x v exceeds 0.098, so a standing member is taken off
                // the ground and raised slightly to let the updraft carry it.
                if (v > 20 && onGround) {
                    onGround = 0;
                    vertSpeed = 0.0f;
                    pos.z += 0.15f;
                }
                float a = static_cast<float>(v) * 0.0049f;
                // A falling member gets extra lift to brake the fall. For v = 30 the base is 0.147
                // and the extra is 0.049 x 0.75, about 0.184 in all; for v = 10 it is 0.049 plus
                // 0.049 x 0.25, about 0.061.
                if (vertSpeed < 0.0f) a += std::fabs(0.098f - a) * (v > 20 ? 0.75f : 0.25f);
                vertSpeed = std::min(vertSpeed + timeStep * a, 5.0f);
            }
            break;
        case 9:
            if (active) {
                float r = 0.0f, m = 200.0f, a = 20.0f;
                ParamNumber(text, size, 'R', true, &r);
                ParamNumber(text, size, 'M', true, &m);
                ParamNumber(text, size, 'A', true, &a);
                // R is a heading in degrees: 0 pushes towards negative y, 90 towards positive x. A
                // and M share the scale 0.005, so the defaults add 0.1 per step up to a speed of
                // 1.0.
                const float rad = r * kPiSurroundings / 180.0f, accel = a * 0.005f;
                externalVec.x += accel * std::sin(rad);
                externalVec.y += -accel * std::cos(rad);
                CapLength2Surroundings(externalVec, m * 0.005f);
            }
            break;
        case 10:
            if (active) {
                Vector4 target = centre;
                // Position just past the closing quote of the node name, or 0 without a name. In
                // N"FAN"M300 it is 6: the A at 3 lies inside the name, so the search for A starts
                // at 6, finds none and keeps the default 20, while M reads 300.
                size_t after = 0;
                const size_t n = FindLetter(text, size, 'N');
                const size_t len = strnlen(text, size);
                // FindLetter returns the length when there is no N, so this test also covers that
                // case, and it keeps the length given to memchr from going below zero.
                if (n + 1 < len && text[n + 1] == '"') {
                    const char* nameStart = text + n + 2;
                    const char* close = static_cast<const char*>(std::memchr(nameStart, '"', len - (n + 2)));
                    if (close) {
                        const std::string nodeName(nameStart, close);
                        if (CObj* node = FindMapNode(gm, nodeName.c_str())) target = node->m_world.CopyTranslation();
                        after = static_cast<size_t>(close - text) + 1;
                    }
                }
                // M and A inside the node name do not count.
                auto from = [&](char letter) { return FindLetter(text, size, letter) < after ? after : 0; };
                float m = 200.0f, a = 20.0f;
                ParamNumber(text, size, 'M', true, &m, from('M'));
                ParamNumber(text, size, 'A', true, &a, from('A'));
                const float dx = target.x - pos.x, dy = target.y - pos.y;
                if (dx != 0.0f && dy != 0.0f) {
                    const float l = std::sqrt(dx * dx + dy * dy);
                    const float ux = dx / l, uy = dy / l;
                    // Half as much pull again while the member is still being carried away from
                    // the target, which turns it round sooner.
                    const float against = ux * externalVec.x + uy * externalVec.y < 0.0f ? 1.5f : 1.0f;
                    externalVec.x += ux * a * 0.005f * against;
                    externalVec.y += uy * a * 0.005f * against;
                    CapLength2Surroundings(externalVec, m * 0.005f);
                }
            }
            break;
        case 13:
            // Kinds 13 and 14 may be found in either order. Field then shelter goes 0, -1, 2 and
            // shelter then field goes 0, 1, 2, so both end at 2.
            lightning = lightning == 0 ? -1 : (lightning == 1 ? 2 : lightning);
            break;
        case 14:
            lightning = lightning == -1 ? 2 : (lightning != 2 ? 1 : lightning);
            if (text[0]) {
                const std::string nodeName(text, strnlen(text, size));
                shelterNode = FindMapNode(gm, nodeName.c_str());
            }
            break;
        default:
            break;
        }
    }

    // Lightning: the leader's job only marks the strike; the members are hit
    // after the pass.
    if (leader && frame % 64 == 0) {
        // In the field without shelter the whole party is struck. With shelter only the effect is
        // shown and nobody is hurt; a shelter outside the field does nothing.
        if (lightning == -1) {
            std::lock_guard<std::mutex> g(g_queueMutex);
            g_strikeParty = true;
        } else if (lightning == 2) {
            Vector4 at;
            if (shelterNode) {
                at = shelterNode->m_world.CopyTranslation();
                at.z += 3.0f;
            } else {
                // Without a shelter node the bolt lands beside the leader: for random values from
                // 0 to 1 that is 3 to 6 units away along x, turned by up to 45 degrees, on a side
                // chosen at random.
                const float dx = -3.0f - 3.0f * RandomFloat();
                const float turn = (RandomFloat() - 0.5f) * kPiSurroundings * 0.5f;
                float ox = dx * std::cos(turn), oy = dx * std::sin(turn);
                if (plat::Rand() & 4) ox = -ox;
                at = Vector4(pos.x + ox, pos.y + oy, pos.z);
            }
            gm.SpawnEffect(kLightningEffect, at, Vector4(), nullptr, this, &timeStep, 0);
        }
    }

    // Water.
    player->surfaceHeight = gm.GetGroundHeight(pos);
    const float surface = player->surfaceHeight;
    const float z = pos.z;
    // Breath comes back three times as fast as it is spent: a count of 240 takes 240 steps to
    // build up and 80 to clear.
    auto breathOut = [&] { player->breathCount = std::max(0, player->breathCount - 3); };
    if (z >= surface) {
        breathOut();
        condFlags &= ~(kSwimming | kInWater | kUnderWater);
    } else {
        const Vector4 root = modelRoot ? modelRoot->m_world.CopyTranslation() : pos;
        // The model root stands for the head. Without a model the feet are used, and as they are
        // already below the surface here, the member then counts as under water.
        const float head = modelRoot ? root.z : z;
        const bool under = head < surface;
        if (under) {
            if (active && !suppressed) {
                if (gm.mapNo == 738) {
                    breathOut();
                } else {
                    if (!(fieldFlags & 0x401)) player->breathCount = std::min(240, player->breathCount + 1);
                    // Companions build up the count too, but only the leader loses HP once it is
                    // full.
                    if (player->breathCount >= 240 && leader) HazardDamage(*this, 0.1f, 2);
                }
            }
            condFlags |= kUnderWater;
            if (!active || gm.mapNo == 738) {
                if (frame % 16 == 0 && plat::Rand() % 1000 < 250) QueueRipple(root, 5);
            } else {
                // From 210 on, shortly before drowning starts, bubbles come in bursts: in the
                // first 24 of every 64 frames they are tried on every 2nd frame instead of every
                // 8th.
                const bool gasping = player->breathCount >= 210 && frame % 64 < 24;
                if (gasping ? frame % 2 == 0 : frame % 8 == 0)
                    if (plat::Rand() % 1000 <= 749) QueueRipple(root, plat::Rand() % 1000 < 300 ? 6 : 5);
            }
        } else {
            breathOut();
            condFlags &= ~kUnderWater;
            // A member playing its wait motion makes no ripples. The others leave one every 27, 9
            // or 4 of their own steps, depending on the motion.
            if (GetAnime(-1) != aniWait || aniWait < 0) {
                const int every = IsAnimeName(-1, "ANI_SWIM_S") || (fieldFlags & 0x21) == 0x21 ? 27
                                  : (GetAnime(-1) == aniWalk && aniWalk >= 0)      ? 9
                                                                                   : 4;
                if (player->stepCount % every == 0) QueueRipple(Vector4(pos.x, pos.y, surface), 0);
            }
        }
        condFlags |= kInWater;
        // Read before the flag changes below, so that the first swimming step can be told from the
        // later ones.
        const bool swimming = (condFlags & kSwimming) != 0;
        const float driftShare = under ? 0.02f : 0.0125f;
        auto drift = [&] {
            player->swimDrift.x += velocityVec.x * driftShare;
            player->swimDrift.y += velocityVec.y * driftShare;
            player->swimDrift.z += velocityVec.z * driftShare;
        };
        // Deep enough to swim. The first step passes most of the entry speed on to forceVec, once;
        // later steps add a small part of the velocity to swimDrift.
        if (surface > z + player->swimDepth) {
            if (!swimming) {
                float k = 0.7f;
                if (leader && gm.dashMeter > 0.0f) k *= gm.dashSpeedFactors[1];
                forceVec.x += velocityVec.x * k;
                forceVec.y += velocityVec.y * k;
                forceVec.z += velocityVec.z * k;
            } else {
                drift();
            }
            // Swimming lasts until the member is both in shallow water and on the ground, or out
            // of the water. Shallow depth alone does not end it, which keeps the state from
            // flickering at the limit.
            condFlags |= kSwimming;
        } else if (swimming && !onGround) {
            drift();
        } else if (swimming) {
            player->swimDrift = Vector4(player->swimDrift.x * 0.1f, player->swimDrift.y * 0.1f,
                                        player->swimDrift.z * 0.1f);
            condFlags &= ~kSwimming;
        }
    }

    // The first step without a water box after being in one: the member no longer counts as
    // standing, since what held it up may have been the box.
    if (!waterBox && (condFlags & kInWaterBox)) {
        onGround = 0;
        condFlags &= ~kInWaterBox;
    }
    if (active && pos.z < -200.0f) ChangeHP(-99999.0f, 1, nullptr);
}

void ApplyQueuedSurroundings() {
    std::vector<QueuedRipple> ripples;
    bool strike = false;
    {
        // The lock covers only the handover; ripples, effects and damage run after it is released.
        // The strike is a flag, not a count, so several marks before this call give one strike.
        std::lock_guard<std::mutex> g(g_queueMutex);
        ripples.swap(g_ripples);
        strike = g_strikeParty;
        g_strikeParty = false;
    }
    for (const QueuedRipple& r : ripples) AddRipple(r.point, r.kind, 0);
    if (!strike) return;
    CGame* game = ArrangeGame();
    GameMain& gm = CurrentGameMain();
    if (!game) return;
    for (CArrangeBase* a : game->activeParty) {
        CCharMgr* c = ToCharMgr(a);
        // Skips entries that are not characters or lack the party bit, and members placed far
        // outside at an x below -50000.
        if (!c || !(c->kind & 1) || c->Position().x < -50000.0f) continue;
        const Vector4 p = c->Position();
        gm.SpawnEffect(kLightningEffect, Vector4(p.x, p.y, p.z + 1.0f), Vector4(), nullptr, c, &c->timeStep, 0);
        c->ApplyDamage(p, p, 99999.0f, 5, 2);
    }
}

// Drops what is queued without carrying it out, so that an earlier ripple or strike does not
// appear at the next ApplyQueuedSurroundings.
void ClearQueuedSurroundings() {
    std::lock_guard<std::mutex> g(g_queueMutex);
    g_ripples.clear();
    g_strikeParty = false;
}
