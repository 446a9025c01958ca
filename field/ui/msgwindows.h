#pragma once
// The field interface's message windows (select menu, the 32 portrait
// slots) and the visual-name banner, as far as the game object sets them up
// and releases them. The field interface is not built yet.
class C3DKV2;
class CTexMgr;

namespace FieldMessageWindows {
void InitSelectMenu();
void InitPortraits();
void ReleaseAllPortraits();
}  // namespace FieldMessageWindows

namespace CVisualName {
// Binds and clears the banner.
void Init(C3DKV2* kernel, CTexMgr* textures);
}  // namespace CVisualName
