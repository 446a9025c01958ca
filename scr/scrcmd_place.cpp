// Character placement, motion, look and test commands: placing by name,
// idle motions and stopped walks, alpha and tint, waiting for a motion
// change, a walk to a point relative to the start, parents and hidden
// nodes, and the angle and distance tests into game flags.
#include <cmath>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// Applies script commands to placed characters and writes the results of angle and distance tests
// into game flags. A handler resolves its arguments to one or several characters and passes the
// change to ChangeCharacter as a closure that captures its values by copy. Closures that write
// fields take the character's lock, while those that request a motion leave it to the motion call.
// WaitAnimation and MoveToEx3 last several frames: they return without finishing, keep their state
// in the command's scratch space and are called again.
constexpr int kArrangePoolItems = 512;

// Every placed character of the name, at most as many as the pool holds.
template <class Fn>
void ForEachByName(const char* name, CCharMgr* self, Fn fn) {
    // Each pass asks for match number n from the start, so the callback must not rename or remove
    // characters: later matches would move up and one would be missed.
    for (int n = 0; n < kArrangePoolItems; ++n) {
        CCharMgr* chr = Game().FindObjectByNameN(name, self, n);
        if (!chr) break;
        fn(chr);
    }
}

// "ALL": the characters of kinds 0x7; "PARTYALL": the party's; else the
// character the slot names.
template <class Fn>
void ForEachSelected(const ScrArgSlot& slot, CCharMgr* self, Fn fn) {
    const bool all = TextIs(slot, "ALL"), party = TextIs(slot, "PARTYALL");
    if (!all && !party) {
        if (CCharMgr* chr = Chr(slot, self)) fn(chr);
        return;
    }
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* chr = ToCharMgr(ArrangePool::At(i));
        // PARTYALL wants kind to be exactly 1, while ALL accepts any of the low three bits, so a
        // character of kind 8 is left out of both.
        if (chr && (party ? chr->kind == 1 : (chr->kind & 0x7) != 0)) fn(chr);
    }
}

// Brings an angle into the range above -pi up to and including pi: 270 degrees becomes -90, and
// -180 becomes 180. It moves one turn per step, so the input should be only a few turns away.
float WrapHalfTurn(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a <= -kPi) a += 2.0f * kPi;
    return a;
}

// Kept between the calls of one walk. The scratch space must start out zeroed, as started being 0
// is what triggers the capture of position and yaw.
struct MoveToEx3Scratch {
    float start[3];
    float startYaw;
    int32_t started;
};

}  // namespace

void scrcmd::SetGameFlag(int n, int32_t value) {
    if (n > kGameFlagCount - 1) {
        plat::Alert("SetFlag flag_no over");
        return;
    }
    GameFlagWrite(n, value);
}

const char* scrcmd::ScrPickMoveAnime(CCharMgr* chr, float speed) {
    // Swimming takes precedence over running and walking. With a base speed of 0.5 and a speed of
    // 0.45, a character with an odd kind still runs through the 0.4 rule, while others walk.
    const bool swimming = chr->kind == 1 && (chr->condFlags & 0x80000);
    // The run threshold is the base speed, as IsWalking reads it.
    const bool run = chr->baseMaxSpeed < speed || ((chr->kind & 1) && speed >= 0.4f);
    if (swimming) return "ANI_SWIM_L";
    return run ? "ANI_RUN" : "ANI_WALK";
}

// Uses the same swim test as ScrPickMoveAnime, so a swimmer who stops gets the swimming idle
// motion.
const char* scrcmd::ScrPickIdleAnime(CCharMgr* chr) {
    return chr->kind == 1 && (chr->condFlags & 0x80000) ? "ANI_SWIM_S" : "ANI_WAIT";
}

SCR_HANDLER(SetChrPos) {
    (void)func;
    const float x = Float(args[1]), y = Float(args[2]), z = Float(args[3]);
    ForEachByName(args[0].text, self, [&](CCharMgr* chr) {
        ChangeCharacter(*chr, [chr, x, y, z] {
            ArrangeChangeLock lock(*chr);
            chr->SetPos(x, y, z);
            chr->ForgetEntryAreas();
            const Vector4& p = chr->Position();
            // Home is read back from the character after SetPos, so it matches the position
            // actually in force and not just the arguments.
            chr->homePos = Vector4(p.x, p.y, p.z, p.w);
            // All six vectors are cleared, so a character placed in the middle of a move does not
            // carry the old motion on from the new spot.
            chr->walkVec = chr->velocityVec = chr->pushVec = chr->forceVec = chr->motionVec5 = chr->externalVec =
                Vector4();
        });
    });
    return Finish(done, state, next);
}

SCR_HANDLER(SetArgInitPos) {
    (void)func;
    const Vector4 p(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    ForEachByName(args[0].text, self, [&](CCharMgr* chr) {
        ChangeCharacter(*chr, [chr, p] {
            ArrangeChangeLock lock(*chr);
            // Only the arrangement position changes; the character stays where it stands.
            chr->arrangePos = p;
        });
    });
    return Finish(done, state, next);
}

SCR_HANDLER(ResetMotion) {
    (void)func;
    const int forced = Int(args[1]);
    const bool party = TextIs(args[0], "PARTYALL");
    // The motion set takes the character's lock itself.
    ForEachSelected(args[0], self, [&](CCharMgr* chr) {
        ChangeCharacter(*chr, [chr, forced, party] {
            // Characters with status 2 below 1 are left in their present motion, except under
            // PARTYALL, which resets the whole party.
            if (party || chr->GetStatus(2) >= 1.0f) chr->ChangeToIdleAnime(forced);
        });
    });
    return Finish(done, state, next);
}

SCR_HANDLER(ResetMoveVec) {
    (void)func;
    ForEachSelected(args[0], self, [](CCharMgr* chr) {
        ChangeCharacter(*chr, [chr] {
            ArrangeChangeLock lock(*chr);
            chr->ResetMoveVec(0);
        });
    });
    return Finish(done, state, next);
}

SCR_HANDLER(ChrAlpha) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        const float alpha = Float(args[1]);
        const int frames = Int(args[2]);
        ChangeCharacter(*chr, [chr, alpha, frames] {
            ArrangeChangeLock lock(*chr);
            chr->alphaTarget = alpha;
            // A target already reached, or a frame count below 1, is applied at once, which also
            // keeps the division below from seeing 0.
            if (std::fabs(chr->alpha - alpha) <= 0.001f || frames < 1)
                chr->alpha = alpha;
            else
                chr->alphaStep = std::fabs(chr->alpha - alpha) / static_cast<float>(frames);
        });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ChrColor) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        float v[9];
        for (int i = 0; i < 6; ++i) v[i] = Float(args[1 + i]);
        // The last three values, arguments 7 to 9, are read as integers and then converted, unlike
        // the six before them.
        for (int i = 6; i < 9; ++i) v[i] = static_cast<float>(Int(args[1 + i]));
        ChangeCharacter(*chr, [chr, v] {
            ArrangeChangeLock lock(*chr);
            chr->tintState[3].Start(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(WaitAnimation) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const int layer = Int(args[1]);
    // A non-zero third argument watches the motion last set, otherwise the one now playing on the
    // layer.
    const int anime = Int(args[2]) ? chr->GetLastSetAnime(layer) : chr->GetAnime(layer);
    int32_t& kept = Scratch<int32_t>(state);
    // The first call only records the motion, so the command lasts at least until a second call. A
    // restart of the same motion is not noticed, because only a different value ends the wait.
    if (state->frames == 0) {
        kept = anime;
        return next;
    }
    return anime != kept ? Finish(done, state, next) : next;
}

namespace {

// One call of MoveToEx3 on the locked character: true on arrival; the
// motion to request afterwards (the request takes the lock itself) in anime.
// A walker another worker is stepping is not waited for: the walk goes on
// the next frame.
bool StepMoveToEx3(CCharMgr* chr, ScrCmdState* state, const ScrArgSlot* args, const char** anime) {
    const float radius = Float(args[4]), speed = Float(args[5]);
    const int animate = Int(args[6]), face = Int(args[7]);
    ArrangeTryChangeLock lock(*chr);
    // Giving up here leaves the scratch data and the motion untouched, so the next call repeats
    // the step in full.
    if (!lock.held()) return false;
    MoveToEx3Scratch& s = Scratch<MoveToEx3Scratch>(state);
    const Vector4 pos = chr->Position();
    // Taken once, so the target stays put while the character moves and turns; the offset itself
    // is read from the arguments on each call.
    if (!s.started) {
        s.start[0] = pos.x, s.start[1] = pos.y, s.start[2] = pos.z;
        s.startYaw = chr->facing;
        s.started = 1;
    }
    // The offset is taken in the frame the character stood and faced in.
    Vector4 target(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    target.RotateZ(-s.startYaw);
    target = Vector4(target.x + s.start[0], target.y + s.start[1], target.z + s.start[2], 0.0f);
    const float dx = target.x - pos.x, dy = target.y - pos.y;
    // Height is ignored for arrival. The comparison is strict, so the radius must be above 0 for
    // the walk to end.
    if (dx * dx + dy * dy < radius * radius) {
        ScrSetMovedChr(*state, nullptr);
        // Undoes the walking speed set further down on earlier calls.
        chr->maxSpeed = chr->baseMaxSpeed;
        if (animate) *anime = ScrPickIdleAnime(chr);
        chr->homePos = Vector4(pos.x, pos.y, pos.z, pos.w);
        if (face) {
            // Ends the aim that the walk began and turns the body back to the direction held in
            // aimFacing.
            if (chr->aimActive) {
                chr->aimActive = 0;
                chr->facing = chr->targetFacing = chr->aimFacing;
            }
            chr->walkVec = chr->pushVec = chr->forceVec = Vector4();
        }
        return true;
    }
    Vector4 dir(dx, dy, target.z - pos.z, 0.0f);
    dir.Normalize3();
    chr->SetMoveVec(dir.x, dir.y, dir.z);
    if (!face) {
        // Turning grows from nothing to the full rate over 150 frames.
        const float t = static_cast<float>(state->frames) / 150.0f;
        // At frame 75 the rate is 0.5, and from frame 150 on it stays at 1.
        chr->TurnTowardPoint(dir.x, dir.y, t < 1.0f ? t : 1.0f);
        chr->UpdateFacing();
    } else if (!chr->aimActive) {
        // The character keeps looking where it did while the body turns along the path. This
        // happens once, since aimActive is then set. Facing is the direction's angle plus pi, the
        // same convention as in CheckChrAngle.
        chr->aimActive = 1;
        chr->aimFacing = chr->facing;
        chr->facing = chr->targetFacing = AngleOf(dir.x, dir.y) + kPi;
    }
    // The speed limit is 1.5 times the argument, but the motion is chosen from the plain value:
    // 0.2 gives a limit of 0.3 and is tested as 0.2.
    chr->maxSpeed = speed * 1.5f;
    ScrSetMovedChr(*state, chr);
    if (animate) *anime = ScrPickMoveAnime(chr, speed);
    return false;
}

}  // namespace

SCR_HANDLER(MoveToEx3) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const char* anime = nullptr;
    const bool arrived = StepMoveToEx3(chr, state, args, &anime);
    // StepMoveToEx3 has returned and dropped its lock by now, so the request can take it. On
    // arrival this sends the idle motion before the command finishes.
    if (anime) ChangeCharacter(*chr, [chr, anime] { chr->RequestAnimeByName(anime, -1, 1); });
    return arrived ? Finish(done, state, next) : next;
}

SCR_HANDLER(SetParent) {
    (void)func;
    CCharMgr* child = Chr(args[0], self);
    if (!child) return Finish(done, state, next);
    CCharMgr* parent = Chr(args[1], self);
    // A missing parent, model or node leaves this null, and the change below then detaches the
    // child.
    CObj* node = parent && parent->modelRoot ? parent->modelRoot->FindNode(args[2].text) : nullptr;
    ChangeCharacter(*child, [child, parent, node] {
        ArrangeChangeLock lock(*child);
        // Owner and node are set together, so there is no owner without a node to follow.
        child->ownerChar = node ? parent : nullptr;
        child->ownerNode = node;
    });
    return Finish(done, state, next);
}

SCR_HANDLER(ChrNodeHide) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    CObj* node = chr && chr->modelRoot ? chr->modelRoot->FindNode(args[1].text) : nullptr;
    if (node) {
        const bool hide = Int(args[2]) != 0, recursive = Int(args[3]) != 0;
        ChangeCharacter(*chr, [chr, node, hide, recursive] {
            ArrangeChangeLock lock(*chr);
            // Bit 0x20 hides a node. Showing a branch recursively also reveals nodes that were
            // hidden one by one before.
            if (recursive)
                hide ? node->SetFlagsRecursive(0x20) : node->ClearFlagsRecursive(0x20);
            else
                hide ? node->SetFlags(0x20) : node->ClearFlags(0x20);
        });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(CheckChrAngle) {
    (void)func;
    const int flag = Int(args[0]);
    CCharMgr* a = Chr(args[1], self);
    CCharMgr* b = Chr(args[2], self);
    if (!a || !b) {
        SetGameFlag(flag, 0);
        return Finish(done, state, next);
    }
    const Vector4 pa = a->Position(), pb = b->Position();
    // While aiming, the look direction counts and not the body's, which may be turned along a
    // walk.
    const float yawA = a->aimActive ? a->aimFacing : a->facing;
    float rel = WrapHalfTurn(AngleOf(pb.x - pa.x, pb.y - pa.y) + kPi - yawA);
    const float lo = WrapHalfTurn(Float(args[3]) * kDegToRad);
    float hi = WrapHalfTurn(Float(args[4]) * kDegToRad);
    // For 150 to -150 degrees, hi becomes 210. A bearing of -170 is below lo and becomes 190,
    // which is inside; a bearing of 100 becomes 460, which is outside.
    if (lo > hi) hi += 2.0f * kPi;  // the range crosses the back
    if (rel < lo) rel += 2.0f * kPi;
    SetGameFlag(flag, rel <= hi ? 1 : 0);
    return Finish(done, state, next);
}

SCR_HANDLER(CheckChrDistance) {
    (void)func;
    const int flag = Int(args[0]);
    CCharMgr* a = Chr(args[1], self);
    CCharMgr* b = Chr(args[2], self);
    int32_t inside = 0;
    if (a && b) {
        const float d2 = a->Position().DistanceSq3(b->Position());
        const float lo = Float(args[3]), hi = Float(args[4]);
        // Squares are compared to avoid a root, with both ends included: limits 2 and 5 accept
        // squared distances from 4 to 25. The sign of a limit is lost, so limits should not be
        // negative. If either character is missing, the flag gets 0.
        inside = lo * lo <= d2 && d2 <= hi * hi ? 1 : 0;
    }
    SetGameFlag(flag, inside);
    return Finish(done, state, next);
}
