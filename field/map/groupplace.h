#pragma once
// Group objects placed by the arrangement: the [BREAK_OBJ] section and the
// "GROUPOBJ", "GROUPBLOCK", "BREAKOBJ" and "MATTOCKOBJ" lines. The group
// objects themselves are not built: both places nothing (PENDING.md).
struct ArgLoadContext;

void PlaceBreakObjSection(ArgLoadContext& ctx, const char* pos, int fieldCount);
// One line of those kinds (code 0x100000..0x300000, 0xA00000), its fields read.
void PlaceGroupObjectLine(ArgLoadContext& ctx, int code);
