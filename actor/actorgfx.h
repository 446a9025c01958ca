#pragma once
// The graphics services the characters draw with: frame memory, the
// kernel's screen freeze, the 3D primitive draw of the shadow quads, the
// model and after-image draws and the system shadow texture. The default
// object goes to the running kernel, texture manager and model renderer;
// tests install a recording one. Main thread, except FreezeCount and
// FreezeScreen, which the leader's update calls on a worker.
#include <cstdint>

#include "core/mathlib.h"
#include "gfx/prim3d.h"

struct CObj;
struct ModelInst;

class ActorGraphics {
public:
    virtual ~ActorGraphics();
    // Memory valid for the current frame; null outside a frame.
    virtual void* FrameAlloc(uint32_t size);
    virtual int FreezeCount();
    virtual void FreezeScreen(int frames);
    // Textured, coloured vertices (kind 1 strip) with a texture slot; the
    // matrices are the caller's render arguments (null: identity).
    virtual int DrawPrims(int texture, const Matrix4* world, const Matrix4* view, const Matrix4* projection,
                          const PrimVertex3D* vertices, int count, int kind);
    // A posed model tree with a colour multiplier and an additive colour.
    virtual void DrawModel(CObj* root, const Matrix4& world, const Vector4& colour, const Vector4& offset,
                           uint32_t flags);
    virtual void DrawAfterImage(ModelInst& copy, const Vector4& colour);
    // The system shadow texture slot (its lower-left quarter is the blob).
    virtual int ShadowTexture();
    // A kernel draw state switched on or off (C3DKV2::SetDrawState).
    virtual void SetDrawState(int state, int on);
};

ActorGraphics& CurrentActorGraphics();

// The blob shadow's alpha byte for a body h above its shadow, scaled by a.
uint8_t ShadowAlphaByte(float h, float a);
// The blob shadow: a quad of half-size r around the point, flat at its
// height, with the shadow texture's blob; 0 without frame memory.
int DrawBlobShadow(const Vector4& centre, float r, uint8_t alphaByte, const Matrix4* world, const Matrix4* view,
                   const Matrix4* projection);
// Installs graphics services (not owned); nullptr restores the default.
void SetActorGraphics(ActorGraphics* graphics);
