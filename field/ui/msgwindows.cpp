#include "field/ui/msgwindows.h"

// Nothing to set up or release until the windows and the banner exist.
void FieldMessageWindows::InitSelectMenu() {}
void FieldMessageWindows::InitPortraits() {}
void FieldMessageWindows::ReleaseAllPortraits() {}
void CVisualName::Init(C3DKV2*, CTexMgr*) {}
