#include "actor/monster/monster.h"

#include "field/gamemain.h"

CMonster::CMonster() = default;

bool CMonster::InAppearanceWindow(float hour) const {
    float rel = hour - acStartTime;
    if (rel < 0.0f) rel += 24.0f;
    float span = acEndTime - acStartTime;
    if (span < 0.0f) span += 24.0f;
    return rel < span;
}

int CMonster::Update(int argument, int phase, int fieldObject) {
    inTimeWindow = InAppearanceWindow(ArrangeGameMain()->GetClockHour()) ? 1 : 0;
    if (!firstUpdateDone) {
        firstUpdateDone = 1;
        defaultMoveOrder = static_cast<int8_t>(sabWord2 & 0xFF);
    }
    const int result = CCharMgr::Update(argument, phase, fieldObject);
    // The monster runtime's view test is not built: a monster on the map
    // counts as on screen, and a spawn-group member is hittable while the
    // character update keeps it active (near the leader or in the camera).
    onScreen = Position().x >= -20000.0f ? 1 : 0;
    if (popMember) hitEnabled = outOfRange ? 0 : 1;
    return result;
}

int CMonster::OnDefeat(int argument) {
    const int gone = CCharMgr::OnDefeat(argument);
    if (!gone || !popMember) return gone;
    SetPos(-999999.0f, 0.0f, 0.0f);
    onScreen = 0;
    return 0;
}

// Target choice and the out-of-view return belong to the monster runtime.
int CMonster::SelectTarget(int32_t) { return 0; }

// The monster runtime keeps no combo queue yet: the target and the AI state go.
void CMonster::ResetAIState() {
    lockTarget = nullptr;
    aiState = 0;
}
int CMonster::UpdateReturnTimer(int32_t) { return 0; }

int CMonster::OnDeathAttack1() { return 0; }
int CMonster::OnDeathAttack2() { return 0; }
int CMonster::OnDeathAttack3() { return 0; }
int CMonster::OnDeathAttack4() { return 0; }
int CMonster::OnDeathAttack5() { return 0; }
int CMonster::OnDeathAttack6() { return 0; }
int CMonster::OnDeathAttack7() { return 0; }
int CMonster::OnDeathAttack8() { return 0; }
void CMonster::OnComboFinished() {}
void CMonster::OnComboStep() {}
void CMonster::OnInit() {}
void CMonster::PlanCombo() {}
int CMonster::Act() { return 1; }
