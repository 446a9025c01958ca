#pragma once
// Pieces shared by the model reader and the motion reader.
#include <cstdint>
#include <vector>

#include "core/mathlib.h"

struct CObj;
struct KeyMatrix;
class It3Cursor;

namespace it3 {
void CallLoadingCallback();
// Alert for a chunk whose sizes or contents do not hold together.
void Damaged(const CObj* node, uint32_t tag);
void MatrixAnimationAlert(const CObj* node);
Matrix4* ReadFrames(It3Cursor& c, uint32_t frameCount, bool compressed);
bool ReadKeyTracks(It3Cursor& c, uint32_t tag, KeyMatrix& km, uint8_t flags[5], bool motionFile);
bool ReadPlug(It3Cursor& c, uint32_t tag, CObj* node);
// Slots of embedded textures the current load holds a reference of.
std::vector<int>& PendingTextures();
}  // namespace it3
