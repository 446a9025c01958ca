#pragma once
// A memory point: lights up when discovered and flashes its pictures.
#include <cstdint>

#include "field/objects/objcharmgr.h"

class CMemoryPt : public CObjCharMgr {
public:
    int IsMemoryPt() override { return 1; }
    // Set-up from the arrangement line.
    static void SetNumber(CCharMgr* point, int number);
    static void SetParam(CCharMgr* point, float param);
    static void LoadPictures(CCharMgr* point, const char* name);

    int32_t markerAdded = 0;
    int32_t inside = 0;  // the leader was inside the radius at the last step
    int32_t discovered = 0;
    float radius = 0.0f;
    int32_t pictureCount = 0;  // 0..5
    int32_t memoryNumber = 0;
    int32_t pictureTimer = 0;
    int32_t noiseTimer = 0;
    int32_t pictures[5] = {-1, -1, -1, -1, -1};
};
