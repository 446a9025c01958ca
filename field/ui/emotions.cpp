// Emotion icons and prompt marks.
#include "field/ui/emotions.h"

#include <algorithm>
#include <cmath>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/fielddraw.h"
#include "field/gamemain.h"
#include "field/ui/hud.h"
#include "field/ui/worldpopups.h"
#include "gfx/kernel.h"
#include "core/math_view.h"
#include "gfx/prim2d.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace emotions_detail {

constexpr int kEmotionSheet = 1;  // CGame's set-up picture "system/emotion.itp"
// Draw tests this flag on a mark's target that has no posed node, and then sets the mark beside
// the character on its facing side instead of above it.
constexpr uint32_t kMarkFlagTurned = 0x40000000u;

// A node's place once its model has been posed near the character (a node
// never posed keeps the reset's far-away translation).
bool Posed(CCharMgr* o, const CObj* n, Vector4* at) {
    // A null node leaves the output untouched. Otherwise the output is written even when the
    // answer is false, so callers may use it only after a true result.
    if (!n) return false;
    *at = n->m_world.CopyTranslation();
    // The limit is a squared distance, so a node counts as posed within 10 units of the character.
    return at->DistanceSq3(o->Position()) < 100.0f;
}

// The point an icon or mark stands on: the emotion node, the head node
// raised by 0.2, else the position raised by 2.
Vector4 IconAnchor(CCharMgr* o) {
    Vector4 p;
    if (Posed(o, o->nodeEmotion, &p)) return p;
    // A head node that is the model root itself is not taken for a head, and the raised position
    // is used instead.
    if (o->nodeHead != o->modelRoot && Posed(o, o->nodeHead, &p)) {
        p.z += 0.2f;
        return p;
    }
    p = o->Position();
    p.z += 2.0f;
    return p;
}

}  // namespace emotions_detail

using emotions_detail::IconAnchor;

// ---- the seams ----

void EmotionMgr::Add(CCharMgr* owner, int offsetX, float height, int firstFrame, int lastFrame, int stepsPerFrame,
                     int cycleLimit, int badge, float size, int quiet, int restart) {
    // Add, RemoveByOwner, Stop and SetPromptMarks change no entry themselves; each hands its
    // arguments on to FieldUi().
    FieldUi().EmotionAdd(owner, static_cast<float>(offsetX), height, firstFrame, lastFrame, stepsPerFrame, cycleLimit,
                         badge, size, quiet, restart);
}
void EmotionMgr::RemoveByOwner(CCharMgr* owner) { FieldUi().EmotionRemoveByOwner(owner); }
void EmotionMgr::Stop(int key) { FieldUi().EmotionStop(key); }
void EmotionMgr::SetPromptMarks(CCharMgr* target1, CCharMgr* target2, int firstFrame, int lastFrame,
                                int stepsPerFrame, int badge, float size, int quiet) {
    FieldUi().EmotionSetPromptMarks(target1, target2, firstFrame, lastFrame, stepsPerFrame, badge, size, quiet);
}

// ---- entries ----

int EmotionMgr::Entry::Step(int32_t now) {
    // Moves an entry from fading in through animating and fading out to free, sets its alpha and
    // returns the cell to draw. Each state measures its time from start, so a change of state has
    // to reset start as well.
    switch (state) {
        case kFadingIn:
            // Alpha grows by about 66 a step: 66, 133, 200, and on the fourth step 266, which is
            // capped at 255 and starts the animation.
            alpha = static_cast<int32_t>(static_cast<float>(now - start) / 0.015f);
            if (alpha > 254) {
                alpha = 255;
                start = now;
                state = kAnimating;
            }
            return first;
        case kAnimating: {
            // An empty cycle counts as finished at once, which avoids a division by zero.
            const float x = cycleLength > 0 ? static_cast<float>(now - start) / static_cast<float>(cycleLength) : 1.0f;
            // With cells 8 to 10 and 6 steps each, the cycle is 18 steps: after 7 steps x is about
            // 0.39 and the cell is 8 + 1 = 9. At x = 1 the sum would be 11, so the clamp holds it
            // at 10.
            const int cell = std::clamp(first + static_cast<int>(static_cast<float>(last - first + 1) * x),
                                        static_cast<int>(first), static_cast<int>(last));
            if (x >= 1.0f) {
                ++cyclesDone;
                start = now;
                // A limit of 0 repeats without end. Start has just been reset, so the fade begins
                // at full alpha.
                if (cycleLimit != 0 && cyclesDone >= cycleLimit) state = kFadingOut;
            }
            return cell;
        }
        case kFadingOut:
            alpha = 255 - static_cast<int32_t>(static_cast<float>(now - start) / 0.015f);
            if (alpha <= 0) {
                alpha = 0;
                // A free entry can be taken again by AddIcon, and Draw has to test for this state
                // after calling Step.
                state = kFree;
            }
            return last;
        default: return last;
    }
}

// Picks the sound for an icon by its first cell. The -1 for silent icons is dropped by Sound.
int EmotionMgr::SoundOf(int f) {
    if ((f >= 24 && f <= 27) || f == 37) return -1;
    if (f == 0 || f == 1 || (f >= 8 && f <= 10) || (f >= 28 && f <= 33) || (f >= 54 && f <= 57)) return 28;
    if ((f >= 11 && f <= 23) || (f >= 40 && f <= 53)) return 29;
    return 27;
}

// The sheet is 256 pixels wide with eight 32-pixel cells a row. The half-pixel inset keeps
// filtering from picking up the neighbouring cells: cell 10 is column 2, row 1, so u runs from
// 64.5 to 95.5 pixels and v from 32.5 to 63.5.
void EmotionMgr::CellRect(int cell, float* u0, float* v0, float* u1, float* v1) {
    const float column = static_cast<float>(cell % 8), row = static_cast<float>(cell / 8);
    *u0 = (32.0f * column + 0.5f) / 256.0f;
    *v0 = (32.0f * row + 0.5f) / 256.0f;
    *u1 = (32.0f * column + 31.5f) / 256.0f;
    *v1 = (32.0f * row + 31.5f) / 256.0f;
}

int32_t EmotionMgr::Now() const {
    const CGame* g = game ? game : CurrentGame();
    return g ? static_cast<int32_t>(g->stepCounter) : 0;
}

void EmotionMgr::Sound(int id) const {
    const CGame* g = game ? game : CurrentGame();
    if (id >= 0 && g && g->sound.playSe) g->sound.playSe(id, 100);
}

// Without a semaphore the entries are used unlocked. Each method that locks must unlock on every
// way out, including the early return in AddIcon.
void EmotionMgr::Lock() const {
    if (sema) sema->Enter();
}
void EmotionMgr::Unlock() const {
    if (sema) sema->Leave();
}

void EmotionMgr::Init() {
    game = CurrentGame();
    // With no game the texture is -1, which makes Draw return before it touches an entry.
    texture = game ? game->setupTextures[emotions_detail::kEmotionSheet] : -1;
    Clear();
}

void EmotionMgr::Clear() {
    Lock();
    for (Entry& e : entries) e = Entry{};
    marks[0] = marks[1] = Entry{};
    markTarget[0] = markTarget[1] = nullptr;
    Unlock();
}

int EmotionMgr::LiveIcons() const {
    Lock();
    int n = 0;
    // Icons that are fading out still count, while the two prompt marks do not.
    for (const Entry& e : entries) n += e.state != kFree;
    Unlock();
    return n;
}

// An owner holds one icon for each pair of first and last cell, and asking again only refreshes
// it. If no entry is free, the request is dropped without a sound.
void EmotionMgr::AddIcon(CCharMgr* owner, float offsetX, float height, int firstFrame, int lastFrame,
                         int stepsPerFrame, int cycleLimit, int badge, float size, int quiet, int restart) {
    // Entries store the cells as bytes, so the arguments are narrowed before they are compared.
    const uint8_t first = static_cast<uint8_t>(firstFrame), last = static_cast<uint8_t>(lastFrame);
    Lock();
    bool added = false;
    for (Entry& e : entries) {
        if (e.state == kFree || e.owner != owner || e.first != first || e.last != last) continue;
        // The same icon: only a new limit (or a restart) begins the count again.
        if (e.cycleLimit != static_cast<uint8_t>(cycleLimit) || restart) {
            e.cycleLimit = static_cast<uint8_t>(cycleLimit);
            e.cyclesDone = 0;
        }
        Unlock();
        return;
    }
    for (Entry& e : entries) {
        if (e.state != kFree) continue;
        e = Entry{};
        e.owner = owner;
        e.first = first;
        e.last = last;
        e.cycleLimit = static_cast<uint8_t>(cycleLimit);
        e.start = Now();
        e.offsetX = offsetX;
        e.height = height;
        e.size = size;
        e.badge = static_cast<uint8_t>(badge);
        e.state = kFadingIn;
        e.cycleLength = stepsPerFrame * (last - first + 1);
        added = true;
        break;
    }
    Unlock();
    // The sound is played after the unlock, so the playSe callback does not run while the entries
    // are held.
    if (added && !quiet) Sound(SoundOf(first));
}

// Fades out the icons and marks of one character, or of all when the key is null. The entries keep
// their character pointer while they fade, because Draw still needs its position.
void EmotionMgr::StopIcons(const CCharMgr* key) {
    Lock();
    const int32_t now = Now();
    auto fade = [now](Entry& e) {
        // An entry already fading is left alone, since a new start would throw its alpha back to
        // 255.
        if (e.state != kFadingIn && e.state != kAnimating) return;
        e.start = now;
        e.state = kFadingOut;
    };
    for (Entry& e : entries)
        if (!key || e.owner == key) fade(e);
    for (int m = 0; m < 2; ++m)
        if (key ? markTarget[m] == key : markTarget[m] != nullptr) fade(marks[m]);
    Unlock();
}

// Clears matching entries at once, without a fade, so that none goes on pointing at the character.
// Unlike in StopIcons, a null key does nothing here; kEveryOwner selects every entry that has an
// owner.
void EmotionMgr::RemoveIcons(const CCharMgr* key) {
    if (!key) return;
    Lock();
    const bool every = key == kEveryOwner;
    for (Entry& e : entries)
        if (e.owner && (every || e.owner == key)) e = Entry{};
    for (int m = 0; m < 2; ++m)
        if (markTarget[m] && (every || markTarget[m] == key)) {
            marks[m] = Entry{};
            markTarget[m] = nullptr;
        }
    Unlock();
}

// Has to be called again and again while a prompt is wanted, because each call lets the marks run
// only about one cycle further. A null target starts the fade of its mark.
void EmotionMgr::KeepMarks(CCharMgr* target1, CCharMgr* target2, int firstFrame, int lastFrame, int stepsPerFrame,
                           int badge, float size, int quiet) {
    CCharMgr* const targets[2] = {target1, target2};
    const uint8_t first = static_cast<uint8_t>(firstFrame), last = static_cast<uint8_t>(lastFrame);
    Lock();
    const int32_t now = Now();
    bool sound = false;
    for (int m = 0; m < 2; ++m) {
        Entry& e = marks[m];
        if (!targets[m]) {
            if (e.state == kFadingIn || e.state == kAnimating) {
                e.start = now;
                e.state = kFadingOut;
            } else if (e.state == kFree) {
                // The target is forgotten only once the fade is over, as the fading mark is still
                // drawn at it.
                markTarget[m] = nullptr;
            }
            continue;
        }
        // A new target, other cells or a mark already on its way out starts the mark afresh;
        // otherwise the running animation goes on undisturbed.
        if (targets[m] != markTarget[m] || e.state >= kFadingOut || e.first != first || e.last != last) {
            e = Entry{};
            e.first = first;
            e.last = last;
            e.cycleLength = stepsPerFrame * (last - first + 1);
            e.state = kFadingIn;
            e.start = now;
            e.size = size;
            markTarget[m] = targets[m];
            // Only a restart of the first mark is heard, so repeated refreshes stay silent and a
            // pair of marks sounds once.
            sound = sound || (m == 0 && !quiet);
        }
        e.badge = static_cast<uint8_t>(badge);
        // One cycle ahead: the mark animates while it is refreshed and fades after its cycle when it is not.
        const bool ends = e.state == kAnimating && now - e.start >= e.cycleLength;
        // With 3 cycles done the limit becomes 4. If the current cycle is already due, the next
        // Step will count it as the fourth, so the limit must be 5 for the mark to go on.
        e.cycleLimit = static_cast<uint8_t>(e.cyclesDone + (ends ? 2 : 1));
    }
    Unlock();
    if (sound) Sound(27);
}

// Takes no lock, because Draw already holds it. With the mark at alpha 100, an icon at 255 is
// shown at 155, and a full mark hides it completely.
int EmotionMgr::ShownAlpha(const Entry& e) const {
    // An icon gives way while a prompt mark shows over the same character.
    float f = 1.0f;
    for (int m = 0; m < 2; ++m)
        if (e.owner && markTarget[m] == e.owner && marks[m].state != kFree) {
            f = static_cast<float>(255 - marks[m].alpha) / 255.0f;
            break;
        }
    return static_cast<int>(std::lround(static_cast<float>(e.alpha) * f));
}

// Drawing also advances the entries through Step. Icons come first and therefore fade against the
// mark alphas of the previous draw.
void EmotionMgr::Draw() {
    CGame* g = game ? game : CurrentGame();
    GameMain* gm = g ? g->gameMain : nullptr;
    if (!g || !gm || !gm->camera || texture < 0 || !g->kernel) return;
    g->kernel->SetDrawState(5, 0);
    g->kernel->SetDrawState(7, 0);

    GameCamera& cam = *gm->camera;
    const Vector4 eye = cam.GetEye(), look = cam.GetTarget();
    const float distance = eye.Distance3(look);
    const float v = std::max(cam.GetPerspective(), 0.001f);
    // Icon size grows with the camera's distance and perspective value, which offsets the
    // shrinking on screen. At the default distance and perspective the factor is 0.45.
    const float s = distance / GameCamera::kDefaultDistance * 0.45f * v / GameCamera::kDefaultPerspective;
    const uint32_t tint = OverlayTint(*gm);
    const auto tr = static_cast<uint8_t>(tint >> 16), tg = static_cast<uint8_t>(tint >> 8),
               tb = static_cast<uint8_t>(tint);
    const float yaw = cam.GetYaw();
    const Matrix4& b = gm->billboard;
    const Vector4 up(b.m[4], b.m[5], b.m[6], 0.0f);
    const Matrix4& view = gm->GetViewBlockA();
    const Matrix4& proj = gm->GetViewBlockB();
    CTexMgr& tm = TexMgr();
    const float tw = static_cast<float>(tm.GetWidth(texture)), th = static_cast<float>(tm.GetHeight(texture));
    // The quad standing on the point, 2h a side, faces the camera: it is
    // drawn as the screen square between the point and the point 2h up.
    auto quad = [&](const Vector4& at, float h, int cell, int alpha, bool badge) {
        if (alpha <= 0) return;
        Vector4 p0, p1;
        ProjectToScreen(at, p0, &proj, &view);
        ProjectToScreen(at.Add(up.Scale(2.0f * h)), p1, &proj, &view);
        // A point with w at or below 0 lies behind the camera, where its screen position has no
        // use.
        if (p0.w <= 0.0f || p1.w <= 0.0f) return;
        const float side = std::hypot(p1.x - p0.x, p1.y - p0.y);
        float u0, v0, u1, v1;
        CellRect(cell, &u0, &v0, &u1, &v1);
        // These values are cell 37 with the same half-pixel inset: u from 160.5 to 191.5 and v
        // from 128.5 to 159.5 on the 256-pixel sheet.
        if (badge) u0 = 0.626953f, v0 = 0.501953f, u1 = 0.748047f, v1 = 0.623047f;
        const auto a = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
        TexVertex2D v[2] = {};
        // The projected point is the middle of the square's bottom edge, so the icon stands on its
        // anchor. Texture coordinates are scaled to pixels of the loaded texture.
        v[0] = {u0 * tw, v0 * th, tr, tg, tb, a, p0.x - side / 2.0f, p0.y - side, 0, 0};
        v[1] = {u1 * tw, v1 * th, tr, tg, tb, a, p0.x + side / 2.0f, p0.y, 0, 0};
        tm.DrawTexturedPrims2D(texture, v, 1, 0, 2);
    };
    FullLayoutScope layout(g->kernel);
    Lock();
    const int32_t now = Now();
    for (Entry& e : entries) {
        // A hidden entry is not stepped either, so its state stays put until it is shown again.
        if (e.state == kFree || e.hidden) continue;
        const int cell = e.Step(now);
        if (e.state == kFree) continue;
        Vector4 anchor = e.owner ? IconAnchor(e.owner) : Vector4();
        Vector4 offset(e.offsetX, 0.0f, e.height, 0.0f);
        // Turning the offset by the camera's yaw keeps offsetX sideways as seen on screen. The
        // marks below add their offset unturned.
        offset.RotateZ(-yaw);
        anchor = anchor.Add(offset);
        const int alpha = ShownAlpha(e);
        quad(anchor, e.size * s, cell, alpha, false);
        // The badge uses the same square and is drawn second, so it lies over the icon.
        if (e.badge) quad(anchor, e.size * s, cell, alpha, true);
    }
    for (int m = 0; m < 2; ++m) {
        Entry& e = marks[m];
        if (e.state == kFree) {
            markTarget[m] = nullptr;
            continue;
        }
        if (e.hidden) continue;
        const int cell = e.Step(now);
        CCharMgr* t = markTarget[m];
        // A mark without a target is placed far away from the scene.
        Vector4 anchor(-20000.0f, 0.0f, 0.0f, 0.0f);
        Vector4 node;
        // A posed node decides first, even for a flagged character. The turned placement is used
        // only when neither the emotion node nor the head node is near.
        if (t && (emotions_detail::Posed(t, t->nodeEmotion, &node) ||
                  (t->nodeHead != t->modelRoot && emotions_detail::Posed(t, t->nodeHead, &node)))) {
            anchor = IconAnchor(t);
        } else if (t && (t->condFlags & emotions_detail::kMarkFlagTurned)) {
            // The mark goes half a unit up and half a unit out from the position, turned with the
            // character's facing.
            Vector4 d(0.0f, -0.5f, 0.5f, 0.0f);
            d.RotateZ(3.14159265f - t->facing);
            anchor = t->Position().Add(d);
        } else if (t) {
            anchor = IconAnchor(t);
        }
        anchor = anchor.Add(Vector4(e.offsetX, e.offsetY, e.height, 0.0f));
        quad(anchor, e.size * s, cell, e.alpha, false);
        if (e.badge) quad(anchor, e.size * s, cell, e.alpha, true);
        // This test also ends a mark whose cycle is shorter than its fade-in: with a cycle of 2
        // steps it starts to fade out at step 3, before Step has begun the animation.
        if ((e.state == kFadingIn || e.state == kAnimating) && now - e.start > e.cycleLength) {
            e.start = now;
            e.state = kFadingOut;
        }
    }
    Unlock();
}
