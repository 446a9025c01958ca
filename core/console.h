#pragma once
// Local stand-ins for the handheld console's services: the system message
// dialog as a message box, the error dialog, and the trophy calls, which do
// nothing (the game keeps its own records).
#include <cstdint>

// UTF-8 to S-JIS into out (outSize bytes, terminated); false when it cannot
// convert. The text engine registers its dictionary's conversion when it
// loads the dictionary. Returns the converter it replaces.
using ConsoleTextConverter = bool (*)(char* out, const char* utf8, int outSize);
ConsoleTextConverter SetConsoleTextConverter(ConsoleTextConverter converter);

struct SysMessageDialog {
    char text[512] = {};  // S-JIS
    int pending = 0;

    void SetText(const char* sjis);
    // Converts through the registered converter; when it cannot, the alert.
    void SetTextUtf8(const char* utf8);
    int Arm();
    // 0 when not armed; else shows the box and returns 8 for No/Cancel, else 4.
    int Show(uint32_t flags, uint32_t code, int32_t value);
};

// The process-wide dialog record.
SysMessageDialog& SystemMessageDialog();

// Shows text (or "code %08x\r\nvalue %d") in an OK box; returns 0.
int SysErrorDialog(uint32_t code, const char* text, int32_t value);
// Converts a UTF-8 text (256 bytes at most) to S-JIS and shows it as SysErrorDialog does.
int SysMessageBoxUtf8(const char* text);

int PlatformTrophyInit(void* context, void* kernel);
int PlatformUnlockTrophy(int trophyId);
