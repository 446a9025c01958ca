// Character movement commands: motion changes, walks along a direction or
// to a goal, turns, jumps and pushes, height changes, circling and wander,
// and the party's follow points. The commands only set the walk direction,
// the current speed and the motion; the character's own update travels.
#include <cmath>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "platform/alert.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// Yaw of a facing that looks along (dx, dy).
float YawOf(float dx, float dy) { return AngleOf(dx, dy) + kPi; }

// The point at yaw a on a circle of radius r around the origin.
Vector4 PointAtYaw(float a, float r) {
    Vector4 p(0.0f, -r, 0.0f, 0.0f);
    p.RotateZ(-a);
    return p;
}

void RequestByName(CCharMgr* chr, const char* anime) { chr->RequestAnimeByName(anime, -1, 1); }

// The common finishing steps of a moving command, then the finishing part of
// the facing option.
void StopMove(CCharMgr* chr, ScrCmdState* state, bool animate, bool face) {
    ScrSetMovedChr(*state, nullptr);
    chr->maxSpeed = chr->baseMaxSpeed;
    if (animate) RequestByName(chr, ScrPickIdleAnime(chr));
    const Vector4& p = chr->Position();
    chr->homePos = Vector4(p.x, p.y, p.z, p.w);
    if (!face) return;
    if (chr->aimActive) {
        chr->facing = chr->targetFacing = chr->aimFacing;
        chr->aimActive = 0;
    }
    chr->walkVec = chr->velocityVec = chr->motionVec5 = Vector4();
}

// Parks the current yaw once and faces along the move.
void FaceAlong(CCharMgr* chr, float yaw) {
    if (chr->aimActive) return;
    chr->aimFacing = chr->facing;
    chr->aimActive = 1;
    chr->facing = chr->targetFacing = yaw;
}

// One moving call after the walk vector is set: facing, speed, the moved
// character, the facing option and the motion.
void KeepMoving(CCharMgr* chr, ScrCmdState* state, const Vector4& dir, float speed, bool animate, bool face) {
    chr->UpdateFacing();
    chr->maxSpeed = speed * 1.5f;
    ScrSetMovedChr(*state, chr);
    if (face) FaceAlong(chr, YawOf(dir.x, dir.y));
    if (animate) RequestByName(chr, ScrPickMoveAnime(chr, speed));
}

const uint8_t* DirectionMove(const uint8_t* next, int32_t* done, ScrCmdState* state, const ScrArgSlot* args,
                             CCharMgr* self, int frames, bool animate, bool face) {
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    ArrangeChangeLock lock(*chr);
    if (state->frames >= frames) {
        StopMove(chr, state, animate, face);
        return Finish(done, state, next);
    }
    Vector4 dir(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    dir.Normalize3();  // a zero direction stays zero: the character stands in its motion
    chr->SetMoveVec(dir.x, dir.y, dir.z);
    KeepMoving(chr, state, dir, Float(args[4]), animate, face);
    return next;
}

// One call of a goal move on a found character: true on arrival.
bool StepGoalMove(CCharMgr* chr, ScrCmdState* state, const Vector4& goal, float radius, float speed, bool animate,
                  bool face) {
    ArrangeChangeLock lock(*chr);
    const Vector4 pos = chr->Position();
    const float dx = goal.x - pos.x, dy = goal.y - pos.y;
    if (dx * dx + dy * dy < radius * radius) {
        StopMove(chr, state, animate, face);
        return true;
    }
    Vector4 dir(dx, dy, goal.z - pos.z, 0.0f);
    dir.Normalize3();
    chr->SetMoveVec(dir.x, dir.y, dir.z);
    if (!face) {
        // The turn grows from nothing to the full rate over 150 frames.
        const float t = static_cast<float>(state->frames) / 150.0f;
        chr->TurnTowardPoint(dir.x, dir.y, t < 1.0f ? t : 1.0f);
    }
    KeepMoving(chr, state, dir, speed, animate, face);
    return false;
}

const uint8_t* GoalMove(const uint8_t* next, int32_t* done, ScrCmdState* state, CCharMgr* chr, const Vector4& goal,
                        float radius, float speed, bool animate, bool face) {
    if (!chr) return Finish(done, state, next);
    return StepGoalMove(chr, state, goal, radius, speed, animate, face) ? Finish(done, state, next) : next;
}

// The goal of the character-following moves: the origin when nobody is named.
Vector4 ChrGoal(const ScrArgSlot& slot, CCharMgr* self) {
    CCharMgr* target = Chr(slot, self);
    if (!target) return Vector4();
    const Vector4& p = target->Position();
    return Vector4(p.x, p.y, p.z, 0.0f);
}

Vector4 ArgPoint(const ScrArgSlot* args, int first) {
    return Vector4(Float(args[first]), Float(args[first + 1]), Float(args[first + 2]), 0.0f);
}

// One call of a turn toward the goal yaw: true once the character faces it.
bool StepTurn(CCharMgr* chr, float goal, float rateDegrees, bool animate) {
    ArrangeChangeLock lock(*chr);
    const float rate = rateDegrees * kDegToRad;
    const float diff = WrapPi(goal - chr->facing);
    const bool swimming = chr->kind == 1 && (chr->condFlags & 0x80000);
    if (std::fabs(diff) > rate) {
        const float step = diff > rate ? rate : (diff < -rate ? -rate : diff);
        const float yaw = (chr->aimActive ? chr->aimFacing : chr->facing) + step;
        chr->facing = chr->aimFacing = chr->targetFacing = yaw;
        if (animate) RequestByName(chr, swimming ? "ANI_SWIM_S" : "ANI_WALK");
        return false;
    }
    if (animate) RequestByName(chr, swimming ? "ANI_SWIM_S" : "ANI_WAIT");
    chr->facing = chr->aimFacing = chr->targetFacing = goal;
    return true;
}

const uint8_t* Turn(const uint8_t* next, int32_t* done, ScrCmdState* state, CCharMgr* chr, float goal, float rate,
                    bool animate) {
    if (!chr) return Finish(done, state, next);
    return StepTurn(chr, goal, rate, animate) ? Finish(done, state, next) : next;
}

// A push of the given power along the facing turned by the angle.
Vector4 Push(CCharMgr* chr, const ScrArgSlot* args) {
    Vector4 v(0.0f, -Float(args[1]), 0.0f, 0.0f);
    v.RotateZ(-(chr->facing + Float(args[2]) * kDegToRad));
    return v;
}

struct MoveToEx2Scratch {
    float goal[3];
};

struct Turn2Scratch {
    float startYaw;
};

struct MoveZScratch {
    float startHeight;
};

struct MoveRotateScratch {
    float radius;
    float startYaw;
};

struct FreeMoveScratch {
    float offset[3];
    float phase;  // non-zero once the character walks
};

}  // namespace

SCR_HANDLER(ChangeAnimation) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        if (Int(args[3]) != 0)
            chr->SetAnimeByName(args[1].text, Int(args[2]), 1);
        else
            chr->RequestAnimeByName(args[1].text, Int(args[2]), 1);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(Move) {
    (void)func;
    return DirectionMove(next, done, state, args, self, Int(args[5]), true, false);
}

SCR_HANDLER(MoveEx) {
    (void)func;
    return DirectionMove(next, done, state, args, self, Int(args[5]), Int(args[6]) != 0, Int(args[7]) != 0);
}

SCR_HANDLER(MoveTo) {
    (void)func;
    return GoalMove(next, done, state, Chr(args[0], self), ArgPoint(args, 1), Float(args[4]), Float(args[5]), true,
                    false);
}

SCR_HANDLER(MoveToEx) {
    (void)func;
    return GoalMove(next, done, state, Chr(args[0], self), ArgPoint(args, 1), Float(args[4]), Float(args[5]),
                    Int(args[6]) != 0, Int(args[7]) != 0);
}

SCR_HANDLER(MoveToEx2) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    MoveToEx2Scratch& s = Scratch<MoveToEx2Scratch>(state);
    if (state->frames == 0) {
        ArrangeChangeLock lock(*chr);
        const Vector4& p = chr->Position();
        s.goal[0] = p.x + Float(args[1]), s.goal[1] = p.y + Float(args[2]), s.goal[2] = p.z + Float(args[3]);
    }
    return GoalMove(next, done, state, chr, Vector4(s.goal[0], s.goal[1], s.goal[2], 0.0f), Float(args[4]),
                    Float(args[5]), Int(args[6]) != 0, Int(args[7]) != 0);
}

SCR_HANDLER(MoveToChr) {
    (void)func;
    return GoalMove(next, done, state, Chr(args[0], self), ChrGoal(args[1], self), Float(args[2]), Float(args[3]),
                    true, false);
}

SCR_HANDLER(MoveToChrEx) {
    (void)func;
    return GoalMove(next, done, state, Chr(args[0], self), ChrGoal(args[1], self), Float(args[2]), Float(args[3]),
                    Int(args[4]) != 0, Int(args[5]) != 0);
}

SCR_HANDLER(Turn) {
    (void)func;
    return Turn(next, done, state, Chr(args[0], self), Float(args[1]) * kDegToRad, Float(args[2]), true);
}

SCR_HANDLER(Turn2) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    Turn2Scratch& s = Scratch<Turn2Scratch>(state);
    if (state->frames == 0) s.startYaw = chr->facing;
    return Turn(next, done, state, chr, s.startYaw + Float(args[1]) * kDegToRad, Float(args[2]), Int(args[3]) != 0);
}

SCR_HANDLER(TurnTo) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const Vector4& p = chr->Position();
    return Turn(next, done, state, chr, YawOf(Float(args[1]) - p.x, Float(args[2]) - p.y), Float(args[4]), true);
}

SCR_HANDLER(TurnToVec) {
    (void)func;
    return Turn(next, done, state, Chr(args[0], self), YawOf(Float(args[1]), Float(args[2])), Float(args[4]), true);
}

SCR_HANDLER(TurnToChr) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const Vector4 goal = ChrGoal(args[1], self);
    const Vector4& p = chr->Position();
    return Turn(next, done, state, chr, YawOf(goal.x - p.x, goal.y - p.y), Float(args[2]), true);
}

SCR_HANDLER(Jump) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        ArrangeChangeLock lock(*chr);
        chr->onGround = 1;
        chr->airHitCount = 0;
        chr->Bounce(Float(args[1]));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(Dash) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        ArrangeChangeLock lock(*chr);
        chr->velocityVec.AddAssign(Push(chr, args));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ForceDash) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        ArrangeChangeLock lock(*chr);
        chr->forceVec.AddAssign(Push(chr, args));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(MoveZ) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr || !(chr->condFlags & 0x83)) return Finish(done, state, next);
    ArrangeChangeLock lock(*chr);
    MoveZScratch& s = Scratch<MoveZScratch>(state);
    const Vector4 p = chr->Position();
    if (state->frames == 0) {
        s.startHeight = p.z;
        return next;
    }
    const float height = Float(args[1]);
    const float delta = Int(args[2]) != 0 ? height : height - s.startHeight;
    const int n = Int(args[4]);
    if (state->frames < n) {
        const float t = static_cast<float>(state->frames) / static_cast<float>(n);
        chr->SetPos(p.x, p.y, s.startHeight + delta * ScrEase(t, Int(args[3])));
        return next;
    }
    chr->SetPos(p.x, p.y, s.startHeight + delta);
    return Finish(done, state, next);
}

SCR_HANDLER(MoveRotate) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const bool animate = Int(args[8]) != 0, face = Int(args[9]) != 0;
    const float speed = Float(args[7]);
    ArrangeChangeLock lock(*chr);
    MoveRotateScratch& s = Scratch<MoveRotateScratch>(state);
    const Vector4 p = chr->Position();
    const Vector4 rel(p.x - Float(args[1]), p.y - Float(args[2]), p.z - Float(args[3]), 0.0f);
    if (state->frames == 0) {
        s.radius = std::sqrt(rel.x * rel.x + rel.y * rel.y);
        s.startYaw = YawOf(rel.x, rel.y);
    }
    const float goal = Float(args[4]) * kDegToRad + (Int(args[6]) != 0 ? s.startYaw : 0.0f);
    if (state->frames > 0) {
        const Vector4 end = PointAtYaw(goal, s.radius);
        const float dx = rel.x - end.x, dy = rel.y - end.y, arrive = Float(args[5]);
        if (dx * dx + dy * dy < arrive * arrive) {
            StopMove(chr, state, animate, face);
            return Finish(done, state, next);
        }
    }
    const float yaw = YawOf(rel.x, rel.y);
    const float toGoal = WrapPi(goal - yaw);
    const float travel = std::fmin(speed * 1.5f, chr->speed + chr->accel);
    // A character on the centre has no circle to follow: it stands, and the
    // arrival test ends the command on its next call.
    const float step = s.radius > 0.0f ? travel / (2.0f * kPi * s.radius) : 0.0f;
    const Vector4 to = PointAtYaw(toGoal >= 0.0f ? yaw + step : yaw - step, s.radius);
    Vector4 dir(to.x - rel.x, to.y - rel.y, to.z - rel.z, 0.0f);
    dir.Normalize3();
    chr->SetMoveVec(dir.x, dir.y, dir.z);
    KeepMoving(chr, state, dir, speed, animate, face);
    return next;
}

SCR_HANDLER(ResetChrPos) {
    (void)func, (void)self;
    CurrentGameMain().ResetActorPositions(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(ClearDebris) {
    (void)func, (void)args, (void)self;
    CurrentGameMain().ClearDebris();
    return Finish(done, state, next);
}

SCR_HANDLER(FreeMove) {
    (void)func;
    const float radius = Float(args[4]), factor = Float(args[5]);
    const float r1 = RandomFloat() * radius;  // drawn on every call
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) {
        ScrSetMovedChr(*state, nullptr);
        Finish(done, state, next);
        plat::Alert("ScpFreeMove chr_id hen");
        return next;
    }
    ArrangeChangeLock lock(*chr);
    FreeMoveScratch& s = Scratch<FreeMoveScratch>(state);
    const Vector4 centre = ArgPoint(args, 1);
    const Vector4 pos = chr->Position();
    if (state->frames == 0) {
        Vector4 offsets[3];
        float d2[3];
        for (int i = 0; i < 3; ++i) {
            offsets[i] = Vector4(r1 * RandomFloat(), 0.0f, 0.0f, 0.0f);
            offsets[i].RotateZ(RandomFloat() * 2.0f * kPi);
            const float dx = centre.x + offsets[i].x - pos.x, dy = centre.y + offsets[i].y - pos.y;
            d2[i] = dx * dx + dy * dy;
        }
        // On equal distances the later candidate wins.
        const int pick = d2[0] > d2[1] && d2[0] > d2[2] ? 0 : (d2[1] > d2[2] ? 1 : 2);
        s.offset[0] = offsets[pick].x, s.offset[1] = offsets[pick].y, s.offset[2] = offsets[pick].z;
        s.phase = 0.0f;
        return next;
    }
    const Vector4 goal(centre.x + s.offset[0], centre.y + s.offset[1], centre.z + s.offset[2], 0.0f);
    const Vector4 a(goal.x - chr->prevPos.x, goal.y - chr->prevPos.y, 0.0f, 0.0f);
    const Vector4 b(goal.x - pos.x, goal.y - pos.y, 0.0f, 0.0f);
    bool finished = a.x * b.x + a.y * b.y < 0.0f;  // passed during the last frame
    if (!finished) {
        Vector4 dir = b;
        dir.Normalize3();
        chr->targetFacing = YawOf(dir.x, dir.y);
        const float v = WrapPi(chr->facing - chr->targetFacing);
        if (std::fabs(v) < 0.002f) {
            chr->SetMoveVec(dir.x, dir.y, dir.z);
            chr->UpdateFacing();
            chr->maxSpeed = chr->baseMaxSpeed * factor;
            ScrSetMovedChr(*state, chr);
            const bool run = chr->baseMaxSpeed < factor || ((chr->kind & 1) && factor >= 0.5f);
            RequestByName(chr, run ? "ANI_RUN" : "ANI_WALK");
            const float moved = std::sqrt(pos.DistanceSq3(chr->prevPos));
            const float pace = factor * chr->maxSpeed;
            if (moved < 0.3f * pace * chr->scaleXY && chr->speed > 0.5f * pace)
                s.phase += chr->scaleXY;
            else
                s.phase = 1.0f;
        } else if (s.phase != 0.0f) {
            finished = true;
        } else {
            const int turn = v < 0.0f ? chr->aniRotateR : (v > 0.0f ? chr->aniRotateL : -1);
            if (turn >= 0)
                chr->RequestAnime(turn, -1, 1);
            else
                RequestByName(chr, "ANI_WALK");
        }
    }
    if (!finished) return next;
    ScrSetMovedChr(*state, nullptr);
    chr->maxSpeed = chr->baseMaxSpeed;
    RequestByName(chr, "ANI_WAIT");
    return Finish(done, state, next);
}

SCR_HANDLER(ResetFollowPoint) {
    (void)func, (void)args, (void)self;
    if (CGame* game = CurrentGame()) {
        for (CArrangeBase* member : game->activeParty)
            if (CCharMgr* chr = ToCharMgr(member)) chr->ResetFollowPoint();
    }
    return Finish(done, state, next);
}
