/*
 * Turns a key script into a list of frame ranges and later replays it as key events.
 * SetScriptedKeys parses the whole text and replaces the list; PushScriptedKeys then compares the
 * current frame with both ends of each range.
 */
#include "app/scriptedkeys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/input.h"

namespace {

struct ScriptedKey {
    uint32_t first, last;
    int scan;
};

std::vector<ScriptedKey> g_keys;

// Returns 0 for an unknown key, which the parser treats as an error. Names must match in case,
// while single letters may be upper or lower case.
int ScanOfName(const std::string& name) {
    static const struct {
        const char* name;
        int scan;
    } kNamed[] = {{"Left", plat::scan::Left},     {"Right", plat::scan::Right}, {"Up", plat::scan::Up},
                  {"Down", plat::scan::Down},     {"Return", plat::scan::Return}, {"Escape", plat::scan::Escape},
                  {"Space", plat::scan::Space},   {"Tab", plat::scan::Tab},     {"Back", plat::scan::Back},
                  {"Num0", plat::scan::Numpad0},  {"Num1", plat::scan::Numpad1}, {"Num2", plat::scan::Numpad2},
                  {"Num3", plat::scan::Numpad3},  {"Num4", plat::scan::Numpad4}, {"Num5", plat::scan::Numpad5},
                  {"Num6", plat::scan::Numpad6},  {"Num7", plat::scan::Numpad7}, {"Num8", plat::scan::Numpad8},
                  {"Num9", plat::scan::Numpad9}};
    for (const auto& n : kNamed)
        if (name == n.name) return n.scan;
    if (name.size() == 1) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        static const char kLetters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
        static const int kLetterScans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                           0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
        // strchr also finds the terminating zero, hence the test of c. The two tables run in
        // parallel: 'A' is at index 10 and gives 0x1E.
        if (const char* at = std::strchr(kLetters, c); at && c) return kLetterScans[at - kLetters];
        // '7' gives 0x02 + 6 = 0x08. Zero needs its own line because this formula would put it
        // before '1'.
        if (c >= '1' && c <= '9') return 0x02 + (c - '1');
        if (c == '0') return plat::scan::D0;
    }
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        const long v = std::strtol(name.c_str() + 2, &end, 16);
        if (*end == 0 && v > 0 && v < 256 && plat::SdlFromScanCode(static_cast<int>(v))) return static_cast<int>(v);
    }
    return 0;
}

}  // namespace

bool SetScriptedKeys(const std::string& text) {
    // Parsed into a local list first, so an error in a later item leaves the previous script in
    // force.
    std::vector<ScriptedKey> keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t next = text.find(',', at);
        if (next == std::string::npos) next = text.size();
        const std::string item = text.substr(at, next - at);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return false;
        const std::string frames = item.substr(0, colon);
        char* end = nullptr;
        const unsigned long first = std::strtoul(frames.c_str(), &end, 10);
        unsigned long last = first;
        if (end == frames.c_str()) return false;
        if (*end == '-') {
            const char* q = end + 1;
            last = std::strtoul(q, &end, 10);
            if (end == q || last < first) return false;
        }
        const int scan = ScanOfName(item.substr(colon + 1));
        // By now end stands behind the last number read, so leftovers such as the x in "5x:A" are
        // refused here. Frame 0 is refused too, which also catches a range starting at 0.
        if (*end || first == 0 || scan == 0) return false;
        keys.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last), scan});
        at = next + 1;
    }
    if (keys.empty()) return false;
    g_keys = std::move(keys);
    return true;
}

// Call it once for each frame number: the comparison is exact, so a skipped number loses its event
// and a lost release leaves the key down. For a tap both tests match, and the press has to be
// queued before the release.
void PushScriptedKeys(uint32_t frame) {
    for (const ScriptedKey& k : g_keys) {
        if (k.first == frame) plat::PushKeyEvent(k.scan, true);
        if (k.last == frame) plat::PushKeyEvent(k.scan, false);
    }
}
