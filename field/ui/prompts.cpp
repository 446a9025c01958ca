// The field interface's operations on the field mode object: the press-action
// prompts, the combo display, the ambient colour and the yes/no box.
#include "field/gamemain.h"
#include "field/ui/yesno.h"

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

int GameMain::OpenYesNo(const char* message, const char* yesText, const char* noText, int defaultResult,
                        int dimLevel, int mode, int waitFrames, int fadeFrames, int decideSound, int cancelSilent) {
    return RunYesNoBox(*this, {message, yesText, noText, defaultResult, dimLevel, mode, waitFrames, fadeFrames,
                               decideSound, cancelSilent});
}
