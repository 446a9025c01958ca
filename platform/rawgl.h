#pragma once
// The floor under the graphics device, for benchmarks: 2D sprites drawn
// straight through GL on the device's own thread, each state change between
// them a plain GL call. The sprites use the device's vertices layout, its
// textures and its current render target, so one frame can be drawn both
// ways, timed and compared pixel for pixel.
#include <cstddef>
#include <cstdint>

namespace plat::gpu {

class Device;
class Texture;

struct RawSprite {
    const void* vertices;  // four triangle-strip vertices in the kFvfTmpVtex layout
    Texture* texture;      // a texture of the same device (not a system-memory one)
    uint32_t srcBlend;     // BLEND_* factors; blending is on
    uint32_t destBlend;
    uint32_t magFilter;    // TEXF_POINT or TEXF_LINEAR (minification is point)
};

class RawSpriteRenderer {
public:
    // Makes the program and buffers on the device thread. The renderer must
    // go before the device.
    explicit RawSpriteRenderer(Device& device);
    ~RawSpriteRenderer();
    RawSpriteRenderer(const RawSpriteRenderer&) = delete;
    RawSpriteRenderer& operator=(const RawSpriteRenderer&) = delete;

    bool Ready() const { return ready_; }
    // Draws the sprites in order into the device's render target (as the
    // fixed-function stages would: texture times diffuse, clamped, blended),
    // after everything queued before, and returns once the GL has them all.
    // Each sprite's vertices go to the GL at its draw, as the device's
    // immediate draws do. The device's own GL state is restored afterwards.
    void Draw(const RawSprite* sprites, size_t count);
    // Waits until the GL has finished every drawing queued so far, the
    // device's and these alike.
    void Finish();

private:
    struct Objects;
    Device& device_;
    Objects* gl_;
    bool ready_ = false;
};

}  // namespace plat::gpu
