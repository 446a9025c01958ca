/*
 * Empty defaults: drawing and storing do nothing, and both getters answer 0 whatever was set
 * before.
 */
#include "menu/listbtn.h"

void CZumoListBtn::DrawEntry(MenuCanvas&, float, float, float, float, float, int, int) {}
void CZumoListBtn::SetEntry(const void*, int, const void*, int) {}
void CZumoListBtn::SetUserInt1(int) {}
int CZumoListBtn::GetUserInt1() const { return 0; }
void CZumoListBtn::SetUserInt2(int) {}
int CZumoListBtn::GetUserInt2() const { return 0; }
