#pragma once
// A memory point: lights up when discovered and flashes its pictures.
#include <cstdint>

#include "field/objects/objcharmgr.h"

class CMemoryPt : public CObjCharMgr {
public:
    static constexpr int kPictures = 5;

    int Init() override;
    int Update(int argument, int phase, int fieldObject) override;
    void SetPos(float x, float y, float z) override;
    void SetPosVec(const Vector4& v) override;
    int IsMarkerPending() override;
    void AddMapMarker() override;
    int IsMemoryPt() override { return 1; }
    // Set-up from the arrangement line.
    static void SetNumber(CCharMgr* point, int number);
    static void SetParam(CCharMgr* point, float param);
    // name with the character before its last "." replaced by 0..4, loaded
    // until one fails.
    static void LoadPictures(CCharMgr* point, const char* name);
    // "DiscoverMemory": lit for good.
    void SetDiscovered();
    // The same for every memory point placed under the name; how many.
    static int DiscoverByName(const char* name);
    int MarkerKind() const { return memoryNumber == 0 ? 10 : 9; }

    int32_t markerAdded = 0;
    int32_t inside = 0;  // the leader was inside the radius at the last step
    int32_t discovered = 0;
    float radius = 0.0f;
    int32_t pictureCount = 0;  // 0..5
    int32_t memoryNumber = 0;
    int32_t pictureTimer = 0;
    int32_t noiseTimer = 0;
    int32_t pictures[kPictures] = {-1, -1, -1, -1, -1};
    float brightness = 0.0f, brightnessTarget = 0.0f, brightnessStep = 0.0f;
    // The character draw takes no brightness: the point glows through its
    // additive colour instead, by this much (the brightness last shown).
    static constexpr float kGlow[3] = {0.30f, 0.26f, 0.12f};
    float glowShown = 0.0f;

private:
    // Moves the additive colour by the change of brightness since the last
    // call, so that what others add to it stays.
    void ShowBrightness();
};
