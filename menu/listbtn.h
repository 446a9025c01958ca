#pragma once
// The base of the buttons that stand for one entry of a scrolling list: a
// list hands an entry to a button, stores two integers in it (row number and
// hidden flag) and asks it to draw the entry. The base does nothing with
// them; every list button class supplies the six operations.
#include "menu/menuwindows.h"

class CZumoListBtn : public CZumoWindowBase {
public:
    virtual void DrawEntry(MenuCanvas& canvas, float x, float y, float width, float height, float alpha, int flags,
                           int extra);
    virtual void SetEntry(const void* entry, int value, const void* subData, int subSize);
    virtual void SetUserInt1(int v);
    virtual int GetUserInt1() const;
    virtual void SetUserInt2(int v);
    virtual int GetUserInt2() const;
};
