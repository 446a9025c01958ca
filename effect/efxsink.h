#pragma once
// What effect drawing asks of the renderer: draw states, the frame heap,
// textured strips, model draws and texture sizes. The game's sink records
// into the kernel's command list; tests and benchmarks record the calls.
#include <cstdint>

#include "core/mathlib.h"
#include "gfx/prim3d.h"

struct CObj;
class C3DKV2;

// The vertex of all effect geometry (trails too): the 24-byte 3D vertex of
// the primitive drawing {u, v, r, g, b, a, x, y, z}.
using EfxVertex = PrimVertex3D;

class EfxDrawSink {
public:
    virtual ~EfxDrawSink() = default;
    // A draw state (C3DKV2::SetDrawState's types and values).
    virtual void SetDrawState(int type, int value, int extra) = 0;
    // The current alpha-test reference (type 2).
    virtual int AlphaRef() = 0;
    // The fog flag word primitive draws receive.
    virtual int FogFlag() = 0;
    virtual void SetFogFlag(int value) = 0;
    // Memory of the frame being recorded (16-byte aligned), null when full.
    virtual void* FrameAlloc(uint32_t bytes) = 0;
    // One strip (kind 1) or list (kind 0) of vertices with the slot's texture.
    virtual void DrawPrims(int slot, const Matrix4& world, const Matrix4& view, const Matrix4& projection,
                           const EfxVertex* vertices, int count, int kind, const Vector4& colour,
                           const Vector4& colour2, int fog) = 0;
    // A posed model node; blend and cull -1 keep the model's own.
    virtual void DrawModel(CObj* node, const Matrix4& world, const Matrix4& view, const Matrix4& projection,
                           const Vector4& colour, const Vector4& colour2, int blend, int cull) = 0;
    virtual int TextureWidth(int slot) = 0;
    virtual int TextureHeight(int slot) = 0;
};

// The game's sink: the graphics kernel and the texture manager.
class KernelEfxSink final : public EfxDrawSink {
public:
    explicit KernelEfxSink(C3DKV2* kernel = nullptr) : kernel_(kernel) {}
    void SetKernel(C3DKV2* kernel) { kernel_ = kernel; }
    void SetDrawState(int type, int value, int extra) override;
    int AlphaRef() override;
    int FogFlag() override { return fog_; }
    void SetFogFlag(int value) override { fog_ = value; }
    void* FrameAlloc(uint32_t bytes) override;
    void DrawPrims(int slot, const Matrix4& world, const Matrix4& view, const Matrix4& projection,
                   const EfxVertex* vertices, int count, int kind, const Vector4& colour, const Vector4& colour2,
                   int fog) override;
    void DrawModel(CObj* node, const Matrix4& world, const Matrix4& view, const Matrix4& projection,
                   const Vector4& colour, const Vector4& colour2, int blend, int cull) override;
    int TextureWidth(int slot) override;
    int TextureHeight(int slot) override;

private:
    C3DKV2* kernel_;
    int fog_ = 0;
};
