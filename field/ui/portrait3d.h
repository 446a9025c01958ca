#pragma once
// 3D portrait slots: four character heads as models with timed motion,
// colour, position and scale commands, and one such head as the talk
// window's face. They need the depth-texture option, which this build does
// not turn on: nothing creates, steps or draws them, and the script
// commands that would drive them finish without effect.
#include <cstdint>

struct Portrait3DSlot {
    void* model = nullptr;  // owned; released as deferred task 14
    int32_t loaded = 0, active = 0;
    float frame = 0, motionStart = 0, motionEnd = 0;
    int32_t loops = 0;
    float colour[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    float x = 0, y = 0;
    float shape[4] = {1, 0, 0, 0};  // scale and three further values
};

struct Portrait3DCommand {
    enum Kind : int32_t { kFree = 0, kMotion = 1, kColour = 2, kPosition = 3, kScale = 4 };
    int32_t kind = kFree, slot = 0, startStep = 0, duration = 0, elapsed = 0;
    float values[8] = {};  // colours: two RGBA; position: x, y; scale: four values; motion: frame, speed, blend
    int32_t ints[2] = {};
    float start[8] = {};
};

// Command builders.
Portrait3DCommand Portrait3DMotion(float frame, float speed, float blend);
Portrait3DCommand Portrait3DColour(uint32_t rgba1, uint32_t rgba2, int duration);
Portrait3DCommand Portrait3DPosition(float x, float y, int duration);
Portrait3DCommand Portrait3DScale(const float values[4], int duration);

class C3DPortraitMgr {
public:
    static constexpr int kSlots = 4, kCommands = 16;
    Portrait3DSlot slots[kSlots];
    Portrait3DCommand commands[kCommands];

    void Clear();
    // To a slot holding an active model; the first free entry (none: dropped).
    bool AddCommand(int slot, const Portrait3DCommand& command);
    void Activate(int slot, float x, float y, const float colour[2][4], const float shape[4]);
    void Deactivate(int slot);
    void ReleaseSlot(int slot);
    void ReleaseAll();
    void Step();
    // The alert when a slot holds a model without the depth-texture option.
    void CheckDepthOption(bool depthTexture) const;
};

// The talk window's 3D face: one slot of the same shape.
struct CMsgFace3D {
    Portrait3DSlot slot;
    void CheckDepthOption(bool depthTexture) const;
};
