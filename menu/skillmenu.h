#pragma once
// The skill menu: one member at a time with its portrait and its four skill
// shortcuts; choosing a shortcut opens the list of the member's learned
// skills to put on it, with a panel of the skill under the cursor.
#include <cstdint>

#include "menu/equipmenu.h"

class CZumoItemListMenu;
class CZumoCharaStatus;
class CZumoChara2DView;
class CZumoSkillListBtn;
class CZumoItemCaption;

// The four shortcut buttons; decides and hits pend as the equipment slots do.
class CZumoEquipSkillList : public CZumoEquipItemList {
public:
    static constexpr int kFirstId = 108;
    void BindChildren() override;
    void CursorInput() override;
    void SetMember(int member);

    CZumoSkillListBtn* buttons[4] = {};
};

class CZumoSkillInfo : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    void SetSkill(int member, int slot);

    int32_t member = 0;
    int32_t slot = -1;
    int32_t ratings[4] = {};
    CZumoWindowBase* name = nullptr;
    CZumoWindowBase* level = nullptr;
    CZumoWindowBase* nextPoints = nullptr;
    CZumoWindowBase* spCost = nullptr;
};

class CZumoSkillMenu : public CZumoWindowBase {
public:
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void ChangeMember(int member);
    void OpenList(int index, int slot, CZumoWindowBase* button);
    void BackToSlots();
    void OnExitBtn(int event);
    void OnShortcut(int event, int index);

    int32_t mode = 0;
    int32_t member = 0;
    int32_t hover = -1;
    int32_t shortcut = 0;
    CZumoWindowBase* shortcutButton = nullptr;
    CZumoChara2DView* view = nullptr;
    CZumoItemListMenu* list = nullptr;
    CZumoItemCaption* caption = nullptr;
    CZumoCharaStatus* status = nullptr;
    CZumoSkillInfo* info = nullptr;
    CZumoCampCharaSelect* select = nullptr;
    CZumoEquipSkillList* shortcuts = nullptr;
    CZumoSkillListBtn* equipped = nullptr;
};
