// The HUD, the comic panels and the event attack gauge as the field frame
// drives them. The field interface is not built: nothing is drawn.
#include "app/game.h"
#include "field/fieldrecords.h"
#include "field/gamemain.h"

// No lists to fill yet: they are ready at once, so the panels of the field
// (lock-on target, buttons, timers) are drawn.
void CGame::PrepareHud() {
    if (gameMain) gameMain->hudReady = 1;
}
void CGame::DrawHud() {}

void CKomaWindow::Init(const void* data) {
    portraitData = data;
    initialised = 1;
}

void EventAttackGauge::Start(int m, int f, int slot, int most, int decay) {
    mode = m, frames = f, workSlot = slot, maximum = most, decayPerMille = decay;
    started = 1;
}
void EventAttackGauge::Update() {}
void EventAttackGauge::Draw() {}
