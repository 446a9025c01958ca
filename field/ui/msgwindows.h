#pragma once
// The field's message windows (the field mode holds three: the talk window,
// the item window and the plain message window), the face picture beside
// the talk window and the select list. Main thread only.
#include <cstdint>

class C3DKV2;
class CTexMgr;
class CArrangeBase;
class MenuCanvas;

// What a window reads of the pad and the touch panel in one step. Pressed
// states: 0 up, 1 first press, 2 auto-repeat.
struct MessageInput {
    int confirm = 0, cancel = 0, button0 = 0;
    bool held4 = false, held5 = false;
    bool tapped = false;
};
using MessageInputFn = MessageInput (*)();
// The input source (null: the running game's button map and touch input).
void SetMessageInput(MessageInputFn fn);
MessageInput ReadMessageInput();

// Where a window stands, in 960 x 544 units.
struct MessageLayout {
    int left = 0, top = 0, width = 0, height = 0, textX = 0, textY = 0;
};

// The value of the first "#<digits>L" code of a talk text whose letter is L
// (double-byte characters stepped over); false when there is none.
bool FindPlacementCode(const char* text, char letter, int* value);

// The name a talk window shows for a speaking object: its display name,
// else its second (type) name.
const char* SpeakerDisplayName(CArrangeBase* speaker);

// The script engine's bare prompt: set while "WaitPrompt" waits for a
// button with no window open (main thread only).
int ScrPromptArmed();
void SetScrPromptArmed(int on);
// A cross fade's steps under the field's fast-forward hold counter.
int ScrCrossFadeFrames(int n, int8_t counter);

// A texture the render thread may still draw with is released three frames
// later; a protected one only this owner holds is reported first.
void DeferTextureRelease(int slot);

class FieldMessageWindows {
public:
    static constexpr int kTextBytes = 768, kNameBytes = 32, kStockCount = 16, kStockBytes = 128;

    FieldMessageWindows() = default;
    explicit FieldMessageWindows(int m) : mode(static_cast<uint8_t>(m)) {}

    // Loads the continue mark's picture and clears the window.
    void Init(int mode);
    // Opens the window with text, text2 and text3 joined by line breaks; a
    // talk window without noFill always gets three lines.
    void ShowMessage(const char* name, const char* text, const char* text2 = nullptr, const char* text3 = nullptr,
                     int noFill = 0);
    // The talk window for a speaker: its name, its placement codes (f, M, p)
    // or its place on the screen.
    void ShowTalk(CArrangeBase* speaker, const char* text, const char* text2 = nullptr, const char* text3 = nullptr,
                  int noFill = 0);
    // The override name (at most 31 bytes); null or empty clears it.
    void SetSpeakerName(const char* name, int flag = 0);
    // Queues a message behind the open one; 16 at most.
    void PushStock(const char* text);
    void UpdateMessage();
    void Draw();
    void DrawWith(MenuCanvas& canvas, int framePicture, uint32_t frameCounter, uint32_t fieldFlags) const;
    MessageLayout Layout(MenuCanvas* canvas) const;
    float Alpha() const;
    bool IsMessageActive() const { return open || animation > 0; }
    bool IsMessageOpen() const { return open != 0; }
    // Closes an open window (true), else false.
    bool Close();
    void SetPosition(int px, int py) {
        x = static_cast<int16_t>(px), y = static_cast<int16_t>(py);
        speakerFlag = 0;
    }
    // The override name when set, else the name.
    const char* CurrentName() const { return overrideName[0] ? overrideName : name; }
    // Typing complete.
    bool Complete() const;

    int32_t cursor = 0;
    int32_t tick = 0;
    int32_t faceRight = 0;
    int32_t placement = 0;  // 0 automatic, 1 full width, 2 explicit left edge
    int32_t speakerFlag = 0;
    int32_t voice = -1;
    CArrangeBase* speaker = nullptr;
    char text[kTextBytes] = {};
    char name[kNameBytes] = {};
    char overrideName[kNameBytes] = {};
    char stock[kStockCount][kStockBytes] = {};
    uint8_t stockCount = 0, stockHead = 0;
    uint8_t animation = 0;  // 0..9
    uint8_t mode = 0;
    uint8_t open = 0;
    uint8_t prompt = 0;
    uint8_t charDelay = 0;
    uint8_t frameless = 0;
    uint8_t hideLevel = 0;  // 0..7
    uint8_t keepDuck = 0;
    int16_t texture = -1;
    int16_t x = -1, y = -1;
    int16_t inputDelay = 0;
    uint32_t shownTotal = 0;  // messages opened (tools print each)

    // The select list (one for the field).
    static void InitSelectMenu();
    static int ResetSelectMenu();
    static int AddSelectItem(const char* text, int value);
    // result flag, x, y, ignored, height, animation length, cancel allowed
    // (-1: automatic place and size).
    static void OpenSelectMenu(int resultFlag, int x, int y, int ignored, int height, int length, int cancelAllowed);
    static void CloseSelectMenu(int closingSteps, int result);
    static void UpdateSelectMenu();
    static void DrawSelectMenu();
    static void DrawSelectMenuWith(MenuCanvas& canvas, uint32_t frameCounter);
    // True while the select list is open or animating.
    static int IsSelectMenuActive();
    static int SelectItemCount();
    static const char* SelectItemText(int i);
    static int SelectItemAnswer(int i);

    static void InitPortraits();
    static void ReleaseAllPortraits();
};

// The select list record.
struct SelectList {
    static constexpr int kItems = 24;
    char texts[kItems][64] = {};
    int32_t values[kItems] = {};
    int32_t count = 0;
    int32_t x = 0, y = 0, width = 322, height = 0;
    int32_t decided = -1, cursor = 0, visibleRows = 0;
    int32_t animation = 0, length = 0;
    int32_t open = 0;
    int32_t resultFlag = 0;
    int32_t cancelAllowed = 0;
    int32_t resetWhenClosed = 0;
    int32_t listItems[kItems][2] = {};  // {id, value}
    int32_t slot = -1;
};
SelectList& TheSelectList();
// The touch list the select list runs on (null: the running game's).
class CTouchList;
void SetSelectTouchList(CTouchList* list);

// The portraits' per-step animation and drawing.
void UpdatePortraitAnimations();
void UpdatePortraits();
void DrawPortraits();

namespace MessageFace {
void Init();
void Update();  // an empty step
void Draw();
void Release();
void Load(int number);
// The shown picture (-1 none) and its size.
int Texture();
int Width();
int Height();
}  // namespace MessageFace

namespace CVisualName {
// Binds and clears the banner.
void Init(C3DKV2* kernel, CTexMgr* textures);
void Update();
void Draw();
void Release();
}  // namespace CVisualName
