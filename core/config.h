#pragma once
// The settings file config.ini: sections "Video", "Sound" and "Control".
// ReadConfig overwrites every setting; a missing file or key gives the
// defaults of the reader (not the initial values below).

#include <cstdint>

struct ConfigSettings {
    // Video
    int32_t Adapter = 0;
    int32_t Device = 0;
    int32_t Mode = 0;
    int32_t WindowWidth = 1280;
    int32_t WindowHeight = 800;
    int32_t VendorID = 4318;
    int32_t DeviceID = 4608;
    int32_t WindowMode = 0;
    int32_t UseMipmap = 0;
    int32_t WaitVSync = 1;
    int32_t LowTexture = 0;
    int32_t TextureFilter = 0;
    int32_t FpsMode = 1;
    int32_t FullAntiAlias = 0;
    int32_t LowEffect = 0;
    int32_t ShadowQuality = 0;
    // Sound
    int32_t BgmOff = 0;
    int32_t SeOff = 0;
    int32_t VoiceVolume = 6;
    int32_t BgmVolume = 6;
    int32_t SeVolume = 6;
    int32_t NotUseDirectSound = 0;
    // Control
    int32_t Camera45Deg = 0;
    int32_t UseGamaPad = 1;
    int32_t KeyboardUseDI = 0;
    int32_t MouseUseDI = 0;
    int32_t DefaultRun = 0;
    int32_t ChrTrans = 0;
    int32_t LastAccessFile = 0;
    int32_t PadDeviceNo = 255;
    int32_t Mouse = 0;  // "Mouse" read as an integer
    int32_t UseWheel = 0;
    int32_t WheelReverse = 0;
    // Byte maps (hexadecimal strings, two characters per byte)
    uint8_t KeyboardMap[15] = {};
    uint8_t GamePadMap[11] = {};
    uint8_t MouseMap[2] = {};
    // The default maps, stored by ReadConfig
    uint8_t DefaultKeyboardMap[15] = {};
    uint8_t DefaultGamePadMap[11] = {};
    uint8_t DefaultMouseMap[2] = {};
};

// The settings globals.
extern ConfigSettings g_config;

// Default byte maps: X C S Z A D B V, pad 4, pad 6, Enter, Space, pad 8, pad 2, pad 9.
extern const uint8_t kConfigDefaultKeyboard[15];
extern const uint8_t kConfigDefaultGamePad[11];
extern const uint8_t kConfigDefaultMouse[2];

// Reads every key of path into g_config (Video, Sound, Control, then the maps).
void ReadConfig(const char* path);

// The file ReadConfig read last ("" before the first read).
const char* ConfigPath();
// Writes an integer key back to that file (the options menu's volumes),
// keeping every other line. False when there is no file name or it cannot be written.
bool WriteConfigInt(const char* section, const char* key, int value);

// Fills destination with count bytes from the hexadecimal string of key when
// it has exactly 2 x count characters; else returns false and leaves
// destination unchanged.
bool ReadHexBytes(const char* section, const char* key, uint8_t* destination, int count,
                  const char* path);

// The value of one hexadecimal pair ("1f" -> 31); characters that are not
// hexadecimal digits count as 0.
int ParseHexPair(const char* text);

// Fills destination with count bytes from a list of decimal numbers separated
// by "," when the string has exactly 2 x count characters; else false.
bool ReadDecimalBytes(const char* section, const char* key, uint8_t* destination, int count,
                      const char* path);

// Render size for the window and device: the configured size, or 1280 x 720
// when "WindowWidth" is absent, not positive or beyond 16,384 (no window or
// target can be made of it); such a height follows the 16:9 shape of the width.
int ConfigRenderWidth();
int ConfigRenderHeight();

// A volume level as the sound players take it: the stored value within 0 .. 9
// (outside it the level's attenuation leaves the players' range).
int ConfigVolumeLevel(int level);
