/*
 * Runs a plain placeholder field mode that counts steps, draws a caption screen and goes back to
 * the title. StartFieldMode allocates the object and points the game at it and at its embedded
 * state. Update merely raises returnToTitle, on cancel or after the set number of steps, and
 * EndFieldFrame acts on it, so the object is not freed inside its own update.
 */
#include "field/fieldmode.h"

#include <cstdio>

#include "app/global.h"
#include "app/shelldraw.h"
#include "app/title.h"

namespace {
uint32_t g_autoReturn = 0;
}

void SetFieldAutoReturn(uint32_t steps) { g_autoReturn = steps; }

FieldMode::FieldMode(CGame& g, int d) : game(g), difficulty(d) {
    state.modeIndex = d + 1;
    state.mapName = "Field";
}

int FieldMode::Update(int, int) {
    ++steps;
    if (game.buttonMap.IsCancelPressed() || (g_autoReturn && steps >= g_autoReturn)) returnToTitle = true;
    return 1;
}

void FieldMode::Draw() {
    ShellDraw* d = GetShellDraw();
    if (!d) return;
    d->Clear(0x183020);
    d->DrawText(300, 230, "FIELD", 0xFFFFFF, 8);
    char line[96];
    std::snprintf(line, sizeof line, "%s  STEP %u", DifficultyName(state.modeIndex), steps);
    d->DrawText(300, 300, line, 0xC0E0C0, 3);
    d->DrawText(300, 330, "CANCEL: BACK TO THE TITLE", 0xC0E0C0, 3);
}

void StartFieldMode(CGame& game, int difficulty) {
    game.gameMain = new FieldMode(game, difficulty);
    game.field = &game.gameMain->state;
}

int UpdateField(CGame& game, int last, int first) { return game.gameMain ? game.gameMain->Update(last, first) : 0; }

int EndFieldFrame(CGame& game, int, int) {
    FieldMode* f = game.gameMain;
    // The field restores a loaded save here; the placeholder has nothing to
    // restore it into, but must end the restore so that input and the image go.
    if (f && game.loadRestore) game.loadRestore = 0;
    if (!f || !f->returnToTitle) return 1;
    // Drawing has to be idle before the object goes. Both game pointers are cleared ahead of the
    // delete, since game.field points into the object's own state.
    WaitDrawIdle();
    game.field = nullptr;
    game.gameMain = nullptr;
    delete f;
    game.mode = 0;
    ++game.titleReturns;
    EnterTitle(game);
    return 1;
}

int DrawFieldScene(CGame& game, int, int) {
    if (game.gameMain) game.gameMain->Draw();
    return 0;
}

int DrawFieldOverlay(CGame&, int, int) { return 0; }

void DrawFieldIcon(CGame& game, int, int, int, float, int) {
    if (!game.gameMain) return;
}
