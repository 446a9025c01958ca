// What a character does with the map's trigger data (volumes, entry areas,
// camera boxes), the talk target of the leader, damage floors, and the
// labels and attribute letters the arrangement gives a placed object.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actor/actorgfx.h"
#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "app/game.h"
#include "effect/effectseams.h"
#include "field/camera.h"
#include "field/fieldframe.h"
#include "field/fieldseams.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"

namespace {

// Tests a character's position against the map's volumes, entry areas and camera boxes, and acts
// on what it touches. CheckMapTriggers has two modes: collecting lists what is touched, while the
// acting mode starts map changes and camera moves. CheckEntryAreasAt uses the collecting mode to
// keep characters other than a living leader out of areas, with areaList and lastGoodPos as its
// memory. Talk targets and damage floors are separate checks, and the label setters and
// ParseFlagLetters fill fields from arrangement text. The map change is guarded by mapChangeState
// and entryNumber, and cameraBox remembers the box in force.
constexpr float kPiMaptriggers = 3.1415930f;
constexpr float kDegree = 0.0174533f;
// The talk and investigate prompts ("：交谈", "：调查") in the game text's
// code page, as the renderer reads every text.
constexpr const char* kTalkText = "#%dB\xA3\xBA\xBD\xBB\xCC\xB8";
constexpr const char* kInvestigateText = "#%dB\xA3\xBA\xB5\xF7\xB2\xE9";

// At most size - 1 characters of text, the rest of the field zeroed.
void CopyLabel(char* field, size_t size, const char* text) {
    size_t n = 0;
    if (text)
        while (n + 1 < size && text[n]) ++n;
    if (n) std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
}

// Measures the source text, not the shortened copy, so a cut label does not put the reader out of
// step. Null stays null.
const char* PastTerminator(const char* text) { return text ? text + std::strlen(text) + 1 : nullptr; }

// The w of 0 keeps differences between two nodes pure directions.
Vector4 NodePos(const CObj* n) { return Vector4(n->m_world.m[12], n->m_world.m[13], n->m_world.m[14], 0.0f); }

// The first match in model order wins, and null models are skipped.
CObj* FindSceneNode(const MapScene* scene, const char* name) {
    if (!scene || !scene->models) return nullptr;
    for (int i = 0; i < scene->modelCount; ++i)
        if (CObj* m = scene->models[i])
            if (CObj* n = m->FindNode(name)) return n;
    return nullptr;
}

// The number after the first of the two letters in text; 0 when none.
int NumberAfter(const char* text, char lower, char upper, bool* found = nullptr) {
    // The first matching letter decides: "c12" gives 12. A letter without digits gives 0 with
    // found set, which is how callers can tell it from a missing letter.
    for (const char* p = text; *p; ++p)
        if (*p == lower || *p == upper) {
            if (found) *found = true;
            return std::atoi(p + 1);
        }
    if (found) *found = false;
    return 0;
}

// Moves the camera to a scene node that looks at its ".Target" node. The label may carry options
// after an '@': "cam1@c15" uses nodes cam1 and cam1.Target, mode 4 and 15 frames.
void CameraNodeBox(GameCamera& cam, const CGame& game, const MapScene* scene, const EvBoxRecord& box) {
    // One byte larger than the record's name, which may fill its field without a terminator.
    char label[sizeof box.name + 1];
    CopyLabel(label, sizeof label, box.name);
    // A leading '@' is skipped before the search for options; otherwise that search would stop on
    // it and leave an empty node name.
    char* name = label[0] == '@' ? label + 1 : label;
    const char* options = nullptr;
    if (char* at = std::strchr(name, '@')) {
        *at = '\0';
        options = at + 1;
    }
    char targetName[64];
    if (std::snprintf(targetName, sizeof targetName, "%s.Target", name) >= static_cast<int>(sizeof targetName))
        return;
    CObj* node = FindSceneNode(scene, name);
    CObj* target = FindSceneNode(scene, targetName);
    // A camera already on this node is left alone, so its move does not start over.
    if (!node || !target || cam.cur.cameraNode == node) return;
    const Vector4 d = NodePos(node).Sub(NodePos(target));
    const float distance = d.Length3();
    const float pitch = AngleOf(d.z, d.Length2());
    const float yaw = kPiMaptriggers - AngleOf(d.x, d.y);
    const float fov = static_cast<float>(node->m_camera[1]) * kDegree;
    const uint8_t flags = node->m_camera[0];
    // When several flag bits are set, 0x4 goes before 0x8 and 0x8 before 0x10.
    int mode = (flags & 0x4) ? 2 : (flags & 0x8) ? 4 : (flags & 0x10) ? 3 : 1;
    int frames = game.skipTransition ? 0 : node->m_camera[2];
    if (options) {
        bool found = false;
        // Letters are tried in the order c, m, s wherever they stand, so "m10c5" means mode 4 with
        // 5 frames. The number replaces the node's own frame count.
        int n = NumberAfter(options, 'c', 'C', &found);
        if (found) {
            mode = 4;
        } else if (n = NumberAfter(options, 'm', 'M', &found); found) {
            mode = 1;
        } else if (n = NumberAfter(options, 's', 'S', &found); found) {
            mode = 2;
        }
        if (found) frames = n;
    }
    cam.MoveTo(mode, distance, yaw, pitch, fov, frames, node, target);
}

// Turns the camera to fixed angles read from the label: "30r90e20" takes 30 frames to reach yaw 90
// and 20 degrees above the base elevation. A c number freezes the screen and makes the move
// immediate.
void CameraAngleBox(GameCamera& cam, const CGame& game, const EvBoxRecord& box) {
    char label[sizeof box.name + 1];
    CopyLabel(label, sizeof label, box.name);
    int t = std::atoi(label);
    const int c = NumberAfter(label, 'c', 'C');
    int yawDeg = NumberAfter(label, 'r', 'R');
    int elevDeg = NumberAfter(label, 'e', 'E');
    // A missing or zero angle becomes 360, the same direction as 0.
    if (yawDeg == 0) yawDeg = 360;
    if (elevDeg == 0) elevDeg = 360;
    // Wrapped to the short way round: yaw 350 against 10 gives 340, then -20.
    float delta = cam.GetYaw() / kDegree - static_cast<float>(yawDeg);
    while (delta > 180.0f) delta -= 360.0f;
    while (delta < -180.0f) delta += 360.0f;
    // Less than one degree off counts as already there, but a camera still tied to a node is moved
    // regardless.
    if (!cam.cur.cameraNode && static_cast<int>(std::fabs(delta)) == 0) return;
    if (game.skipTransition) {
        t = 0;
    } else if (c >= 1) {
        CurrentActorGraphics().FreezeScreen(c);
        t = 0;
    }
    cam.MoveTo(-1, 0.0f, static_cast<float>(yawDeg) * kDegree,
               GameCamera::kBaseElevation + static_cast<float>(elevDeg) * kDegree, 0.0f, t, nullptr, nullptr);
}

}  // namespace

// == Labels and attribute letters ==

void CCharMgr::SetName(const char* text) {
    // The last byte is never written: it stays the terminator.
    size_t n = 0;
    if (text)
        while (n < sizeof name - 1 && text[n]) ++n;
    if (n) std::memcpy(name, text, n);
    std::memset(name + n, 0, sizeof name - 1 - n);
}

// The arrangement's text may be longer than a field: it is cut at 31
// characters, and the caller still goes on past the whole text.
const char* CCharMgr::SetScriptLabel(const char* text) {
    CopyLabel(scriptLabel, sizeof scriptLabel, text);
    return PastTerminator(text);
}

const char* CCharMgr::SetTalkLabel(const char* text) {
    CopyLabel(talkLabel, sizeof talkLabel, text);
    return PastTerminator(text);
}

const char* CCharMgr::SetEventLabel(const char* text) {
    CopyLabel(eventLabel, sizeof eventLabel, text);
    return PastTerminator(text);
}

// Replaces condFlags instead of adding to it: "AG" gives 0x410, and null or unlisted text gives 0.
// Letters are case-sensitive. The result points at the last 'D' itself, or is null without one.
const char* CCharMgr::ParseFlagLetters(const char* text) {
    static constexpr struct {
        char letter;
        uint32_t bit;
    } kLetters[] = {{'A', 0x400},   {'C', 0x1000}, {'E', 0x10000}, {'F', 0x1},    {'G', 0x10},     {'H', 0x2},
                    {'M', 0x4000},  {'N', 0x40},   {'P', 0x800},   {'R', 0x200},  {'S', 0x20},     {'T', 0x8000},
                    {'V', 0x4},     {'W', 0x20000}, {'Z', 0x8},    {'D', 0x40000000}};
    uint32_t flags = 0;
    const char* lastD = nullptr;
    if (text)
        for (const char* p = text; *p; ++p) {
            for (const auto& l : kLetters)
                if (*p == l.letter) flags |= l.bit;
            if (*p == 'D') lastD = p;
        }
    condFlags = flags;
    return lastD;
}

// == Map triggers ==

int CCharMgr::CheckMapTriggers(int collect, int restricted, int* out, int max) {
    // With collect set, the result is the number of entries written to out, or 1 at the first find
    // when out is null. Otherwise it is 1 if a volume triggered. The restricted flag skips volumes
    // and entry areas but leaves the camera boxes active.
    CGame* game = ArrangeGame();
    if (!game) return 0;
    GameMain& gm = CurrentGameMain();
    const Vector4 p = Position();
    const float r = collR;
    const int isLeader = IsLeader() ? 1 : 0;
    int result = 0, stored = 0;

    // 1. Trigger volumes.
    if (game->mapChangeState != 1 && !restricted) {
        for (int i = 0; i < ArrangePool::Count(); ++i) {
            CArrangeBase* o = ArrangePool::At(i);
            if (!o || !(o->kind & 0x7F00)) continue;
            auto* volume = dynamic_cast<CEventChrMgr*>(o);
            if (!volume) continue;
            if (!CEventChrMgr::CheckTrigger(volume, p, r, collect, isLeader)) continue;
            if (!collect) {
                result = 1;
            } else if (volume->eventValue == 0) {
                if (!out) return 1;
                // Tested before the write, so a full list ends the search with exactly max
                // entries.
                if (stored >= max) return stored;
                out[stored++] = i;
            }
        }
    }
    if (!collect && !restricted) CEventChrMgr::ClearStepWords();

    // 3. Entry areas.
    bool lostEvent = false;
    CCharMgr* leader = game->leader;
    // A leader below 1 HP starts no map change, though collecting still sees the areas.
    const bool leaderDown = leader && leader->EffectiveHP() < 1.0f;
    if (game->mapChangeState == 0 && !restricted && (collect || !leaderDown)) {
        for (int idx = gm.entBase.FindAt(p.x, p.y, p.z, r, 0); idx >= 0 && !lostEvent;
             idx = gm.entBase.FindAt(p.x, p.y, p.z, r, idx + 1)) {
            if (collect) {
                if (!out) return 1;
                if (stored >= max) return stored;
                // The offset of 1000 marks an entry area, while volumes are stored under their
                // plain pool index.
                out[stored++] = 1000 + idx;
                continue;
            }
            const EntRecord* e = gm.entBase.GetEntry(idx);
            // An entryNumber other than -1 means a change is already under way, so of two
            // overlapping areas the first with a destination wins.
            if (e && e->destIndex != -1 && gm.entryNumber == -1) {
                CCharMgr* straggler = ToCharMgr(game->activeParty[3]);
                // The distance is squared: a fourth member 20 units or more away starts the event
                // instead of the map change, provided no event word is set.
                if (straggler && straggler->Position().DistanceSq3(p) >= 400.0f && game->eventWord == 0) {
                    game->RunEventByLabel("system:vosk_lost", this);
                    game->mapChangeState = 0;
                    game->screenFade.Init(game);
                    lostEvent = true;
                    break;
                }
                // Set at once, so later passes skip volumes and entry areas while the fade runs.
                game->mapChangeState = 1;
                game->screenFade.FadeOut(0, 10);
                game->DropPendingLabels();
                // The field's map-entry walk takes the party out and changes the map.
                gm.entryNumber = idx;
                gm.entryStartFrame = game->stepCounter;
                gm.SetFlag(FieldStep::kFlagTransition, 1);
            }
            gm.leaderSwitchRequest = 0;
        }
    }
    // Collecting ends here and so leaves the camera and its latches untouched.
    if (collect) return stored;

    // 5. Camera boxes.
    if (gm.cameraBox >= 0) {
        // The range test comes first because cameraBox may be past the end of the current box
        // list. Once the box has lost its latch, the latches of both camera kinds are cleared
        // together.
        if (gm.cameraBox >= gm.evBox.Count() || !gm.evBox.Latch(gm.cameraBox)) {
            gm.cameraBox = -1;
            EvBoxRecord b;
            for (int i = 0; gm.evBox.CopyBox(i, &b); ++i)
                if (b.kind == 0 || b.kind == 1) gm.evBox.SetLatch(i, 0);
        }
    }
    GameCamera* cam = gm.camera;
    for (int idx = gm.evBox.FindEntered(p.x, p.y, p.z, r, 0, 0); idx != -1;
         idx = gm.evBox.FindEntered(p.x, p.y, p.z, r, idx + 1, 0)) {
        if (gm.eventCounter >= 1) continue;
        EvBoxRecord copy;
        const EvBoxRecord* box = gm.evBox.CopyBox(idx, &copy) ? &copy : nullptr;
        if (!box || !cam) continue;
        if (cam->presetMode > 0) continue;  // a boss holds the camera
        if (box->kind == 0) {
            gm.cameraBox = idx;
            CameraNodeBox(*cam, *game, gm.mapScene, *box);
        } else if (box->kind == 1) {
            // The index is stored even when the move is skipped as already done. With overlapping
            // boxes the last one found stays in cameraBox.
            gm.cameraBox = idx;
            CameraAngleBox(*cam, *game, *box);
        }
    }
    return result;
}

// Checks a step to q. Returns 0 when it is allowed, 1 when a character of another kind is put
// back, and 4 when a plain party member is put back from a new area.
int CCharMgr::CheckEntryAreasAt(const Vector4& q) {
    CGame* game = ArrangeGame();
    if (!game) return 0;
    const bool suspended = (game->fieldFlags & 0x1) || game->mapChangeState != 0;
    if (!(kind & 0x5) || (IsLeader() && EffectiveHP() >= 1.0f)) {
        // The -1 marks a suspended check. The next normal check then accepts the areas a party
        // member already stands in instead of pushing it out.
        areaCount = suspended ? -1 : 0;
        return 0;
    }
    if (suspended) {
        areaCount = -1;
        return 0;
    }
    Vector4& pos = Position();
    const Vector4 o = pos;
    // CheckMapTriggers reads Position(), so the character is moved to q for the test and restored
    // straight after.
    pos.x = q.x, pos.y = q.y, pos.z = q.z;
    int found[4];
    const int n = CheckMapTriggers(1, 0, found, 4);
    pos.x = o.x, pos.y = o.y, pos.z = o.z;
    auto putBack = [&] { pos.x = lastGoodPos.x, pos.y = lastGoodPos.y, pos.z = lastGoodPos.z; };
    if (n == 0) {
        areaCount = 0;
        // The position before the step is remembered, not q, which is still only a proposal.
        lastGoodPos = o;
        return 0;
    }
    if (kind != 1) {
        putBack();
        return 1;
    }
    bool entering = false;
    for (int i = 0; i < n; ++i) {
        bool known = false;
        // Example: with 1002 in areaList, finding 1002 and 1005 makes 1005 new, so the step is
        // refused. Staying inside 1002 alone is allowed.
        for (int k = 0; k < areaCount && k < 4; ++k) known = known || areaList[k] == found[i];
        entering = entering || !known;
    }
    if (entering && areaCount >= 0) {
        putBack();
        return 4;
    }
    for (int i = 0; i < n; ++i) areaList[i] = static_cast<int16_t>(found[i]);
    areaCount = static_cast<int8_t>(n);
    lastGoodPos = o;
    return 0;
}

// == Talk target ==

int CCharMgr::UpdateTalkTarget() {
    CGame* game = ArrangeGame();
    if (!game) return 0;
    GameMain& gm = CurrentGameMain();
    const uint32_t flags = game->fieldFlags;
    // Clears the target when none can be chosen, unless field flag 0x40 holds the old one.
    auto drop = [&] {
        if (!(flags & 0x40)) talkTarget = nullptr;
        return 0;
    };
    const bool party = (kind & 1) != 0;
    const int now = GetAnime(-1);
    const bool calm = now == aniWait || now == aniRun || now == aniWalk || now == aniHagihagi ||
                      (party && (IsAnimeName(-1, "ANI_SWIM_S") || IsAnimeName(-1, "ANI_SWIM_L")));
    if ((flags & 0x11) || !calm) return drop();

    const Vector4 me = Position();
    // Squared, so the reach is about 2.24 units; it shrinks to the distance of each chosen
    // candidate.
    float best = 5.0f;
    CCharMgr* chosen = nullptr;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* o = ToCharMgr(ArrangePool::At(i));
        // An empty label or one starting with '-' takes the object out of the choice.
        if (!o || o == this || !o->talkLabel[0] || o->talkLabel[0] == '-') continue;
        const bool qualifies = o->IsTreasureBox() ? !CObjTBox::IsEmpty(o) : o->hp >= 1.0f;
        if (!qualifies) continue;
        const Vector4 op = o->Position();
        const float h = (o->kind & 0x2) ? 0.0f : std::fabs(me.z - op.z);
        const float d2 = me.DistanceSq3(op);
        // Strictly nearer: the first in pool order wins a tie.
        if (!(h < 0.5f && d2 < best)) continue;
        CCharMgr* candidate = o;
        if (o->condFlags & 0x20000000)
            if (CCharMgr* same = ToCharMgr(gm.FindObjectByName(o->name, o))) candidate = same;
        // A candidate whose deathTime has left 0 must be closer, within about 1.22 units.
        if (candidate->deathTime == 0.0f || d2 < 1.5f) {
            chosen = candidate;
            best = d2;
        }
    }
    if (!chosen) return drop();

    talkTarget = chosen;
    const bool moving = std::fabs(velocityVec.x) >= 0.1f || std::fabs(velocityVec.y) >= 0.1f;
    // An enemy within 4 units blocks talking even at rest, one within 8 only while moving. The
    // target stays chosen; only talkEnabled and the prompt marks change.
    const bool blocked = HasKindInRange(8.0f, 4) && (moving || HasKindInRange(4.0f, 4));
    if (auto* player = dynamic_cast<CPlayer*>(this)) player->talkEnabled = blocked ? 0 : 1;

    char notice[64];
    if (chosen->kind & 0x3) {
        EmotionMgr::SetPromptMarks(this, chosen, 58, 59, 5, blocked ? 1 : 0, 1.0f, 0);
        std::snprintf(notice, sizeof notice, kTalkText, ActionButtonGlyph(0));
        PushTextNotice(3, notice);
        return 0;
    }
    if (chosen->IsTreasureBox() && CObjTBox::GetContent(chosen) == -2) {
        char prompt[sizeof chosen->placeName + 8];
        std::snprintf(prompt, sizeof prompt, "PA_%s", chosen->placeName);
        gm.AddTalkPrompt(2, chosen->Position(), chosen->placeName, prompt, chosen, this);
        // This party type stops after the place prompt and gets no investigate notice.
        if (party && typeCode == 2) return 0;
    }
    EmotionMgr::SetPromptMarks(this, chosen, 60, 61, 5, blocked ? 1 : 0, 1.0f, 0);
    std::snprintf(notice, sizeof notice, kInvestigateText, ActionButtonGlyph(0));
    PushTextNotice(3, notice);
    return 0;
}

// == Damage floors ==

void CCharMgr::CheckDamageFloors() {
    // A nonzero trapLock holds off the next damage; it is set to the wait below after a floor
    // hurts.
    if (trapLock != 0 || !IsLeader()) return;
    const MapScene* scene = CurrentGameMain().mapScene;
    if (!scene || !scene->damageFloors || scene->damageFloorCount <= 0 || !ataList) return;
    const bool party = (kind & 1) != 0;
    for (int i = 0; i < ataCount; ++i) {
        const CharAtari* e = ataList[i];
        if (!e || !e->node || !(e->Flags() & ATA_ON)) continue;
        const CObj* n = e->node;
        if (!(n->m_flags & 0x100)) continue;
        Vector4 centre = NodePos(n);
        float radius;
        if (n->m_flags & 0xC00) {
            radius = n->m_bsphere.w * 0.578f;
        } else if (n->m_flags & 0x200) {
            const Vector4 ext = n->m_bbox.max.Sub(n->m_bbox.min);
            centre = centre.Add(ext.Scale(0.5f));
            centre.w = 0.0f;
            // Half the shortest side, so a box of 2 by 4 by 6 is tested with radius 1.
            radius = 0.5f * std::fmin(ext.x, std::fmin(ext.y, ext.z));
        } else {
            continue;
        }
        for (int f = 0; f < scene->damageFloorCount; ++f) {
            const DamageFloorMesh& floor = scene->damageFloors[f];
            if (!floor.node || !floor.node->HitSphere(4, centre, radius, nullptr, nullptr, 0, 0, 0, 0)) continue;
            float maxHp = GetStatus(30) + GetStatus(33);
            if (party && maxHp > 9999.0f) maxHp = 9999.0f;
            // HP above the computed maximum is trimmed before the damage is applied.
            if (hp > maxHp) hp = maxHp;
            float damage = static_cast<float>(floor.damage);
            const float byRate = static_cast<float>(floor.rate) * maxHp;
            // The smaller of the fixed damage and the share of maximum HP applies, but never less
            // than 1: 50 against a share of 30 takes 30.
            if (byRate < damage) damage = byRate;
            if (damage < 1.0f) damage = 1.0f;
            const char* meshName = floor.node->m_name;
            int attribute = 0, wait = 8;
            // The mesh name can override the defaults: "#M3" sets attribute 3, and "#S20" a wait
            // of 20. Only one digit is read after #M.
            if (const char* m = std::strstr(meshName, "#M"); m && m[2] >= '0' && m[2] <= '9') attribute = m[2] - '0';
            if (const char* s = std::strstr(meshName, "#S")) wait = std::atoi(s + 2);
            trapLock = wait;
            ApplyDamage(NodePos(floor.node), centre, damage, attribute, 0);
            // The callback keeps its own copy of the mesh name, so it does not depend on the node
            // when it runs.
            ChangeAfterPass(nullptr, [mesh = std::string(meshName), damage] {
                FieldTracef("floor", "%s hurts the leader by %.0f", mesh.c_str(), damage);
            });
        }
    }
}
