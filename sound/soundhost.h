#pragma once
// What the sound front ends read of the global object, the graphics kernel,
// the field mode and the script engine. The running shell binds its own
// values through the owner members below; without a shell, as in tests and
// tools, the plain values here are used.
#include <cstdint>
#include <functional>
#include <string>

struct SoundHost {
    uint8_t bgmChannel = 0;     // the global BGM channel byte (0 or 1)
    std::string root;           // the data root with its slash, as CGlobal::MakeRootPath joins it
    bool fieldActive = false;   // CGame and GameMain exist
    uint8_t bgmDuckState = 0;   // the field's BGM-duck state (1, 2 duck; 3 hold)
    uint32_t frameCounter = 0;  // the graphics kernel's frame counter

    // Owners' values, read in place of the ones above once bound.
    uint8_t* channelOwner = nullptr;       // CGlobal's BGM channel byte
    const uint32_t* frameOwner = nullptr;  // C3DKV2's frame counter
    std::function<bool()> fieldOwner;      // whether CGame and GameMain exist
    const uint8_t* duckOwner = nullptr;    // GameMain's BGM-duck byte

    uint8_t& Channel() { return channelOwner ? *channelOwner : bgmChannel; }
    uint32_t FrameCounter() const { return frameOwner ? *frameOwner : frameCounter; }
    bool FieldActive() const { return fieldOwner ? fieldOwner() : fieldActive; }
    uint8_t BgmDuckState() const { return duckOwner ? *duckOwner : bgmDuckState; }

    // root + name, as CGlobal::MakeRootPath.
    std::string MakeRootPath(const std::string& name) const { return root + name; }
};

// Where a symbolic cell's names come from: the two definition files the
// sound tables include.
enum class SoundSymbols { Inccc, Inccc2 };

// Evaluates a symbolic table cell with the symbols of the given definition
// file. True with the value, false when the cell is empty or names nothing
// known.
using SoundSymbolFn = std::function<bool(SoundSymbols source, const char* cell, int32_t& value)>;
// Without the script engine: plain decimal or 0x-hex integers.
bool SoundNumericSymbol(SoundSymbols source, const char* cell, int32_t& value);
