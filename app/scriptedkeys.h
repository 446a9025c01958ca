#pragma once
// Scripted keyboard input that goes the way a player's keys go: SDL key
// events queued at chosen frames, read by the game's own event pump, key
// latches and pad. The end-to-end runs use it to press keys as briefly as a
// player can (down and up within one frame).
#include <cstdint>
#include <string>

// "FRAME[-LAST]:KEY,..." with KEY a letter, a digit, a name (Left, Right, Up,
// Down, Return, Escape, Space, Tab, Back, Num0..Num9) or a scan code 0xNN.
// FRAME:KEY taps the key during that frame (down and up before the frame's
// input is read); FRAME-LAST:KEY holds it from FRAME until LAST. False (and
// nothing set) on a malformed text.
bool SetScriptedKeys(const std::string& text);
// Queues the key events due in the frame about to begin.
void PushScriptedKeys(uint32_t frame);
