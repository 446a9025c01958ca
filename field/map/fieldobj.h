#pragma once
// Field objects that react to the shell's event labels: treasure boxes open
// on "TBOX", doors toggle on "DOOR". The field objects are not built yet.
class CCharMgr;

// Opens a treasure box (contents, message, effects). Counted here only.
void OpenTreasureChest(CCharMgr* box);

namespace CObjDoor {
// Opens or closes a door. Counted here only.
void Toggle(CCharMgr* door);
}  // namespace CObjDoor

// How often each was asked (tests and the debug views).
int TreasureChestsOpened();
int DoorsToggled();
