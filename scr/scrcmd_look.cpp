// Effect, look and emotion commands: effect starts with their parameter
// blocks, attack volumes on characters, specular tints, face textures, head
// gestures, look targets, emotion icons and floor switches.
#include <algorithm>
#include <cstring>
#include <string>

#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/gamesetup.h"
#include "core/path.h"
#include "effect/effectparams.h"
#include "field/attacks.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "field/ui/worldpopups.h"
#include "image/texmgr.h"
#include "model/obj.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

EffectStartParams scrcmd::ScrBuildEffectParams(float startValue, int byteValue, int option, int high, int word) {
    EffectStartParams p;
    p.startValue = startValue;
    p.wordA = p.wordB = word;
    p.scaleA = p.scaleB = 1.0f;
    p.zeroWord = 0;
    p.byteValue = static_cast<uint8_t>(byteValue);
    // These tests are not exclusive and the last match wins: option 0x21 ends as mode 2, not 1.
    // With none of the four bits set, modeByte keeps the value EffectStartParams starts with.
    if (option & 0x01) p.modeByte = 1;
    if (option & 0x20) p.modeByte = 2;
    if (option & 0x40) p.modeByte = 3;
    if (option & 0x80) p.modeByte = 4;
    // Bit 0x10 supplies the lowest bit and high, shifted down by 12, is merged over it: option
    // 0x10 with high 0x2000 gives 1 | 2 = 3. The cast keeps the low eight bits.
    p.flagByte = static_cast<uint8_t>(((option & 0x10) ? 1 : 0) | (high >> 12));
    // Here the first match wins, in the order 0x02, 0x08, 0x100. The two tests after the chain
    // then replace only the second value.
    if (option & 0x02) {
        p.pair[0] = 8, p.pair[1] = 3;
    } else if (option & 0x08) {
        p.pair[0] = 7, p.pair[1] = 10;
    } else if (option & 0x100) {
        p.pair[0] = 5, p.pair[1] = 10;
    }
    // This applies whichever branch ran above: option 0x102 gives 8 and 254, option 0x100 alone
    // gives 5 and 254.
    if (option & 0x100) p.pair[1] = 254;
    // Tested last, so it overrides 0x100 as well: option 0x104 gives 5 and 255.
    if (option & 0x04) p.pair[1] = 255;
    return p;
}

namespace {

void StartScriptEffect(int id, const Vector4& position, const Matrix4* placement, const EffectStartParams& params) {
    CGame* game = CurrentGame();
    if (!game) return;
    const AttackBlock block = ToAttackBlock(params);
    Matrix4 at;
    at.Identity();
    // The fourth component is set to 1 here, so callers may pass a position with 0 in it, as
    // Effect does.
    at.SetTranslation(Vector4(position.x, position.y, position.z, 1.0f));
    EfxStart s;
    s.id = id;
    // A given placement replaces the position entirely. Both this matrix and the block may be
    // locals, so the pointers in s hold only until this function returns.
    s.matrix = placement ? placement : &at;
    s.block = &block;
    StartEffect(*game, s);
}

// The model point: the translation of the model root's matrix.
bool ModelPoint(CCharMgr* chr, Vector4& out) {
    // Look and LookVec rely on this as their null check: they use chr only after a true result. On
    // false, out is left untouched.
    if (!chr || !chr->modelRoot) return false;
    out = chr->modelRoot->m_world.CopyTranslation();
    return true;
}

// Points the character's look at its own fixed point.
void LookAtOwnPoint(CCharMgr* chr, const Vector4& point) {
    // chr must not be null; callers check it first. The look pointer aims at a member of the same
    // character, so the point lives as long as its owner, and clearing the target drops a
    // character set by LookChr.
    ChangeCharacter(*chr, [chr, point] {
        ArrangeChangeLock lock(*chr);
        chr->lookPoint = Vector4(point.x, point.y, point.z, 1.0f);
        chr->lookAtPoint = &chr->lookPoint;
        chr->lookAtTarget = nullptr;
    });
}

// An attack volume needs a living character that is in the party or no party member.
bool CanAttack(CCharMgr* chr) {
    // The null test comes first, so ChrEffect and ChrEffect2 can use chr freely once this returns
    // true.
    if (!chr || chr->GetStatus(2) < 1.0f) return false;
    // Only characters with the lowest bit of kind set are checked for party membership. For the
    // others player stays null and the final test lets them through.
    CPlayer* player = (chr->kind & 1) ? dynamic_cast<CPlayer*>(chr) : nullptr;
    return !(player && player->IsOutOfParty());
}

AttackDesc BaseAttack(CCharMgr* chr, int attackId) {
    AttackDesc d;
    d.attacker = chr;
    d.effectId = attackId;
    d.targetMask = (chr->kind & 0x3) ? 12 : 3;
    // The longer time of the two layers counts: 4 and 9 give 9. countB does the same with the slow
    // times.
    d.countA = static_cast<int16_t>(std::max(chr->layers[0].hitStopTime, chr->layers[1].hitStopTime));
    d.countB = static_cast<int16_t>(std::max(chr->layers[0].hitSlowTime, chr->layers[1].hitSlowTime));
    d.extraFactor = 1.0f;  // the strength
    return d;
}

// The named node of the character's model, or its root.
CObj* AttackNode(CCharMgr* chr, const char* name) {
    // A wrong name falls back to the root, so the result is null only when the character has no
    // model.
    CObj* node = chr->modelRoot ? chr->modelRoot->FindNode(name) : nullptr;
    return node ? node : chr->modelRoot;
}

void HeadGesture(CCharMgr* chr, int count, int frames, int kind) {
    // Setting the step back to 0 restarts the gesture even when one is under way. HeadYes passes
    // kind 0 and HeadNo kind 1, with the repeat count before the length.
    ChangeCharacter(*chr, [=] {
        ArrangeChangeLock lock(*chr);
        chr->gestureStep = 0;
        chr->gestureLength = frames;
        chr->gestureRepeats = count;
        chr->gestureKind = kind;
    });
}

void AddEmotion(ScrArgSlot* args, CCharMgr* self, float size, int sound) {
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return;
    const int count = Int(args[4]), mode = Int(args[5]);
    // Counts below 2 become 1 and negative modes become 0. The sound argument is inverted on the
    // way: a non-zero value passes 0, so Emotion, with its fixed 1, passes 0.
    EmotionMgr::Add(chr, 0, Float(args[1]), Int(args[2]), Int(args[3]), count >= 2 ? count : 1, mode >= 1 ? mode : 0, 0,
                    size, sound ? 0 : 1, 0);
}

}  // namespace

SCR_HANDLER(Effect) {
    (void)func, (void)self;
    // The script gives the byte value in args[4] before the start value in args[5], while
    // ScrBuildEffectParams takes them the other way round.
    const Vector4 position(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    StartScriptEffect(Int(args[0]), position, nullptr,
                      ScrBuildEffectParams(Float(args[5]), Int(args[4]), Int(args[6]), Int(args[7]), Int(args[8])));
    return Finish(done, state, next);
}

SCR_HANDLER(Effect2) {
    (void)func, (void)self;
    Matrix4 placement;
    // The angle comes in degrees. Because a placement is handed over, the zero position passed
    // below has no effect.
    MatrixRotationZ(placement, Float(args[4]) * kDegToRad);
    placement.SetTranslation(Vector4(Float(args[1]), Float(args[2]), Float(args[3]), 1.0f));
    StartScriptEffect(Int(args[0]), Vector4(0.0f, 0.0f, 0.0f, 0.0f), &placement,
                      ScrBuildEffectParams(Float(args[6]), Int(args[5]), Int(args[7]), Int(args[8]), Int(args[9])));
    return Finish(done, state, next);
}

SCR_HANDLER(ChrEffect) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!CanAttack(chr)) return Finish(done, state, next);
    AttackDesc d = BaseAttack(chr, Int(args[1]));
    d.hitKindFlags = static_cast<uint32_t>(Int(args[7]));
    d.extraBits = static_cast<uint32_t>(Int(args[8]));
    d.offset = Vector4(Float(args[2]), Float(args[3]), Float(args[4]), 0.0f);
    d.yawOffset = Float(args[5]) * kDegToRad;
    // The script puts the fraction in args[9] ahead of the amount in args[10]; ChrEffect2 keeps
    // the same order in args[7] and args[8].
    d.hpAmount = Float(args[10]);
    d.hpFraction = Float(args[9]);
    d.attackFlags = Int(args[11]);
    CurrentGameMain().AddAttack(&d, nullptr);
    return Finish(done, state, next);
}

SCR_HANDLER(ChrEffect2) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!CanAttack(chr)) return Finish(done, state, next);
    AttackDesc d = BaseAttack(chr, Int(args[1]));
    d.hitKindFlags = static_cast<uint32_t>(Int(args[5]));
    d.extraBits = static_cast<uint32_t>(Int(args[6]));
    // This points at the node's own matrix instead of a copy, so the node must outlive any use of
    // the pointer. args[2] and args[3] are looked up separately, and each falls back to the root
    // by itself.
    if (CObj* node = AttackNode(chr, args[2].text)) d.sourceMatrix = &node->m_world;
    d.startArgument = AttackNode(chr, args[3].text);
    d.yawOffset = Float(args[4]) * kDegToRad;
    d.hpAmount = Float(args[8]);
    d.hpFraction = Float(args[7]);
    d.userA = d.userB = chr;
    d.attackFlags = Int(args[9]);
    CurrentGameMain().AddAttack(&d, nullptr);
    return Finish(done, state, next);
}

SCR_HANDLER(ChrSpecular) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        float v[9];
        for (int i = 0; i < 6; ++i) v[i] = Float(args[1 + i]);
        // The last three values are read as integers and then converted, unlike the first six. The
        // closure below captures the whole array by value.
        for (int i = 6; i < 9; ++i) v[i] = static_cast<float>(Int(args[1 + i]));
        ChangeCharacter(*chr, [chr, v] {
            ArrangeChangeLock lock(*chr);
            chr->tintState[2].Start(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ChangeFace) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    if (args[0].text[0] == 0) {
        ChangeCharacter(*chr, [chr] {
            ArrangeChangeLock lock(*chr);
            chr->SetNodeTexture(-1, nullptr, nullptr, 0);
        });
        return Finish(done, state, next);
    }
    char title[kPathMax];
    GetFileTitle(title, args[3].text, sizeof title);
    // The lookup goes by title, not by path, and nothing is loaded here. If no texture of that
    // title is found, the face stays as it is.
    const int texture = TexMgr().FindByName(title);
    // The node names are copied into strings, so the closure does not depend on the argument slots
    // when it runs.
    if (texture >= 0)
        ChangeCharacter(*chr, [chr, texture, node = std::string(args[1].text), second = std::string(args[2].text)] {
            ArrangeChangeLock lock(*chr);
            chr->SetNodeTexture(texture, node.c_str(), second.c_str(), 1);
        });
    return Finish(done, state, next);
}

SCR_HANDLER(HeadYes) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) HeadGesture(chr, Int(args[1]), Int(args[2]), 0);
    return Finish(done, state, next);
}

SCR_HANDLER(HeadNo) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) HeadGesture(chr, Int(args[1]), Int(args[2]), 1);
    return Finish(done, state, next);
}

SCR_HANDLER(Look) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    Vector4 origin;
    if (!ModelPoint(chr, origin)) return Finish(done, state, next);
    // The look starts as a far point straight along negative Y. With facing 0 and both angles 0
    // the target lies 100000 units that way from the model point.
    Vector4 p(0.0f, -100000.0f, 0.0f, 1.0f);
    p.RotateX(static_cast<float>(Int(args[2])) * kDegToRad);
    // facing is in radians, so the script's degrees are converted before being added. The tilt
    // about X must come before this turn; the other way round it would tilt about the fixed X axis
    // instead of the character's own side.
    p.RotateZ(-(chr->facing + static_cast<float>(Int(args[1])) * kDegToRad));
    LookAtOwnPoint(chr, Vector4(origin.x + p.x, origin.y + p.y, origin.z + p.z, 1.0f));
    return Finish(done, state, next);
}

SCR_HANDLER(LookChr) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    CCharMgr* target = Chr(args[1], self);
    // Both characters need a model. The pointer set below leads into the target's root matrix, so
    // it holds only as long as that model does.
    if (chr && chr->modelRoot && target && target->modelRoot)
        ChangeCharacter(*chr, [chr, target] {
            ArrangeChangeLock lock(*chr);
            chr->lookAtPoint = &target->modelRoot->m_world.TranslationRow();  // followed live
            chr->lookAtTarget = target;
        });
    return Finish(done, state, next);
}

SCR_HANDLER(LookTo) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    // The point is used as given: unlike Look and LookVec, neither the model point nor the facing
    // is added.
    if (chr && chr->modelRoot) LookAtOwnPoint(chr, Vector4(Float(args[1]), Float(args[2]), Float(args[3]), 1.0f));
    return Finish(done, state, next);
}

SCR_HANDLER(LookVec) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    Vector4 origin;
    if (!ModelPoint(chr, origin)) return Finish(done, state, next);
    Vector4 d(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    // Only the direction counts, as the length is fixed by the factor below: (0, -2, 0) becomes
    // (0, -1, 0), which at facing 0 gives the same target as Look with zero angles.
    d.Normalize3();
    d.RotateZ(-chr->facing);
    LookAtOwnPoint(chr,
                   Vector4(origin.x + d.x * 100000.0f, origin.y + d.y * 100000.0f, origin.z + d.z * 100000.0f, 1.0f));
    return Finish(done, state, next);
}

SCR_HANDLER(LookReset) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self))
        ChangeCharacter(*chr, [chr] {
            ArrangeChangeLock lock(*chr);
            // Only the pointers are cleared; lookPoint keeps its last value, which nothing set
            // here refers to any more.
            chr->lookAtPoint = nullptr;
            chr->lookAtTarget = nullptr;
        });
    return Finish(done, state, next);
}

SCR_HANDLER(Emotion) {
    (void)func;
    AddEmotion(args, self, 1.0f, 1);
    return Finish(done, state, next);
}

SCR_HANDLER(EmotionEx) {
    (void)func;
    AddEmotion(args, self, Float(args[7]), Int(args[6]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetFumiSwitch) {
    (void)func;
    // The cast gives null for a character of another type, and the command then does nothing.
    auto* floorSwitch = dynamic_cast<CObjFSwitch*>(Chr(args[0], self));
    if (floorSwitch)
        ChangeCharacter(*floorSwitch, [floorSwitch] {
            {
                // The inner braces release the lock before the animation call. Keep that call
                // outside them, and after the state change.
                ArrangeChangeLock lock(*floorSwitch);
                floorSwitch->switchState = 3;
            }
            floorSwitch->SetAnimeByName("ANI_STOP2", -1, 1);  // takes the lock itself
        });
    return Finish(done, state, next);
}
