#pragma once
// The texture manager's slots as the kernel's drawing reaches them (binding,
// the plain white texture, the VRAM buffer cache, render-target textures).
// The manager, built on the kernel, implements them and registers itself
// when it is made; until then drawing finds no slots: textures unbind, meshes
// get no device buffers and no render target can be made.
#include <cstdint>

class C3DKV2;
class VramBufferPool;
struct TexEntry;

class TextureSlots {
public:
    // The kernel the slots serve (null: none).
    virtual C3DKV2* Kernel() const = 0;
    virtual TexEntry* Entry(int slot) = 0;
    virtual int HasTranslucency(int slot) = 0;
    virtual int BindStage0(int slot) = 0;
    virtual int BindStage1(int slot) = 0;
    virtual VramBufferPool& BufferPool() = 0;
    virtual int FindByName(const char* name) const = 0;
    virtual int CreateTexture(const char* name, int width, int height, const uint8_t* colour, const uint8_t* alpha,
                              int kind) = 0;
    virtual int ReleaseTexture(int slot, int force) = 0;

protected:
    ~TextureSlots() = default;
};

// The registered slots (null before the manager is made).
TextureSlots* GetTextureSlots();
// Null removes them.
void SetTextureSlots(TextureSlots* slots);
