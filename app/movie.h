#pragma once
// The movie playback driver: while a movie record exists the frame loop only
// draws and updates the movie. The player may skip after 30 steps; the movie
// fades out and ends.
#include <cstdint>
#include <string>

#include "image/movie.h"

class CGlobal;
struct ScreenFade;

struct SAviMgr {
    MovieTexture texture;
    void* extra = nullptr;
    int16_t width = 0, height = 0;
    int16_t state = 0;  // 0 playing, 1 skipping (fading out), 2 ending
    uint8_t skipLock = 30;
    uint8_t skipMode = 0;  // 0 button 6, 1 buttons 0-7, other: no skip
    uint8_t flags = 0;     // bit 0 fade colour, bit 1 fade the music too
    uint8_t shown = 0;
    std::string path;
};

// The movie file of a name: "debug/movie/<base>.avi", else ".mpg", where base
// is the lower-cased name without folder and extension. exists tells whether a
// relative path is present.
std::string MoviePathOf(const char* name, bool (*exists)(const char* relative, void* context), void* context);

// The texture side of the movie in the running game (the shell's drawing).
MovieTextureHost* ShellMovieHost();

void DrawMovie(CGlobal& global, int steps);
int MovieInput(CGlobal& global, int steps);
void UpdateMovie(CGlobal& global, int steps);
void StopMovie(CGlobal& global);
// One logic step of the skip rule: pressedMask is the physical buttons that
// went down (bit n = button n). Returns the end reason (0 none, 1 skipped,
// 2 finished) and starts the screen fade-out when there is one: over 30
// steps for a skip, at once for a movie that finished by itself.
int MovieStep(SAviMgr& movie, uint32_t pressedMask, bool finished, ScreenFade* fade);
