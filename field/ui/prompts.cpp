// The field interface's operations on the field mode object: the press-action
// prompts, the combo display, the ambient colour and the yes/no box.
#include "field/gamemain.h"

// No prompt is shown: nothing registers, so pressing never runs a key's event.
int GameMain::AddObjectPrompt(int, const Vector4&, const char*, const char*, CArrangeBase*, CCharMgr*) { return 0; }
void GameMain::UpdateActionPrompts() {}
void GameMain::UpdateComboDisplay() {}

void GameMain::UpdateAmbientColor() {
    const uint8_t* t = objectAmbient;  // B, G, R, A; alpha eases toward 1
    ambientFactor.x = ambientFactor.x * 0.95f + t[2] / 255.0f * 0.05f;
    ambientFactor.y = ambientFactor.y * 0.95f + t[1] / 255.0f * 0.05f;
    ambientFactor.z = ambientFactor.z * 0.95f + t[0] / 255.0f * 0.05f;
    ambientFactor.w = ambientFactor.w * 0.95f + 0.05f;
    weatherOverlay.Update(timeScale);
}

// No box can be shown, so nothing is confirmed: the answer is no.
int GameMain::OpenYesNo(const char*, int, int) { return 0; }
