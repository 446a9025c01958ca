#pragma once
// The camp: the top menu a player opens in the field, with nine buttons
// (equipment, skills, party, system, items, map, diary, memory, exit) and
// the small status windows around them (party ability, play time, gold,
// the party list of portraits and its dot strip). The party list and the
// portrait view serve the party menu as well.
#include <cstdint>

#include "menu/menuwindows.h"

class AsyncRequest;
class GameMain;

// Non-zero while a script opened the camp (1) or the system menu (2): the
// exit then asks first and the field-only buttons are greyed.
int ScriptMenuMode();
void SetScriptMenuMode(int mode);

// The belt colour of a member's status window: red when it cannot fight,
// teal for a battle member, brown in reserve.
uint32_t PartyBeltColour(GameMain* gm, int member);

// Element ids of the camp's buttons.
enum CampButtonId : int {
    kCampExit = 1,
    kCampEquip = 5,
    kCampSkill = 6,
    kCampParty = 7,
    kCampSystem = 8,
    kCampItem = 9,
    kCampMap = 10,
    kCampDiary = 11,
    kCampMemory = 12,
};

class CZumoCampMenu : public CZumoWindowBase {
public:
    CZumoCampMenu();
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    void OnExitBtn(int event);
    void OnEquipBtn(int event);
    void OnSkillBtn(int event);
    void OnPartyBtn(int event);
    void OnSystemBtn(int event);
    void OnItemBtn(int event);
    void OnMapBtn(int event);
    void OnDiaryBtn(int event);
    void OnMemoryBtn(int event);
    // The handler of a button's element id (nothing for other ids).
    void Dispatch(int elementId, int event);
    // The enabling rules of Setup (flags, items, script menu mode).
    void ApplyEnablingRules();
};

// The three status windows: each writes one text child every frame.
class CZumoPartyAbility : public CZumoWindowBase {
public:
    CZumoPartyAbility();
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    GameMain* field;
};
class CZumoPlayTime : public CZumoWindowBase {
public:
    CZumoPlayTime();
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    GameMain* field;
};
class CZumoMoney : public CZumoWindowBase {
public:
    CZumoMoney();
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    GameMain* field;
};

class CZumoChara2DView;

class CZumoPartyList : public CZumoWindowBase {
public:
    CZumoPartyList();
    void OnTakeOver(CZumoWindowBase* source) override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    // mode 0 camp, 1 party menu; source: the same-named list it continues from.
    void Build(int mode, CZumoWindowBase* source);
    void GetOrder(int32_t out[6]) const;
    // The width of one portrait place (0 with an empty party order).
    static int SlotWidth(int mode, int count, float listX);

    GameMain* field;
    int32_t mode = 0;
    int32_t count = 0;
    int32_t members[6] = {-1, -1, -1, -1, -1, -1};
    int32_t battle[6] = {};
    CZumoChara2DView* views[6] = {};
};

class CZumoPartyMiniList : public CZumoWindowBase {
public:
    CZumoPartyMiniList();
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    void UpdateScroll();
    void PlaceDots();
    void SetDragArea(float left, float top, float right, float bottom);

    GameMain* field;
    int32_t count = 0;
    int32_t scrollIndex = 0;
    int32_t present[6] = {};
    float velocity = 0, position = 0;
    float stripWidth = 0, slotWidth = 0;
    float dragLeft = 0, dragTop = 0, dragRight = 0, dragBottom = 0;
};

class CZumoChara2DView : public CZumoWindowBase {
public:
    CZumoChara2DView();
    void DeletingDtor(int flags) override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    void SetChara(int character, int greyed);
    void LoadPortrait();
    void FitToTexture();
    // The portrait's texture goes (deferred) and the view shows nothing.
    void ReleasePortrait();

    GameMain* field;
    int32_t character = -1;
    int32_t portrait = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t greyed = 0;
    int32_t serial = 0;
    int32_t fade = 0;
    AsyncRequest* request = nullptr;
    int32_t pending = 0;  // a read was started and not yet taken
};

// The camp's classes by layout class id; null for other ids.
bool IsCampMenuClass(int classId);
CZumoWindowBase* NewCampMenuWindow(int classId);
