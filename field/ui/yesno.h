#pragma once
// The yes/no box: the field's modal question and notice box over the dimmed
// field, with its own frame loop that keeps the game's frame machinery
// going until the player answers; and the field touch dispatcher, through
// which the touch layer hands region events to the box, an open field
// screen or the field.
#include <cstdint>

class MenuCanvas;
class ModalFrameHost;
class GameMain;

// Touch regions of the box's two plates.
constexpr int kYesNoRegionYes = 3000;
constexpr int kYesNoRegionNo = 3001;

struct YesNoBox {
    char message[128];
    char yesLabel[64];
    char noLabel[64];
    int32_t answer;       // -1 none, 0 yes, 1 no
    int32_t highlighted;  // the answer at the last active step
    int32_t mode;         // 0 question, 1 notice closed by a button or a tap, else timed notice
    int32_t waitFrames;
    int32_t state;  // 0 opening, 1 active, 2 closing
    int32_t counter;
    int32_t fadeFrames;
    int32_t choiceTaken;

    void Init(const char* message, const char* yesText, const char* noText, int mode, int waitFrames, int fadeFrames);
    // One step: 2 while running, then 1 when the answer is yes (0) and 0 otherwise.
    int Update(int decideSound, int cancelSilent);
    // The pictures the box draws from: the message frame ("system/message.itp"),
    // the plates ("system/menu_mt1.itp") and the white texture of the dimming.
    struct Pictures {
        int frame = -1, plates = -1, white = -1;
    };
    void Draw(MenuCanvas& canvas, int dimLevel, uint32_t frameCounter, const Pictures& pictures) const;
    void OnTouch(int regionId, int gesture, int phase, int lastValue);
    // The open fraction, the alpha of everything the box draws.
    float Open() const;
};

// What GameMain::OpenYesNo asks.
struct YesNoRequest {
    const char* message = nullptr;
    const char* yesText = nullptr;
    const char* noText = nullptr;
    int defaultResult = 0;
    int dimLevel = 0;
    int mode = 0;
    int waitFrames = 0;
    int fadeFrames = 1;
    int decideSound = 0;
    int cancelSilent = 0;
};

// The modal loop of GameMain::OpenYesNo on a frame host (null: the game's).
// Without a host, or while another box is open (an alert), the default
// result comes back at once.
int RunYesNoBox(GameMain& gm, const YesNoRequest& request, ModalFrameHost* host = nullptr);
// The pictures of the running game.
YesNoBox::Pictures GameYesNoPictures();

// The touch layer's callback: the box first, else the open field screen
// (map screen: its touch handler; menu windows: the top window's hit test),
// else the field's touch targets; in the title mode the title menu.
void FieldTouchCallback(int regionId, int userValue, int gesture, int phase, int lastValue);
