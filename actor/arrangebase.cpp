#include "actor/arrangebase.h"

CCharMgr::~CCharMgr() = default;
int CCharMgr::IsTreasureBox() const { return 0; }
int CCharMgr::IsDoor() const { return 0; }

namespace {
CharContactHandler g_contact[kCharContactHandlers] = {};
int NoContact(void*, void*, void*) { return 0; }
}  // namespace

CharContactHandler* CharContactTable() { return g_contact; }

// No contact handlers yet: each entry answers "no reaction".
void FillCharContactTable() {
    for (CharContactHandler& h : g_contact) h = NoContact;
}
