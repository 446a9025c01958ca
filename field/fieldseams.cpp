#include "field/fieldseams.h"

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"

namespace {

// Read on every call: a restore, the options and scripts change the flag.
uint32_t ModeFlags() { return static_cast<uint32_t>(GameFlagRead(404)); }

// The value for difficulty bits 4, 2, 1 (tested in that order) or none.
template <class T>
T ByMode(T bit4, T bit2, T bit1, T none) {
    const uint32_t f = ModeFlags();
    if (f & 4) return bit4;
    if (f & 2) return bit2;
    if (f & 1) return bit1;
    return none;
}

}  // namespace

int GetModeIndex() { return ByMode(1, 4, 3, 2); }
float GetModeAttackScale() { return ByMode(1.25f, 0.9f, 1.0f, 1.0f); }
float GetModeDamageScale() { return ByMode(0.5f, 3.5f, 1.75f, 1.0f); }
float GetModeDamageScale2() { return ByMode(0.25f, 1.5f, 1.25f, 1.0f); }
float GetModeStunScale() { return ByMode(1.2f, 0.4f, 0.85f, 1.0f); }
float GetModeSPGainScale() { return ByMode(1.5f, 1.0f, 1.0f, 1.0f); }
float GetModeEXGainScale() { return ByMode(1.5f, 0.5f, 0.8f, 1.0f); }
float GetModeMonsterHPScale() { return ByMode(0.8f, 1.1f, 1.05f, 1.0f); }

int PartyIndexFromType(int partyType) {
    if (partyType >= 1 && partyType <= 6) return partyType - 1;
    if (partyType == 7 || partyType == 8) return partyType;
    return -1;
}

// The glyph of an action's default button, for "#%dP" mark-up: a fixed
// picture, whatever the key configuration.
int ActionButtonGlyph(int action) {
    switch (static_cast<uint32_t>(action)) {
        case 1: return 3;
        case 2: return 2;
        case 3: return 1;
        case 4: return 9;
        case 5: return 8;
        case 8: return 4;
        case 9: return 6;
        case 10: return 5;
        case 11: return 7;
        default: return 0;
    }
}

