#include "core/config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"

ConfigSettings g_config;

namespace {
std::string g_configPath;
}  // namespace

const uint8_t kConfigDefaultKeyboard[15] = {0x58, 0x43, 0x53, 0x5A, 0x41, 0x44, 0x42, 0x56,
                                            0x64, 0x66, 0x0D, 0x20, 0x68, 0x62, 0x69};
const uint8_t kConfigDefaultGamePad[11] = {0x01, 0x02, 0x03, 0x00, 0x06, 0x07,
                                           0x05, 0x04, 0x08, 0x09, 0x0A};
const uint8_t kConfigDefaultMouse[2] = {0x00, 0x00};

namespace {

struct IntKey {
    const char* section;
    const char* key;
    int def;
    int32_t ConfigSettings::*field;
};

// A render size beyond this would ask the device for a target no memory
// holds: the window and the device take the fallback size instead.
constexpr int kMaxRenderSize = 16384;

// In file order: Video, Sound, Control.
const IntKey kIntKeys[] = {
    {"Video", "Adapter", 0, &ConfigSettings::Adapter},
    {"Video", "Device", 0, &ConfigSettings::Device},
    {"Video", "Mode", 0, &ConfigSettings::Mode},
    {"Video", "WindowWidth", 0, &ConfigSettings::WindowWidth},
    {"Video", "WindowHeight", 0, &ConfigSettings::WindowHeight},
    {"Video", "VendorID", 0, &ConfigSettings::VendorID},
    {"Video", "DeviceID", 0, &ConfigSettings::DeviceID},
    {"Video", "WindowMode", 0, &ConfigSettings::WindowMode},
    {"Video", "UseMipmap", 0, &ConfigSettings::UseMipmap},
    {"Video", "WaitVSync", 0, &ConfigSettings::WaitVSync},
    {"Video", "LowTexture", 0, &ConfigSettings::LowTexture},
    {"Video", "TextureFilter", 0, &ConfigSettings::TextureFilter},
    {"Video", "FpsMode", 0, &ConfigSettings::FpsMode},
    {"Video", "FullAntiAlias", 0, &ConfigSettings::FullAntiAlias},
    {"Video", "LowEffect", 0, &ConfigSettings::LowEffect},
    {"Video", "ShadowQuality", 0, &ConfigSettings::ShadowQuality},
    {"Sound", "BgmOff", 0, &ConfigSettings::BgmOff},
    {"Sound", "SeOff", 0, &ConfigSettings::SeOff},
    {"Sound", "VoiceVolume", 6, &ConfigSettings::VoiceVolume},
    {"Sound", "BgmVolume", 0, &ConfigSettings::BgmVolume},
    {"Sound", "SeVolume", 0, &ConfigSettings::SeVolume},
    {"Sound", "NotUseDirectSound", 0, &ConfigSettings::NotUseDirectSound},
    {"Control", "Camera45Deg", 0, &ConfigSettings::Camera45Deg},
    {"Control", "UseGamaPad", 0, &ConfigSettings::UseGamaPad},
    {"Control", "KeyboardUseDI", 0, &ConfigSettings::KeyboardUseDI},
    {"Control", "MouseUseDI", 0, &ConfigSettings::MouseUseDI},
    {"Control", "DefaultRun", 0, &ConfigSettings::DefaultRun},
    {"Control", "ChrTrans", 0, &ConfigSettings::ChrTrans},
    {"Control", "LastAccessFile", 0, &ConfigSettings::LastAccessFile},
    {"Control", "PadDeviceNo", 0, &ConfigSettings::PadDeviceNo},
    {"Control", "Mouse", 0, &ConfigSettings::Mouse},
    {"Control", "UseWheel", 0, &ConfigSettings::UseWheel},
    {"Control", "WheelReverse", 0, &ConfigSettings::WheelReverse},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

int ParseHexPair(const char* text) {
    if (!text || !text[0]) return 0;
    return HexDigit(text[0]) * 16 + HexDigit(text[1]);
}

namespace {

bool ReadHexBytesFrom(const plat::IniFile& ini, const char* section, const char* key, uint8_t* destination,
                      int count) {
    if (!destination || count <= 0) return false;
    // One character more than a valid value: a longer value is cut there and
    // then fails the length test like a shorter one.
    std::vector<char> buffer(size_t(count) * 2 + 2);
    const size_t n = ini.GetString(section, key, "", buffer.data(), buffer.size());
    if (n != size_t(count) * 2) return false;
    for (int i = 0; i < count; ++i) destination[i] = uint8_t(ParseHexPair(&buffer[size_t(i) * 2]));
    return true;
}

}  // namespace

bool ReadHexBytes(const char* section, const char* key, uint8_t* destination, int count,
                  const char* path) {
    plat::IniFile ini;
    ini.Load(path);
    return ReadHexBytesFrom(ini, section, key, destination, count);
}

bool ReadDecimalBytes(const char* section, const char* key, uint8_t* destination, int count,
                      const char* path) {
    if (!destination || count <= 0) return false;
    char buffer[260];
    const size_t n = plat::IniGetString(section, key, "", buffer, sizeof buffer, path);
    if (n != size_t(count) * 2) return false;
    const char* p = buffer;
    for (int i = 0; i < count; ++i) {
        destination[i] = uint8_t(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : p + std::strlen(p);
    }
    return true;
}

const char* ConfigPath() { return g_configPath.c_str(); }

bool WriteConfigInt(const char* section, const char* key, int value) {
    if (g_configPath.empty()) return false;
    return plat::IniWriteString(section, key, std::to_string(value).c_str(), g_configPath.c_str());
}

namespace {

// The game writes every value as a decimal number (a map as its hexadecimal
// pairs): a value that is not one is a flipped byte or a line cut after its '='.
std::string Trimmed(const std::string& v) {
    const size_t a = v.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return v.substr(a, v.find_last_not_of(" \t\r") - a + 1);
}
bool IsDecimal(const std::string& value) {
    const std::string v = Trimmed(value);
    size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    if (i >= v.size()) return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}
bool IsHexPairs(const std::string& value, size_t count) {
    const std::string v = Trimmed(value);
    if (v.size() != 2 * count) return false;
    for (char c : v)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// What of a settings file that is there the reader passes over: unreadable
// as a settings file, or a line or a known key holding what the game never
// writes; null when nothing. The reader gives no message for any of it
// (each such key takes its default, or the leading digits of its value), so
// this is only said on the error stream. Missing keys are nothing to say.
const char* ConfigOddity(const plat::IniFile& ini, const char* path, std::string& key) {
    if (!path || !*path) return nullptr;
    if (!ini.Loaded()) return plat::FileExists(path) ? "not readable as a settings file" : nullptr;
    std::string text;
    if (!plat::ReadRegularFile(path, plat::kIniMaxFileSize, text) || text.empty()) return "empty";
    bool section = false;
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos) stop = text.size();
        const std::string line = Trimmed(text.substr(at, stop - at));
        at = stop + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[' && line.find(']') != std::string::npos) {
            section = true;
            continue;
        }
        if (line.find('=') == std::string::npos || line[0] == '=') return "a line that is no section, key or comment";
    }
    if (!section) return "no section";
    // "Mouse" is read both ways: either form is whole.
    const std::pair<const char*, size_t> maps[] = {{"Keyboard", 15}, {"GamePad", 11}, {"Mouse", 2}};
    auto hexMap = [&](const char* section, const char* name, const std::string& v) {
        for (const auto& m : maps)
            if (std::strcmp(section, "Control") == 0 && std::strcmp(name, m.first) == 0 && IsHexPairs(v, m.second))
                return true;
        return false;
    };
    std::string raw;
    for (const IntKey& k : kIntKeys)
        if (ini.Lookup(k.section, k.key, raw) && !IsDecimal(raw) && !hexMap(k.section, k.key, raw)) {
            key = k.key;
            return "a value that is no number";
        }
    for (const auto& m : maps)
        if (std::strcmp(m.first, "Mouse") != 0 && ini.Lookup("Control", m.first, raw) && !IsHexPairs(raw, m.second)) {
            key = m.first;
            return "a key map that is no map";
        }
    return nullptr;
}

}  // namespace

void ReadConfig(const char* path) {
    g_configPath = path ? path : "";
    // Read once: a missing, oversized or special file reads as empty.
    plat::IniFile ini;
    ini.Load(path);
    // The reader gives no message: what it passes over is one line on the
    // error stream, naming the file; what can be read of it still counts.
    std::string key;
    if (const char* odd = ConfigOddity(ini, path, key))
        std::fprintf(stderr, "%s: %s%s%s; the defaults stand in\n", path, odd, key.empty() ? "" : " at ", key.c_str());
    // Every value is stored as the file says; its users bound what they must.
    for (const IntKey& k : kIntKeys) g_config.*k.field = ini.GetInt(k.section, k.key, k.def);

    std::memcpy(g_config.DefaultKeyboardMap, kConfigDefaultKeyboard, sizeof kConfigDefaultKeyboard);
    std::memcpy(g_config.DefaultGamePadMap, kConfigDefaultGamePad, sizeof kConfigDefaultGamePad);
    std::memcpy(g_config.DefaultMouseMap, kConfigDefaultMouse, sizeof kConfigDefaultMouse);

    if (!ReadHexBytesFrom(ini, "Control", "Keyboard", g_config.KeyboardMap, 15))
        std::memcpy(g_config.KeyboardMap, g_config.DefaultKeyboardMap, 15);
    if (!ReadHexBytesFrom(ini, "Control", "GamePad", g_config.GamePadMap, 11))
        std::memcpy(g_config.GamePadMap, g_config.DefaultGamePadMap, 11);
    if (!ReadHexBytesFrom(ini, "Control", "Mouse", g_config.MouseMap, 2))
        std::memcpy(g_config.MouseMap, g_config.DefaultMouseMap, 2);
}

namespace {
bool InRange(int v) { return v >= 1 && v <= kMaxRenderSize; }
}  // namespace

int ConfigRenderWidth() { return InRange(g_config.WindowWidth) ? g_config.WindowWidth : 1280; }

int ConfigRenderHeight() {
    if (InRange(g_config.WindowHeight)) return g_config.WindowHeight;
    return std::max(1, ConfigRenderWidth() * 9 / 16);
}

int ConfigVolumeLevel(int level) { return std::clamp(level, 0, 9); }
