#pragma once
// The save and load slot screen: the full-screen list in which the player
// picks a slot; the save utility opens it and runs one frame of it per poll.
// It reads its own pad (through its own button map: decide 0x8, cancel 0x2,
// detail 0x1), shows five rows of slots with their picture and texts, a
// detail view, a confirm dialog and a damaged-file notice, and closes three
// frames after the choice so that the choice stays visible.
#include <cstdint>
#include <string>

class C3DKV2;
class CFontMgr_V;
class FontCfm2;

// Screen states.
enum SaveMenuState { kSaveMenuStart = 0, kSaveMenuList, kSaveMenuDetail, kSaveMenuConfirm, kSaveMenuDamaged, kSaveMenuClosing };
constexpr int kSaveMenuRows = 5;
// The game's save image: what a delete checks files against before any
// load or save of the run has given a length.
constexpr int kSaveImageLength = 819200;

// One visible row.
struct SlotInfo {
    int32_t picture = -1;  // texture, -1 none
    int32_t flag = 0;      // 1 holds a save (info.txt read), 0 empty
    char name[20] = {};    // "slot%04d"
    char title[128] = {};  // texts in the ANSI code page
    char subtitle[128] = {};
    char detail[1024] = {};
    char date[20] = {};
    float pictureU = 0.625f, pictureV = 0.703125f;  // the picture's part of its texture
};

// Binds the kernel and the font (a CFontMgr_V, may be null), clears the
// state and builds the screen's pad from the configured keys and buttons.
void SysUtilInit(C3DKV2* kernel, void* font);
// The text system: 0 the font manager (default), 1 its outline font.
void SaveMenu_SetTextSystem(int kind);
// mode: 0 save, 1 load, 2 delete.
void SaveMenu_Open(int mode);
// The player chose what opens the screen a few steps later (the title's
// "Load" and its fade): keys typed from now on are for the screen, and
// the next SaveMenu_Open keeps them.
void SaveMenu_KeepPressesFromNow();
// One frame; 1 once the screen has closed.
int SaveMenu_Frame(int steps);
// The chosen slot's folder name ("slot%04d"), empty when cancelled.
void SaveMenu_SelectedName(char* destination, int capacity);
// 1 when the slot's data file has the request's length and a good trailer.
int SaveData_Verify(int slotIndex);
void SaveMenu_ReleaseAll();
// Draws the screen for its state (called by SaveMenu_Frame; tools call it
// inside a frame of their own).
void SaveMenu_Draw();
// ARGB drawn over the whole screen first when its alpha is above 0 (0: none).
void SaveMenu_SetBackdrop(uint32_t argb);

// Deferred picture releases (8 entries; full: released at once).
void QueueTextureRelease(int id);
void FlushTextureReleases();

// What the screen shows, for tests and tools.
int SaveMenu_State();
int SaveMenu_ModeOf();
int SaveMenu_Cursor();
int SaveMenu_Scroll();
bool SaveMenu_IsOpen();
const SlotInfo& SaveMenu_Row(int row);

// Paths: "slot%04d" of the slot number at a list index; save root +
// "savedata/vitasave/" + name; a folder + "/" + file.
std::string SaveSlotName(int index);
std::string SaveDirPath(const char* name);
std::string SaveSlotFilePath(const std::string& folder, const char* file);
std::string SaveSlotDirPath(int index);
std::string SaveSlotIndexFilePath(int index, const char* file);

// Text over the bound text system, logical units. Texts in the ANSI code
// page unless the name says UTF-8.
float SaveMenu_TextWidth(const char* text, float size);
void SaveMenu_DrawText(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                       float hscale, int flags);
void SaveMenu_DrawTextSjis(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                           float hscale, int flags);
void SaveMenu_DrawTextUtf8(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                           float hscale, int flags);
// Squeezed horizontally to fit width (never widened).
void SaveMenu_DrawTextFit(float x, float y, const char* text, uint32_t colour, float alpha, float size, float width);
void SaveMenu_DrawTextFitUtf8(float x, float y, const char* text, uint32_t colour, float alpha, float size,
                              float width);

// Whether the save-slot screen is open: while it is, the pad reads nothing
// and the touch panels drop their fingers.
bool SaveMenu_IsSlotScreenActive();
// Set by the slot screen as it opens and closes (and by tests).
void SaveMenu_SetSlotScreenActive(bool active);
// Replaces the screen's pad read while it answers true with the buttons
// held (the game's scripted presses); null restores the pad.
using SaveMenuInputOverride = bool (*)(uint32_t* mask);
void SaveMenu_SetInputOverride(SaveMenuInputOverride read);
