#include "field/ui/msgwindows.h"

#include <cstring>

// Nothing is shown: a window never opens, so no event waits on one.
void FieldMessageWindows::Init(int m) {
    mode = m;
    open = 0;
    speaker[0] = 0;
}
void FieldMessageWindows::ShowMessage(const char*, const char*, int, int, int) {}
void FieldMessageWindows::SetSpeakerName(const char* name, int) {
    if (!name) {
        speaker[0] = 0;
        return;
    }
    std::strncpy(speaker, name, sizeof speaker - 1);
    speaker[sizeof speaker - 1] = 0;
}
void FieldMessageWindows::UpdateMessage() {}
void FieldMessageWindows::Draw() {}
bool FieldMessageWindows::IsMessageOpen() const { return open != 0; }

void FieldMessageWindows::InitSelectMenu() {}
void FieldMessageWindows::ResetSelectMenu() {}
void FieldMessageWindows::AddSelectItem(const char*, int) {}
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
