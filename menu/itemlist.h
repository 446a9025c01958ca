#pragma once
// The scrolling list of items or skills that the equipment, skill, shop,
// item and memory menus offer: up to 2,017 entries shown four at a time
// through eight row windows it makes itself and reassigns every frame, a
// pad cursor, drag scrolling with springs at both ends, and a decided row
// that its owner reads for the one frame it was decided in.
#include <cstdint>
#include <vector>

#include "menu/menuwindows.h"

class GameMain;

class CZumoItemListMenu : public CZumoWindowBase {
public:
    static constexpr int kMaxEntries = 2017;
    static constexpr int kRowWindows = 8;
    static constexpr float kRowPitch = 82.0f;
    static constexpr int kFirstRowId = 38;

    CZumoItemListMenu();
    void DeletingDtor(int flags) override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void CursorInput() override;

    // Replaces the entries (values null: all 0; subData is handed to every row).
    void SetItems(const int32_t* ids, const int32_t* values, int count, const void* subData, int subSize);
    // The removal row, then every owned item of the display order the
    // member can wear in the slot kind (0 weapon, 1 armour, 2 accessory).
    void BuildEquipList(GameMain& gm, int member, int type, int excludedIcon);
    void SelectItem(int id, int instant);
    void SelectIndex(int index, int instant);
    // Places the eight row windows for the scroll position; top row - 2.
    int RefreshRows();
    int GetCursorItem() const;
    int GetCursorIndex() const;

    float position = 0;
    float velocity = 0;
    int32_t cursor = 2;
    int32_t top = 0;
    int32_t count = 0;
    int32_t ids[kMaxEntries];
    int32_t values[kMaxEntries];
    int32_t decidedElement = -1;
    int32_t decidedEvent = 0;
    int32_t decidedRow = -1;
    int32_t decidedId = -1;
    int32_t decidedValue = 0;
    int32_t listKind = 0;  // 0 items, 1 skills
    std::vector<uint8_t> subData;

private:
    void ClearEntries();
    void PlaceCursor(int index, int instant);
};
