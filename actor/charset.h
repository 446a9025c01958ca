#pragma once
// What a character reads of its object set when it re-binds its model: the
// model, the layer-motion node names, the global-timer node names and the
// light definitions. The object-set library answers through the installed
// source; without one a character has no set.
#include "actor/setentries.h"

class CCharMgr;
struct CObj;

struct CharSetView {
    CObj* model = nullptr;
    const char* layerNodes[2] = {nullptr, nullptr};  // null: the set names none
    const char* const* timerNodes = nullptr;
    int timerCount = 0;
    const CharLightDef* lights = nullptr;
    int lightCount = 0;
};

using CharSetSource = bool (*)(const CCharMgr& chr, CharSetView* out);
// The character's object set (objSetLib, objSetId); false when it has none.
bool GetCharObjectSet(const CCharMgr& chr, CharSetView* out);
// Installs the source (tools and tests; null restores the library's).
void SetCharSetSource(CharSetSource source);
