// The HUD, the minimap raster, the comic panels and the event attack gauge
// as the field frame drives them. The field interface is not built: nothing
// is drawn; the minimap keeps the area and upload count it was asked for.
#include "app/game.h"
#include "field/fieldrecords.h"
#include "field/gamemain.h"

// No lists to fill yet: they are ready at once, so the panels of the field
// (lock-on target, buttons, timers) are drawn.
void CGame::PrepareHud() {
    if (gameMain) gameMain->hudReady = 1;
}
void CGame::DrawHud() {}

int MinimapImage::Init(int) {
    raster = nullptr;
    nextTexture = 0;
    uploads = 0;
    return 1;
}

void MinimapImage::Render(const Vector4& centre, int w, int h) {
    centreX = static_cast<int32_t>(centre.x);
    centreY = static_cast<int32_t>(centre.y);
    width = w;
    height = h;
}

void MinimapImage::Upload() {
    nextTexture = (nextTexture + 1) % 3;
    ++uploads;
}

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
