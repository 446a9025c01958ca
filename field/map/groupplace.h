#pragma once
// Group objects placed by the arrangement: the [BREAK_OBJ] section and the
// "GROUPOBJ", "GROUPBLOCK", "BREAKOBJ" and "MATTOCKOBJ" lines
// (field/groupobjects.h holds the groups themselves).
#include <cstdint>

struct ArgLoadContext;
struct CObj;
class GroupObject;

// The [BREAK_OBJ] body from pos: empty breakable groups by model name.
void PlaceBreakObjSection(ArgLoadContext& ctx, const char* pos, int fieldCount);
// One line of those kinds (code 0x100000..0x300000, 0xA00000), its fields read.
void PlaceGroupObjectLine(ArgLoadContext& ctx, int code);

// What a "GROUPOBJ" or "GROUPBLOCK" line gives the grid placement.
struct GroupGridLine {
    const char* models[3] = {"", "", ""};
    float unitWidth = 0.0f, unitDepth = 0.0f;
    int32_t stagger = 0;
    float cellWidth = 0.0f, cellDepth = 0.0f;
    int32_t kind = 0;
    int32_t p[4] = {};
    float p7 = -1.0f;
    float jitter = 0.0f;
    int32_t solid = 0;
    const char* label = "GROUPOBJ";  // names the line in an alert
};

// The units a grid placement may sample for one group: a smaller unit size
// is refused with an alert naming the line.
constexpr int64_t kMaxGroupGridUnits = 1 << 18;

// Fills the node's extent with units where vertical rays meet its collision
// mesh: the new group, or null when the line places nothing (bad sizes, no
// cells, more units than a group holds, a full pool).
GroupObject* PlaceGroupGrid(CObj* node, const GroupGridLine& line);

// Vertical rays cast by the grid placement since the count was last reset.
uint64_t GroupPlacementRayCount();
void ResetGroupPlacementRayCount();
