#pragma once
// fieldrun's boss camera: the preset camera started directly on the map, its
// state printed each frame and its view sketched into PNGs.
#include <string>
#include <vector>

#include "core/mathlib.h"

class CGame;
class GameCamera;

struct PresetRun {
    int mode = 0;  // 0 off; 1 player, 2 target, 3 between them
    // The boss's point: the nearest monster of the map, else a fixed point
    // eight units ahead of the leader. Kept up to date each frame.
    Vector4 target;
    bool onMonster = false;
    uint32_t mapChanges = 0xFFFFFFFFu;

    struct Sketch {
        int frame;
        std::string path;
    };
    std::vector<Sketch> sketches;

    // Starts (again after each map change) and steers the camera, prints
    // the view and writes this frame's sketches. False when one failed.
    bool Frame(CGame& game, int frame);

private:
    void Steer(CGame& game, GameCamera& cam);
};

// "1".."3"; false otherwise.
bool ParsePresetMode(const std::string& text, int* mode);
// "F:FILE[,F:FILE...]"; false when malformed.
bool ParseSketches(const std::string& text, std::vector<PresetRun::Sketch>* out);
// The camera's view as a wireframe: map boxes, a ground grid, the characters
// and the preset's target, on a 480 x 272 picture.
bool WriteViewSketch(CGame& game, const Vector4* target, const std::string& path);
