// The combo queue: act commands a monster class queues by hand, run one a
// step through the act-command interpreter, with the planning hooks called
// when a combo has run out.
#include <algorithm>

#include "actor/monster/monster.h"
#include "platform/alert.h"

int32_t CMonster::PushCombo(int8_t actionType, int16_t duration, float p1, float p2, float p3, float p4, float p5,
                            int32_t moveMode) {
    if (comboCount >= kComboEntries) {
        plat::Alert("Error!! combo over\n");
        return -1;
    }
    ComboEntry& e = comboQueue[comboCount];
    e = ComboEntry{};
    e.head.actionType = actionType;
    e.head.duration = duration;
    e.p1 = p1, e.p2 = p2, e.p3 = p3, e.p4 = p4, e.p5 = p5;
    e.moveMode = moveMode;
    return ++comboCount;
}

void CMonster::ClearCombo() {
    comboCount = comboCursor = 0;
    for (ComboEntry& e : comboQueue) e = ComboEntry{};
}

void CMonster::ExecAct(int8_t actionType, int16_t duration, float p1, float p2, float p3, float p4, float p5) {
    AIActCue cue{};
    cue.actionType = actionType;
    cue.duration = duration;
    ExecActCommand(&cue, 1, p1, p2, p3, p4, p5);
}

int32_t CMonster::StepCombo() {
    if (StartDeathAttack(nullptr)) return 0;
    for (int32_t& t : bossTimers)
        if (t > 0) --t;
    if (moveOrder || attackFlag) return 1;
    auto holdMode = [this] { aiTimer = std::max(aiTimer, 2u); };
    if (comboCount) {
        // The base mode an entry swapped in goes back.
        if (comboCursor > 0 && comboQueue[comboCursor - 1].moveMode) {
            defaultMoveOrder = comboQueue[comboCursor - 1].moveMode;
            holdMode();
        }
        if (comboCursor == comboCount) {
            OnComboFinished();
            thinkDelay = thinkDelayReload;
            ClearCombo();
        } else {
            ComboEntry& e = comboQueue[comboCursor];
            lastCommand = e.head.actionType;
            ExecActCommand(&e.head, 1, e.p1, e.p2, e.p3, e.p4, e.p5);
            if (e.moveMode) {
                std::swap(e.moveMode, defaultMoveOrder);
                holdMode();
            }
            OnComboStep();
            ++comboCursor;
            return 0;
        }
    }
    // Planned on every step while the delay is out and nothing is queued.
    if (thinkDelay > 0) --thinkDelay;
    if (thinkDelay == 0) PlanCombo();
    return 1;
}
