#pragma once
// The field interface's talk windows (the field mode holds three, modes 0, 1
// and 2), the select menu, the portraits and the face beside the talk
// window, and the place-name banner. The field interface is not built: the
// windows open nothing and the select menu never becomes active.
#include <cstdint>

class C3DKV2;
class CTexMgr;

class FieldMessageWindows {
public:
    // Loads the talk window texture and clears the window.
    void Init(int mode);
    // Opens the window with the text (mark-up allowed).
    void ShowMessage(const char* speaker, const char* text, int extra1, int extra2, int zero);
    // An empty text or null clears the speaker name.
    void SetSpeakerName(const char* name, int flag);
    void UpdateMessage();
    void Draw();
    bool IsMessageOpen() const;

    // The select menu (one for the whole field); the answer lands in game flag 1.
    static void InitSelectMenu();
    static void ResetSelectMenu();
    static void AddSelectItem(const char* text, int answer);
    static void OpenSelectMenu(int a, int b, int c, int d, int e, int f, int g, int h);
    static void UpdateSelectMenu();
    static void DrawSelectMenu();
    // True while the select menu is open or animating.
    static int IsSelectMenuActive();
    // The rows added since the last reset (the select menu keeps them even
    // though it shows nothing yet).
    static int SelectItemCount();
    static const char* SelectItemText(int i);
    static int SelectItemAnswer(int i);

    static void InitPortraits();
    static void ReleaseAllPortraits();

    int32_t mode = -1;
    int32_t open = 0;
    char speaker[32] = {};
    char text[512] = {};  // the last text asked for (nothing draws it yet)
    int32_t shownOnce = 0;   // a message was asked for since the last update
    uint32_t shownTotal = 0;  // messages asked for (tools print each)
};

// The portraits' per-step animation and drawing.
void UpdatePortraitAnimations();
void UpdatePortraits();
void DrawPortraits();

namespace MessageFace {
void Init();
void Update();  // an empty step
void Draw();
void Release();
}  // namespace MessageFace

namespace CVisualName {
// Binds and clears the banner.
void Init(C3DKV2* kernel, CTexMgr* textures);
void Update();
void Draw();
void Release();
}  // namespace CVisualName
