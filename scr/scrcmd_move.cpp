// Character movement commands: motion changes, walks along a direction or
// to a goal, turns, jumps and pushes, height changes, circling and wander,
// and the party's follow points. The commands only set the walk direction,
// the current speed and the motion; the character's own update travels.
#include <cmath>
#include <cstring>
#include <string>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/crosschange.h"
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

// == Steps on a character another worker may be stepping ==
//
// Behaviour scripts run on the pass workers under their own character's
// lock. Waiting there for the moved character's lock waits for ever when
// that character's script, on another worker, moves ours. So a command steps
// its character at once only when this thread may change it (its own
// character, one no worker steps now, or outside the passes); else the step
// runs after the pass, and the command learns at its next call whether that
// step finished it.

// Where a step run after the pass leaves its outcome: the scratch's last
// eight bytes, tagged with the frame count of the call that reads it.
struct LaterOutcome {
    int32_t frames;
    int32_t finished;
};
constexpr size_t kLaterOutcome = kScrScratchSize - sizeof(LaterOutcome);

bool FinishedLater(const ScrCmdState* state) {
    LaterOutcome o;
    std::memcpy(&o, state->scratch + kLaterOutcome, sizeof o);
    return o.finished && o.frames == state->frames;
}

// step (frames) -> finished changes chr and may read other (the goal
// character), whose owner must not be writing it meanwhile either.
template <class Step>
bool StepChr(ScrCmdState* state, CCharMgr* chr, CCharMgr* other, Step step) {
    if (FinishedLater(state)) return true;
    const int32_t frames = state->frames;
    if (!InCharacterPass()) {
        ArrangeChangeLock lock(*chr);
        if (!other) return step(frames);
        ArrangeChangeLock read(*other);
        return step(frames);
    }
    {
        ArrangeTryChangeLock lock(*chr);
        if (lock.held()) {
            if (!other) return step(frames);
            ArrangeTryChangeLock read(*other);
            if (read.held()) return step(frames);
        }
    }
    ChangeAfterPass(chr, [chr, state, frames, step] {
        ArrangeChangeLock lock(*chr);
        if (!step(frames)) return;
        const LaterOutcome o{frames + 1, 1};
        std::memcpy(state->scratch + kLaterOutcome, &o, sizeof o);
    });
    return false;
}

const uint8_t* Outcome(bool finished, int32_t* done, ScrCmdState* state, const uint8_t* next) {
    return finished ? Finish(done, state, next) : next;
}

const uint8_t* DirectionMove(const uint8_t* next, int32_t* done, ScrCmdState* state, const ScrArgSlot* args,
                             CCharMgr* self, int n, bool animate, bool face) {
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    Vector4 dir(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    dir.Normalize3();  // a zero direction stays zero: the character stands in its motion
    const float speed = Float(args[4]);
    return Outcome(StepChr(state, chr, nullptr,
                           [=](int32_t frames) {
                               if (frames >= n) {
                                   StopMove(chr, state, animate, face);
                                   return true;
                               }
                               chr->SetMoveVec(dir.x, dir.y, dir.z);
                               KeepMoving(chr, state, dir, speed, animate, face);
                               return false;
                           }),
                   done, state, next);
}

// One call of a goal move: true on arrival.
bool StepGoalMove(CCharMgr* chr, ScrCmdState* state, int32_t frames, const Vector4& goal, float radius, float speed,
                  bool animate, bool face) {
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
        const float t = static_cast<float>(frames) / 150.0f;
        chr->TurnTowardPoint(dir.x, dir.y, t < 1.0f ? t : 1.0f);
    }
    KeepMoving(chr, state, dir, speed, animate, face);
    return false;
}

// The position of a goal character: the origin when nobody is named.
Vector4 ChrGoal(CCharMgr* target) {
    if (!target) return Vector4();
    const Vector4& p = target->Position();
    return Vector4(p.x, p.y, p.z, 0.0f);
}

const uint8_t* GoalMove(const uint8_t* next, int32_t* done, ScrCmdState* state, CCharMgr* chr, const Vector4& goal,
                        float radius, float speed, bool animate, bool face) {
    if (!chr) return Finish(done, state, next);
    return Outcome(StepChr(state, chr, nullptr,
                           [=](int32_t frames) {
                               return StepGoalMove(chr, state, frames, goal, radius, speed, animate, face);
                           }),
                   done, state, next);
}

// A goal move toward another character, re-read every call.
const uint8_t* ChrGoalMove(const uint8_t* next, int32_t* done, ScrCmdState* state, CCharMgr* chr, CCharMgr* target,
                           float radius, float speed, bool animate, bool face) {
    if (!chr) return Finish(done, state, next);
    return Outcome(StepChr(state, chr, target,
                           [=](int32_t frames) {
                               return StepGoalMove(chr, state, frames, ChrGoal(target), radius, speed, animate, face);
                           }),
                   done, state, next);
}

Vector4 ArgPoint(const ScrArgSlot* args, int first) {
    return Vector4(Float(args[first]), Float(args[first + 1]), Float(args[first + 2]), 0.0f);
}

// One call of a turn toward the goal yaw: true once the character faces it.
bool StepTurn(CCharMgr* chr, float goal, float rateDegrees, bool animate) {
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

// A turn whose goal yaw goal (frames) reads on the character (and on other).
template <class Goal>
const uint8_t* Turn(const uint8_t* next, int32_t* done, ScrCmdState* state, CCharMgr* chr, CCharMgr* other,
                    Goal goal, float rate, bool animate) {
    if (!chr) return Finish(done, state, next);
    return Outcome(StepChr(state, chr, other,
                           [=](int32_t frames) { return StepTurn(chr, goal(frames), rate, animate); }),
                   done, state, next);
}

// A change made at once: to this thread's own character, or after the pass.
template <class F>
void ChangeNow(CCharMgr* chr, F change) {
    ChangeCharacter(*chr, [chr, change] {
        ArrangeChangeLock lock(*chr);
        change();
    });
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

// A push of the given power along the facing turned by the angle.
Vector4 Push(CCharMgr* chr, float power, float degrees) {
    Vector4 v(0.0f, -power, 0.0f, 0.0f);
    v.RotateZ(-(chr->facing + degrees * kDegToRad));
    return v;
}

// One call of a wander; draws are the first call's six random numbers.
bool StepFreeMove(CCharMgr* chr, ScrCmdState* state, int32_t frames, const Vector4& centre, float r1,
                  const float (&draws)[6], float factor) {
    FreeMoveScratch& s = Scratch<FreeMoveScratch>(state);
    const Vector4 pos = chr->Position();
    if (frames == 0) {
        Vector4 offsets[3];
        float d2[3];
        for (int i = 0; i < 3; ++i) {
            offsets[i] = Vector4(r1 * draws[2 * i], 0.0f, 0.0f, 0.0f);
            offsets[i].RotateZ(draws[2 * i + 1] * 2.0f * kPi);
            const float dx = centre.x + offsets[i].x - pos.x, dy = centre.y + offsets[i].y - pos.y;
            d2[i] = dx * dx + dy * dy;
        }
        // On equal distances the later candidate wins.
        const int pick = d2[0] > d2[1] && d2[0] > d2[2] ? 0 : (d2[1] > d2[2] ? 1 : 2);
        s.offset[0] = offsets[pick].x, s.offset[1] = offsets[pick].y, s.offset[2] = offsets[pick].z;
        s.phase = 0.0f;
        return false;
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
    if (!finished) return false;
    ScrSetMovedChr(*state, nullptr);
    chr->maxSpeed = chr->baseMaxSpeed;
    RequestByName(chr, "ANI_WAIT");
    return true;
}

}  // namespace

SCR_HANDLER(ChangeAnimation) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        const std::string name = args[1].text;
        const int layer = Int(args[2]);
        const bool force = Int(args[3]) != 0;
        ChangeNow(chr, [chr, name, layer, force] {
            if (force)
                chr->SetAnimeByName(name.c_str(), layer, 1);
            else
                chr->RequestAnimeByName(name.c_str(), layer, 1);
        });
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
    const Vector4 offset = ArgPoint(args, 1);
    const float radius = Float(args[4]), speed = Float(args[5]);
    const bool animate = Int(args[6]) != 0, face = Int(args[7]) != 0;
    return Outcome(StepChr(state, chr, nullptr,
                           [=](int32_t frames) {
                               MoveToEx2Scratch& s = Scratch<MoveToEx2Scratch>(state);
                               if (frames == 0) {
                                   const Vector4& p = chr->Position();
                                   s.goal[0] = p.x + offset.x, s.goal[1] = p.y + offset.y, s.goal[2] = p.z + offset.z;
                               }
                               const Vector4 goal(s.goal[0], s.goal[1], s.goal[2], 0.0f);
                               return StepGoalMove(chr, state, frames, goal, radius, speed, animate, face);
                           }),
                   done, state, next);
}

SCR_HANDLER(MoveToChr) {
    (void)func;
    return ChrGoalMove(next, done, state, Chr(args[0], self), Chr(args[1], self), Float(args[2]), Float(args[3]),
                       true, false);
}

SCR_HANDLER(MoveToChrEx) {
    (void)func;
    return ChrGoalMove(next, done, state, Chr(args[0], self), Chr(args[1], self), Float(args[2]), Float(args[3]),
                       Int(args[4]) != 0, Int(args[5]) != 0);
}

SCR_HANDLER(Turn) {
    (void)func;
    const float goal = Float(args[1]) * kDegToRad;
    return Turn(next, done, state, Chr(args[0], self), nullptr, [goal](int32_t) { return goal; }, Float(args[2]),
                true);
}

SCR_HANDLER(Turn2) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    const float change = Float(args[1]) * kDegToRad;
    return Turn(next, done, state, chr, nullptr,
                [chr, state, change](int32_t frames) {
                    Turn2Scratch& s = Scratch<Turn2Scratch>(state);
                    if (frames == 0) s.startYaw = chr->facing;
                    return s.startYaw + change;
                },
                Float(args[2]), Int(args[3]) != 0);
}

SCR_HANDLER(TurnTo) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    const float x = Float(args[1]), y = Float(args[2]);
    return Turn(next, done, state, chr, nullptr,
                [chr, x, y](int32_t) {
                    const Vector4& p = chr->Position();
                    return YawOf(x - p.x, y - p.y);
                },
                Float(args[4]), true);
}

SCR_HANDLER(TurnToVec) {
    (void)func;
    const float goal = YawOf(Float(args[1]), Float(args[2]));
    return Turn(next, done, state, Chr(args[0], self), nullptr, [goal](int32_t) { return goal; }, Float(args[4]),
                true);
}

SCR_HANDLER(TurnToChr) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    CCharMgr* target = Chr(args[1], self);
    return Turn(next, done, state, chr, target,
                [chr, target](int32_t) {
                    const Vector4 goal = ChrGoal(target);
                    const Vector4& p = chr->Position();
                    return YawOf(goal.x - p.x, goal.y - p.y);
                },
                Float(args[2]), true);
}

SCR_HANDLER(Jump) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        const float speed = Float(args[1]);
        ChangeNow(chr, [chr, speed] {
            chr->onGround = 1;
            chr->airHitCount = 0;
            chr->Bounce(speed);
        });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(Dash) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        const float power = Float(args[1]), degrees = Float(args[2]);
        ChangeNow(chr, [chr, power, degrees] { chr->velocityVec.AddAssign(Push(chr, power, degrees)); });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ForceDash) {
    (void)func;
    if (CCharMgr* chr = Chr(args[0], self)) {
        const float power = Float(args[1]), degrees = Float(args[2]);
        ChangeNow(chr, [chr, power, degrees] { chr->forceVec.AddAssign(Push(chr, power, degrees)); });
    }
    return Finish(done, state, next);
}

SCR_HANDLER(MoveZ) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const float height = Float(args[1]);
    const bool relative = Int(args[2]) != 0;
    const int mode = Int(args[3]), n = Int(args[4]);
    return Outcome(StepChr(state, chr, nullptr,
                           [=](int32_t frames) {
                               if (!(chr->condFlags & 0x83)) return true;
                               MoveZScratch& s = Scratch<MoveZScratch>(state);
                               const Vector4 p = chr->Position();
                               if (frames == 0) {
                                   s.startHeight = p.z;
                                   return false;
                               }
                               const float delta = relative ? height : height - s.startHeight;
                               if (frames < n) {
                                   const float t = static_cast<float>(frames) / static_cast<float>(n);
                                   chr->SetPos(p.x, p.y, s.startHeight + delta * ScrEase(t, mode));
                                   return false;
                               }
                               chr->SetPos(p.x, p.y, s.startHeight + delta);
                               return true;
                           }),
                   done, state, next);
}

SCR_HANDLER(MoveRotate) {
    (void)func;
    CCharMgr* chr = Chr(args[0], self);
    if (!chr) return Finish(done, state, next);
    const bool animate = Int(args[8]) != 0, face = Int(args[9]) != 0;
    const float speed = Float(args[7]), arrive = Float(args[5]);
    const Vector4 centre = ArgPoint(args, 1);
    const float angle = Float(args[4]) * kDegToRad;
    const bool relative = Int(args[6]) != 0;
    return Outcome(StepChr(state, chr, nullptr,
                           [=](int32_t frames) {
                               MoveRotateScratch& s = Scratch<MoveRotateScratch>(state);
                               const Vector4 p = chr->Position();
                               const Vector4 rel(p.x - centre.x, p.y - centre.y, p.z - centre.z, 0.0f);
                               if (frames == 0) {
                                   s.radius = std::sqrt(rel.x * rel.x + rel.y * rel.y);
                                   s.startYaw = YawOf(rel.x, rel.y);
                               }
                               const float goal = angle + (relative ? s.startYaw : 0.0f);
                               if (frames > 0) {
                                   const Vector4 end = PointAtYaw(goal, s.radius);
                                   const float dx = rel.x - end.x, dy = rel.y - end.y;
                                   if (dx * dx + dy * dy < arrive * arrive) {
                                       StopMove(chr, state, animate, face);
                                       return true;
                                   }
                               }
                               const float yaw = YawOf(rel.x, rel.y);
                               const float toGoal = WrapPi(goal - yaw);
                               const float travel = std::fmin(speed * 1.5f, chr->speed + chr->accel);
                               // A character on the centre has no circle to follow: it stands, and
                               // the arrival test ends the command on its next call.
                               const float step = s.radius > 0.0f ? travel / (2.0f * kPi * s.radius) : 0.0f;
                               const Vector4 to = PointAtYaw(toGoal >= 0.0f ? yaw + step : yaw - step, s.radius);
                               Vector4 dir(to.x - rel.x, to.y - rel.y, to.z - rel.z, 0.0f);
                               dir.Normalize3();
                               chr->SetMoveVec(dir.x, dir.y, dir.z);
                               KeepMoving(chr, state, dir, speed, animate, face);
                               return false;
                           }),
                   done, state, next);
}

SCR_HANDLER(ResetChrPos) {
    (void)func, (void)self;
    // Every placed character moves: not while the workers step them.
    const int flags = Int(args[0]);
    ChangeAfterPass(nullptr, [flags] { CurrentGameMain().ResetActorPositions(flags); });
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
    // The first call's candidates, drawn here in their order: the step may
    // run on another thread, with another generator.
    float draws[6] = {};
    if (state->frames == 0)
        for (float& d : draws) d = RandomFloat();
    const Vector4 centre = ArgPoint(args, 1);
    return Outcome(StepChr(state, chr, nullptr,
                           [=](int32_t frames) { return StepFreeMove(chr, state, frames, centre, r1, draws, factor); }),
                   done, state, next);
}

SCR_HANDLER(ResetFollowPoint) {
    (void)func, (void)args, (void)self;
    // Other members' trails change after the pass, when no worker steps them.
    if (CGame* game = CurrentGame()) {
        for (CArrangeBase* member : game->activeParty)
            if (CCharMgr* chr = ToCharMgr(member)) ChangeNow(chr, [chr] { chr->ResetFollowPoint(); });
    }
    return Finish(done, state, next);
}
