#pragma once
// The request board: the quests of the board's region whose board and
// prerequisite flags allow them, with the chosen quest's texts. Looking at
// a quest not yet received receives it and puts its marker on the map.
#include <cstdint>
#include <vector>

#include "menu/diarylist.h"

class CZumoQuestContents;
struct DiaryTables;

class CZumoBoardMenu : public CZumoWindowBase {
public:
    void Destroy(int deep) override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    // Quest i of the diary tables (-1: nothing shown).
    void ShowQuest(int i);
    // The rows of a board: the region's quests whose flags allow them.
    static std::vector<DiaryListRow> ListQuests(const DiaryTables& tables, int region);

    CZumoDiaryListMenu* list = nullptr;
    CZumoQuestContents* contents = nullptr;
    CZumoWindowBase *title = nullptr, *scrollMsg = nullptr, *completeMark = nullptr, *failureMark = nullptr;
    PendingHit pending;
    int32_t shown = -1;
    std::vector<DiaryListRow> rows;
};

// Class id 82 of the layout's class table.
bool IsBoardMenuClass(int classId);
CZumoWindowBase* NewBoardMenuWindow(int classId);
