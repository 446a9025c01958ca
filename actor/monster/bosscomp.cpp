// The boss components: camera, minion slots, flight and bone turner.
#include "actor/monster/bosscomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/actorgfx.h"
#include "actor/crosschange.h"
#include "actor/monster/bossbase.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/registry.h"
#include "model/obj.h"
#include "scr/scrvalue.h"

namespace {
// A floor this far below the one the flying boss knows is a probe that found
// nothing, not a floor.
constexpr float kLostFloorDrop = 100.0f;
}  // namespace

// == Camera ==

void CameraChannel::SetTarget(float value) {
    // Giving the same goal again leaves a running ease alone, so callers may repeat it each frame.
    // A new goal starts from the value shown now, not from the old goal, so a change halfway does
    // not jump.
    if (value == to) return;
    from = current;
    to = value;
    t = 0.0f;
}

void CameraChannel::Step() {
    // With speed 0.05 an ease takes about 20 steps, with speed 1 a single one. At t = 0.25 the
    // channel has covered only 0.15625 of the way, because the curve starts slowly.
    t = std::clamp(t + speed, 0.0f, 1.0f);
    current = from + (to - from) * BossEase(t);
}

int CBossC_Camera::SetDefaults() {
    goals[kDistance] = 16.0f;
    goals[kPerspective] = 36.0f * 0.0174533f;
    goals[kHeight] = 4.0f;
    goals[kYaw] = 0.0f;
    goals[kPitch] = 8.0f * 0.0174533f;
    speed = 1.0f;
    style = 1;
    limitsOn = 1, limitMode = 0, clampOn = 1;
    state = kEntering;
    SnapChannels();
    return 1;
}

void CBossC_Camera::SnapChannels() {
    for (int i = 0; i < kChannels; ++i) channels[i].Init(goals[i], speed);
}

// A channel whose goal did not change keeps its progress, but the new speed applies to every
// channel, including those already under way.
void CBossC_Camera::Retarget() {
    for (int i = 0; i < kChannels; ++i) {
        channels[i].SetTarget(goals[i]);
        channels[i].speed = speed;
    }
}

void CBossC_Camera::SetGoals(float distance, float perspectiveDeg, float height, float pitchDeg, float goalSpeed) {
    constexpr float kDeg = 0.0174533f;
    goals[kDistance] = distance;
    goals[kPerspective] = perspectiveDeg * kDeg;
    goals[kHeight] = height;
    goals[kYaw] = 0.0f;
    goals[kPitch] = pitchDeg * kDeg;
    speed = goalSpeed;
    Retarget();
}

// Stores the row only: the channels keep their old targets until Retarget or SnapChannels passes
// the goals on. The row's second, fourth and fifth goals are in degrees, and a negative frame
// count keeps the current blendFrames.
void CBossC_Camera::WriteRow(int32_t rowStyle, const float (&rowGoals)[kChannels], float rowSpeed, uint8_t yawLimits,
                             uint8_t clamp, int32_t rowState, int32_t frames) {
    constexpr float kDeg = 0.0174533f;
    style = rowStyle;
    goals[kDistance] = rowGoals[0];
    goals[kPerspective] = rowGoals[1] * kDeg;
    goals[kHeight] = rowGoals[2];
    goals[kYaw] = rowGoals[3] * kDeg;
    goals[kPitch] = rowGoals[4] * kDeg;
    speed = rowSpeed;
    limitsOn = yawLimits;
    clampOn = clamp;
    state = rowState;
    if (frames >= 0) blendFrames = frames;
}

void CBossC_Camera::StepChannels() {
    for (CameraChannel& c : channels) c.Step();
}

// Hands the eased channel values to the game camera. False means nothing was sent and blendFrames
// did not count down: the field flag is set, the boss's defeat has begun or the camera was already
// released.
bool CBossC_Camera::Apply(CCharMgr* boss, float clampValue, float limit0, float limit1, float limit2, float limit3) {
    CGame* game = ArrangeGame();
    if ((game && (game->fieldFlags & 0x4)) || (boss && boss->defeatTimer > 0.0f) || state == kReleased) return false;
    PresetCameraParams p;
    p.distance = channels[kDistance].current;
    p.perspective = channels[kPerspective].current;
    p.pitch = channels[kPitch].current;
    p.lookHeight = channels[kHeight].current;
    p.yaw = channels[kYaw].current;
    // A leaving camera is sent once more, easing over all the remaining blend frames. After that
    // the released state makes further calls return false until state is written again.
    if (state == kLeaving) {
        p.easeFrames = blendFrames;
        state = kReleased;
    } else if (state == kEntering) {
        // The ease shortens while entering: 30 blend frames give 7, and the last three give 0.
        // Starting from 30, the 31st call finds the count at zero and makes the camera active.
        p.easeFrames = blendFrames >> 2;
        if (blendFrames == 0) state = kActive;
    }
    if (clampOn) p.maxBlend = clampValue, p.keepOtherInView = 1;
    if (limitsOn) {
        p.faceFromOther = 1;
        p.yawLimitsOn = limitMode;
        p.yawMin = limit0, p.yawMax = limit1, p.nearRange = limit2, p.nearExponent = limit3;
    }
    p.otherPoint = &focus;
    if (GameMain* gm = ArrangeGameMain(); gm && gm->camera) {
        // One lock covers both calls, so another holder of it cannot see the saved preset without
        // the boss parameters that follow.
        std::lock_guard<std::mutex> lock(GameCameraLock());
        gm->camera->SavePreset(style, 0, 0);
        gm->camera->SetBossCameraParams(p);
    }
    if (blendFrames > 0) --blendFrames;
    return true;
}

// == After-images ==

void CBossC_Zanzo::Init(CCharMgr* boss) {
    for (ModelInst& m : images) {
        m.Release();
        if (boss && boss->modelRoot) m.BuildSubMeshes(boss->modelRoot, 0);
        m.CopyMatrices();
    }
    owner = boss;
    next = 0;
    enabled = 1;
}

void CBossC_Zanzo::Update() {
    if (!enabled) return;
    for (int8_t& l : life)
        if (l > 0) --l;
    const CGame* game = ArrangeGame();
    const uint32_t frame = game ? game->stepCounter : 0;
    // The low two bits of the step counter let one image be taken every fourth step, while lives
    // count down on every call. A lifetime of 0 stops new images but lets the old ones fade out;
    // it must not exceed 127, since lives are stored in int8_t.
    if (lifetime <= 0 || (frame & 3) != 0) return;
    images[next].CopyMatrices();
    initialLife[next] = life[next] = static_cast<int8_t>(lifetime);
    // The alpha is kept as it was at the capture, so an image taken of a half-faded boss starts
    // from that opacity whatever the boss does later.
    opacity[next] = owner ? owner->alpha : 1.0f;
    next = next >= kImages - 1 ? 0 : next + 1;
}

void CBossC_Zanzo::Draw() {
    const GameMain* gm = ArrangeGameMain();
    if (!enabled || (gm && gm->specialDrawPass)) return;
    ActorGraphics& gfx = CurrentActorGraphics();
    for (int k = 1; k <= kImages; ++k) {
        // The slot before next was written last; adding kImages keeps the remainder from going
        // negative. With next at 0 the walk starts at kImages - 1 and ends at slot 0, the oldest.
        const int i = (next + kImages - k) % kImages;  // the newest first
        if (life[i] <= 0 || initialLife[i] == 0) continue;
        const float a = opacity[i] * static_cast<float>(life[i]) / static_cast<float>(initialLife[i]);
        gfx.DrawAfterImage(images[i], Vector4(0.5f, 0.5f, 1.0f, a));
    }
}

void CBossC_Zanzo::Clear() {
    if (enabled)
        for (ModelInst& m : images) m.Release();
    owner = nullptr;
    for (int i = 0; i < kImages; ++i) opacity[i] = 0.0f, life[i] = initialLife[i] = 0;
    lifetime = 0;
    next = enabled = 0;
}

// == Summons ==

CBossC_Summon::~CBossC_Summon() {
    delete[] slots;
    slots = nullptr;
    count = 0;
}

void CBossC_Summon::Setup(CBossSAI_C* boss, int32_t type, int32_t n, int32_t effect, int32_t sound, float wait) {
    owner = boss, typeId = type, effectId = effect, soundId = sound, delay = wait;
    appeared = -1;
    delete[] slots;
    slots = nullptr;
    count = std::max(n, 0);
    if (count == 0) return;
    slots = new SummonSlot[count];
    int32_t next = 0;
    for (int i = 0, end = ArrangePool::Count(); i < end && next < count; ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        // Minions already on the field are adopted into the slots. Parked ones stand at x =
        // -100000, beyond the -50000 limit, and are skipped together with the dead.
        if (!c || c == boss || !(c->kind & 0x4) || c->typeCode != typeId || c->hp < 1.0f || c->Position().x < -50000.0f)
            continue;
        Bind(slots[next++], c, c->Position());
    }
}

CCharMgr* CBossC_Summon::Bind(SummonSlot& slot, CCharMgr* actor, const Vector4& position) {
    slot.actor = actor;
    slot.position = position;
    const int level = owner ? RoundToInt(owner->GetStatus(0)) : 0;
    // The minion may step on another worker: its stats, goal and rewards
    // change when no pass runs.
    ChangeCharacter(*actor, [actor, level, position] {
        // The change may run after this call has returned, so it works on copies of the actor,
        // level and position and not on the slot, which can be freed by then.
        if (GameMain* gm = ArrangeGameMain()) gm->RefreshCharacterStats(actor, level);
        actor->moveGoal = position;
        if (auto* m = dynamic_cast<CMonster*>(actor)) CBossSAI_C::ResetMinionAI(m);
    });
    slot.state = kBound;
    return actor;
}

// Only reserves the first free slot; the effect, the delay and the revival follow in Update.
// Returns the slot index, or -1 when every slot is taken or there are none.
int32_t CBossC_Summon::Request(const Vector4& position) {
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i].state != 0) continue;
        slots[i] = SummonSlot{};
        slots[i].position = position;
        slots[i].state = 1;
        return i;
    }
    return -1;
}

int32_t CBossC_Summon::CountFree() const {
    return static_cast<int32_t>(std::count_if(slots, slots + count, [](const SummonSlot& s) { return s.state == 0; }));
}

CCharMgr* CBossC_Summon::GetActor(int32_t index) const {
    return index < 0 || index >= count ? nullptr : slots[index].actor;
}

namespace {
// A dead, faded minion goes far away until it is revived again.
void ParkMinion(CCharMgr* c) {
    ChangeCharacter(*c, [c] {
        const Vector4 far(-100000.0f, 0.0f, 0.0f, 0.0f);
        c->SetPos(far.x, far.y, far.z);
        // The goal, home and spawn points move along with the actor, so none of them still points
        // back to the field.
        c->moveGoal = c->homePos = c->spawnVec = far;
        c->tintState[3].Start(0, 0, 0, 0, 0, 0, 0, 0, 0);
        c->tintState[3].Update(1.0f);
        c->tint = Vector4(1.0f, 1.0f, 1.0f, 0.0f);
    });
}
}  // namespace

void CBossC_Summon::ParkFaded() {
    for (int32_t i = 0; i < count; ++i) {
        SummonSlot& s = slots[i];
        if (s.state == 0) continue;
        // A slot is freed only after its minion is dead, its hold has run out and its defeat timer
        // has started. Until then it counts as taken and Request cannot reuse it.
        if (CCharMgr* a = s.actor; a && a->hp < 1.0f && a->deathHold < 0.1f && a->defeatTimer > 0.0f) {
            ParkMinion(a);
            s = SummonSlot{};
        }
    }
}

// Runs when no pass is active, possibly later than the Update that queued it. Success binds the
// actor and leaves the index in appeared for Update to report; failure frees the slot, so the
// request has to be made again.
void CBossC_Summon::Revive(int32_t i) {
    SummonSlot& s = slots[i];
    if (s.state != kReviving) return;  // freed meanwhile
    if (CCharMgr* m = ReviveActor(typeId, s.position, nullptr, 0)) {
        Bind(s, m, s.position);
        appeared = i;
    } else {
        s = SummonSlot{};
    }
}

// Advances the summons and returns the slot whose minion has just appeared, or -1. A return ends
// the walk, so the slots behind that one advance on the next call.
int32_t CBossC_Summon::Update() {
    if (owner && owner->hp < 1.0f) KillAll();
    // A minion's defeat and fade run in its own step, on another worker.
    if (std::any_of(slots, slots + count, [](const SummonSlot& s) { return s.actor != nullptr; }))
        ChangeAfterPass(owner, [this] { ParkFaded(); });
    for (int32_t i = 0; i < count; ++i) {
        SummonSlot& s = slots[i];
        if (s.state == 0) continue;
        if (i == appeared) {
            appeared = -1;
            return i;
        }
        // A new request falls through to the countdown in the same call. With a delay of 30 and
        // one unit of time per call, the 31st call revives the minion; a delay of 0 does so at
        // once.
        if (s.state == 1) {
            GameMain* gm = ArrangeGameMain();
            if (effectId >= 0 && gm) gm->SpawnEffect(effectId, s.position, Vector4(), nullptr, nullptr, nullptr, 0);
            if (soundId >= 0 && gm && owner) gm->PlaySE3DAt(soundId, owner->Position());
            s.countdown = delay;
            s.state = 2;
        }
        if (s.state == 2) {
            if (s.countdown <= 0.0f) {
                // The minion it brings back may be stepped on another worker
                // now: revived once no pass runs (at once outside one).
                s.state = kReviving;
                ChangeAfterPass(owner, [this, i] { Revive(i); });
                // Outside a pass Revive has already run here and the index can be returned now.
                // During a pass it is still queued, and the check at the top of the loop reports
                // it in a later call.
                if (appeared == i) {
                    appeared = -1;
                    return i;
                }
                continue;
            }
            s.countdown -= owner ? owner->elapsed : 1.0f;
        }
    }
    return -1;
}

void CBossC_Summon::KillAll() {
    for (int32_t i = 0; i < count; ++i) {
        SummonSlot& s = slots[i];
        if (s.state == 0) continue;
        // A summon still waiting has nobody to kill, so its slot is freed; a revival already
        // queued then finds state 0 and does nothing. Slots with an actor stay taken until
        // ParkFaded clears them.
        if (!s.actor) {
            s = SummonSlot{};
            continue;
        }
        CCharMgr* a = s.actor;
        ChangeCharacter(*a, [a] {
            // Tested inside the change, when the HP is current. Update calls KillAll again on
            // every step of a dead boss, and this keeps dead minions from being hit again.
            if (a->hp < 1.0f) return;
            const Vector4 at = a->Position();
            a->ApplyDamage(at, at, a->GetStatus(1), 1, 0);
        });
    }
}

// == Flight ==

void CBossC_Flying::Init(CBossSAI_C* boss) {
    *this = CBossC_Flying{};
    owner = boss;
    owner->stateFlags |= 0x80u;
    // The floor the boss flies over. A floor probe that found nothing lies
    // the probe's depth below the boss; flying from it would put the boss
    // out of the world, so it keeps the height it stands at.
    const float standing = owner->Position().z + 0.05f;
    // Standing at z = 0 with a probe result of -1000, the boss gets a base floor of 0.05. Update
    // takes the same 0.05 off again, so height 0 is exactly where it stood.
    baseFloor = owner->groundPoint.z < standing - kLostFloorDrop ? standing : owner->groundPoint.z;
}

// The comparison is with the last target, not the present height, so repeating an order does not
// restart the flight. The sign of cruiseSpeed carries the direction from here on, and accel is
// kept above zero because Update divides by it.
void CBossC_Flying::MoveTo(int32_t newMode, float height1, float s, float a) {
    if (std::fabs(height1 - targetHeight) < 0.01f) return;
    startHeight = height;
    mode = newMode;
    targetHeight = height1;
    phase = 1;
    cruiseSpeed = std::fabs(s);
    accel = std::max(std::fabs(a), 0.001f);
    if (targetHeight < startHeight) cruiseSpeed = -cruiseSpeed;
}

int32_t CBossC_Flying::GetFlightBits(int32_t mask) {
    ScrValue v;
    owner->GetChrVar(v, 33);
    return (v.IsFloat() ? RoundToInt(v.f) : v.i) & mask;
}

// Bits of variable 33 outside the mask are preserved, as the flight state shares that variable.
// The new bits must lie within the mask, since they are not cut to it.
void CBossC_Flying::SetFlightBits(int32_t mask, int32_t bits) {
    ScrValue v;
    owner->GetChrVar(v, 33);
    const int32_t old = v.IsFloat() ? RoundToInt(v.f) : v.i;
    v.SetInt((old & ~mask) | bits);
    owner->SetChrVar(v, 33);
}

Vector4 CBossC_Flying::Update() {
    float& floor = owner->groundPoint.z;
    // The floor is a reference into the owner, so a lost probe is also corrected there. From a
    // base of 0, a floor of -150 is put back to 0, while -80 is accepted as the new base.
    if (baseFloor - kLostFloorDrop > floor)
        floor = baseFloor;
    else
        baseFloor = floor;
    const float ground = floor - 0.05f;
    const float step = owner->elapsed;
    const float dv = accel * step;
    const float d = cruiseSpeed < 0.0f ? -dv : dv;
    const bool up = cruiseSpeed >= 0.0f;
    const int32_t old = GetFlightBits(15);
    int32_t bits = old;
    switch (phase) {
    case 0: bits = 1; break;
    case 1:
        // Modes 1 and 3 ramp up from whatever speed the boss has, even one in the opposite
        // direction; the others take the cruise speed at once. The cruise phase starts only when
        // the speed has both the right sign and the full size.
        speed = (mode == 1 || mode == 3) ? speed + d : cruiseSpeed;
        if (speed * d >= 0.0f && std::fabs(speed) >= std::fabs(cruiseSpeed)) phase = 2, speed = cruiseSpeed;
        bits = up ? 2 : (speed >= -dv ? 1 : 3);
        break;
    case 2: bits = up ? 2 : 3; break;
    case 3:
        if (mode == 1 || mode == 2) {
            // Braking stops at accel instead of zero, or the boss could hang short of its target.
            // With accel 0.1 and a step of 1, a speed of 0.35 goes to 0.25, 0.15 and then stays at
            // 0.1.
            if (std::fabs(d) + accel <= std::fabs(speed))
                speed -= d;
            else
                speed = up ? accel : -accel;
        }
        bits = up ? 1 : 2;
        speed = up ? std::max(speed, accel) : std::min(speed, -accel);
        break;
    default: break;
    }
    height += speed * step;
    if ((mode == 1 || mode == 2) && (phase == 1 || phase == 2)) {
        // Where the boss would stop if it braked now.
        float s = height, v = speed;
        // At height 7.5, speed 1, accel 0.25 and step 1, this adds 0.75, 0.5 and 0.25 and gives s
        // = 9. The cap ends the loop when no time has passed, as v then never changes.
        for (int i = 0; i < 256; ++i) {
            v -= d;
            if ((d < 0.0f && v >= 0.0f) || (d >= 0.0f && v <= 0.0f)) break;
            s += v * step;
        }
        // Braking also starts one step early if the stopping point is within five accels of the
        // target. With s = 9, speed 1 and a target of 10, the distance is 4 accels and the next
        // step would reach 10, so it starts now.
        const bool near = std::fabs(s - targetHeight) / accel <= 5.0f;
        if (up ? ((targetHeight <= s + speed && near) || targetHeight <= s)
               : ((targetHeight >= s + speed && near) || targetHeight >= s))
            phase = 3;
    }
    if (bits != old) {
        SetFlightBits(15, bits);
        const int32_t a = owner->GetAnime(-1);
        // Only the wait, run and walk animations are set again for the new bits; any other, such
        // as an attack, plays on undisturbed.
        if (a >= 0 && (a == owner->aniWait || a == owner->aniRun || a == owner->aniWalk)) owner->SetAnime(a, -1, 1);
    }
    // Passing the target snaps the height to it and ends the move, so no overshoot remains. Mode 0
    // keeps this from running again until the next MoveTo.
    if (mode != 0 && (up ? targetHeight <= height : targetHeight >= height)) {
        mode = phase = 0;
        height = targetHeight;
        speed = cruiseSpeed = 0.0f;
    }
    Vector4& p = owner->Position();
    p.z = height + ground;
    return p;
}

// == Bone turner ==

bool BoneTurner::Bind(CCharMgr* boss, const char* bone) {
    // The old node must let go of the matrix before node is overwritten. A bound node points at
    // the matrix inside this object, so the turner must stay at its address until Unbind.
    Unbind();
    owner = boss;
    node = bone && bone[0] && boss && boss->modelRoot ? boss->modelRoot->FindNode(bone) : nullptr;
    lastClock = boss ? boss->globalTimer : 0.0f;
    stepTime = 1.0f;
    matrix.Identity();
    y = x = z = Axis{};
    // Binding without a bone name succeeds with no node; only a named bone that was not found is a
    // failure.
    if (bone && bone[0] && !node) return false;
    // The head look leaves a node alone whose override another owner holds.
    if (node) node->m_extramat = &matrix;
    return true;
}

void BoneTurner::Unbind() {
    // The override is cleared only if it is this turner's own matrix, so one set by another owner
    // in the meantime survives.
    if (node && node->m_extramat == &matrix) node->m_extramat = nullptr;
    node = nullptr;
}

// Brings an angle into -pi up to but not including pi: 3.5 becomes about -2.78.
float BoneTurner::WrapTarget(float v) {
    constexpr float kPi = 3.14159298f;
    constexpr float kTwoPi = 2.0f * kPi;
    while (v >= kPi) v -= kTwoPi;
    while (v < -kPi) v += kTwoPi;
    return v;
}

void BoneTurner::Update() {
    if (!owner) return;
    stepTime = owner->globalTimer - lastClock;
    lastClock = owner->globalTimer;
    for (Axis* a : {&y, &x, &z}) {
        const float step = a->speed * stepTime;
        // Less than one step away, the angle lands on the target instead of swinging around it.
        // The difference is not wrapped: a turn from 3 to -3 goes back through 0 rather than the
        // short way across pi.
        if (std::fabs(a->target - a->angle) < step)
            a->angle = a->target;
        else if (a->target < a->angle)
            a->angle -= step;
        else if (a->target > a->angle)
            a->angle += step;
        // Limits apply after the step, so a target beyond them holds the axis at the limit.
        a->angle = std::min(std::max(a->angle, a->minAngle), a->maxAngle);
    }
    Matrix4 r;
    // The rotations are combined in the order Y, X, Z; they do not commute, so another order gives
    // a different pose for the same angles.
    MatrixRotationY(matrix, y.angle);
    MatrixMultiply(matrix, MatrixRotationX(r, x.angle), matrix);
    MatrixMultiply(matrix, MatrixRotationZ(r, z.angle), matrix);
    // A head look that let go of the node in between does not keep it.
    if (node) node->m_extramat = &matrix;
}
