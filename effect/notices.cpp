/*
 * Queues the HUD notices and steps them through their lives. Panels of one type play one after
 * another and freeze while the shared visibility level is 0. Banners run on two clocks: timer
 * expires them unless the same text is pushed again, and phase takes turns among banners sharing a
 * row. A finished notice is flagged and removed by a deferred task, so it stays in the list for a
 * while and the loops must skip it.
 */
#include "effect/notices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/atode.h"
#include "app/game.h"
#include "effect/fieldlists.h"
#include "field/gamemain.h"

namespace {

int g_visibility = 0;

bool IsBanner(int type) { return type == 3 || type == 4; }

// The flag keeps a notice from being queued for removal twice; the deferred entry holds the
// record's address.
void QueueRemoval(HudNotice& n) {
    if (n.removalQueued) return;
    n.removalQueued = 1;
    SetAtode(kAtodeHudNotice, reinterpret_cast<uintptr_t>(&n), 1);
}

// A banner (re)started: from idle it fades in, from fading out it turns back.
bool StartBanner(HudNotice& n) {
    // From timer 10 on the banner is expiring and is not restarted. Below, a fade-out phase is
    // mirrored to the fade-in phase of equal alpha: 11 becomes 6 and 16 becomes 1, both without a
    // jump.
    if (n.timer >= 10) return false;
    if (n.phase == 0)
        n.phase = 1;
    else if (n.phase > 10)
        n.phase = 17 - n.phase;
    else if (n.phase >= 8)
        n.phase = 7;
    n.hold = 0;
    return true;
}

HudNotice* NewNotice(int type) {
    if (!g_hudNotices.items || g_hudNotices.Count() >= kQueuedNotices) return nullptr;
    HudNotice* n = AddHudNoticeRecord(sizeof(HudNotice));
    if (n) n->type = type, n->skillSlot = -1;
    return n;
}

}  // namespace

int QueueNotice(int type, int member, int skillSlot, int detail) {
    if (!g_hudNotices.items || g_hudNotices.Count() >= kQueuedNotices) return 0;
    for (int i = 0; i < g_hudNotices.Count(); ++i) {
        const HudNotice& n = *g_hudNotices.items[i];
        // A waiting notice has timer 0, so its repeat is refused; once it has run two steps the
        // same notice may queue again.
        if (n.timer < 2 && n.type == type && n.member == member && n.skillSlot == skillSlot && n.detail == detail)
            return 0;
    }
    HudNotice* n = NewNotice(type);
    if (!n) return 0;
    n->member = member;
    n->skillSlot = skillSlot;
    n->detail = detail;
    return 1;
}

int QueueTextNotice(int type, const char* text) {
    if (!text || !g_hudNotices.items || g_hudNotices.Count() >= kQueuedNotices) return 0;
    for (int i = 0; i < g_hudNotices.Count(); ++i) {
        HudNotice& n = *g_hudNotices.items[i];
        // Compares as many characters as the record can store, so an overlong text still matches
        // its own cut copy.
        if (n.type != type || n.removalQueued || std::strncmp(n.text, text, sizeof n.text - 1) != 0) continue;
        // Re-arming keeps the level: timer 14 goes back to 3, and 8 to 10 go back to 7. Once the
        // pushes stop, a timer of 7 reaches 17 in ten steps.
        if (IsBanner(type)) n.timer = n.timer < 11 ? std::min(n.timer, 7) : 17 - n.timer;
        return 0;
    }
    HudNotice* n = NewNotice(type);
    if (!n) return 0;
    std::snprintf(n->text, sizeof n->text, "%s", text);
    return 1;
}

void UpdateNotices(bool held) {
    g_visibility = held ? std::max(g_visibility - 1, 0) : std::min(g_visibility + 1, 7);
    bool advanced[3] = {};
    int shown[2] = {}, level[2] = {};
    bool startNext = false;
    for (int i = 0; i < g_hudNotices.Count(); ++i) {
        HudNotice& n = *g_hudNotices.items[i];
        if (n.removalQueued) continue;
        if (!IsBanner(n.type)) {
            // Only the first notice of a panel type advances in a step; later ones wait at timer
            // 0.
            if (n.type < 0 || n.type > 2 || advanced[n.type]) continue;
            advanced[n.type] = true;
            ++n.hold;
            if (g_visibility == 0) continue;
            ++n.timer;
            if (n.timer >= (n.type == 1 ? 90 : 78)) QueueRemoval(n);
            continue;
        }
        const int row = n.type - 3;
        ++n.hold;
        ++n.timer;
        if (n.timer >= 17) {
            n.alpha = 0.0f;
            QueueRemoval(n);
            continue;
        }
        bool isShown = false;
        if (n.phase == 0) {
            n.hold = 0;
        } else if (n.phase <= 6) {
            ++n.phase;
            isShown = true;
        } else if (n.phase == 7) {
            isShown = true;
        } else {
            ++n.phase;
            n.hold = 0;
            if (n.phase >= 17) n.phase = 0;
        }
        if (startNext && StartBanner(n)) {
            startNext = false;
            isShown = true;
        }
        // After 60 steps the banner starts to fade and the next startable banner in the list takes
        // over.
        if (n.hold < 0 || n.hold > 59) {
            ++n.phase;
            n.hold = 0;
            startNext = true;
        }
        const int u = n.timer < 7 ? n.timer : n.timer < 10 ? 7 : 17 - n.timer;
        // The level is the highest so far in the row, so a fresh banner behind an established one
        // does not start dim.
        level[row] = std::max(level[row], u);
        float a = static_cast<float>(level[row]) / 7.0f;
        if (n.phase < 7) a *= static_cast<float>(n.phase) / 7.0f;
        if (n.phase > 9) a *= static_cast<float>(17 - n.phase) / 7.0f;
        n.alpha = a;
        shown[row] += isShown;
    }
    for (int row = 0; row < 2; ++row) {
        // With nothing shown, the row's first banner starts, which closes the rotation. A lone
        // banner that has just begun to fade is turned back to phase 7 here and so stays up.
        if (shown[row]) continue;
        for (int i = 0; i < g_hudNotices.Count(); ++i) {
            HudNotice& n = *g_hudNotices.items[i];
            if (n.removalQueued || n.type != row + 3) continue;
            StartBanner(n);
            break;
        }
    }
}

void UpdateNotices() {
    CGame* game = CurrentGame();
    if (!game || !game->gameMain) return;
    // The field's event flags are not kept anywhere, so their bit 8 never
    // holds the screen: the state word and the field flags do.
    const GameMain& gm = *game->gameMain;
    UpdateNotices(gm.stateWord != 0 || (game->fieldFlags.load(std::memory_order_relaxed) & 0x601u) != 0);
}

int NoticeVisibility() { return g_visibility; }

// The first notice not awaiting removal decides if it is a banner, even with alpha 0; a panel is
// passed over while the visibility level is 0.
float NoticeOpacity() {
    for (int i = 0; i < g_hudNotices.Count(); ++i) {
        const HudNotice& n = *g_hudNotices.items[i];
        if (n.removalQueued) continue;
        if (IsBanner(n.type)) return n.alpha;
        if (g_visibility > 0) return static_cast<float>(g_visibility) / 7.0f;
    }
    return 0.0f;
}

void ClearNotices() {
    for (int i = g_hudNotices.Count() - 1; i >= 0; --i) {
        // Cancelled before the removal, as the deferred entry would otherwise keep the address of
        // a removed record.
        CancelAtode(kAtodeHudNotice, reinterpret_cast<uintptr_t>(g_hudNotices.items[i]));
        g_hudNotices.RemoveAt(i);
    }
}
