// The field interface's seam and its small world-anchored registries:
// balloons and drop labels, minipops, arrangement map marks and time-shift zones.
#include "field/ui/worldpopups.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/math_view.h"
#include "field/gamemain.h"
#include "field/ui/automap.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "model/obj.h"

namespace worldpopups_detail {

constexpr int32_t kTaskBalloon = 24;
// Flag indices whose values AddArgMark adds to a mark's x and y.
constexpr int kArgShiftX = 532, kArgShiftY = 533;
// Compared with squared distances, so the reach of a zone is 60 units.
constexpr float kTimeShiftRangeSq = 3600.0f;

// Balloons are attached from the pass workers (a skill's name) as well as
// from the main thread.
std::recursive_mutex g_balloonLock;

CBattlePopup* Balloon(int i) { return static_cast<CBattlePopup*>(g_battlePopup.items[i]); }
MMapPopup* Minipop(int i) { return static_cast<MMapPopup*>(g_mapPopup.items[i]); }
ArgMark* Mark(int i) { return static_cast<ArgMark*>(g_argMark.items[i]); }
EvTimeShift* Zone(int i) { return static_cast<EvTimeShift*>(g_timeShift.items[i]); }

TimeShiftStatus g_timeShiftStatus;

// A null text becomes an empty one. strncpy writes no terminator when the source fills the 63
// characters, hence the explicit zero.
void CopyText(char (&out)[64], const char* text) {
    std::strncpy(out, text ? text : "", sizeof out - 1);
    out[sizeof out - 1] = 0;
}

CFontMgr_V* Font() {
    CGame* g = CurrentGame();
    return g ? g->FontManager() : nullptr;
}

// Width of a text in the shadowed font at a scale; without a font, 8 a letter.
int TextWidth(const char* text, float scale) {
    if (!text) return 0;
    if (CFontMgr_V* f = Font()) {
        int w = 0;
        f->GetTextWidthOrZero(text, scale, &w, nullptr, 1.0f);
        return w;
    }
    // Ten letters at scale 0.625 give 50.
    return static_cast<int>(8.0f * scale * static_cast<float>(std::strlen(text)));
}

// Without a font each letter counts as half the size: six letters at size 10 give 30.
int MessageWidth(const char* text, int size) {
    if (CFontMgr_V* f = Font()) return MeasureMessage(*f, text, size, 1.0f, nullptr, nullptr, nullptr);
    return text ? static_cast<int>(std::strlen(text)) * size / 2 : 0;
}

// The removing flag makes this idempotent. UpdateBalloons gets here on each step while a faded
// balloon waits for its release, and only the first call may queue the task.
void QueueRemoval(CBattlePopup& b) {
    if (b.removing) return;
    b.removing = 1;
    SetAtode(kTaskBalloon, reinterpret_cast<uintptr_t>(&b), 1);
}

// The bone is preferred over the null node. A null result is a normal outcome: BalloonAnchor then
// uses the owner's position. The owner itself must not be null.
void* HeadNode(CCharMgr* owner) {
    CObj* root = owner->modelRoot;
    if (!root) return nullptr;
    if (CObj* n = root->FindNode("@Bone_head")) return n;
    return root->FindNode("@Null_head");
}

Vector4 BalloonAnchor(const CBattlePopup& b) {
    if (b.anchorNode) return static_cast<CObj*>(b.anchorNode)->m_world.CopyTranslation();
    return b.owner ? b.owner->Position() : Vector4();
}

}  // namespace worldpopups_detail

using namespace worldpopups_detail;

// ---- the seam: the default object is the field interface ----

FieldUiServices::~FieldUiServices() = default;

// The height becomes the z offset from the owner. Returns 1 when a popup was made and 0 when
// AddTextPopupRecord refused it.
int FieldUiServices::AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height,
                                  int style) {
    const Vector4 offset(0.0f, 0.0f, height, 0.0f);
    return AddTextPopupRecord(owner, &offset, text, colour, size, style) != nullptr;
}
void FieldUiServices::RemoveTextPopupsOf(CCharMgr* owner) { RemoveTextPopupsOfOwner(owner); }
void FieldUiServices::EmotionAdd(CCharMgr* owner, float offsetX, float height, int firstFrame, int lastFrame,
                                 int stepsPerFrame, int cycleLimit, int badge, float size, int quiet, int restart) {
    if (GameMain* gm = FindCurrentGameMain())
        gm->emotions.AddIcon(owner, offsetX, height, firstFrame, lastFrame, stepsPerFrame, cycleLimit, badge, size,
                             quiet, restart);
}
void FieldUiServices::EmotionRemoveByOwner(CCharMgr* owner) {
    if (GameMain* gm = FindCurrentGameMain()) gm->emotions.RemoveIcons(owner);
}
void FieldUiServices::EmotionStop(int key) {
    // Scripts stop everyone's (key 0); a character's own key is its pointer.
    if (GameMain* gm = FindCurrentGameMain())
        if (key == 0) gm->emotions.StopIcons(nullptr);
}
void FieldUiServices::EmotionSetPromptMarks(CCharMgr* target1, CCharMgr* target2, int firstFrame, int lastFrame,
                                            int stepsPerFrame, int badge, float size, int quiet) {
    if (GameMain* gm = FindCurrentGameMain())
        gm->emotions.KeepMarks(target1, target2, firstFrame, lastFrame, stepsPerFrame, badge, size, quiet);
}
int FieldUiServices::AttachBalloon(int kind, CCharMgr* owner, const char* text, const char* second,
                                   const char* third, int lifetime) {
    return WorldPopups::MakeBalloon(kind, owner, text, second, third, lifetime);
}
void FieldUiServices::RemoveBalloon(CCharMgr* owner) { WorldPopups::RemoveBalloonsOf(owner); }
void FieldUiServices::EndByKey(int key, CCharMgr* owner) { WorldPopups::ExpireByCode(key, owner); }
void FieldUiServices::FieldLogAddLine(int skip, const char* text, int colour) {
    if (GameMain* gm = FindCurrentGameMain()) gm->fieldLog.Add(skip, text, static_cast<uint32_t>(colour));
}
// The table argument is ignored here; the key is looked up in the current game main, and without
// one the result is null.
const void* FieldUiServices::FindSkillEntry(const void*, int key) {
    GameMain* gm = FindCurrentGameMain();
    return gm ? gm->FindSkill(key) : nullptr;
}

namespace {
FieldUiServices g_defaultWorldpopups;
// Null means that no replacement is installed and FieldUi falls back to the default object.
std::atomic<FieldUiServices*> g_currentWorldpopups{nullptr};
}  // namespace

FieldUiServices& FieldUi() {
    FieldUiServices* s = g_currentWorldpopups.load(std::memory_order_acquire);
    return s ? *s : g_defaultWorldpopups;
}
// The release store pairs with the acquire load in FieldUi, so a thread that sees the new pointer
// also sees the object as it was set up before this call. Only the pointer is kept: the object
// must outlive its use, and passing null brings the default back.
void SetFieldUiServices(FieldUiServices* services) { g_currentWorldpopups.store(services, std::memory_order_release); }

// This and the wrappers below go through the installed services object, so a replacement sees
// these calls. With the default object AttachBalloon ends in MakeBalloon; calling MakeBalloon
// directly bypasses the replacement.
int AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height, int style) {
    return FieldUi().AddTextPopup(text, colour, size, owner, height, style);
}
void RemoveTextPopupsOf(CCharMgr* owner) { FieldUi().RemoveTextPopupsOf(owner); }
const void* FindSkillEntry(const void* table, int key) { return FieldUi().FindSkillEntry(table, key); }
int WorldPopups::AttachBalloon(int kind, CCharMgr* owner, const char* text, const char* second, const char* third,
                               int lifetime) {
    return FieldUi().AttachBalloon(kind, owner, text, second, third, lifetime);
}
void WorldPopups::RemoveBalloon(CCharMgr* owner) { FieldUi().RemoveBalloon(owner); }
void WorldPopups::EndByKey(int key, CCharMgr* owner) { FieldUi().EndByKey(key, owner); }

// ---- balloons ----

int WorldPopups::MakeBalloon(int kind, CCharMgr* owner, const char* text, const char* second, const char* third,
                             int lifetime) {
    if (!owner) return 0;
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    if (!g_battlePopup.items) return 0;
    CBattlePopup* b = nullptr;
    for (int i = 0; i < g_battlePopup.count; ++i) {
        CBattlePopup& o = *Balloon(i);
        if (o.removing) continue;
        // Kind 1 shares one fixed place on the screen, so a new one pushes the others to the end
        // of their lifetime and they fade out while it fades in.
        if (kind == 1 && o.kind == 1) o.age = static_cast<float>(o.lifetime);
        // Kinds other than 1 and 4 are refreshed in place for the same owner. Balloons already
        // being removed were skipped above, since their queued release would take the reused
        // record away.
        if (!b && kind != 1 && kind != 4 && o.kind == kind && o.owner == owner) b = &o;
    }
    if (!b) {
        void* at = g_battlePopup.Add(sizeof(CBattlePopup));
        if (!at) return 0;
        b = new (at) CBattlePopup{};
        b->owner = owner;
        b->alpha = 0.0f;
        // The node is looked up once, at creation, and its pointer is kept; BalloonAnchor reads
        // its world matrix from then on.
        b->anchorNode = HeadNode(owner);
    }
    // Age 0 is the fade-in phase. A reused balloon keeps its alpha, so one that is fully visible
    // starts its new lifetime at the next update without flickering.
    b->age = 0.0f;
    b->removing = 0;
    b->lifetime = lifetime;
    b->second[0] = b->third[0] = 0;
    CopyText(b->text, text);
    b->kind = kind;
    b->code = -1;
    if (kind == 1) {
        b->height = 20;
        b->width = std::max(4, TextWidth(b->text, 1.0f) + 4);
        // For kinds 1 and 4 the second text is only a flag: any non-null pointer stores "1". Bar
        // reads it as a colour choice and DropLabel as the rare mark.
        if (second) CopyText(b->second, "1");
        b->brightness = 1.0f;
        b->barHeight = 16;
        // Centres the width plus 24 on the middle of the 480 wide layout: a width of 76 gives x =
        // 190.
        b->x = 240.0f - static_cast<float>(b->width + 24) / 2.0f;
        b->y = 26.0f;
        // The third text carries a number here, which serves both as the icon Bar draws and as the
        // key ExpireByCode matches. A text that does not start with a number gives 0, not -1.
        b->code = third ? std::atoi(third) : -1;
    } else if (kind == 4) {
        // A negative x tells DropLabel that the label has no place yet, so its first draw jumps
        // straight to the anchor.
        b->x = b->y = -1.0f;
        // For kind 4 the height is a vertical offset: UpdateBalloons lowers it by one per step,
        // which makes the label rise.
        b->height = 0;
        if (second) CopyText(b->second, "1");
        b->width = MessageWidth(b->text, 10);
    } else {
        b->height = 38;
        // The owner's name is measured too because Speech draws it above the lines; the box takes
        // the widest text plus a margin of 16.
        b->width = std::max(TextWidth(b->text, 0.625f), TextWidth(owner->displayName, 0.625f)) + 16;
        if (second && *second) {
            CopyText(b->second, second);
            b->height = 49;
            b->width = std::max(b->width, TextWidth(b->second, 0.625f) + 16);
        }
        if (third && *third) {
            CopyText(b->third, third);
            // Speech places lines by index, 11 apart, so a third line needs the full height of 60
            // even when the second is empty.
            b->height = 60;
            b->width = std::max(b->width, TextWidth(b->third, 0.625f) + 16);
        }
    }
    return 1;
}

// Age selects the phase: exactly 0 fades in by 0.1 per step, from 1 up to the lifetime the balloon
// holds, and from there it fades out by 0.1 and is queued for removal at alpha 0. Setting age to
// the lifetime is therefore how other methods end a balloon early.
void WorldPopups::UpdateBalloons() {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    for (int i = 0; i < g_battlePopup.count; ++i) {
        CBattlePopup& b = *Balloon(i);
        if (b.kind == 4) --b.height;
        if (b.age == 0.0f) {
            if (b.alpha >= 1.0f)
                b.age = 1.0f;
            else
                b.alpha = std::min(1.0f, b.alpha + 0.1f);
        } else if (b.age < static_cast<float>(b.lifetime)) {
            // Ages by the owner's own time step, so an owner whose step is 0 holds its balloon on
            // screen.
            b.age += b.owner ? b.owner->timeStep : 1.0f;
        } else {
            b.alpha = std::max(0.0f, b.alpha - 0.1f);
            if (b.alpha <= 0.0f) QueueRemoval(b);
        }
    }
}

// Unlike ExpireByCode, this skips the fade: alpha 0 makes DrawBalloons pass over the balloon at
// once, while the record stays in the pool until its queued release.
void WorldPopups::RemoveBalloonsOf(CCharMgr* owner) {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    for (int i = 0; i < g_battlePopup.count; ++i) {
        CBattlePopup& b = *Balloon(i);
        if (b.owner != owner) continue;
        b.age = static_cast<float>(b.lifetime);
        b.alpha = 0.0f;
        QueueRemoval(b);
    }
}

void WorldPopups::RemoveAllBalloons() {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    for (int i = g_battlePopup.count - 1; i >= 0; --i) {
        CBattlePopup& b = *Balloon(i);
        b.age = static_cast<float>(b.lifetime);
        b.alpha = 0.0f;
        QueueRemoval(b);
    }
}

// Lets matching balloons fade out. A null owner matches every owner. Balloons without an icon
// carry code -1, so passing -1 would end those as well.
void WorldPopups::ExpireByCode(int code, CCharMgr* owner) {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    for (int i = 0; i < g_battlePopup.count; ++i) {
        CBattlePopup& b = *Balloon(i);
        if (b.code == code && (!owner || b.owner == owner)) b.age = static_cast<float>(b.lifetime);
    }
}

int WorldPopups::BalloonCount() {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    return g_battlePopup.count;
}

// Gives null for an index outside the pool; balloons waiting for their release are still counted
// and returned.
CBattlePopup* WorldPopups::BalloonAt(int i) {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    return i >= 0 && i < g_battlePopup.count ? Balloon(i) : nullptr;
}

void WorldPopups::ReleaseBalloon(CBattlePopup* balloon) {
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    g_battlePopup.Remove(balloon);
}

namespace worldpopups_detail {

void Bar(CBattlePopup& b, float a, float scale) {
    CTexMgr& t = TexMgr();
    uint32_t lower = 0x7F7F7F;
    // The low byte of the owner's kind picks the colour: 1 gives green when the second-text flag
    // is set and blue otherwise, other values give red. Without an owner the grey above stays.
    if (b.owner) lower = (b.owner->kind & 0xFF) == 1 ? (b.second[0] ? 0x3FCF3F : 0x3F3FFF) : 0xFF3F3F;
    auto scaled = [&](uint32_t c) {
        // Each channel is scaled and capped on its own, so a brightness above 1 cannot spill into
        // the neighbouring channel: at 1.5, 0x3F (63) becomes 94 and 0xFF stays 255.
        const auto ch = [&](int shift) {
            return static_cast<uint32_t>(std::min(255.0f, static_cast<float>((c >> shift) & 0xFF) * b.brightness));
        };
        return ch(16) << 16 | ch(8) << 8 | ch(0);
    };
    const uint32_t low = scaled(lower);
    const auto alphaLow = static_cast<uint32_t>(std::min(255.0f, 175.0f * b.brightness * a));
    // Room for the icon, which is present only when the code is not negative; the text is moved
    // right for the same reason further down.
    const float widen = b.code >= 0 ? 20.0f * scale : 0.0f;
    const float x0 = b.x + 4, y0 = b.y - 2, x1 = b.x + static_cast<float>(b.width) + 4 + widen,
                y1 = b.y + static_cast<float>(b.barHeight) + 2;
    // The vertical gradient: transparent black above, the owner's colour below.
    const uint32_t corners[4] = {0, 0, alphaLow << 24 | low, alphaLow << 24 | low};
    Vertex2D v[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = corners[i];
        // Bit 0 of the index picks right or left and bit 1 bottom or top, giving top-left,
        // top-right, bottom-left, bottom-right: the order in which four vertices make two
        // triangles sharing the diagonal.
        v[i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                static_cast<uint8_t>(c >> 24), (i & 1) ? x1 : x0, (i & 2) ? y1 : y0, 0, 0};
    }
    t.DrawPrims2D(v, 2, 0, 1);
    const float grey = 255.0f * b.brightness;
    // Multiplying by 0x010101 copies one byte into all three channels: 200 (0xC8) becomes
    // 0xC8C8C8. The cap at 255 keeps the product within 24 bits.
    const uint32_t greyRgb = static_cast<uint32_t>(std::min(grey, 255.0f)) * 0x010101u;
    t.FillRect(x0, y1 - 1, x1, y1, greyRgb, 0.0f, a / 2.0f);
    float textX = b.x + 8;
    GameMain* gm = FindCurrentGameMain();
    if (b.code >= 0 && gm) {
        gm->DrawIconTile(b.code, b.x + 4, b.y + 1, a, 0.8f * scale);
        textX += 16.0f * scale;
    }
    if (CFontMgr_V* f = Font())
        f->PrintShadow(static_cast<int>(textX + 2), static_cast<int>(b.y + 1), b.text, 0, 0, 256, 256,
                       0xFF000000u | greyRgb, 0.0f, a, scale, 1.0f, 0);
}

// Writes the smoothed place back into the balloon, so each draw moves the label a little and the
// speed of the follow depends on how often it is drawn.
void DropLabel(CBattlePopup& b, float a, const Matrix4& view, const Matrix4& proj) {
    Vector4 out;
    const ViewportRect rect{0.0f, 0.0f, 480.0f, 272.0f};
    ProjectToViewport(out, BalloonAnchor(b), rect, &proj, &view, nullptr, 0);
    const float ax = out.x, ay = out.y - 32.0f;
    // Any negative x snaps to the anchor: the -1 of a new label, and also a label that has drifted
    // past the left edge.
    if (b.x < 0.0f) b.x = ax, b.y = ay;
    // Closes 4% of the gap per draw: from 100 toward 200 the next x is 104.
    b.x = 0.96f * b.x + 0.04f * ax;
    b.y = 0.96f * b.y + 0.04f * ay;
    const bool rare = b.second[0] != 0;
    // The minimum of 20 leaves space for the tag drawn to the left of the text.
    float left = std::max(20.0f, b.x - static_cast<float>(b.width) / 2.0f);
    // Keeps the right edge of the box on the screen: a width of 100 gives left = 379, and 379 +
    // 100 + 1 is exactly 480.
    if (left + static_cast<float>(b.width) + 1.0f > 480.0f) left = 479.0f - static_cast<float>(b.width);
    float top = std::max(2.0f, b.y + static_cast<float>(b.height));
    // The box reaches 11 below top, so 261 puts its lower edge at 272.
    if (top + 11.0f > 272.0f) top = 261.0f;
    CTexMgr& t = TexMgr();
    t.FillRect(left - (rare ? 24.0f : 20.0f), top - 1, left + static_cast<float>(b.width) + 1, top + 11, 0x000000,
               0.0f, a / 2.0f);
    CFontMgr_V* f = Font();
    if (!f) return;
    f->DrawTinyText(static_cast<int>(left - (rare ? 24.0f : 20.0f)), static_cast<int>(top + 2), rare ? "RARE!" : "GET!",
                    0xFFFFFF00u, 0, 1.0f);
    DrawMessage(*f, static_cast<int>(left), static_cast<int>(top), b.text, 10, a, 1.0f,
                static_cast<int>(std::strlen(b.text)), 0, 0xFFFFFFFFu, 0);
}

// Needs an owner for the name line; MakeBalloon refuses a balloon without one.
void Speech(CBattlePopup& b, float a, int dim, const Matrix4& view, const Matrix4& proj) {
    Vector4 out;
    const ViewportRect rect{0.0f, 0.0f, 480.0f, 272.0f};
    ProjectToViewport(out, BalloonAnchor(b), rect, &proj, &view, nullptr, 0);
    const float w = static_cast<float>(b.width), h = static_cast<float>(b.height);
    // The box goes under the head when it and its 16 pixel gap do not fit above. With a height of
    // 49, a head at y = 60 gives -5, so the box starts at 66; a head at 100 keeps it above, at 35.
    const bool below = out.y - h - 16.0f < 0.0f;
    // The inner max keeps the upper bound of the clamp from falling below the lower one when the
    // box is wider than the screen, which std::clamp does not allow. The vertical clamps do the
    // same and also reserve 10 pixels for the tail.
    const float left = std::clamp(out.x - w / 2.0f, 0.0f, std::max(0.0f, 480.0f - w));
    const float top = below ? std::clamp(out.y + 6.0f, 10.0f, std::max(10.0f, 272.0f - h))
                            : std::clamp(out.y - 16.0f - h, 0.0f, std::max(0.0f, 262.0f - h));
    // Each dim level takes 12 off the grey, down to 135 at level 10; higher levels change nothing
    // more.
    const int g = 255 - 12 * std::min(dim, 10);
    const uint32_t grey = static_cast<uint32_t>(g) * 0x010101u;
    const float alpha = std::min(1.0f, a);
    CTexMgr& t = TexMgr();
    // The box, its name band and the tail toward the head.
    t.FillRect(left, top, left + w, top + h, grey, 0.0f, alpha * 0.85f);
    t.FillRect(left + 6, top + 5, left + w - 8, top + 19, 0x404040, 0.0f, alpha * 0.85f);
    // The tail's base is 18 wide and stays at least 12 from both sides of the box: for a width of
    // 100 its offset runs from 12 to 70, and 70 + 18 is 88. In the right half of the screen it
    // sits further left of the head.
    const float tailX = left + std::clamp(out.x - (out.x >= 240.0f ? 17.0f : 5.0f) - left, 12.0f,
                                          std::max(12.0f, w - 30.0f));
    // The base lies on the edge of the box facing the head and the tip 10 pixels beyond it, so
    // both switch sides together with the box.
    const float baseY = below ? top : top + h, tipY = below ? top - 10.0f : top + h + 10.0f;
    Vertex2D tail[3] = {{static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g),
                         static_cast<uint8_t>(alpha * 0.85f * 255.0f), tailX, baseY, 0, 0},
                        {static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g),
                         static_cast<uint8_t>(alpha * 0.85f * 255.0f), tailX + 18.0f, baseY, 0, 0},
                        {static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g),
                         static_cast<uint8_t>(alpha * 0.85f * 255.0f), tailX + 9.0f, tipY, 0, 0}};
    t.DrawPrims2D(tail, 1, 0, 0);
    CFontMgr_V* f = Font();
    if (!f) return;
    // Halving the blue channel gives the name a yellow tone that still darkens with the dim level.
    const uint32_t name = 0xFF000000u | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(g) << 8 |
                          static_cast<uint32_t>(g / 2);
    f->PrintShadow(static_cast<int>(left + 8), static_cast<int>(top + 8), b.owner->displayName, 0, 0, 256, 256, name,
                   0.0f, 1.0f, 0.625f, 1.0f, 0);
    const char* lines[3] = {b.text, b.second, b.third};
    for (int i = 0; i < 3; ++i)
        if (lines[i][0])
            f->PrintShadow(static_cast<int>(left + 8), static_cast<int>(top + 20 + 11 * i), lines[i], 0, 0, 256, 256,
                           0xFF000000u | grey, 0.0f, alpha, 0.625f, 1.0f, 0);
}

}  // namespace worldpopups_detail

// The lock is held for the whole pass because DropLabel changes the records it draws. Each
// balloon's own alpha is multiplied by the interface fade, so the two fades combine.
void WorldPopups::DrawBalloons(int dimLevel) {
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return;
    const Matrix4& view = gm->GetViewBlockA();
    const Matrix4& proj = gm->GetViewBlockB();
    std::lock_guard<std::recursive_mutex> guard(g_balloonLock);
    for (int i = 0; i < g_battlePopup.count; ++i) {
        CBattlePopup& b = *Balloon(i);
        if (b.alpha <= 0.0f) continue;
        const float a = b.alpha * gm->interfaceFade[0];
        if (b.kind == 4)
            DropLabel(b, a, view, proj);
        else if (b.kind == 0)
            Speech(b, a, dimLevel, view, proj);
        else
            Bar(b, a, b.kind == 1 ? 1.0f : b.kind == 2 ? static_cast<float>(b.barHeight) / 16.0f : 0.75f);
    }
}

// ---- minipops ----

void WorldPopups::AddMinipop(int key, const Vector4& position, const char* label, int shape, uint32_t colour,
                             int shown) {
    void* at = g_mapPopup.Add(sizeof(MMapPopup));
    if (!at) return;
    auto* m = new (at) MMapPopup{};
    m->position = position;
    CopyText(m->label, label);
    // hidden is the lasting switch that ShowMinipop changes; visible is set anew by each
    // ProjectMinipops.
    m->hidden = shown ? 0 : 1;
    m->key = key;
    m->shape = shape;
    m->colour = colour;
}

// Walks from the end so that a removal does not disturb the indices still to be visited; the other
// clearing loops below do the same.
void WorldPopups::ClearMinipops() {
    for (int i = g_mapPopup.count - 1; i >= 0; --i) g_mapPopup.RemoveAt(i);
}

// Changes every minipop with this key, since keys need not be unique.
void WorldPopups::ShowMinipop(int key, int show) {
    for (int i = 0; i < g_mapPopup.count; ++i)
        if (Minipop(i)->key == key) Minipop(i)->hidden = show ? 0 : 1;
}

// The comparisons are strict, so a point exactly on a limit is out. The limits for layout 1 are
// the viewport of ProjectMinipops drawn in by 2 on each side: 406 to 478 becomes 408 to 476.
bool WorldPopups::MinipopInBounds(int layout, float x, float y) {
    if (layout == 2) return x > 2.0f && x < 478.0f && y > 2.0f && y < 270.0f;
    // Layout 1 places them in the minimap's viewport, offset by (406, 2).
    if (layout == 1) return x > 408.0f && x < 476.0f && y > 4.0f && y < 72.0f;
    return x > 2.0f && x < 70.0f && y > 2.0f && y < 70.0f;
}

// Has to run before each DrawMinipops, which uses the screen point stored here and clears visible
// again afterwards.
void WorldPopups::ProjectMinipops(int layout, int minimapOff) {
    GameMain* gm = FindCurrentGameMain();
    const bool none = layout == 4 || (layout == 1 && minimapOff);
    const ViewportRect rect =
        layout == 1 ? ViewportRect{406.0f, 2.0f, 478.0f, 74.0f} : ViewportRect{0.0f, 0.0f, 480.0f, 272.0f};
    for (int i = 0; i < g_mapPopup.count; ++i) {
        MMapPopup& m = *Minipop(i);
        m.visible = 0;
        // Leaves visible at 0, so the old screen point is kept but not drawn.
        if (none || m.hidden || !gm) continue;
        m.visible = 1;
        ProjectToViewport(m.screen, m.position, rect, &gm->GetViewBlockB(), &gm->GetViewBlockA(), nullptr, 0);
    }
}

void WorldPopups::DrawMinipops(int layout, int minimapOff, float fade, int labels) {
    if (layout == 4 || (layout == 1 && minimapOff)) return;
    // The clamp keeps the scaled alpha within a byte.
    fade = std::clamp(fade, 0.0f, 1.0f);
    CTexMgr& t = TexMgr();
    CFontMgr_V* font = Font();
    for (int i = 0; i < g_mapPopup.count; ++i) {
        MMapPopup& m = *Minipop(i);
        const float x = m.screen.x, y = m.screen.y;
        if (m.visible && !m.hidden && MinipopInBounds(layout, x, y)) {
            // The top byte of the colour is the minipop's own opacity: 0xC0 (192) at fade 0.5
            // gives 96.
            const auto alpha = static_cast<uint8_t>(static_cast<float>(m.colour >> 24) * fade);
            const auto r = static_cast<uint8_t>(m.colour >> 16), g = static_cast<uint8_t>(m.colour >> 8),
                       b = static_cast<uint8_t>(m.colour);
            auto vx = [&](float px, float py) { return Vertex2D{r, g, b, alpha, x + px, y + py, 0, 0}; };
            switch (m.shape) {
                case 0: break;
                case 1: {
                    const float p[8][2] = {{4, 0}, {3, 3}, {0, 4}, {-3, 3}, {-4, 0}, {-3, -3}, {0, -4}, {3, -3}};
                    Vertex2D v[10];
                    v[0] = vx(0, 0);
                    // Nine rim points for eight corners: k % 8 repeats the first one to close the
                    // last of the eight triangles around the centre.
                    for (int k = 0; k <= 8; ++k) v[k + 1] = vx(p[k % 8][0], p[k % 8][1]);
                    t.DrawPrims2D(v, 8, 0, 3);
                    break;
                }
                case 2: {
                    // Top, right, left, bottom: the two middle points form the edge the two
                    // triangles share.
                    Vertex2D v[4] = {vx(0, -4), vx(4, 0), vx(-4, 0), vx(0, 4)};
                    t.DrawPrims2D(v, 2, 0, 1);
                    break;
                }
                case 3: {
                    // Screen y grows downward, so this triangle points up and the one of shape 4
                    // points down.
                    Vertex2D v[3] = {vx(0, -4), vx(-4, 4), vx(4, 4)};
                    t.DrawPrims2D(v, 1, 0, 0);
                    break;
                }
                case 4: {
                    Vertex2D v[3] = {vx(0, 4), vx(-4, -4), vx(4, -4)};
                    t.DrawPrims2D(v, 1, 0, 0);
                    break;
                }
                // Any other shape number becomes a 6 x 6 square.
                default: t.FillRect(x - 3, y - 3, x + 3, y + 3, m.colour & 0xFFFFFF, 0.0f, alpha / 255.0f); break;
            }
            if (labels && m.label[0] && font) {
                int w = 0;
                font->GetTextWidthOrZero(m.label, 0.75f, &w, nullptr, 1.0f);
                const float lx = x - static_cast<float>(w) / 2.0f, ly = y - 16.0f;
                // The white box is one pixel larger on every side than the black one drawn over
                // it, which leaves a thin rim around the label.
                t.FillRect(lx - 2, ly - 1, lx + static_cast<float>(w) + 2, ly + 12, 0xFFFFFF, 0.0f, fade);
                t.FillRect(lx - 1, ly, lx + static_cast<float>(w) + 1, ly + 11, 0x000000, 0.0f, fade / 2.0f);
                font->Print(static_cast<int>(lx), static_cast<int>(ly), m.label, 0, 0, 256, 256, 0xFFFFFFFFu, 0.0f,
                            1.0f, 0.75f * fade, 1.0f, 0);
            }
        }
        // Clears the mark even when nothing was drawn, so a frame without a new projection does
        // not show an old position.
        m.visible = 0;
    }
}

// ---- arrangement map marks ----

void AddArgMark(int type, int key, float x, float y, float height, float radius, int value) {
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return;
    x += static_cast<float>(gm->GetFlag(kArgShiftX));
    y += static_cast<float>(gm->GetFlag(kArgShiftY));
    float mx, my;
    if (!WorldToMinimap(x, y, &mx, &my, 1)) return;
    const int area = gm->mapScene ? gm->mapScene->worldMapArea : 0;
    // A marker of this type already on the map at the same spot means no mark is needed; an index
    // of 0 counts as found. The map coordinates are cut to whole numbers just as they are stored
    // below.
    if (AutoMap::FindMarker(type, area, -1, static_cast<int>(mx), static_cast<int>(my)) >= 0) return;
    void* at = g_argMark.Add(sizeof(ArgMark));
    if (!at) return;
    auto* m = new (at) ArgMark{};
    // w holds the squared radius, so PollArgMarks can compare squared distances without a root: a
    // radius of 5 is stored as 25.
    m->position = Vector4(x, y, height, radius * radius);
    m->key = key;
    m->mapX = static_cast<int32_t>(mx);
    m->mapY = static_cast<int32_t>(my);
    m->type = type;
    m->value = value;
}

// Turns each mark whose radius the leader has entered into an AutoMap marker and drops it from the
// registry. Without a leader or a map scene the marks simply wait.
void PollArgMarks() {
    GameMain* gm = FindCurrentGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (!leader || !gm->mapScene) return;
    const Vector4 p = leader->Position();
    const MapScene& s = *gm->mapScene;
    // Areas other than 0 and -1 place their markers at the game main's one fixed position instead
    // of converting the map coordinates back to the world.
    const bool fixed = s.worldMapArea != 0 && s.worldMapArea != -1;
    for (int i = g_argMark.count - 1; i >= 0; --i) {
        ArgMark& m = *Mark(i);
        const Vector4 at(m.position.x, m.position.y, m.position.z, 0.0f);
        // The comparison is strict, so a mark with radius 0 is never reached.
        if (!(at.DistanceSq3(p) < m.position.w)) continue;
        float wx, wy;
        if (fixed) {
            wx = gm->fixedMarkerPos[0], wy = gm->fixedMarkerPos[1];
        } else {
            MinimapToWorld(static_cast<float>(m.mapX), static_cast<float>(m.mapY), &wx, &wy);
        }
        // The casts through int drop the fraction toward zero: 12.7 becomes 12.
        AutoMap::AddMarker(m.type, s.worldMapArea, m.key, m.mapX, m.mapY, static_cast<float>(static_cast<int>(wx)),
                           static_cast<float>(static_cast<int>(wy)), m.value, 0);
        g_argMark.RemoveAt(i);
    }
}

void RemoveArgMark(int key) {
    for (int i = g_argMark.count - 1; i >= 0; --i)
        if (Mark(i)->key == key) g_argMark.RemoveAt(i);
}

void ClearArgMarks() {
    for (int i = g_argMark.count - 1; i >= 0; --i) g_argMark.RemoveAt(i);
}

// ---- time-shift zones ----

void AddTimeShiftZone(int key, float x1, float y1, float x2, float y2, float fromHour, float toHour) {
    void* at = g_timeShift.Add(sizeof(EvTimeShift));
    if (!at) return;
    auto* z = new (at) EvTimeShift{};
    // a and b are the two ends of a line segment on the ground, not the corners of a box; nearness
    // is measured to that segment.
    z->a = Vector4(x1, y1, 0.0f, 0.0f);
    z->b = Vector4(x2, y2, 0.0f, 0.0f);
    z->fromHour = fromHour;
    z->toHour = toHour;
    z->key = key;
    z->active = 1;
}

// Rebuilds the shared status from scratch on each call: among the active zones whose hours include
// the given one, the nearest within range wins. With none, active stays 0.
void UpdateTimeShiftZones(float hour, const Vector4& position) {
    TimeShiftStatus& t = g_timeShiftStatus;
    // Larger than the squared range, so the first zone in range is accepted.
    t.distanceSq = 999999.0f;
    t.hour = 0.0f;
    t.active = 0;
    const Vector2 point(position.x, position.y);
    for (int i = 0; i < g_timeShift.count; ++i) {
        const EvTimeShift& z = *Zone(i);
        if (!z.active) continue;
        float h = hour, a = z.fromHour, b = z.toHour;
        // A range that passes midnight (from-hour equal included).
        if (b <= a) {
            // From 22 to 4 becomes 22 to 28: hour 1 is read as 25 and is inside, hour 12 as 36 and
            // is outside. Equal hours, such as 6 to 6, cover the whole day.
            b += 24.0f;
            if (h < a) h += 24.0f;
        }
        // The start hour belongs to the range and the end hour does not.
        if (h < a || h >= b) continue;
        const float d = point.SegmentDistanceSq2(z.a, z.b);
        // On equal distances the earlier zone in the pool is kept.
        if (d < kTimeShiftRangeSq && d < t.distanceSq) {
            t.distanceSq = d;
            t.active = 1;
            // Takes the zone's own end hour, not the local copy that may have had 24 added: 4
            // rather than 28.
            t.hour = z.toHour;
        }
    }
}

void ClearTimeShiftZones() {
    for (int i = g_timeShift.count - 1; i >= 0; --i) g_timeShift.RemoveAt(i);
    // Without this reset CurrentTimeShift would go on reporting a removed zone until the next
    // update.
    g_timeShiftStatus = TimeShiftStatus{};
}

// Applies to every zone with the key; the status follows at the next UpdateTimeShiftZones.
void SetTimeShiftZoneActive(int key, int active) {
    for (int i = 0; i < g_timeShift.count; ++i)
        if (Zone(i)->key == key) Zone(i)->active = active;
}

// Refers to the one shared status, which the next update or clear overwrites; copy it to keep a
// value.
const TimeShiftStatus& CurrentTimeShift() { return g_timeShiftStatus; }
