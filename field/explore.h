#pragma once
// The explored-area recording around the leader (the cell to mark and the
// trail of recent positions) and the map view's pan of the camera target.
#include <cstdint>

#include "core/mathlib.h"

struct MapScene;
namespace SaveLayout {
struct InterfaceBlocks;
}

constexpr float kExploreCellSize = 6.25f;
constexpr int kExploreTrailPoints = 64;
constexpr int16_t kExploreTrailEmpty = -32768;

// The cell of a position (game flags 532 and 533 already added) in the
// scene's explored area, and whether it lies inside it.
struct ExploreCell {
    int x = 0, y = 0;
    bool inside = false;
};
ExploreCell ExploreCellOf(const MapScene& scene, float px, float py, int32_t offsetX, int32_t offsetY);

// The trail kept in the save image's blocks: 64 points of two i16 and the
// write index (the first map-screen word).
void ResetExploreTrail(SaveLayout::InterfaceBlocks& blocks);
void GetExploreTrailPoint(const SaveLayout::InterfaceBlocks& blocks, int n, int16_t* x, int16_t* y);
int GetExploreTrailIndex(const SaveLayout::InterfaceBlocks& blocks);
// Adds the point when it lies more than 16 units from the newest one; 1 when added.
int FeedExploreTrail(SaveLayout::InterfaceBlocks& blocks, float x, float y);
// The leader's position in the default area (the last two map-screen floats).
void GetLeaderMapPosition(const SaveLayout::InterfaceBlocks& blocks, float* x, float* y);
