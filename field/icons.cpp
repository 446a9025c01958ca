// Icons of the item, skill and large sheets, the small glyphs of the system
// sheet, and the overhead gauges of characters and monsters.
#include "field/gamemain.h"

void GameMain::DrawIcon(int, float, float, float, float, uint32_t, int) {}
void GameMain::DrawIconTile(int, float, float, float, float, uint32_t, int) {}
void GameMain::DrawLargeIcon(int, float, float, float, float, uint32_t, int) {}
void GameMain::DrawSmallGlyph(int, float, float, float, float, uint32_t, int) {}
void GameMain::DrawActorGauges(CCharMgr*, const Matrix4&, const Matrix4&) {}
void GameMain::DrawFieldGauges() {}
