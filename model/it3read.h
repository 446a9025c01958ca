#pragma once
// Pieces shared by the model reader and the motion reader.
#include <cstdint>
#include <string>
#include <vector>

#include "core/mathlib.h"

struct CObj;
struct KeyMatrix;
class It3Cursor;

class It3Stream;

namespace it3 {
void CallLoadingCallback();
// Alert for a chunk whose sizes or contents do not hold together; it names
// the file being read (a motion file, not the model its nodes belong to).
void Damaged(const CObj* node, uint32_t tag);
// Chunk alerts said on this thread so far.
int DamagedCount();
// True the first time a file (by its name and size) is to be said damaged
// since the model registries were last cleared; ForgetSaidFiles starts over.
bool FirstSayOf(const std::string& file);
void ForgetSaidFiles();
// The file whose chunks this thread reads while it lives.
class ReadingFile {
public:
    explicit ReadingFile(const It3Stream& s);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

private:
    const It3Stream* previous_;
};
void MatrixAnimationAlert(const CObj* node);
Matrix4* ReadFrames(It3Cursor& c, uint32_t frameCount, bool compressed);
bool ReadKeyTracks(It3Cursor& c, uint32_t tag, KeyMatrix& km, uint8_t flags[5], bool motionFile);
bool ReadPlug(It3Cursor& c, uint32_t tag, CObj* node);
// Slots of embedded textures the current load holds a reference of.
std::vector<int>& PendingTextures();
}  // namespace it3
