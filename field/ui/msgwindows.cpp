#include "field/ui/msgwindows.h"

#include <cstdio>
#include <cstring>

#include "app/game.h"

// Nothing is shown: a window never opens, so no event waits on one.
void FieldMessageWindows::Init(int m) {
    mode = m;
    open = 0;
    speaker[0] = 0;
    text[0] = 0;
}
void FieldMessageWindows::ShowMessage(const char*, const char* message, int, int, int) {
    std::snprintf(text, sizeof text, "%s", message ? message : "");
    shownOnce = 1;
    ++shownTotal;
}
void FieldMessageWindows::SetSpeakerName(const char* name, int) {
    if (!name) {
        speaker[0] = 0;
        return;
    }
    std::strncpy(speaker, name, sizeof speaker - 1);
    speaker[sizeof speaker - 1] = 0;
}
// A message asked for is taken as read at the next step: its caller's
// "talk window open" field flag is cleared, as closing the window would,
// so the field does not stay paused behind a window that never opened.
void FieldMessageWindows::UpdateMessage() {
    if (!shownOnce) return;
    shownOnce = 0;
    if (CGame* game = CurrentGame()) game->fieldFlags &= ~0x8u;
}
void FieldMessageWindows::Draw() {}
bool FieldMessageWindows::IsMessageOpen() const { return open != 0; }

namespace {
struct SelectRows {
    static constexpr int kRows = 16;
    char text[kRows][64] = {};
    int answer[kRows] = {};
    int count = 0;
};
SelectRows g_selectRows;  // main thread only
}  // namespace

void FieldMessageWindows::InitSelectMenu() { g_selectRows.count = 0; }
void FieldMessageWindows::ResetSelectMenu() { g_selectRows.count = 0; }
void FieldMessageWindows::AddSelectItem(const char* text, int answer) {
    SelectRows& r = g_selectRows;
    if (r.count >= SelectRows::kRows) return;
    std::strncpy(r.text[r.count], text ? text : "", sizeof r.text[0] - 1);
    r.text[r.count][sizeof r.text[0] - 1] = 0;
    r.answer[r.count++] = answer;
}
int FieldMessageWindows::SelectItemCount() { return g_selectRows.count; }
const char* FieldMessageWindows::SelectItemText(int i) {
    return i >= 0 && i < g_selectRows.count ? g_selectRows.text[i] : nullptr;
}
int FieldMessageWindows::SelectItemAnswer(int i) {
    return i >= 0 && i < g_selectRows.count ? g_selectRows.answer[i] : -1;
}
void FieldMessageWindows::OpenSelectMenu(int, int, int, int, int, int, int, int) {}
void FieldMessageWindows::UpdateSelectMenu() {}
void FieldMessageWindows::DrawSelectMenu() {}
int FieldMessageWindows::IsSelectMenuActive() { return 0; }
void FieldMessageWindows::InitPortraits() {}
void FieldMessageWindows::ReleaseAllPortraits() {}

void UpdatePortraitAnimations() {}
void UpdatePortraits() {}
void DrawPortraits() {}

void MessageFace::Init() {}
void MessageFace::Update() {}
void MessageFace::Draw() {}
void MessageFace::Release() {}

void CVisualName::Init(C3DKV2*, CTexMgr*) {}
void CVisualName::Update() {}
void CVisualName::Draw() {}
void CVisualName::Release() {}
