#pragma once
// The equipment menu: one member at a time with its four equipment slots
// (weapon, armour, two accessories), the member selector it shares with the
// skill menu, and the button that puts on the strongest weapon and armour.
#include <cstdint>
#include <vector>

#include "menu/menuwindows.h"

class GameMain;
class CZumoItemListBtn;
class CZumoItemCaption;
class CZumoItemListMenu;
class CZumoCharaStatus;
class CZumoItemInfo;
class CZumoCharaPreview;

// The ids of an equipment slot's list: the removal row (-2), then every
// owned item of the display order the member can wear in that slot kind
// (type 0 weapon, 1 armour, 2 accessory) whose "IconNo" is not excluded
// (a negative excluded icon leaves out nothing).
void BuildEquipEntries(GameMain& gm, int member, int type, int excludedIcon, std::vector<int32_t>& ids);
// The "IconNo" an accessory slot's list leaves out: that of the item in the
// member's other accessory slot (members 0..5), else -1.
int ExcludedAccessoryIcon(GameMain& gm, int member, int accessory);

class CZumoCampCharaSelect : public CZumoWindowBase {
public:
    CZumoCampCharaSelect();
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void Next();
    void Prev();
    void SelectMember(int member);
    int GetCurrent() const { return count > 0 ? members[position] : -1; }

    GameMain* field;
    int32_t position = 0;
    int32_t count = 0;
    int32_t members[6] = {-1, -1, -1, -1, -1, -1};
    CZumoWindowBase* buttons[6] = {};
};

class CZumoEquipItemList : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void CursorInput() override;
    void SetMember(int member);

    CZumoItemListBtn* slots[4] = {};
    int32_t member = 0;
    int32_t pendingId = -1;
    int32_t pendingEvent = 0;
};

class CZumoEquipMenu : public CZumoWindowBase {
public:
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void OpenList(int slot, int item, CZumoWindowBase* button);
    void OnWeaponSlot(int event);
    void OnArmorSlot(int event);
    void OnAcc1Slot(int event);
    void OnAcc2Slot(int event);
    void ChangeMember(int member);
    void BackToSlots();
    void OnExitBtn(int event);
    void OnAutoEquip(int event);

    int32_t mode = 0;
    int32_t member = 0;
    int32_t hover = -1;
    int32_t slotKind = 0;
    int32_t accessory = 0;
    CZumoWindowBase* slotButton = nullptr;
    CZumoItemCaption* caption = nullptr;
    CZumoCampCharaSelect* select = nullptr;
    CZumoEquipItemList* slotList = nullptr;
    CZumoItemListBtn* equipped = nullptr;
    CZumoItemListMenu* list = nullptr;
    CZumoCharaStatus* status = nullptr;
    CZumoItemInfo* itemInfo = nullptr;
    CZumoCharaPreview* preview = nullptr;
};
