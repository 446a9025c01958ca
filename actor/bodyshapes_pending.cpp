// The body volume shape tests come with body collision; until then no two
// volumes touch, nothing is stood on and no attack reaches a volume, so every
// caller sees "no contact".
#include "actor/arrangebase.h"
#include "actor/bodyshapes.h"

namespace {
CharContactHandler g_contact[kCharContactHandlers] = {};
int NoContact(int, CObj*, CObj*, Vector4*, Vector4*, float, float) { return 0; }
}  // namespace

CharContactHandler* CharContactTable() { return g_contact; }

void FillCharContactTable() {
    for (CharContactHandler& h : g_contact) h = NoContact;
}

int StandOnTest(const CharAtari*, const Vector4&, const CObj*, float, float*) { return 0; }
int TestNodeVolumeSphere(const CharAtari*, const Vector4&, float) { return 0; }
int TestNodeVolumeCylinder(const CharAtari*, const Vector4&, float, float, float) { return 0; }
void ClampToNodeVolumeSphere(const CharAtari*, Vector4&) {}
void ClampToNodeVolumeCylinder(const CharAtari*, Vector4&, float, float, float) {}
