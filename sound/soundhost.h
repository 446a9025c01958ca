#pragma once
// What the sound front ends read of the global object, the graphics kernel,
// the field mode and the script engine. Those owners set these values until
// they are built and hand them over themselves.
#include <cstdint>
#include <functional>
#include <string>

struct SoundHost {
    uint8_t bgmChannel = 0;     // the global BGM channel byte (0 or 1)
    std::string root;           // prefix of CGlobal::MakeRootPath ("" = current folder)
    bool fieldActive = false;   // CGame and GameMain exist
    uint8_t bgmDuckState = 0;   // the field's BGM-duck state (1, 2 duck; 3 hold)
    uint32_t frameCounter = 0;  // the graphics kernel's frame counter

    // root + name, as CGlobal::MakeRootPath.
    std::string MakeRootPath(const std::string& name) const { return root + name; }
};

// Evaluates a symbolic table cell (ScrOperatorBase::GetInt in the script
// engine's "NORMAL" set with the voice symbols loaded). True with the value,
// false when the cell names nothing known.
using SoundSymbolFn = std::function<bool(const char* cell, int32_t& value)>;
// Until the script engine provides it: plain decimal or 0x-hex integers.
bool SoundNumericSymbol(const char* cell, int32_t& value);
