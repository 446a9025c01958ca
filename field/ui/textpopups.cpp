// Text popups over the characters.
#include "field/ui/textpopups.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/math_view.h"
#include "field/fielddraw.h"
#include "field/gamemain.h"

namespace textpopups_detail {

constexpr int kMaxPopups = 8;
constexpr int32_t kTaskRelease = 29;
// A yOffset value StepTextPopup gives to a letter whose turn has not come; it goes back to 0 once
// the letter starts to pop in.
constexpr int32_t kLetterHidden = 9999;

// Popups come from the skills of the pass workers (a level-up) as well as
// from the main thread: the pool and its records change under this lock.
std::recursive_mutex g_popupLock;

CStrPopup* PopupAt(int i) { return static_cast<CStrPopup*>(g_strPopup.items[i]); }

// Colour 0 is the finished mark that the duplicate check, update, draw and removal loops test. It
// is set before the release is queued, so none of them can queue a second release for the same
// record.
void FinishPopup(CStrPopup& p, int mode) {
    p.colour = 0;
    SetAtode(kTaskRelease, reinterpret_cast<uintptr_t>(&p), mode);
}

}  // namespace textpopups_detail

using namespace textpopups_detail;

CStrPopup* AddTextPopupRecord(CCharMgr* owner, const Vector4* offset, const char* text, uint32_t rgb, float size,
                              int style) {
    if (!text || !*text) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    if (!g_strPopup.items) return nullptr;
    if (owner)
        for (int i = 0; i < g_strPopup.count; ++i) {
            const CStrPopup& p = *PopupAt(i);
            // Only 31 characters are compared because that is all a record stores, so two longer
            // texts that differ after that count as equal. Popups without an owner skip this check
            // and may repeat.
            if (p.colour != 0 && p.owner == owner && std::strncmp(p.text, text, sizeof p.text - 1) == 0) return nullptr;
        }
    // Finished popups still count until their release runs.
    if (g_strPopup.count >= kMaxPopups) return nullptr;
    void* at = g_strPopup.Add(sizeof(CStrPopup));
    if (!at) return nullptr;
    // Value initialisation zeroes the record, which leaves the terminator in text[31] when strncpy
    // below fills the first 31 characters.
    auto* p = new (at) CStrPopup{};
    p->size = size * 0.75f;
    // The forced alpha also keeps a black popup (rgb 0) from reading as finished.
    p->colour = (rgb & 0xFFFFFFu) | 0xFF000000u;
    p->owner = owner;
    p->style = style;
    if (offset) p->offset = *offset;
    std::strncpy(p->text, text, sizeof p->text - 1);
    p->letters = static_cast<int32_t>(std::strlen(p->text));
    std::fill(std::begin(p->alpha), std::end(p->alpha), uint8_t{255});
    return p;
}

// Expects screenX freshly projected: the centring shift is subtracted from it on each call, so a
// second step without a new projection would move the text further left.
void StepTextPopup(CStrPopup& p) {
    ++p.age;
    const int n = p.letters, c = n + 13;
    p.screenX -= static_cast<float>(n) * 6.0f * p.size;
    for (int j = 0; j < n && j < 32; ++j) {
        // Letter j runs j steps behind the first, which is what makes the word appear letter by
        // letter.
        const int d = p.age - j;
        int alpha = p.alpha[j];
        if (d < 0) {
            p.yOffset[j] = kLetterHidden;
            p.growth[j] = -p.size;
        } else if (d <= 3) {
            p.yOffset[j] = 0;
            // Grows from hidden to full size: d = 0 gives -size, d = 3 gives +0.05 * size. The
            // next branch then overshoots to 0.4 * size before settling at 0.
            p.growth[j] = p.size * 0.35f * static_cast<float>(d) - p.size;
        } else if (d <= 6) {
            p.growth[j] = 0.4f * p.size - 0.1f * static_cast<float>(d - 4);
        } else if (d < c) {
            p.growth[j] = 0.0f;
        } else if (p.style == 0) {
            p.yOffset[j] -= (d - c) / 4 + 2;
            // The loss itself grows each step. In style 0 the total after k steps is 4 * k * (k +
            // 1), so k = 7 leaves 31 of 255 and k = 8 reaches the clamp at 0, without which the
            // byte would wrap.
            alpha -= (d - c) * 8;
        } else {
            p.yOffset[j] += (d - c) / 8 + 1;
            alpha -= (d - c) * 4;
        }
        p.alpha[j] = static_cast<uint8_t>(std::max(alpha, 0));
    }
    // Counts steps past the point where the last letter begins to leave. With 9 letters, c is 22
    // and e is age - 31; style 0 ends at e = 8 (36 > 32), at age 39, and the other styles at e =
    // 11 (66 > 64).
    const int e = p.age - (n + c);
    if (e >= 1 && e * (e + 1) / 2 > (p.style == 0 ? 32 : 64))
        FinishPopup(p, 1);
    else
        p.colour |= 0xFF000000u;
}

void UpdateTextPopups() {
    GameMain* gm = FindCurrentGameMain();
    C3DKV2* kernel = gm && gm->owner ? gm->owner->kernel : nullptr;
    // Projected in the 960 x 544 layout the draw uses.
    std::optional<FullLayoutScope> layout;
    if (kernel) layout.emplace(kernel);
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    for (int i = 0; i < g_strPopup.count; ++i) {
        CStrPopup& p = *PopupAt(i);
        if (p.colour == 0) continue;
        const Vector4 anchor = p.owner ? p.owner->Position() : Vector4();
        const Vector4 world(anchor.x + p.offset.x, anchor.y + p.offset.y, anchor.z + p.offset.z, 1.0f);
        Vector4 out;
        // Without a game main the point stays at its default, but the popup is still stepped and
        // so still expires.
        if (gm)
            ProjectToScreen(world, out, &gm->GetViewBlockB(), &gm->GetViewBlockA());
        p.screenX = out.x, p.screenY = out.y;
        p.rest[0] = out.z, p.rest[1] = out.w;
        StepTextPopup(p);
    }
}

void DrawTextPopups() {
    GameMain* gm = FindCurrentGameMain();
    if (!gm || !gm->owner || !gm->owner->kernel) return;
    FullLayoutScope layout(gm->owner->kernel);
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    for (int i = 0; i < g_strPopup.count; ++i) {
        const CStrPopup& p = *PopupAt(i);
        if (p.colour == 0) continue;
        gm->DrawAsciiText(static_cast<int>(p.screenX), static_cast<int>(p.screenY), p.size, p.colour, p.text, nullptr,
                          p.yOffset, p.growth, p.alpha);
    }
}

void RemoveTextPopupsOfOwner(CCharMgr* owner) {
    if (!owner) return;
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    for (int i = 0; i < g_strPopup.count; ++i)
        if (PopupAt(i)->owner == owner && PopupAt(i)->colour != 0) FinishPopup(*PopupAt(i), 1);
}

void ClearTextPopups() {
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    for (int i = 0; i < g_strPopup.count; ++i)
        if (PopupAt(i)->colour != 0) FinishPopup(*PopupAt(i), 2);
}

// Removal takes the same lock as the loops, so the pool's count and items do not change while one
// of them is walking.
void ReleaseTextPopup(CStrPopup* popup) {
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    g_strPopup.Remove(popup);
}

int TextPopupCount() {
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    return g_strPopup.count;
}

// An index outside the pool gives null. A finished popup awaiting its release is still returned,
// with colour 0.
CStrPopup* TextPopupAt(int i) {
    std::lock_guard<std::recursive_mutex> guard(g_popupLock);
    return i >= 0 && i < g_strPopup.count ? PopupAt(i) : nullptr;
}
